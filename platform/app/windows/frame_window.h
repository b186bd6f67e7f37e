// The host's rendered-frame window: a dialog ("#32770") owned by the main
// window whose first child is the image window ("BitmapWindow"), followed by two
// rollout panels ("RollupWindow"). The image window shows a host bitmap at a
// zoom of a power of two with its own scroll bars; its first child is the host
// toolbar with its "CustButton"s (twelve in this release, 10 to 13 in others),
// the 11th (show overlays) and 12th (show interface) being check buttons. The
// title ends in the zoom, as "(1:2)". The host shows one such dialog per render
// channel.
#pragma once

#include <string>

#include "platform/app/windows/bitmap_window.h"
#include "platform/app/windows/rollup_window.h"

namespace hostapp {

class HOST_EXPORT FrameWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kRollupHeight = 64;
    // A frame dialog owned by `owner` (the host main window) whose toolbar has
    // `buttons` buttons.
    explicit FrameWindow(QWidget* owner, int buttons = HostToolbar::kButtons);

    BitmapWindow* Image() const { return image_; }
    HostToolbar* Toolbar() const { return image_->Toolbar(); }
    RollupWindow* RollupA() const { return rollA_; }
    RollupWindow* RollupB() const { return rollB_; }

    // The title before the zoom, for example "Perspective, frame 0, RGBA Color 16 Bits/Channel".
    void SetTitleBase(const std::wstring& base);
    const std::wstring& TitleBase() const { return titleBase_; }
    // Writes the host's title through WM_SETTEXT (so subclasses may replace it).
    void UpdateTitle();
    // "(1:2)" for level -1, "(1:1)" for 0, "(4:1)" for 2.
    static std::wstring ZoomText(int level);
    // The show-interface button: the rollouts are shown with the interface
    // (always, on a toolbar without that button).
    bool InterfaceShown() const;
    void SetInterfaceShown(bool on);
    // Sizes the window so that an image of `image` pixels shows whole at 1:1,
    // at most `limit` (the screen's room) when that is not empty.
    void FitImage(QSize image, QSize limit = {});
    // When set (the default), closing destroys the dialog; else it only hides.
    void SetCloseDestroys(bool on) { closeDestroys_ = on; }

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    BitmapWindow* image_;
    RollupWindow* rollA_;
    RollupWindow* rollB_;
    std::wstring titleBase_ = L"Frame";
    bool closeDestroys_ = true;
};

}  // namespace hostapp
