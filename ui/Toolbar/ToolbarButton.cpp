/*
 * Draws a toolbar button into its back buffer: the face, then the icon for the current index and
 * state, then a corner mark if it has a fly-off.
 */
#include "ui/Toolbar/ToolbarButton.h"

#include <QPainter>

#include "ui/Root.h"

namespace Keldra2 {

ToolbarButton::ToolbarButton(ToolbarBase* p, QSize size, QImage disabled, std::vector<QImage> enabled)
    : ToolbarControl(p, size), EnabledImages(std::move(enabled)), DisabledImage(std::move(disabled)) {}

// An index without an icon is passed on as -1: with three icons, 3 becomes -1.
void ToolbarButton::SetSelectedIndex(int i) {
    const int n = static_cast<int>(EnabledImages.size());
    ToolbarControl::SetSelectedIndex(n == 0 || i < 0 || i >= n ? -1 : i);
}

QImage ToolbarButton::ShownIcon() const {
    const int i = SelectedIndex();
    // The range is tested again, so a list with no icons falls back to the disabled image.
    if (!Enabled() || i < 0 || i >= static_cast<int>(EnabledImages.size())) return DisabledImage;
    return EnabledImages[static_cast<size_t>(i)];
}

void ToolbarButton::OnPaint(QImage& buffer) {
    QPainter p(&buffer);
    const bool pressed = Pressed();
    PaintFace(p, buffer.size());
    const QImage icon = ShownIcon();
    if (!icon.isNull()) {
        const QRect r = pressed ? PressedContentRect() : ContentRect();
        p.drawImage(
            QPoint(r.x() + (r.width() - icon.width()) / 2 + 1, r.y() + (r.height() - icon.height()) / 2 + 1),
            icon);
    }
    const int w = buffer.width(), h = buffer.height();
    if (IsFlyoff()) {
        // On a 24 by 24 button the corners are (18, 21), (21, 18) and (21, 21); the white line
        // runs along the slanted edge.
        const QPoint tri[3] = {QPoint(w - 6, h - 3), QPoint(w - 3, h - 6), QPoint(w - 3, h - 3)};
        p.setPen(Qt::black);
        p.setBrush(Qt::black);
        p.drawPolygon(tri, 3);
        if (!pressed) {
            p.setPen(Qt::white);
            p.drawLine(tri[0], tri[1]);
        }
    }
}

}  // namespace Keldra2
