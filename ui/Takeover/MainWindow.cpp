/*
 * Handles the messages of the host's frame dialog so that its title, background, docked forms and
 * viewer stay in step with it. SetHwnd attaches a dialog and Detach lets it go when it is
 * destroyed; in between, WndProc reacts to each message and decides whether and when the host gets
 * it. The forms are held as QPointers, which turn null when a form is deleted, so the loops test
 * each entry. PaintBG draws from the rectangles that OnSizeChanged last measured. Wheel messages
 * go to the image window, and two flags mark the ones that come back for the host.
 */
#include "ui/Takeover/MainWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "engine/exports.h"
#include "platform/win32/hostwin.h"
#include "ui/Controls/FloatingWindow.h"
#include "ui/Format.h"
#include "ui/Quon.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Takeover/MaxWindow.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

QString HandleText(HWND h) { return QString::number(reinterpret_cast<quintptr>(h)); }

bool FrameBufferOn() {
    Toolbar* t = Root::GetToolbar();
    return t && t->KeldraActive();
}

QString ShortestNumber(double v) {
    // Fifteen significant digits without trailing zeros hide binary rounding: a zoom of 0.07 times
    // 100 is 7.000000000000001 as a double but prints as "7".
    QString s = QString::number(v, 'g', 15);
    return s;
}

}  // namespace

const QString MainWindow::titleFormat = QStringLiteral("{0} {1} : Image {2}/{3}, {4}, {5}%");

std::function<std::optional<MainWindow::TitleInfo>()>& MainWindow::TitleSource() {
    static std::function<std::optional<TitleInfo>()> source;
    return source;
}

void MainWindow::SetHwnd(HWND h) {
    Logger::Log(
        Format(QStringLiteral("Setting MainWindow hwnd from {0} to {1}"), HandleText(Hwnd()), HandleText(h)));
    // Must run while the old handle is still held, since RestoreOriginalTitle works on Hwnd(). A
    // window that is already gone is skipped.
    if (Hwnd() && Hwnd() != h && IsWindow(Hwnd())) RestoreOriginalTitle();
    OverridenWindow::SetHwnd(h);
    Wrapper = WindowWrapper(reinterpret_cast<qint64>(h));
    if (h) {
        SetActive(true);
        ShowChildren();
    } else if (Quon* viewer = Root::GetQuon()) {
        viewer->SetActive(false);
    }
}

void MainWindow::SetActive(bool on) {
    Logger::Log(Format(QStringLiteral("Setting MainWindow active from {0} to {1}"),
                       active ? QStringLiteral("True") : QStringLiteral("False"),
                       on ? QStringLiteral("True") : QStringLiteral("False")));
    OverridenWindow::SetActive(on);
    if (Quon* viewer = Root::GetQuon()) viewer->SetActive(on);
}

// Lets go of a dialog that is being destroyed. It calls the base SetHwnd directly, because this
// class's own would first send wheel messages to the old window to restore its title.
void MainWindow::Detach() {
    HWND old = Hwnd();
    active = false;
    if (Quon* viewer = Root::GetQuon()) viewer->SetActive(false);
    OverridenWindow::SetHwnd(nullptr);
    Wrapper = WindowWrapper();
    // The library forgets the dialog, as it does a toggle window's.
    if (old) RemoveQuonHWnd(old);
}

void MainWindow::UpdateTitle() {
    if (!FrameBufferOn()) return;
    std::optional<TitleInfo> info;
    if (TitleSource()) info = TitleSource()();
    // Without a source, a result or any entries, only the message title is shown. Otherwise index
    // 0 of 3 at zoom 0.5 reads "Image 1/3" and "50%".
    if (!info || info->count <= 0)
        title_ = Resources::MessageTitle();
    else
        title_ = Format(titleFormat, QString(), Resources::MessageTitle(), info->indexA + 1, info->count,
                        info->imageTitle, ShortestNumber(info->zoom * 100.0));
    // Stored before SetWindowTextW, because that call comes back as WM_SETTEXT and WndProc then
    // hands the host titlePtr_, not the text passed in. In the other order the previous title
    // would be written again.
    titlePtr_ = title_.toStdWString();
    if (Hwnd()) SetWindowTextW(Hwnd(), titlePtr_.c_str());
}

void MainWindow::SetRolloutHandles(HWND a, HWND b) {
    rolloutA_ = a;
    rolloutB_ = b;
    OnSizeChanged();
}

void MainWindow::ShowChildren() {
    for (auto& f : forms_) {
        // Only forms that HideChildren hid come back; one that was already closed stays closed.
        if (!f || !f->wasVisible) continue;
        f->wasVisible = false;
        f->Show();
    }
}

