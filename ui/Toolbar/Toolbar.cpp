/*
 * Builds the main frame dialog's toolbar and carries out its commands. The constructor creates the
 * items first and then connects their signals to commands that work on the history, viewer and
 * settings held by Root. SetKeldraActive switches the dialog between the host's own controls and
 * these items. Update copies the program's state into the items while the toolbar is active, and
 * UpdateImageProperties does the part that depends on the A and B images. The host's control
 * handles are set from outside and must be there before SetActive.
 */
#include "ui/Toolbar/Toolbar.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <array>

#include "engine/exports.h"
#include "platform/win32/hostwin.h"
#include "ui/Controls/MessageBoxExt.h"
#include "ui/Dpi.h"
#include "ui/FilmStrip/FilmStrip.h"
#include "ui/FilmStrip/FilmStripHostForm.h"
#include "ui/Format.h"
#include "ui/MouseTracking.h"
#include "ui/Quon.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Toolbar/IconProvider.h"
#include "ui/Toolbar/ToolTip.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

QImage Icon(int index) {
    IconProvider* icons = Root::GetIconProvider();
    return icons ? icons->GetIcon(index) : QImage();
}

// The fallback is the formula IconProvider uses, so the layout keeps its measures without an icon
// provider.
int IconSize() {
    IconProvider* icons = Root::GetIconProvider();
    return icons ? icons->IconSize() : static_cast<int>(20 * Dpi::DpiScalingFactor());
}

ImageEntry* ImageA() {
    Quon* q = Root::GetQuon();
    return q ? q->ImageA() : nullptr;
}

}  // namespace

int Toolbar::ButtonSize() { return IconSize() + 2; }

// Maps a render menu entry to its scale, such as entry 2 to 0.5. An index outside the table means
// full size.
float Toolbar::RenderScale(int index) {
    static constexpr std::array<float, 5> scales{1.0f, 0.75f, 0.5f, 0.25f, 0.1f};
    return index >= 0 && index < static_cast<int>(scales.size()) ? scales[static_cast<size_t>(index)] : 1.0f;
}

// Returns a reference to one shared function object, so assigning to it replaces the chooser for
// later loads.
std::function<QStringList(const QString&)>& Toolbar::CacheFileChooser() {
    static std::function<QStringList(const QString&)> chooser = [](const QString& folder) {
        // No display, no dialog: nothing is chosen.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return QStringList();
        QWidget* owner = hostwin::WidgetOf(reinterpret_cast<HWND>(Root::Wrapper.Handle));
        return QFileDialog::getOpenFileNames(owner, QString(), folder,
                                             QStringLiteral("Keldra Image Cache (*.quon)"));
    };
    return chooser;
}

Toolbar::Toolbar() {
    CreateItems();
    ConnectItems();
}

// The icon numbers are positions in the icon strip. Icons and tips are paired by position, and
// that position is also the index the commands receive. A width of 0 makes a square button. The
// returned pointer does not own the button, which was moved into AddControl.
ToolbarButton* Toolbar::AddButton(ToolbarAlignment alignment, int disabledIcon, const std::vector<int>& icons,
                                  const QStringList& tips, int width) {
    std::vector<QImage> enabled;
    for (int i : icons) enabled.push_back(Icon(i));
    const int size = ButtonSize();
    auto* b = AddControl(std::make_unique<ToolbarButton>(this, QSize(width > 0 ? width : size, size),
                                                         Icon(disabledIcon), enabled));
    b->Alignment = alignment;
    b->toolTips = tips;
    return b;
}

ToolbarLabel* Toolbar::AddLabel(int width) {
    auto* l = AddControl(std::make_unique<ToolbarLabel>(this, QSize(width, ButtonSize())));
    // The same text UpdateImageProperties shows for an empty history.
    l->SetText(QStringLiteral("0"));
    return l;
}

void Toolbar::AddSeparator() { AddControl(std::make_unique<ToolbarSeparator>(this)); }

