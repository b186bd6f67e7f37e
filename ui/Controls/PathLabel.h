// A path shown shortened in its middle ("/home/…/file.exr") when it does not fit.
#pragma once

#include <QWidget>

namespace Keldra2 {

class PathLabel : public QWidget {
    Q_OBJECT
public:
    explicit PathLabel(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetText(const QString& t) {
        text_ = t;
        update();
    }
    const QString& Text() const { return text_; }
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
};

}  // namespace Keldra2
