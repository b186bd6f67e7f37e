// A tip popup without caption, topmost and never activated, in the system's
// info colours.
#pragma once

#include <QWidget>

namespace Keldra2 {

class ToolTip : public QWidget {
    Q_OBJECT
public:
    ToolTip();
    // Empty text hides; the same text while shown changes nothing.
    void SetTip(const QString& text);
    void ClearTip();
    void Show();
    void Show(const QPoint& screenPoint);
    const QString& Tip() const { return text_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    QString text_;
};

}  // namespace Keldra2
