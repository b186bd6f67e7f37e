/*
 * Draws a path on one line, shortening its middle to the current width each time it is painted, so
 * Text() keeps the full path.
 */
#include "ui/Controls/PathLabel.h"

#include <QPainter>

#include "ui/Root.h"

namespace Keldra2 {

QString PathLabel::ShownText() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, width()); }

void PathLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(isEnabled() ? Root::ForeColor : Root::DisabledTextColor);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}

}  // namespace Keldra2
