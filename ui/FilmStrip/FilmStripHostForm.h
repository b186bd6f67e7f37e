// The film strip's floating window: docks on top of the frame dialog, and on
// hosts before 2018 its system menu docks the strip into the host's own
// interface through the start-up script (a host dialog bar at the top or bottom).
#pragma once

#include <QPointer>

#include "ui/Controls/FloatingWindow.h"

namespace Keldra2 {

class FilmStrip;

class FilmStripHostForm : public FloatingWindow {
    Q_OBJECT
public:
    // The system menu's entries.
    static constexpr UINT_PTR kDockTop = 1, kDockBottom = 2;

    explicit FilmStripHostForm(FilmStrip* strip);
    ~FilmStripHostForm() override;

    // Owned by the frame dialog.
    void Show() override;
    // Takes the strip back from the host first when it is docked there.
    Q_INVOKABLE void Hide();
    // The start-up script floated the host's dialog bar: the strip comes home.
    Q_INVOKABLE void ReturnFromDock();
    // The system menu's docking: through the start-up script, when the desktop allows it.
    void DockInMax(bool top);
    // Docked host bars break with desktop composition on and window animation off;
    // a refusal shows its box.
    static bool DockingAllowed();

    bool DockedInMax() const { return dockedInMax; }
    FilmStrip* Strip() const { return strip; }

protected:
    void OnHandleCreated() override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    static LRESULT SystemCommandProc(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR ref);
    // The strip back in the form's client area.
    void TakeStrip();

    QPointer<FilmStrip> strip;
    HWND subclassed = nullptr;
    bool dockedInMax = false;
};

}  // namespace Keldra2
