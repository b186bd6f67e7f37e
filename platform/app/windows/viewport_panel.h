#pragma once

#include <QString>

#include "platform/app/windows/graphics_window.h"

namespace hostapp {

// One viewport: a labelled panel ("ViewportPanel") holding its graphics window.
class HOST_EXPORT ViewportPanel : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kLabelHeight = 18;
    ViewportPanel(QWidget* parent, const QString& name);
    GraphicsWindow* Graphics() const { return gw_; }
    const QString& Name() const { return name_; }
    bool IsActive() const { return active_; }
    void SetActive(bool on);
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QString name_;
    GraphicsWindow* gw_;
    bool active_ = false;
};

}  // namespace hostapp
