/*
 * Draws the border first and the title over it, on a patch that interrupts the border's top line
 * behind the text.
 */
#include "ui/Controls/CustomGroupBox.h"

#include <QPainter>

#include "ui/Root.h"

namespace Keldra2 {

void CustomGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Root::ForeColor);
    p.drawRect(3, 5, width() - 6, height() - 6);
    const int titleWidth = fontMetrics().horizontalAdvance(Title) + 5;
    p.fillRect(QRect(8, 0, titleWidth, fontMetrics().height()), Root::BackColor);
    p.drawText(QPoint(8, fontMetrics().ascent()), Title);
}

}  // namespace Keldra2
