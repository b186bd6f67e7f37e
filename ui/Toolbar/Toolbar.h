// The frame buffer's toolbar, drawn into the host frame dialog's toolbar
// window: every item with its icon, tip, state and command, the refresh rules,
// and the frame buffer's on/off switch `KeldraActive`.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <vector>

#include "ui/Quon.h"
#include "ui/Toolbar/ToolbarBase.h"
#include "ui/Toolbar/ToolbarButton.h"
#include "ui/Toolbar/ToolbarDropdown.h"
#include "ui/Toolbar/ToolbarLabel.h"
#include "ui/Toolbar/ToolbarSeparator.h"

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
    // The items' states from the history, the render and the host buttons.
    Q_INVOKABLE void Update();
    // Shows the film strip as its item does when checked.
    Q_INVOKABLE void ShowFilmStrip();
    // Where an item is on the screen, #(x, y, width, height), for a session
    // driven from outside: "render", "filmstrip", "split", "save", "trackmouse" or "viewport"; empty for
    // another name or without a window.
    Q_INVOKABLE QList<int> ItemScreenBounds(const QString& item) const;
    // The viewport item: the library's grab under a wait cursor; a failure
    // shows "Grab Viewport has failed.". Returns the grab's result.
    Q_INVOKABLE int GrabViewport();
    // The A/B stepping items, the split, the element list and the indices.
    void UpdateImageProperties();
    void UpdateStamperandCCIcons();
    void SetOriginalButtonsVisible(bool visible);
    void SetToggleEnabled(bool on) { btnToggle->SetEnabled(on); }
    // Gives the host its toolbar controls and image scroll bars back (the
    // dialog stops being the main one).
    void HandBack();
    // The host zoom read from the title when the frame buffer was last switched on.
    float HostZoom() const { return hostZoom_; }
    // The render item's tip for a menu index, with the output size it renders.
    QString RenderButtonTooltip(int index) const;
    // The display-mode menu's last icon: the custom background colour.
    void UpdateCustomColorIcon();
    // The quick-render scale of the render item's menu index.
    static float RenderScale(int index);

    // The cache files the user picks for loading (a multi-file open dialog in
    // `folder`); tests and sessions without a display replace it.
    static std::function<QStringList(const QString& folder)>& CacheFileChooser();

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
    ToolbarButton* btnRender;
    ToolbarButton* btnSave;
    ToolbarButton* btnLoad;
    ToolbarButton* btnClip;
    ToolbarButton* btnViewport;
    ToolbarButton* btnExternalApps;
    ToolbarButton* btnDelete;
    ToolbarButton* btnAPrev;
    ToolbarLabel* labIndexA;
    ToolbarButton* btnANext;
    ToolbarButton* btnSplit;
    ToolbarButton* btnBPrev;
    ToolbarLabel* labIndexB;
    ToolbarButton* btnBNext;
    ToolbarButton* btnAlpha;
    ToolbarButton* btnPixelAspect;
    ToolbarButton* btnCompGuides;
    ToolbarDropdown* ddlElements;
    ToolbarButton* btnCC;
    ToolbarButton* btnStamper;
    ToolbarButton* btnFilmstrip;
    ToolbarButton* btnShowOverlays;
    ToolbarButton* btnShowUI;
    ToolbarButton* btnPrefs;
    ToolbarButton* btnTrackMouse;

protected:
    bool ShouldPaintControl(ToolbarControl* c) override;
    void OnPrePaint() override;
    void OnDestroy() override;
    void OnMouseHover() override;

private:
    ToolbarButton* AddButton(ToolbarAlignment alignment, int disabledIcon, const std::vector<int>& icons,
                             const QStringList& tips, int width = 0);
    ToolbarLabel* AddLabel(int width);
    void AddSeparator();
    void CreateItems();
    void ConnectItems();
    void SetHostScrollBarsVisible(bool visible);
    void PickBackgroundColor();
    // Sends the host's check button a click; it toggles itself.
    static void ClickHostButton(HWND button);

    // The commands.
    void Render(int index);
    void Save(int index);
    void SaveAllHistoryImages();
    void SaveAllElements();
    void Load(int index);
    void Clip(int index);
    void CopyToClipboard();
    void Delete(int index);
    void DeleteImageA();
    void Split(int index, bool fromMenu);
    void PixelAspect();
    void StamperCtrlClick();

    bool keldraActive_ = false;
    float hostZoom_ = 1.0f;
    HWND scrollWindow_ = nullptr;  // the image window whose scroll bars are hidden
    bool hiddenBars_[2] = {false, false};
};

}  // namespace Keldra2
