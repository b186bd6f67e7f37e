#pragma once

#include <QString>
#include <vector>

#include "platform/app/windows/graphics_window.h"

namespace hostapp {

// One viewport: a framed panel ("ViewportPanel") holding its graphics window,
// which leaves one pixel of frame on the left and top and two on the right and
// bottom (the frame and its shadow).
class HOST_EXPORT ViewportPanel : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kBorder = 3;
    ViewportPanel(QWidget* parent, const QString& name, int viewIndex);
    GraphicsWindow* Graphics() const { return gw_; }
    const QString& Name() const { return name_; }
    bool IsActive() const { return active_; }
    void SetActive(bool on);
    // Test hook: from the next resize on, the graphics window is `px` narrower
    // than the panel lays it out (as a host whose borders differ from what the
    // plug-in assumed).
    void SetGraphicsShortfall(int px) { shortfall_ = px; }
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QString name_;
    GraphicsWindow* gw_;
    bool active_ = false;
    int shortfall_ = 0;
};

// The panel that holds the viewports ("ViewPanel"): whenever its own size
// changes it lays them out again (two by two, or one over the whole panel), so
// resizing the panel resizes the viewports and their graphics windows.
class HOST_EXPORT ViewPanel : public hostwin::HostWindow {
    Q_OBJECT
public:
    // One viewport ("Perspective") or four (Top, Front, Left, Perspective).
    ViewPanel(QWidget* parent, int viewports);
    int Count() const { return static_cast<int>(viewports_.size()); }
    ViewportPanel* Viewport(int i) const { return viewports_.at(static_cast<size_t>(i)); }
    int Active() const { return active_; }
    void SetActive(int i);
    // Shows one viewport over the whole panel, or all of them again (-1).
    void Maximize(int i);
    // Draws every viewport again.
    void RedrawAll();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    std::vector<ViewportPanel*> viewports_;
    int active_ = 0;
    int maximized_ = -1;
};

}  // namespace hostapp