void MainWindow::HideChildren() {
    for (auto& f : forms_) {
        // Skipping hidden forms makes a second call harmless: the wasVisible marks of the first
        // call survive until ShowChildren uses them.
        if (!f || !f->isVisible()) continue;
        f->wasVisible = true;
        f->hide();
    }
}

// Undocks the visible forms and cascades them around the middle of the dialog's screen. On a
// 1920x1040 area at the origin the centre is (959, 519), so a 400x300 form goes to (759, 369) and
// a second of that size to (769, 379).
void MainWindow::CenterChildren() {
    leftDock_ = rightDock_ = topDock_ = nullptr;
    const QRect d = DialogRect();
    QScreen* s = QGuiApplication::screenAt(d.center());
    // No screen holds the dialog's centre when it lies outside the desktop, so the primary one
    // stands in.
    if (!s) s = QGuiApplication::primaryScreen();
    const QRect area = s ? s->availableGeometry() : QRect();
    int offset = 0;
    for (auto& f : forms_) {
        if (!f || !f->isVisible()) continue;
        f->Undock();
        f->MoveByParent(area.center() - QPoint(f->width() / 2, f->height() / 2) + QPoint(offset, offset));
        offset += 10;
    }
    SetChildrenTopmost(true);
}

void MainWindow::UpdateDockedWindows() {
    const QRect d = DialogRect();
    if (d.isNull()) return;
    // QRect::right() is one less than x plus width. A dialog at x 100 and 800 wide ends at 900,
    // where the right form starts; right() would give 899 and overlap it by a pixel.
    const int right = d.x() + d.width();
    // Whole window rectangles, frames included, meet edge to edge.
    if (FloatingWindow* f = LeftDock(); f && f->CurrentDock() == DockType(DockTypeFlag::Left))
        f->MoveByParent(QPoint(d.left() - f->frameGeometry().width(), d.top()));
    if (FloatingWindow* f = RightDock(); f && f->CurrentDock() == DockType(DockTypeFlag::Right))
        f->MoveByParent(QPoint(right, d.top()));
    if (FloatingWindow* f = TopDock(); f && f->CurrentDock() == DockType(DockTypeFlag::Top)) {
        // The width handed over excludes the form's frame, so that the framed form is as wide as
        // the dialog: 800 less a 16 pixel frame gives 784.
        const int frameWidth = f->frameGeometry().width() - f->width();
        f->MoveByParent(QPoint(d.left(), d.top() - f->frameGeometry().height()),
                        f->ResizeWhenDocked() ? d.width() - frameWidth : -1);
    }
}