// Must run before ConnectItems, which uses the item pointers set here. The order of entries within
// an item is part of its meaning: Save, Load, Split and the other commands act on the entry's
// index, so a new entry in the middle shifts the commands after it.
void Toolbar::CreateItems() {
    using R = Resources;
    const auto L = ToolbarAlignment::Left, Rt = ToolbarAlignment::Right;
    // Truncated: a button size of 22 gives 18.
    const int narrow = static_cast<int>(ButtonSize() * 0.85);

    btnToggle = AddButton(Rt, 24, {24}, {R::btnToggleTT()});
    btnToggle->checkButton = true;
    // The five entries match the five scales of RenderScale. This item is not made a fly-off here,
    // because SetKeldraActive turns that on and off.
    btnRender = AddButton(
        Rt, 39, {38, 40, 41, 42, 64},
        {R::btnRenderTT1(), R::btnRenderTT2(), R::btnRenderTT3(), R::btnRenderTT4(), R::btnRenderTT5()});
    btnSave = AddButton(L, 17, {16, 44, 65, 82},
                        {R::btnSaveTT1(), R::btnSaveTT2(), R::btnSaveTT3(), R::btnSaveTT4()});
    btnSave->SetIsFlyoff(true);
    btnLoad = AddButton(L, 33, {32, 72}, {R::btnLoadTT(), R::btnLoadQuonTT()});
    btnLoad->SetIsFlyoff(true);
    btnClip = AddButton(L, 22, {21, 23}, {R::btnClipTT1(), R::btnClipTT2()});
    btnClip->SetIsFlyoff(true);
    btnViewport = AddButton(L, 35, {34}, {R::btnGrab()});
    // The "Send to" menu with its last entry, configuring a new application.
    btnExternalApps = AddButton(L, 63, {12}, {R::btnPSTT3()});
    btnExternalApps->SetIsFlyoff(true);
    AddSeparator();
    btnDelete = AddButton(L, 19, {18, 20}, {R::btnDeleteTT1(), R::btnDeleteTT2()});
    btnDelete->SetIsFlyoff(true);
    AddSeparator();
    btnAPrev = AddButton(L, 4, {0}, {R::btnPrevTT()}, narrow);
    labIndexA = AddLabel(narrow);
    btnANext = AddButton(L, 5, {1}, {R::btnNextTT()}, narrow);
    // Entries 0 to 3 are cast to the viewer's split types; entry 4 swaps A and B. See Split.
    btnSplit =
        AddButton(L, 8, {7, 6, 57, 58, 59},
                  {R::btnSplitTT1(), R::btnSplitTT2(), R::btnSplitTT3(), R::btnSplitTT4(), R::btnSplitTT5()});
    btnSplit->SetIsFlyoff(true);
    btnSplit->checkButton = true;
    btnBPrev = AddButton(L, 4, {2}, {R::btnPrevBTT()}, narrow);
    labIndexB = AddLabel(narrow);
    btnBNext = AddButton(L, 5, {3}, {R::btnNextBTT()}, narrow);
    // The B items stay hidden until UpdateImageProperties finds the split switched on.
    for (ToolbarControl* c : std::initializer_list<ToolbarControl*>{btnBPrev, labIndexB, btnBNext})
        c->SetVisible(false);
    // The tips are not in the order of their numbers; what counts is that each stands at the
    // position of its icon. The tenth entry has its image replaced by UpdateCustomColorIcon, so it
    // has to stay at index 9.
    btnAlpha = AddButton(
        L, 48, {9, 10, 11, 60, 68, 61, 69, 62, 70, 13},
        {R::btnAlphaTT1(), R::btnAlphaTT2(), R::btnAlphaTT3(), R::btnAlphaTT4(), R::btnAlphaTT8(),
         R::btnAlphaTT5(), R::btnAlphaTT9(), R::btnAlphaTT6(), R::btnAlphaTT10(), R::btnAlphaTT7()});
    btnAlpha->SetIsFlyoff(true);
    // Possible only now, as it writes into the images of btnAlpha.
    UpdateCustomColorIcon();
    // Two images for one switch: index 0 is off and index 1 is on, chosen by PixelAspect and
    // Update.
    btnPixelAspect = AddButton(L, 45, {45, 47}, {R::btnPARTT(), R::btnPARTT()});
    btnPixelAspect->checkButton = true;
    btnCompGuides = AddButton(L, 81, {78, 79, 80}, {R::btnGuidesTT2(), R::btnGuidesTT3(), R::btnGuidesTT4()});
    btnCompGuides->SetIsFlyoff(true);
    btnCompGuides->checkButton = true;
    ddlElements = AddControl(std::make_unique<ToolbarDropdown>(
        this, QSize(static_cast<int>(65 * Dpi::DpiScalingFactor()), ButtonSize())));
    ddlElements->Alignment = L;
    ddlElements->ImmediateFlyoff = true;
    ddlElements->toolTips = {R::btnElementsTT()};
    AddSeparator();
    btnCC = AddButton(L, 49, {28}, {R::btnCCTT()});
    btnCC->checkButton = true;
    btnStamper = AddButton(L, 50, {36}, {R::btnStamperTT()});
    btnStamper->checkButton = true;
    btnFilmstrip = AddButton(L, 73, {29}, {R::btnFilmStripTT()});
    btnFilmstrip->checkButton = true;
    btnShowOverlays = AddButton(L, 46, {46}, {R::btnOverlayTT()});
    btnShowOverlays->checkButton = true;
    btnShowUI = AddButton(L, 43, {43}, {R::btnShowUITT()});
    btnShowUI->checkButton = true;
    btnPrefs = AddButton(L, 26, {25, 67, 71}, {R::btnPrefs(), R::btnBatch(), R::btnHelp()});
    btnPrefs->SetIsFlyoff(true);
    AddSeparator();
    btnTrackMouse = AddButton(L, 100, {100}, {QStringLiteral("Track mouse while rendering (V-Ray only)")});
    btnTrackMouse->checkButton = true;
    // Update shows it once MouseTracking reports support.
    btnTrackMouse->SetVisible(false);
}

