// The frame buffer's toolbar, drawn into the host frame dialog's toolbar
// window, and the frame buffer's on/off switch `KeldraActive`. Its items come
// with the toolbar's own work; this holds the switch and its item.
#pragma once

#include <QObject>
#include <vector>

#include "ui/Quon.h"
#include "ui/Toolbar/ToolbarBase.h"
#include "ui/Toolbar/ToolbarButton.h"

namespace Keldra2 {

class Toolbar : public QObject, public ToolbarBase {
    Q_OBJECT
    Q_PROPERTY(bool KeldraActive READ KeldraActive WRITE SetKeldraActive)
public:
    Toolbar();

    static int ButtonSize();
    bool KeldraActive() const { return keldraActive_; }
    // Switches the whole frame buffer on or off (the host's dialog is handed
    // back untouched when off).
    void SetKeldraActive(bool on);
    void SetActive(bool on) override;
    void SetHwnd(HWND h) override;
    Q_INVOKABLE void Update();
    void SetOriginalButtonsVisible(bool visible);
    void SetToggleEnabled(bool on) { btnToggle->SetEnabled(on); }
    // Gives the host its toolbar controls and image scroll bars back (the
    // dialog stops being the main one).
    void HandBack();
    // The host zoom read from the title when the frame buffer was last switched on.
    float HostZoom() const { return hostZoom_; }

    // ---- commands (ToolbarCommands.cpp) ----
    // Shows the channel of a display-mode menu index (0 ... 9, else throws
    // std::out_of_range); 9 asks for the custom background colour.
    Q_INVOKABLE void ChangeDisplayMode(int mode);
    // The menu index of a channel, and back.
    static int DisplayModeIndex(Quon::DisplayChannel channel);
    static Quon::DisplayChannel DisplayModeChannel(int mode);
    // Steps image A or B through the history while no render runs and there is a step to take.
    void PreviousImageA();
    void NextImageA();
    void PreviousImageB();
    void NextImageB();

    std::vector<HWND> OriginalControls;
    HWND ShowOverlaysButton = nullptr;
    HWND ShowUIButton = nullptr;
    ToolbarButton* btnToggle;

protected:
    bool ShouldPaintControl(ToolbarControl* c) override;
    void OnPrePaint() override;
    void OnDestroy() override;

private:
    void SetHostScrollBarsVisible(bool visible);
    void PickBackgroundColor();
    bool keldraActive_ = false;
    float hostZoom_ = 1.0f;
    HWND scrollWindow_ = nullptr;  // the image window whose scroll bars are hidden
    bool hiddenBars_[2] = {false, false};
};

}  // namespace Keldra2