void MainWindow::SetChildrenTopmost(bool state) {
    SettingsClass* s = Root::Settings();
    // isTopMost_ holds the last state applied, so repeated calls with the same state leave the
    // z-order alone.
    if (!s || !s->alwaysOnTop || state == isTopMost_ || !Hwnd()) return;
    isTopMost_ = state;
    SetWindowPos(Hwnd(), state ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MainWindow::RestoreOriginalTitle() {
    HWND h = Hwnd();
    if (!h) return;
    // The host zooms in and out again and writes its own title on the way.
    LockWindowUpdate(h);
    // The high word is the wheel delta, so one notch forward and one back leave the zoom where it
    // was. The host sees them only if WndProc doesn't forward them to the viewer, which is why
    // DoToggle deactivates this window before changing its handle.
    SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    LockWindowUpdate(nullptr);
}

float MainWindow::GetOriginalZoom() const {
    if (!Hwnd()) return 1.0f;
    wchar_t buffer[512];
    const int n = GetWindowTextW(Hwnd(), buffer, 512);
    const QString title = QString::fromWCharArray(buffer, n);
    // With no space in the title lastIndexOf gives -1, so the whole title is taken. A last word
    // such as "50%" has no colon and ends in the 1.0 result below.
    QString last = title.mid(title.lastIndexOf(QLatin1Char(' ')) + 1);
    while (last.startsWith(QLatin1Char('('))) last.remove(0, 1);
    while (last.endsWith(QLatin1Char(')'))) last.chop(1);
    Logger::Log(last);
    const QStringList parts = last.split(QLatin1Char(':'));
    if (parts.size() != 2) return 1.0f;
    bool okA = false, okB = false;
    const int a = parts[0].toInt(&okA), b = parts[1].toInt(&okB);
    // "(1:0)" is no zoom at all.
    if (!okA || !okB || b == 0) return 1.0f;
    return static_cast<float>(a) / static_cast<float>(b);
}

void MainWindow::OnSizeChanged() {
    UpdateClientRect();
    auto rollRect = [this](HWND r) {
        // A missing or hidden rollout counts as an empty rectangle, so PaintBG covers its place
        // with background.
        if (!r || !IsWindow(r) || !IsWindowVisible(r)) return QRect();
        return GetControlWindowRect(r);
    };
    rolloutARect_ = rollRect(rolloutA_);
    rolloutBRect_ = rollRect(rolloutB_);
    // Emitted last, so that listeners read the new rectangles.
    Q_EMIT Root::Events()->MainWindowSizeChanged();
}

void MainWindow::PaintBG() {
    if (!Hwnd()) return;
    HDC dc = GetDC(Hwnd());
    QImage* surface = hostwin::DCImage(dc);
    if (surface) {
        QPainter p(surface);
        p.setClipRegion(hostwin::DCClip(dc));
        if (!rolloutARect_.isEmpty() || !rolloutBRect_.isEmpty()) {
            // The strip across the top reaches one pixel below the taller rollout: heights of 200
            // and 180 give 201. The rollouts are cut out of the region so they aren't painted
            // over.
            const int band = std::max(rolloutARect_.height(), rolloutBRect_.height()) + 1;
            QRegion fill(QRect(0, 0, clientRect.width(), band));
            fill -= rolloutARect_;
            fill -= rolloutBRect_;
            p.setClipRegion(fill, Qt::IntersectClip);
            p.fillRect(QRect(0, 0, clientRect.width(), band), Root::BackColor);
            // Back to the full clip, or the border would be drawn only inside the strip.
            p.setClipRegion(hostwin::DCClip(dc));
        }
        p.setPen(Root::BackPen);
        // drawRect with a one pixel pen covers one pixel more than the rectangle's size. For an
        // 800x600 client the reduced rectangle puts the edges on column 799 and row 599, still
        // inside.
        p.drawRect(clientRect.adjusted(0, 0, -1, -1));
    }
    ReleaseDC(Hwnd(), dc);
}

void MainWindow::AddForm(FloatingWindow* w) {
    if (!w) return;
    for (auto& f : forms_)
        if (f == w) return;
    forms_.emplace_back(w);
}

void MainWindow::ForgetForm(FloatingWindow* w) {
    ForgetDock(w);
    // Also drops entries whose form has been deleted meanwhile.
    std::erase_if(forms_, [w](const QPointer<FloatingWindow>& f) { return f.isNull() || f == w; });
}

FloatingWindow* MainWindow::LeftDock() const {
    // A hidden form reads as no dock, but leftDock_ keeps it, so it takes its place again once it
    // is shown.
    return leftDock_ && leftDock_->isVisible() ? leftDock_.data() : nullptr;
}
FloatingWindow* MainWindow::RightDock() const {
    return rightDock_ && rightDock_->isVisible() ? rightDock_.data() : nullptr;
}
FloatingWindow* MainWindow::TopDock() const {
    return topDock_ && topDock_->isVisible() ? topDock_.data() : nullptr;
}

// The form's CurrentDock must already be Left, or UpdateDockedWindows won't move it. Null clears
// the side; the right and top setters work alike.
void MainWindow::SetLeftDock(FloatingWindow* w) {
    leftDock_ = w;
    UpdateDockedWindows();
}
void MainWindow::SetRightDock(FloatingWindow* w) {
    rightDock_ = w;
    UpdateDockedWindows();
}
void MainWindow::SetTopDock(FloatingWindow* w) {
    topDock_ = w;
    UpdateDockedWindows();
}

void MainWindow::ForgetDock(FloatingWindow* w) {
    if (leftDock_ == w) leftDock_ = nullptr;
    if (rightDock_ == w) rightDock_ = nullptr;
    if (topDock_ == w) topDock_ = nullptr;
}

void MainWindow::AppActivated() {
    OnSizeChanged();
    PaintBG();
    if (Visible()) InvalidateRect(Hwnd(), nullptr, TRUE);
}

void MainWindow::ForwardWheel(WPARAM w, LPARAM l) {
    if (!imageWindow_ || !IsWindow(imageWindow_)) return;
    // A word parameter that does not fit 31 bits is sign-extended from its low 32 bits.
    if (static_cast<uint64_t>(w) > 0x7FFFFFFFu)
        w = static_cast<WPARAM>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(w))));
    // SendMessageW returns only after the image window has handled the wheel. If that sends a
    // wheel message back here, the flag routes it to the host; without it the two windows would
    // forward to each other endlessly.
    forwardingWheel_ = true;
    SendMessageW(imageWindow_, WM_MOUSEWHEEL, w, l);
    forwardingWheel_ = false;
}