// Click and Flyoff both carry an index. Where a plain click must do the same thing whatever was
// last picked from the menu, the handler drops the index and passes 0, as for Save and Load.
void Toolbar::ConnectItems() {
    connect(btnToggle, &ToolbarControl::Click, this, [this](int) {
        // The item's check state is taken as the wanted state. Afterwards it is set from
        // keldraActive_, so the button shows the state that really holds.
        SetKeldraActive(btnToggle->IsChecked());
        btnToggle->SetIsChecked(keldraActive_);
    });
    connect(btnRender, &ToolbarControl::Click, this, &Toolbar::Render);
    connect(btnRender, &ToolbarControl::Flyoff, this, &Toolbar::Render);
    connect(btnSave, &ToolbarControl::Click, this, [this](int) { Save(0); });
    connect(btnSave, &ToolbarControl::Flyoff, this, &Toolbar::Save);
    connect(btnLoad, &ToolbarControl::Click, this, [this](int) { Load(0); });
    connect(btnLoad, &ToolbarControl::Flyoff, this, &Toolbar::Load);
    connect(btnClip, &ToolbarControl::Click, this, &Toolbar::Clip);
    connect(btnClip, &ToolbarControl::Flyoff, this, &Toolbar::Clip);
    connect(btnViewport, &ToolbarControl::Click, this, [this](int) { GrabViewport(); });
    connect(btnDelete, &ToolbarControl::Click, this, &Toolbar::Delete);
    connect(btnDelete, &ToolbarControl::Flyoff, this, &Toolbar::Delete);
    // Jumps to the first or last image for a right click. The handlers below copy this lambda,
    // since the local one is gone when ConnectItems returns. An empty history is left alone.
    auto select = [this](bool a, IndexType type) {
        History* h = Root::GetHistory();
        if (!h || h->Count() == 0) return;
        if (a) {
            h->SetA(type);
        } else {
            h->SetB(type);
            UpdateImageProperties();
        }
    };
    connect(btnAPrev, &ToolbarControl::Click, this, [this](int) { PreviousImageA(); });
    connect(btnANext, &ToolbarControl::Click, this, [this](int) { NextImageA(); });
    // Only A's change refreshes the toolbar by itself.
    connect(btnBPrev, &ToolbarControl::Click, this, [this](int) {
        PreviousImageB();
        UpdateImageProperties();
    });
    connect(btnBNext, &ToolbarControl::Click, this, [this](int) {
        NextImageB();
        UpdateImageProperties();
    });
    // A plain click switches between modes: index 0 asks for mode 2, and every other index goes
    // back to mode 0.
    connect(btnAlpha, &ToolbarControl::Click, this, [this](int i) { ChangeDisplayMode(i == 0 ? 2 : 0); });
    connect(btnAlpha, &ToolbarControl::Flyoff, this, &Toolbar::ChangeDisplayMode);
    connect(btnAPrev, &ToolbarControl::RightClick, this, [select](int) { select(true, IndexType::First); });
    connect(btnANext, &ToolbarControl::RightClick, this, [select](int) { select(true, IndexType::Last); });
    connect(btnBPrev, &ToolbarControl::RightClick, this, [select](int) { select(false, IndexType::First); });
    connect(btnBNext, &ToolbarControl::RightClick, this, [select](int) { select(false, IndexType::Last); });
    // The flag tells a click from a menu choice; only the latter may change the split type.
    connect(btnSplit, &ToolbarControl::Click, this, [this](int i) { Split(i, false); });
    connect(btnSplit, &ToolbarControl::Flyoff, this, [this](int i) { Split(i, true); });
    connect(btnPixelAspect, &ToolbarControl::Click, this, [this](int) { PixelAspect(); });
    auto repaintViewer = [](int) {
        if (Quon* q = Root::GetQuon()) q->Invalidate();
    };
    connect(btnCompGuides, &ToolbarControl::Click, this, repaintViewer);
    connect(btnCompGuides, &ToolbarControl::Flyoff, this, repaintViewer);
    connect(ddlElements, &ToolbarControl::Flyoff, this, [](int i) {
        if (Quon* q = Root::GetQuon()) q->SetActiveElement(i);
    });
    connect(btnFilmstrip, &ToolbarControl::Click, this, [this](int) {
        FilmStripHostForm* form = Root::GetFilmStripHostForm();
        if (!form) return;
        if (btnFilmstrip->IsChecked())
            ShowFilmStrip();
        else
            form->Hide();
    });
    connect(btnStamper, &ToolbarControl::CtrlClick, this, [this](int) { StamperCtrlClick(); });
    // The host's button is pressed first, then the viewer gets the state of this toolbar's item.
    connect(btnShowOverlays, &ToolbarControl::Click, this, [this](int) {
        ClickHostButton(ShowOverlaysButton);
        if (Quon* q = Root::GetQuon()) q->SetShowUIOverlays(btnShowOverlays->IsChecked());
    });
    connect(btnTrackMouse, &ToolbarControl::Click, this,
            [this](int) { MouseTracking::SetActive(btnTrackMouse->IsChecked()); });
    connect(btnShowUI, &ToolbarControl::Click, this, [this](int) {
        ClickHostButton(ShowUIButton);
        // Pressing the host's button can change the dialog's layout, so the main window works out
        // its sizes again.
        if (MainWindow* m = Root::GetMainWindow()) m->OnSizeChanged();
    });
}

