#pragma once

#include <QPointer>
#include <QRect>
#include <vector>

#include "platform/app/windows/push_button.h"
#include "platform/app/windows/viewport_panel.h"

namespace hostapp {

// The host application's main window: a band with the Render button over its
// viewports in a grid (one, or four as two by two). The button and its
// shortcut (Shift+Q) ask for a production render; the "Rendered Frame Window"
// button beside it asks for the frame window (showing the last render).
class HOST_EXPORT HostMainWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kBandHeight = 32;
    explicit HostMainWindow(int viewports = 4);
    PushButton* RenderButton() const { return render_; }
    PushButton* FrameWindowButton() const { return frameWindow_; }
    // The panel of the viewports, laid out over the viewport area.
    ViewPanel* Panel() const { return panel_; }
    int ViewportCount() const { return panel_->Count(); }
    ViewportPanel* Viewport(int i) const { return panel_->Viewport(i); }
    int ActiveViewport() const { return panel_->Active(); }
    void SetActiveViewport(int i) { panel_->SetActive(i); }
    // Shows one viewport over the whole area, or all of them again (-1).
    void MaximizeViewport(int i) { panel_->Maximize(i); }
    // Dialog bars docked into the window: each becomes a child at the window's
    // width and its own height, under the band (top) or at the bottom, in the
    // order docked; the viewports get what is left. Docking a bar again moves it.
    void DockBar(QWidget* bar, bool top);
    // Takes a bar out of the layout (it stays a child until re-parented).
    void UndockBar(QWidget* bar);
    // Where the viewports are laid out.
    QRect ViewportArea() const;
    // WM_SIZE lays the window out again (as a plug-in asks after resizing its panels).
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

Q_SIGNALS:
    void renderRequested();
    void frameWindowRequested();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    PushButton* render_;
    PushButton* frameWindow_;
    ViewPanel* panel_;
    struct Bar {
        QPointer<QWidget> widget;
        bool top;
        int height;
    };
    std::vector<Bar> bars_;
};

}  // namespace hostapp
