/*
 * Draws a groove two pixels wide, one pen for each column, over the buffer's full height; the
 * height scales with the display, the width does not.
 */
#include "ui/Toolbar/ToolbarSeparator.h"

#include <QPainter>

#include "ui/Dpi.h"
#include "ui/Root.h"

namespace Keldra2 {

ToolbarSeparator::ToolbarSeparator(ToolbarBase* p)
    : ToolbarControl(p, QSize(2, static_cast<int>(20 * Dpi::DpiScalingFactor()))) {}

void ToolbarSeparator::OnPaint(QImage& buffer) {
    QPainter p(&buffer);
    const int h = buffer.height();
    p.setPen(Root::FrameHighPen);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(Root::FrameLowPen);
    p.drawLine(1, 0, 1, h - 1);
}

}  // namespace Keldra2