// ---- the commands ----

void Toolbar::Render(int index) { InvokeQuickRender(RenderScale(index)); }

QString Toolbar::RenderButtonTooltip(int index) const {
    int w = 0, h = 0;
    GetRenderOutputSize(&w, &h);
    const QString tip = btnRender->toolTips.value(index, btnRender->toolTips.value(0));
    // The size the quick render will have: the host scales in single precision.
    const float k = RenderScale(index);
    // The casts cut off fractions: a width of 1001 at 0.5 shows as 500.
    return Format(tip, static_cast<int>(static_cast<float>(w) * k),
                  static_cast<int>(static_cast<float>(h) * k));
}

void Toolbar::ShowFilmStrip() {
    FilmStripHostForm* form = Root::GetFilmStripHostForm();
    if (!form) return;
    // Set here as well because this method can be called without a click on the item.
    btnFilmstrip->SetIsChecked(true);
    form->Show();
    // The host's dialog bar may have taken the strip with it.
    if (FilmStrip* strip = form->Strip()) strip->UpdateWidths();
}

// Gives x, y, width and height in screen coordinates. An unknown name or a toolbar without a
// window gives an empty list.
QList<int> Toolbar::ItemScreenBounds(const QString& item) const {
    const ToolbarControl* c = item == QLatin1String("render")       ? btnRender
                              : item == QLatin1String("filmstrip")  ? btnFilmstrip
                              : item == QLatin1String("split")      ? btnSplit
                              : item == QLatin1String("save")       ? btnSave
                              : item == QLatin1String("trackmouse") ? btnTrackMouse
                              : item == QLatin1String("viewport")   ? btnViewport
                                                                    : nullptr;
    if (!c || !Hwnd()) return {};
    const QRect& b = c->Bounds();
    const QPoint p = ClientToScreen(b.topLeft());
    return {p.x(), p.y(), b.width(), b.height()};
}

void Toolbar::Save(int index) {
    ImageEntry* a = ImageA();
    switch (index) {
        case 1:
            // The special entries put the selection back to 0, so the button shows the plain save
            // again, which is what its next click does.
            btnSave->SetSelectedIndex(0);
            SaveAllHistoryImages();
            return;
        case 2:
            btnSave->SetSelectedIndex(0);
            SaveAllElements();
            return;
        case 3:
            btnSave->SetSelectedIndex(0);
            if (a) a->SaveToPsd();
            return;
        default:
            if (a) a->SaveToFile();
            return;
    }
}

