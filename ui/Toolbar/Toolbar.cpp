#include "ui/Toolbar/Toolbar.h"

#include "engine/exports.h"
#include "ui/Dpi.h"
#include "ui/Quon.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Toolbar/IconProvider.h"

namespace Keldra2 {

int Toolbar::ButtonSize() {
    IconProvider* icons = Root::GetIconProvider();
    return (icons ? icons->IconSize() : static_cast<int>(20 * Dpi::DpiScalingFactor())) + 2;
}

Toolbar::Toolbar() {
    IconProvider* icons = Root::GetIconProvider();
    const QImage icon = icons ? icons->GetIcon(24) : QImage();
    const int size = ButtonSize();
    btnToggle =
        AddControl(std::make_unique<ToolbarButton>(this, QSize(size, size), icon, std::vector<QImage>{icon}));
    btnToggle->Alignment = ToolbarAlignment::Right;
    btnToggle->checkButton = true;
    btnToggle->toolTips = {Resources::btnToggleTT()};
    connect(btnToggle, &ToolbarControl::Click, this, [this](int) {
        SetKeldraActive(btnToggle->IsChecked());
        btnToggle->SetIsChecked(keldraActive_);
    });
}

void Toolbar::SetHwnd(HWND h) {
    ToolbarBase::SetHwnd(h);
    if (h) PerformLayout();
}

void Toolbar::SetActive(bool on) {
    ToolbarBase::SetActive(on);
    if (!on || !Hwnd()) return;
    SetOriginalButtonsVisible(!keldraActive_);
    SetHostScrollBarsVisible(!keldraActive_);
    Update();
}

void Toolbar::SetOriginalButtonsVisible(bool visible) {
    const int cmd = visible ? SW_SHOWNA : SW_HIDE;
    for (HWND c : OriginalControls)
        if (IsWindow(c)) ShowWindow(c, cmd);
    for (HWND c : {ShowOverlaysButton, ShowUIButton})
        if (c && IsWindow(c)) ShowWindow(c, cmd);
}

void Toolbar::SetHostScrollBarsVisible(bool visible) {
    MainWindow* m = Root::GetMainWindow();
    HWND image = m ? m->ImageWindow() : nullptr;
    if (!visible) {
        if (!image || !IsWindow(image)) return;
        // Only the bars the host showed come back.
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(image, GWL_STYLE));
        if (scrollWindow_ != image) hiddenBars_[0] = hiddenBars_[1] = false;
        scrollWindow_ = image;
        hiddenBars_[SB_HORZ] = hiddenBars_[SB_HORZ] || (style & WS_HSCROLL);
        hiddenBars_[SB_VERT] = hiddenBars_[SB_VERT] || (style & WS_VSCROLL);
        ShowScrollBar(image, SB_HORZ, FALSE);
        ShowScrollBar(image, SB_VERT, FALSE);
        return;
    }
    if (scrollWindow_ && IsWindow(scrollWindow_))
        for (int bar : {SB_HORZ, SB_VERT})
            if (hiddenBars_[bar]) ShowScrollBar(scrollWindow_, bar, TRUE);
    scrollWindow_ = nullptr;
    hiddenBars_[0] = hiddenBars_[1] = false;
}

void Toolbar::HandBack() {
    SetOriginalButtonsVisible(true);
    SetHostScrollBarsVisible(true);
}

void Toolbar::SetKeldraActive(bool on) {
    keldraActive_ = on;
    MainWindow* m = Root::GetMainWindow();
    const bool dialog = m && m->Hwnd() && IsWindow(m->Hwnd());
    if (on && dialog) hostZoom_ = m->GetOriginalZoom();
    if (dialog) m->SetActive(on);
    if (Hwnd()) {
        SetOriginalButtonsVisible(!on);
        SetHostScrollBarsVisible(!on);
    }
    Quon* viewer = Root::GetQuon();
    if (dialog && viewer) {
        if (on) {
            if (hostZoom_ > 0) viewer->SetZoom(hostZoom_);
            viewer->SetTranslationByPercentage(viewer->GetOriginalTranslation());
        } else {
            viewer->SetOriginalTranslation();
        }
    }
    if (dialog) {
        if (on) {
            m->UpdateTitle();
            m->ShowChildren();
        } else {
            m->RestoreOriginalTitle();
            m->HideChildren();
        }
    }
    if (on) Update();
    btnToggle->SetIsChecked(on);
    Invalidate();
    // Not while the root starts up: the start-up script has not kept the root's objects yet.
    if (on && Root::Initialized) Root::ExecuteMaxScript(QStringLiteral("Keldra2Rol.keldraActiveChanged()"));
}

void Toolbar::Update() {
    if (!Active()) return;
    btnToggle->SetIsChecked(keldraActive_);
    if (MainWindow* m = Root::GetMainWindow()) m->UpdateTitle();
    Invalidate();
}

bool Toolbar::ShouldPaintControl(ToolbarControl* c) {
    if (!c->Visible()) return false;
    // Off, only the switch is drawn over the host's band.
    return keldraActive_ || c == btnToggle;
}

void Toolbar::OnPrePaint() {
    if (!keldraActive_ || !Hwnd()) return;
    // The host paints none of the items' places.
    for (auto& c : controls) {
        if (!c->Visible()) continue;
        const QRect& b = c->Bounds();
        RECT rc{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
        ValidateRect(Hwnd(), &rc);
    }
}

void Toolbar::OnDestroy() {
    ToolbarBase::OnDestroy();
    ShowOverlaysButton = ShowUIButton = nullptr;
    OriginalControls.clear();
}

}  // namespace Keldra2
