// The main frame dialog: the host's rendered-frame dialog taken over by the
// frame buffer. It keeps the system's title, places the docked forms beside
// it, passes the wheel to the viewer and hides and shows the forms with itself.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "ui/Takeover/OverridenWindow.h"
#include "ui/WindowWrapper.h"

namespace Keldra2 {

class FloatingWindow;

class MainWindow : public OverridenWindow {
public:
    static const QString titleFormat;  // "{0} {1} : Image {2}/{3}, {4}, {5}%"

    MainWindow() = default;

    void SetHwnd(HWND h) override;
    void SetActive(bool on) override;

    // The history's part of the title: index of A, number of entries, A's title.
    struct TitleInfo {
        int indexA = 0;
        int count = 0;
        QString imageTitle;
        double zoom = 1.0;
    };
    // Installed once the history and the viewer exist; without it (or with an
    // empty history) the title is the program's message title.
    static std::function<std::optional<TitleInfo>()>& TitleSource();

    void UpdateTitle();
    // The host's two rollout panels beside the image (a is the second, b the first).
    void SetRolloutHandles(HWND a, HWND b);
    void ShowChildren();
    void HideChildren();
    void CenterChildren();
    void UpdateDockedWindows();
    void SetChildrenTopmost(bool state);
    void RestoreOriginalTitle();
    // The host's zoom from its title's last word, "(1:2)" giving 0.5; 1.0 when
    // the title does not end in that form.
    float GetOriginalZoom() const;
    void OnSizeChanged();
    void PaintBG();

    const QString& Title() const { return title_; }
    std::vector<QPointer<FloatingWindow>>& Forms() { return forms_; }
    void AddForm(FloatingWindow* w);
    // Forgets a form that goes away.
    void ForgetForm(FloatingWindow* w);
    // The docked forms, while they are visible.
    FloatingWindow* LeftDock() const;
    FloatingWindow* RightDock() const;
    FloatingWindow* TopDock() const;
    void SetLeftDock(FloatingWindow* w);
    void SetRightDock(FloatingWindow* w);
    void SetTopDock(FloatingWindow* w);
    void ForgetDock(FloatingWindow* w);
    QRect DialogRect() const { return GetWindowRect(Hwnd()); }
    WindowWrapper Wrapper;

    // The image window the viewer draws into; wheel messages go there.
    HWND ImageWindow() const { return imageWindow_; }
    void SetImageWindow(HWND h) { imageWindow_ = h; }
    // Set by the viewer while its wheel message is on its way back to the host.
    bool waitingForMW = false;
    bool AppActive() const { return appActive_; }
    HWND RolloutA() const { return rolloutA_; }
    HWND RolloutB() const { return rolloutB_; }
    const QRect& RolloutARect() const { return rolloutARect_; }
    const QRect& RolloutBRect() const { return rolloutBRect_; }

protected:
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override;
    void OnInactiveMessage(UINT msg) override {
        if (msg == WM_SIZE || msg == WM_SHOWWINDOW || msg == WM_SYSCOMMAND) UpdateClientRect();
    }

private:
    void AppActivated();
    void ForwardWheel(WPARAM w, LPARAM l);
    void Detach();

    std::vector<QPointer<FloatingWindow>> forms_;
    QPointer<FloatingWindow> leftDock_, rightDock_, topDock_;
    HWND rolloutA_ = nullptr, rolloutB_ = nullptr;
    QRect rolloutARect_, rolloutBRect_;
    QString title_;
    std::wstring titlePtr_;
    bool appActive_ = true;
    bool isTopMost_ = false;
    bool forwardingWheel_ = false;
    HWND imageWindow_ = nullptr;
};

}  // namespace Keldra2
