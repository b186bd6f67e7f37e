// The base of every own dialog and form: the host's colours, closing only
// hides, and a window that may dock sits beside the frame dialog (left, right
// or on top) and moves with it.
#pragma once

#include <QWidget>

#include "platform/win32/win32.h"
#include "ui/Controls/DockType.h"

namespace Keldra2 {

class FloatingWindow : public QWidget {
    Q_OBJECT
public:
    // Distance within which a window dragged near the frame dialog docks.
    static constexpr int kDockDistance = 30;
    // Room beside the frame dialog a default dock needs on its screen.
    static constexpr int kDockRoom = 50;

    explicit FloatingWindow(QWidget* parent = nullptr);
    ~FloatingWindow() override;

    // Shown owned by the host main window (Root.Wrapper).
    virtual void Show();
    // Modal; the window's own event loop runs until it hides.
    void ShowDialog();
    void ShowInactiveTopmost();
    void BringToFrontWithoutActivation();
    virtual void InitColors();
    // Tab in a spinner's text box: the next spinner text box by screen position.
    void FocusNext(QWidget* from, bool reverse);
    QList<QWidget*> GetAllControls() const;

    // The window's handle in the host's window registry (made with the window).
    HWND Handle();

    bool suppressClosing = true;
    bool EnabledInRender() const { return enabledInRender; }
    void SetEnabledInRender(bool on);
    bool AlwaysOnTop() const;
    void SetAlwaysOnTop(bool on);

    DockType CurrentDock() const { return dockType; }
    DockType DefaultDock() const { return defaultDock; }
    DockType AllowedDock() const { return allowedDock; }
    void SetDocking(DockType allowed, DockType byDefault, bool resize) {
        allowedDock = allowed;
        defaultDock = byDefault;
        resizeWhenDocked = resize;
    }
    bool ResizeWhenDocked() const { return resizeWhenDocked; }
    // The frame dialog places a docked window: such a move is not the user's.
    void MoveByParent(const QPoint& topLeft, int width = -1, int height = -1);
    // Undocked (the frame dialog forgets it when it was docked).
    void Undock();

    // The frame dialog's record of whether the form was visible before it hid it.
    bool wasVisible = false;
    bool parentDragging = false;

protected:
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

public:
    // The docking decision for the window's place now (after a move by the user).
    void EvaluateDocking();

protected:
    // The window's handle was made (the first time it shows); subclasses add to it here.
    virtual void OnHandleCreated() {}

    bool enabledInRender = false;
    DockType dockType = DockTypeFlag::None;
    DockType defaultDock = DockTypeFlag::None;
    DockType allowedDock = DockTypeFlag::None;
    bool resizeWhenDocked = false;

private:
    void HandleCreated();
    void DockTo(DockType side);
    void KeepOnScreen();
    bool handleCreated_ = false;
    bool placing_ = false;
};

}  // namespace Keldra2
