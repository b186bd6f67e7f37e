/*
 * Serves many widgets with one popup by filtering their events. The map tips_ decides which
 * widgets take part: the filter goes in with a widget's first text and comes out when the tip is
 * removed.
 */
#include "ui/Toolbar/AutoTooltip.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>

namespace Keldra2 {

void AutoTooltip::SetControlTip(QWidget* control, const QString& text) {
    if (!control) return;
    if (text.isEmpty()) {
        RemoveControlTip(control);
        return;
    }
    // A control that merely changes its text keeps its filter and its one connection.
    if (!tips_.contains(control)) {
        control->installEventFilter(this);
        // The dying control serves only as a key here and is not dereferenced.
        connect(control, &QObject::destroyed, this, [this, control] { tips_.remove(control); });
    }
    tips_.insert(control, text);
}

void AutoTooltip::RemoveControlTip(QWidget* control) {
    if (!tips_.remove(control)) return;
    control->removeEventFilter(this);
    disconnect(control, &QObject::destroyed, this, nullptr);
}

bool AutoTooltip::eventFilter(QObject* watched, QEvent* e) {
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || !tips_.contains(control)) return false;
    switch (e->type()) {
        case QEvent::ToolTip:
            // The mouse rests on the control: its tip beside the cursor.
            SetTip(tips_.value(control));
            Show(QCursor::pos() + QPoint(16, 0));
            // Consumes the event, so Qt does not show a tooltip of its own as well.
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::Leave: ClearTip(); break;
        case QEvent::MouseMove:
            if (!control->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint())) ClearTip();
            break;
        default: break;
    }
    return false;
}

void AutoTooltip::mouseMoveEvent(QMouseEvent*) { ClearTip(); }

}  // namespace Keldra2