// Makes each history entry the A image in turn and saves it under the chosen name plus its index.
// With three entries, shot.png becomes shot0.png, shot1.png and shot2.png. The name and gamma are
// asked for once; cancelling leaves the history untouched.
void Toolbar::SaveAllHistoryImages() {
    History* h = Root::GetHistory();
    if (!h || h->Count() == 0) return;
    char path[512] = {0};
    float gamma = 0.0f;
    if (!GetImageSaveFilename(path, gamma)) return;
    const QFileInfo file(QString::fromUtf8(path));
    // Only the last suffix is split off, so a.b.png yields a.b0.png.
    const QString folder = file.absolutePath(), name = file.completeBaseName();
    const QString extension = file.suffix().isEmpty() ? QString() : QStringLiteral(".") + file.suffix();
    const int formerA = h->IndexA();
    for (int i = 0; i < h->Count(); ++i) {
        h->SetA(i);
        if (ImageEntry* a = ImageA())
            a->SaveToFile(folder + QStringLiteral("/") + name + QString::number(i) + extension, gamma);
    }
    // Puts the user's A image back, provided its index still exists.
    if (formerA >= 0 && formerA < h->Count()) h->SetA(formerA);
}

void Toolbar::SaveAllElements() {
    ImageEntry* a = ImageA();
    if (!a) return;
    char path[512] = {0};
    float gamma = 0.0f;
    // Without a file name nothing is saved.
    if (!GetImageSaveFilename(path, gamma)) return;
    a->SaveAllElements(QString::fromUtf8(path), gamma, false, QString());
}

void Toolbar::Load(int index) {
    History* h = Root::GetHistory();
    if (!h) return;
    if (index != 1) {
        h->AddFromFile();
        return;
    }
    // Back to the ordinary load as the button's face. The chooser may return several files or,
    // when cancelled, none.
    btnLoad->SetSelectedIndex(0);
    for (const QString& file : CacheFileChooser()(Root::CurrentSettings().historyPath))
        h->AddFromQuonCache(file);
}

void Toolbar::Clip(int index) {
    if (index == 1) {
        if (History* h = Root::GetHistory()) h->AddFromClipboard();
        return;
    }
    CopyToClipboard();
}

int Toolbar::GrabViewport() {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // The leading :: is needed: without it the name would find this method and recurse without
    // end.
    const int result = ::GrabViewport();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    // Zero and negative results count as failure; the caller gets the number either way.
    if (result <= 0) MessageBoxExt::ShowError(Resources::GrabViewportFailed());
    return result;
}

// Puts the A image on the clipboard, with the stamp drawn over a copy if stamping is active and
// has layers. The viewer's own bitmap is not drawn on.
void Toolbar::CopyToClipboard() {
    Quon* q = Root::GetQuon();
    if (!q || q->bitmapA.isNull()) return;
    Logger::Log(QStringLiteral("Copying current image to clipboard."));
    Stamper::StampingInfo& stamp = Stamper::StampingInfo::Global();
    if (!stamp.Active || stamp.Layers.empty()) {
        hostwin::SetClipboardImage(q->bitmapA);
        return;
    }
    QImage stamped(q->bitmapA.size(), QImage::Format_ARGB32);
    {
        QPainter g(&stamped);
        // A new QImage holds undefined pixels. Source mode overwrites them, alpha included,
        // instead of blending with them; the stamp is then blended on top.
        g.setCompositionMode(QPainter::CompositionMode_Source);
        g.drawImage(0, 0, q->bitmapA);
        g.setCompositionMode(QPainter::CompositionMode_SourceOver);
        stamp.RequestResolve();
        // Never the editing frames: white pens.
        stamp.Paint(g, false, QPen(Qt::white), QPen(Qt::white));
    }
    hostwin::SetClipboardImage(stamped);
}

void Toolbar::Delete(int index) {
    History* h = Root::GetHistory();
    if (!h) return;
    if (index == 1)
        h->DeleteAllEntries(false);
    else
        DeleteImageA();
}

void Toolbar::DeleteImageA() {
    History* h = Root::GetHistory();
    SettingsClass* s = Root::Settings();
    if (!h || h->Count() == 0) return;
    // Without settings there is no warning to consult, so the entry is deleted at once. Past this
    // point s is not null.
    if (!s || !s->ShowDeleteWarning) {
        h->DeleteCurrentEntry();
        return;
    }
    bool showAgain = true;
    if (MessageBoxExt::ShowMessage(Resources::DeleteImage(), showAgain, MessageBoxButtons::OKCancel,
                                   MessageBoxIcon::Warning) != DialogResult::OK)
        return;
    h->DeleteCurrentEntry();
    // The choice not to be asked again is kept only after OK. Cancelling returns above and leaves
    // the warning on.
    if (!showAgain) {
        s->ShowDeleteWarning = false;
        s->Save();
    }
}

