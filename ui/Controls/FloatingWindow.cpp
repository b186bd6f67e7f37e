/*
 * Ties a tool window's life to the host and to the frame dialog. The first show adopts the handle,
 * registers the window if asked and tries the default dock; later shows only check that it is
 * still on screen. After that, moves by the user reach EvaluateDocking through moveEvent, while
 * moves made by the code are masked by placing_ or parentDragging. The dock is recorded twice, in
 * dockType here and in the main window, so changes go through DockTo and Undock.
 */
#include "ui/Controls/FloatingWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>

#include "platform/win32/hostwin.h"
#include "ui/Controls/IKeldraControl.h"
#include "ui/Controls/MaxComboBox.h"
#include "ui/Controls/MaxTextBox.h"
#include "ui/Controls/SpinnerTextBox.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Takeover/MainWindow.h"

namespace Keldra2 {
namespace {

// The screen is chosen by the rectangle's centre, then the primary one; with no screen at all the
// result is empty, which KeepOnScreen tests for.
QRect WorkingAreaAround(const QRect& r) {
    QScreen* s = QGuiApplication::screenAt(r.center());
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

// The frame dialog while one is taken over.
MainWindow* FrameDialog() {
    MainWindow* m = Root::GetMainWindow();
    return m && m->Hwnd() ? m : nullptr;
}

}  // namespace

FloatingWindow::FloatingWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    setWindowIcon(QIcon(QPixmap::fromImage(Resources::icon_32())));
    setWindowTitle(Resources::MessageTitle());
    InitColors();
}

FloatingWindow::~FloatingWindow() {
    // The main window may still list this form, so it is told before the object goes.
    if (MainWindow* m = Root::GetMainWindow()) m->ForgetForm(this);
    if (handleCreated_ && enabledInRender) Root::UnRegisterControl(this);
}

HWND FloatingWindow::Handle() { return hostwin::Adopt(this, L"WindowsForms10.Window.8.app"); }

void FloatingWindow::SetEnabledInRender(bool on) {
    if (on == enabledInRender) return;
    enabledInRender = on;
    // Before the first show only the flag is stored; HandleCreated registers the window later.
    if (!handleCreated_) return;
    if (on)
        Root::RegisterControl(this);
    else
        Root::UnRegisterControl(this);
}

bool FloatingWindow::AlwaysOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void FloatingWindow::SetAlwaysOnTop(bool on) {
    if (on == AlwaysOnTop()) return;
    // Changing a window flag hides the window, so its visibility is read first and restored
    // afterwards.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown) show();
}

void FloatingWindow::Show() {
    // The flags are passed along because setParent without them would turn the tool window into an
    // embedded child of its owner.
    if (QWidget* owner = hostwin::WidgetOf(reinterpret_cast<HWND>(Root::Wrapper.Handle));
        owner && owner != parentWidget())
        setParent(owner, windowFlags());
    show();
}

void FloatingWindow::ShowDialog() {
    // Set before showing, since a change of modality does not take effect on a window already
    // visible.
    setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    // The loop ends when the window hides (closing only hides it).
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    while (isVisible()) loop.processEvents(QEventLoop::WaitForMoreEvents);
    setWindowModality(Qt::NonModal);
}

void FloatingWindow::ShowInactiveTopmost() {
    // Set before SetAlwaysOnTop, which may show the window again itself and would otherwise
    // activate it.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    SetAlwaysOnTop(true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void FloatingWindow::BringToFrontWithoutActivation() {
    if (isVisible()) raise();
}

void FloatingWindow::InitColors() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Root::BackColor);
    pal.setColor(QPalette::WindowText, Root::ForeColor);
    pal.setColor(QPalette::Button, Root::BackColor);
    pal.setColor(QPalette::ButtonText, Root::ForeColor);
    setPalette(pal);
    // Host-styled text and combo boxes keep their window colours.
    std::function<void(QWidget*)> recolour = [&](QWidget* w) {
        for (QObject* o : w->children()) {
            auto* c = qobject_cast<QWidget*>(o);
            if (!c || c->isWindow()) continue;
            // Skipped together with their children, as the recursion below is not reached.
            if (qobject_cast<MaxTextBox*>(c) || qobject_cast<MaxComboBox*>(c)) continue;
            // Own controls repaint themselves; the others get the host's colours through their
            // palette. Both kinds are then searched for children.
            if (auto* own = dynamic_cast<IKeldraControl*>(c)) {
                own->UpdateInterfaceColors();
            } else {
                QPalette p = c->palette();
                p.setColor(QPalette::Window, Root::BackColor);
                p.setColor(QPalette::WindowText, Root::ForeColor);
                p.setColor(QPalette::Button, Root::BackColor);
                p.setColor(QPalette::ButtonText, Root::ForeColor);
                p.setColor(QPalette::Text, Root::ForeColor);
                c->setPalette(p);
            }
            recolour(c);
        }
    };
    recolour(this);
    update();
}