LRESULT MainWindow::WndProc(UINT msg, WPARAM w, LPARAM l) {
    // With no MaxWindow the host counts as enabled.
    const bool mainEnabled = !Root::GetMaxWindow() || Root::GetMaxWindow()->mainWindowEnabled;
    switch (msg) {
        case WM_DESTROY: {
            Detach();
            return CallHost(msg, w, l);
        }
        case WM_MOVE: UpdateDockedWindows(); return CallHost(msg, w, l);
        case WM_SIZE: {
            // The host goes first, so that any layout it does for its children is finished before
            // their rectangles are measured.
            const LRESULT r = CallHost(msg, w, l);
            OnSizeChanged();
            UpdateDockedWindows();
            return r;
        }
        case WM_ACTIVATE: {
            if (LOWORD(w) == WA_INACTIVE) return CallHost(msg, w, l);
            for (auto& f : forms_)
                if (f && f->isVisible()) {
                    f->BringToFrontWithoutActivation();
                    f->update();
                }
            const LRESULT r = CallHost(msg, w, l);
            // The host's handling may have detached this object, hence the fresh test of the
            // handle.
            if (Hwnd()) SetFocus(Hwnd());
            return r;
        }
        case WM_SETTEXT:
            // Whatever title the host writes while the frame buffer is on is replaced by the one
            // from UpdateTitle.
            if (FrameBufferOn() && !titlePtr_.empty())
                return CallHost(msg, w, reinterpret_cast<LPARAM>(titlePtr_.c_str()));
            return CallHost(msg, w, l);
        case WM_CLOSE: {
            HWND h = Hwnd();
            HideChildren();
            const LRESULT r = CallHost(msg, w, l);
            // Usually WM_DESTROY has detached already and Hwnd() is null. Comparing with h also
            // protects a different dialog attached during the call.
            if (h && !IsWindow(h) && Hwnd() == h) Detach();
            return r;
        }
        // Returning 1 tells the system that the background is erased; the host doesn't get this
        // message.
        case WM_ERASEBKGND: PaintBG(); return 1;
        case WM_SHOWWINDOW: {
            const LRESULT r = CallHost(msg, w, l);
            OnSizeChanged();
            PaintBG();
            return r;
        }
        case WM_ACTIVATEAPP: {
            const bool on = w != 0;
            if (on == appActive_) return 0;
            appActive_ = on;
            if (on) {
                const LRESULT r = CallHost(msg, w, l);
                // While a modal dialog disables the host the topmost state stays as it is;
                // MaxWindow sets it when the host is enabled again.
                if (mainEnabled) SetChildrenTopmost(true);
                AppActivated();
                return r;
            }
            if (mainEnabled) SetChildrenTopmost(false);
            return CallHost(msg, w, l);
        }
        case WM_SYSCOMMAND:
            // The system uses the low four bits itself: maximizing by a double click on the
            // caption sends 0xF032, which must match SC_MAXIMIZE, 0xF030.
            switch (w & 0xFFF0) {
                case SC_MINIMIZE: {
                    HideChildren();
                    const LRESULT r = CallHost(msg, w, l);
                    OnSizeChanged();
                    return r;
                }
                case SC_MAXIMIZE: {
                    const LRESULT r = CallHost(msg, w, l);
                    // Shown before centring, because CenterChildren skips hidden forms.
                    ShowChildren();
                    CenterChildren();
                    OnSizeChanged();
                    return r;
                }
                case SC_RESTORE: {
                    const LRESULT r = CallHost(msg, w, l);
                    ShowChildren();
                    OnSizeChanged();
                    return r;
                }
                default: return CallHost(msg, w, l);
            }
        case WM_MOUSEWHEEL:
            if (!FrameBufferOn()) return CallHost(msg, w, l);
            if (waitingForMW || forwardingWheel_) {
                // The viewer's own wheel coming back: the host keeps its zoom in step.
                const LRESULT r = CallHost(msg, w, l);
                if (waitingForMW)
                    if (Quon* viewer = Root::GetQuon()) viewer->SetOriginalTranslation();
                // The mark covers one message only, so it must be set again for each wheel message
                // the viewer sends back.
                waitingForMW = false;
                return r;
            }
            ForwardWheel(w, l);
            return 0;
        default: return CallHost(msg, w, l);
    }
}

}  // namespace Keldra2