// Applies a menu choice first and then the on/off state from the item's check mark. A plain click
// skips the first part, so it cannot change the split type by its index.
void Toolbar::Split(int index, bool fromMenu) {
    Quon* q = Root::GetQuon();
    if (!q) return;
    if (fromMenu) {
        if (index == 4) {
            q->SwapAB();
            // Swapping is an action, not a state, so the selection returns to the split type in
            // force.
            btnSplit->SetSelectedIndex(static_cast<int>(q->GetSplitType()));
        } else if (index >= 0 && index < 4) {
            q->SetSplitType(static_cast<Quon::SplitType>(index));
        }
    }
    q->SetSplitActive(btnSplit->IsChecked());
    UpdateImageProperties();
}

void Toolbar::PixelAspect() {
    const bool on = btnPixelAspect->IsChecked();
    // The image follows the check mark: 1 when on, 0 when off.
    btnPixelAspect->SetSelectedIndex(on ? 1 : 0);
    SettingsClass* s = Root::Settings();
    if (!s) return;
    s->SetShowPAR(on);
    s->Save();
}

// Switches stamping on or off without a window. Stamps are resolved only when switching on, and
// the icon is then chosen from the new state.
void Toolbar::StamperCtrlClick() {
    Stamper::StampingInfo& stamp = Stamper::StampingInfo::Global();
    stamp.Active = !stamp.Active;
    if (stamp.Active) stamp.RequestResolve();
    UpdateStamperandCCIcons();
    if (Quon* q = Root::GetQuon()) q->OnColorCorrectionChanged();
}

// SendMessageW returns after the button has handled the message, so the click is complete when
// this method ends. A null or dead handle is ignored.
void Toolbar::ClickHostButton(HWND button) {
    if (!button || !IsWindow(button)) return;
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageW(button, WM_LBUTTONUP, 0, 0);
}

// Draws the custom background colour with icon 13 over it. The colour stays one pixel inside the
// edge: a 20-pixel icon gets an 18 by 18 square.
void Toolbar::UpdateCustomColorIcon() {
    const int size = IconSize();
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter g(&icon);
        g.fillRect(QRect(1, 1, size - 2, size - 2), Root::CurrentSettings().customBGColor);
        g.drawImage(QRect(0, 0, size, size), Icon(13));
    }
    // The size check keeps the write within the list should the item have fewer entries.
    if (btnAlpha->EnabledImages.size() >= 10) btnAlpha->EnabledImages[9] = icon;
    btnAlpha->Repaint();
}

// ---- the window and the switch ----

void Toolbar::SetHwnd(HWND h) {
    ToolbarBase::SetHwnd(h);
    // A null handle detaches the window, so there is nothing to lay out.
    if (h) PerformLayout();
}

void Toolbar::SetActive(bool on) {
    // The base class goes first, because Update returns at once while the toolbar is not active.
    ToolbarBase::SetActive(on);
    if (!on || !Hwnd()) return;
    SetOriginalButtonsVisible(!keldraActive_);
    SetHostScrollBarsVisible(!keldraActive_);
    Update();
}

void Toolbar::SetOriginalButtonsVisible(bool visible) {
    // SW_SHOWNA shows a control without activating it, so the focus stays where it is.
    const int cmd = visible ? SW_SHOWNA : SW_HIDE;
    for (HWND c : OriginalControls)
        if (IsWindow(c)) ShowWindow(c, cmd);
    for (HWND c : {ShowOverlaysButton, ShowUIButton})
        if (c && IsWindow(c)) ShowWindow(c, cmd);
}

// Hides the image window's scroll bars and remembers which ones were there, or brings just those
// back. scrollWindow_ and hiddenBars_ carry this from one call to the next, and SB_HORZ (0) and
// SB_VERT (1) serve as the array's indexes.
void Toolbar::SetHostScrollBarsVisible(bool visible) {
    MainWindow* m = Root::GetMainWindow();
    HWND image = m ? m->ImageWindow() : nullptr;
    if (!visible) {
        if (!image || !IsWindow(image)) return;
        // Only the bars the host showed come back.
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(image, GWL_STYLE));
        // What was remembered belongs to one window; another image window starts afresh.
        if (scrollWindow_ != image) hiddenBars_[0] = hiddenBars_[1] = false;
        scrollWindow_ = image;
        // Hiding twice must not lose the record. After the first call the style bit is gone, so a
        // plain assignment would store false and the bar would never return.
        hiddenBars_[SB_HORZ] = hiddenBars_[SB_HORZ] || (style & WS_HSCROLL);
        hiddenBars_[SB_VERT] = hiddenBars_[SB_VERT] || (style & WS_VSCROLL);
        ShowScrollBar(image, SB_HORZ, FALSE);
        ShowScrollBar(image, SB_VERT, FALSE);
        return;
    }
    // Restores the window that was changed, even if the main window has a different image window
    // by now.
    if (scrollWindow_ && IsWindow(scrollWindow_))
        for (int bar : {SB_HORZ, SB_VERT})
            if (hiddenBars_[bar]) ShowScrollBar(scrollWindow_, bar, TRUE);
    scrollWindow_ = nullptr;
    hiddenBars_[0] = hiddenBars_[1] = false;
}

