#pragma once

#include <QString>

#include "platform/win32/hostwin.h"

namespace hostapp {

// A rollout panel ("RollupWindow"): a titled band that host code fills with
// its own widgets.
class HOST_EXPORT RollupWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    RollupWindow(QWidget* parent, const QString& title);
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

private:
    QString title_;
};

}  // namespace hostapp
