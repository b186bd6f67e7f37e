// A tip popup shared by the controls of a window: each control with a tip
// shows it when the mouse rests on it.
#pragma once

#include <QHash>
#include <QPointer>

#include "ui/Toolbar/ToolTip.h"

namespace Keldra2 {

class AutoTooltip : public ToolTip {
    Q_OBJECT
public:
    // An empty text removes the control.
    void SetControlTip(QWidget* control, const QString& text);
    void RemoveControlTip(QWidget* control);
    QString ControlTip(QWidget* control) const { return tips_.value(control); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QHash<QWidget*, QString> tips_;
};

}  // namespace Keldra2