QList<QWidget*> FloatingWindow::GetAllControls() const { return findChildren<QWidget*>(); }

void FloatingWindow::FocusNext(QWidget* from, bool reverse) {
    QList<QWidget*> all = GetAllControls();
    // Reading order: by y, then by x. Positions are compared exactly, so a box one pixel lower
    // comes after the whole row above it.
    std::stable_sort(all.begin(), all.end(), [](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapToGlobal(QPoint()), pb = b->mapToGlobal(QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    if (reverse) std::reverse(all.begin(), all.end());
    const qsizetype start = all.indexOf(from);
    const qsizetype n = all.size();
    for (qsizetype i = 1; i <= n; ++i) {
        // Wraps round the list: of 5 widgets with the start at 4, the first step gives (4 + 1 + 5)
        // % 5 = 0. If from is not in the list, start is -1 and the search begins at 0.
        QWidget* c = all[(start + i + n) % n];
        if (c == from) break;
        if (qobject_cast<SpinnerTextBox*>(c) && c->isEnabled() && c->isVisible() &&
            c->focusPolicy() != Qt::NoFocus) {
            c->setFocus(reverse ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

void FloatingWindow::HandleCreated() {
    handleCreated_ = true;
    Handle();
    if (enabledInRender) Root::RegisterControl(this);
    MainWindow* m = FrameDialog();
    // None is a flag of its own with the value 8, not an empty set, so it has to be compared for
    // explicitly.
    if (!m || allowedDock == DockType(DockTypeFlag::None)) return;
    m->AddForm(this);
    if (defaultDock == DockType(DockTypeFlag::None)) return;
    const QRect d = m->DialogRect();
    const QRect area = WorkingAreaAround(d);
    // Marks the moves below as the code's own, so that moveEvent does not judge them as a drag.
    placing_ = true;
    bool docked = false;
    // The default side is used only if it is free and has more than kDockRoom beside the dialog:
    // with the dialog's left edge 40 pixels into the screen, a left dock is refused. The resize
    // comes first so that the window docks at its final size.
    if (defaultDock == DockType(DockTypeFlag::Left) && !m->LeftDock() && d.left() - area.left() > kDockRoom) {
        if (resizeWhenDocked) resize(width(), d.height());
        DockTo(DockTypeFlag::Left);
        docked = true;
    } else if (defaultDock == DockType(DockTypeFlag::Right) && !m->RightDock() &&
               area.right() - d.right() > kDockRoom) {
        if (resizeWhenDocked) resize(width(), d.height());
        DockTo(DockTypeFlag::Right);
        docked = true;
    } else if (defaultDock == DockType(DockTypeFlag::Top) && !m->TopDock() &&
               d.top() - area.top() > kDockRoom) {
        if (resizeWhenDocked) resize(d.width(), height());
        DockTo(DockTypeFlag::Top);
        docked = true;
    }
    // Without a dock the window opens over the dialog's top-left corner.
    if (!docked) move(d.topLeft());
    placing_ = false;
}

void FloatingWindow::DockTo(DockType side) {
    MainWindow* m = FrameDialog();
    if (!m) return;
    // Any earlier side is given up before the new one is taken.
    m->ForgetDock(this);
    dockType = side;
    if (side == DockType(DockTypeFlag::Left)) m->SetLeftDock(this);
    if (side == DockType(DockTypeFlag::Right)) m->SetRightDock(this);
    if (side == DockType(DockTypeFlag::Top)) m->SetTopDock(this);
}

void FloatingWindow::Undock() {
    dockType = DockTypeFlag::None;
    if (MainWindow* m = Root::GetMainWindow()) m->ForgetDock(this);
}

void FloatingWindow::MoveByParent(const QPoint& topLeft, int w, int h) {
    parentDragging = true;
    // A size of zero or less keeps the present one: 300 and -1 change only the width.
    if (w > 0 || h > 0) resize(w > 0 ? w : width(), h > 0 ? h : height());
    move(topLeft);
    parentDragging = false;
}

void FloatingWindow::KeepOnScreen() {
    MainWindow* m = FrameDialog();
    const QRect area = WorkingAreaAround(m ? m->DialogRect() : frameGeometry());
    if (area.isEmpty()) return;
    const QRect g = frameGeometry();
    const QRect on = g.intersected(area);
    // Areas are computed in 64 bits so that large sizes cannot overflow.
    const qint64 visible = static_cast<qint64>(on.width()) * on.height();
    const qint64 whole = static_cast<qint64>(g.width()) * g.height();
    // Stays put if at least half its area and its top-left corner are on the screen. A 200 by 100
    // window showing 90 of its width has 9000 * 2 < 20000, so it is centred.
    if (visible * 2 >= whole && area.contains(g.topLeft())) return;
    Undock();
    placing_ = true;
    move(area.center() - QPoint(g.width() / 2, g.height() / 2));
    placing_ = false;
}

void FloatingWindow::showEvent(QShowEvent* e) {
    if (!handleCreated_) {
        // Placed first, so that KeepOnScreen below judges the final position; the subclass hook
        // finds the handle already made.
        HandleCreated();
        OnHandleCreated();
    }
    QWidget::showEvent(e);
    KeepOnScreen();
}

void FloatingWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (!parentDragging && !placing_ && isVisible()) EvaluateDocking();
}

void FloatingWindow::EvaluateDocking() {
    MainWindow* m = FrameDialog();
    if (!m) return;
    const QRect d = m->DialogRect();
    const QRect w = frameGeometry();
    // Inclusive: edges 30 pixels apart dock, 31 do not.
    auto near = [](int a, int b) { return std::abs(a - b) <= kDockDistance; };
    // Rectangles' right and bottom edges as Win32 has them (one past the last pixel).
    const int wRight = w.x() + w.width(), wBottom = w.y() + w.height(), dRight = d.x() + d.width();
    // Two edges must be near, the touching one and the aligned one, and the first match wins, top
    // before left before right. With the dialog's left at 500, a window at x 290 and 200 wide ends
    // at 490, near enough for a left dock if the tops also agree.
    if (allowedDock.testFlag(DockTypeFlag::Top) && near(w.left(), d.left()) && near(wBottom, d.top()))
        DockTo(DockTypeFlag::Top);
    else if (allowedDock.testFlag(DockTypeFlag::Left) && near(wRight, d.left()) && near(w.top(), d.top()))
        DockTo(DockTypeFlag::Left);
    else if (allowedDock.testFlag(DockTypeFlag::Right) && near(w.left(), dRight) && near(w.top(), d.top()))
        DockTo(DockTypeFlag::Right);
    else if (dockType != DockType(DockTypeFlag::None))
        Undock();
}

void FloatingWindow::closeEvent(QCloseEvent* e) {
    if (suppressClosing) {
        e->ignore();
        // Hiding is also what ends the loop in ShowDialog.
        hide();
        return;
    }
    QWidget::closeEvent(e);
}

}  // namespace Keldra2
