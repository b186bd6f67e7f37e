#pragma once

#include <QString>

#include "platform/win32/hostwin.h"

namespace hostapp {

// A push button ("Button").
class HOST_EXPORT PushButton : public hostwin::HostWindow {
    Q_OBJECT
public:
    PushButton(QWidget* parent, const QString& text);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

Q_SIGNALS:
    // A press and a release inside, or BM_CLICK.
    void Clicked();

private:
    bool pressed_ = false;
};

}  // namespace hostapp