// Returns the host's controls and scroll bars but leaves keldraActive_ as it is, so a later
// SetActive(true) hides them again if it is set.
void Toolbar::HandBack() {
    SetOriginalButtonsVisible(true);
    SetHostScrollBarsVisible(true);
}

// Switches the whole dialog over. The steps depend on their order: the host's zoom is read before
// the main window switches, and Update comes after the controls, viewer and title have changed.
// Without a live dialog or toolbar window the state is still stored, and SetActive applies it to
// the host's controls later.
void Toolbar::SetKeldraActive(bool on) {
    keldraActive_ = on;
    MainWindow* m = Root::GetMainWindow();
    const bool dialog = m && m->Hwnd() && IsWindow(m->Hwnd());
    // Must precede m->SetActive, while the dialog still works as the host's own.
    if (on && dialog) hostZoom_ = m->GetOriginalZoom();
    if (dialog) m->SetActive(on);
    if (Hwnd()) {
        SetOriginalButtonsVisible(!on);
        SetHostScrollBarsVisible(!on);
    }
    // Off, the render item is a plain button over the host's band.
    btnRender->SetIsFlyoff(on);
    Quon* viewer = Root::GetQuon();
    if (dialog && viewer) {
        // Switching on continues with the host's zoom and position; switching off passes the
        // viewer's position back to the host.
        if (on) {
            // Zero or less is no usable zoom, so the viewer keeps its own.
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
    UpdateStamperandCCIcons();
    btnToggle->SetIsChecked(on);
    Invalidate();
    if (viewer) viewer->Invalidate();
    // Not while the root starts up: the start-up script has not kept the root's objects yet.
    if (on && Root::Initialized) Root::ExecuteMaxScript(QStringLiteral("Keldra2Rol.keldraActiveChanged()"));
}

// Does nothing until the toolbar is active. During a render, commands that would add, delete or
// start another render are disabled, while saving stays possible whenever the history has an
// image.
void Toolbar::Update() {
    if (!Active()) return;
    Quon* viewer = Root::GetQuon();
    // Only a change: switching the viewer re-reads its size and repaints it whole.
    if (viewer && viewer->Active() != keldraActive_) viewer->SetActive(keldraActive_);
    btnToggle->SetIsChecked(keldraActive_);
    History* history = Root::GetHistory();
    const bool r = Root::isRendering, h = history && history->Count() > 0;
    btnRender->SetEnabled(!r);
    btnLoad->SetEnabled(!r);
    btnClip->SetEnabled(!r);
    btnViewport->SetEnabled(!r);
    btnSave->SetEnabled(h);
    btnDelete->SetEnabled(!r && h);
    btnSplit->SetIsChecked(viewer && viewer->SplitActive());
    // Items whose windows or host services are not built yet stay disabled:
    // "Send to" (external applications), colour correction and the stamper
    // (their windows) and the preferences.
    btnExternalApps->SetEnabled(false);
    btnCC->SetEnabled(false);
    btnStamper->SetEnabled(false);
    btnPrefs->SetEnabled(false);
    // In render slave mode the film strip counts as absent, which disables and unchecks its item.
    FilmStripHostForm* filmStrip = Root::RenderSlaveMode ? nullptr : Root::GetFilmStripHostForm();
    btnFilmstrip->SetEnabled(filmStrip != nullptr);
    UpdateImageProperties();
    btnAlpha->SetEnabled(h);
    const bool par = Root::CurrentSettings().ShowPAR();
    btnPixelAspect->SetIsChecked(par);
    btnPixelAspect->SetSelectedIndex(par ? 1 : 0);
    btnCC->SetIsChecked(false);
    btnFilmstrip->SetIsChecked(filmStrip && filmStrip->Strip() && filmStrip->Strip()->isVisible());
    btnStamper->SetIsChecked(false);
    // The host's button holds the true state; the viewer and this item copy it.
    if (ShowOverlaysButton && IsWindow(ShowOverlaysButton)) {
        const bool overlays = GetButtonChecked(ShowOverlaysButton);
        if (viewer) viewer->SetShowUIOverlays(overlays);
        btnShowOverlays->SetIsChecked(overlays);
    }
    const bool showUI = ShowUIButton && IsWindow(ShowUIButton);
    // An item that appears or disappears moves its neighbours, so the layout is redone, but only
    // on a real change.
    if (showUI != btnShowUI->Visible()) {
        btnShowUI->SetVisible(showUI);
        PerformLayout();
    }
    if (showUI) btnShowUI->SetIsChecked(GetButtonChecked(ShowUIButton));
    if (MouseTracking::Supported() != btnTrackMouse->Visible()) {
        btnTrackMouse->SetVisible(MouseTracking::Supported());
        PerformLayout();
    }
    btnTrackMouse->SetIsChecked(MouseTracking::Active());
    Invalidate();
}

// History indexes count from 0 and the labels from 1. With three images and A at index 0, the
// label reads 1, "previous" is disabled and "next" enabled; at index 2 it is the reverse.
// Splitting needs at least two images. With an empty history both labels read 0.
void Toolbar::UpdateImageProperties() {
    History* history = Root::GetHistory();
    Quon* viewer = Root::GetQuon();
    const bool r = Root::isRendering;
    const int n = history ? history->Count() : 0;
    const int a = history ? history->IndexA() : 0, b = history ? history->IndexB() : 0;
    btnAPrev->SetEnabled(!r && n > 0 && a > 0);
    btnANext->SetEnabled(!r && n > 0 && a < n - 1);
    btnSplit->SetEnabled(!r && n > 1);
    const bool split = viewer && viewer->SplitActive();
    // Compared before the loop below changes the visibility, otherwise the difference could not be
    // seen and the layout would not be redone.
    const bool bChanged = btnBPrev->Visible() != split;
    for (ToolbarControl* c : std::initializer_list<ToolbarControl*>{btnBPrev, labIndexB, btnBNext})
        c->SetVisible(split);
    btnBPrev->SetEnabled(!r && n > 0 && b > 0);
    btnBNext->SetEnabled(!r && n > 0 && b < n - 1);
    ImageEntry* imageA = viewer ? viewer->ImageA() : nullptr;
    ddlElements->SetEnabled(imageA != nullptr);
    // The titles go in before the selection, so the index refers to the new image's elements.
    ddlElements->SetTitles(imageA ? imageA->ElementNames() : QStringList());
    if (imageA) ddlElements->SetSelectedIndex(viewer->ActiveElement());
    labIndexA->SetText(n > 0 ? QString::number(a + 1) : QStringLiteral("0"));
    labIndexB->SetText(n > 0 ? QString::number(b + 1) : QStringLiteral("0"));
    if (MainWindow* m = Root::GetMainWindow()) m->UpdateTitle();
    if (bChanged) PerformLayout();
}

void Toolbar::UpdateStamperandCCIcons() {
    // Colour correction shows its "on" icon once its form can switch rollouts on.
    btnCC->EnabledImages = {Icon(28)};
    btnStamper->EnabledImages = {Icon(Stamper::StampingInfo::Global().Active ? 55 : 36)};
    btnCC->Repaint();
    btnStamper->Repaint();
}

// ---- painting and hover ----

bool Toolbar::ShouldPaintControl(ToolbarControl* c) {
    if (!c->Visible()) return false;
    // Off, only the switch and the render item are drawn over the host's band.
    return keldraActive_ || c == btnToggle || c == btnRender;
}

void Toolbar::OnPrePaint() {
    // While the host's band shows, its painting must not be held back.
    if (!keldraActive_ || !Hwnd()) return;
    // The host paints none of the items' places.
    for (auto& c : controls) {
        if (!c->Visible()) continue;
        const QRect& b = c->Bounds();
        // A RECT excludes its right and bottom edges, while QRect::right() includes its own. At
        // left 10 and width 22 the RECT needs 32, but right() would give 31.
        RECT rc{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
        ValidateRect(Hwnd(), &rc);
    }
}

void Toolbar::OnMouseHover() {
    ToolbarControl* c = mouseOverControl;
    // Items that are not drawn give no tip, even with the mouse over their place.
    if (!c || !ShouldPaintControl(c)) return;
    // The render item needs its tip computed with the current output size. SetTip sizes the popup,
    // and Show then moves it just below the item.
    toolTip()->SetTip(c == btnRender ? RenderButtonTooltip(btnRender->SelectedIndex()) : c->ActiveTooltip());
    toolTip()->Show(ClientToScreen(c->Bounds().bottomLeft() + QPoint(0, 1 + xPadding)));
}

void Toolbar::OnDestroy() {
    ToolbarBase::OnDestroy();
    // These windows go with the dialog. Dropping the handles keeps later calls from using values
    // the system may give to other windows.
    ShowOverlaysButton = ShowUIButton = nullptr;
    OriginalControls.clear();
}

}  // namespace Keldra2
