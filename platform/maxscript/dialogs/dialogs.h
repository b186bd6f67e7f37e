// Rollouts shown as windows and docked as dialog bars, as the host's MAXScript
// offers them:
//   createDialog myRollout 300 100         -- a floating window; fires "open"
//   cui.RegisterDialogBar myRollout style:#(#cui_floatable, #cui_dock_top, #cui_dock_bottom)
//   cui.DockDialogBar myRollout #cui_dock_top   -- into the main window's layout
//   cui.getDockState myRollout                  -- #cui_dock_top, #cui_dock_bottom, #cui_floatable
//   cui.FloatDialogBar myRollout
//   cui.UnRegisterDialogBar myRollout
//   destroyDialog myRollout                     -- fires "close"
// Their windows fire the rollout's "resized" handler with the new size
// (Point2). Rollout controls: `timer` ticks (interval:, active:) while its
// rollout is displayed; `dotNetControl name "System.Windows.Forms.Panel"` is a
// real widget at pos: width: height:, and `name.Controls.Add obj` moves a
// bridged widget into it (filling it). Such a widget belongs to the UI: when
// the dialog goes away it is taken out (hidden, without a parent) first.
#pragma once

#include <QWidget>

#include "platform/maxscript/rollout.h"

namespace hostdialogs {

// Registers createDialog, destroyDialog, cui and the two controls. Done again, nothing happens.
void Install();

enum class DockEdge { Top, Bottom };

// Where dialog bars dock: the host's main window. Without one, docking is a
// MAXScript error. Dialogs are owned by its window while it has one.
class DialogBarHost {
public:
    virtual ~DialogBarHost() = default;
    virtual QWidget* Window() = 0;
    // Makes `bar` a child of the window at that edge and lays it out.
    virtual void DockBar(QWidget* bar, DockEdge edge) = 0;
    // Takes `bar` out of the window's layout.
    virtual void UndockBar(QWidget* bar) = 0;
};
void SetDialogBarHost(DialogBarHost* host);

// The window createDialog made for a rollout, or null while it has none.
QWidget* DialogOf(const mxs::Rollout* rollout);

}  // namespace hostdialogs
