// A text item of a toolbar (the history indices of A and B); never enabled.
#pragma once

#include "ui/Toolbar/ToolbarControl.h"

namespace Keldra2 {

class ToolbarLabel : public ToolbarControl {
    Q_OBJECT
public:
    ToolbarLabel(ToolbarBase* parent, QSize size);

    const QString& Text() const { return text_; }
    void SetText(const QString& text);
    bool Enabled() const override { return false; }
    void OnPaint(QImage& buffer) override;

private:
    QString text_;
};

}  // namespace Keldra2
