// The module's images, drawn rather than shipped: the program icon, the path box's
// browse icon, the panels' warning sign and the toolbar's icon strip.
#include <QPainter>
#include <QPainterPath>

#include "ui/Resources.h"

namespace Keldra2 {
namespace {

// A new QImage holds uninitialised pixels, so the fill is required: the icons cover only part of
// their image and the rest has to be transparent.
QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The outline starts a fifth of the way down r, so the top of the rectangle stays empty. For the
// strip's QRectF(8, 10, 48, 40) the tab runs along y = 18 to x = 24.8, then slopes to the body's
// top edge at y = 22.8 from x = 29.6. The painter keeps the pen and brush set here, so a caller
// that goes on drawing must set its own.
void Folder(QPainter& p, const QRectF& r, const QColor& body, const QColor& edge) {
    QPainterPath path;
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    path.moveTo(x, y + h * 0.2);
    path.lineTo(x + w * 0.35, y + h * 0.2);
    path.lineTo(x + w * 0.45, y + h * 0.32);
    path.lineTo(x + w, y + h * 0.32);
    path.lineTo(x + w, y + h);
    path.lineTo(x, y + h);
    path.closeSubpath();
    p.setPen(QPen(edge, std::max<qreal>(1.0, w / 16)));
    p.setBrush(body);
    p.drawPath(path);
}

void Triangle(QPainter& p, const QRectF& r, const QColor& fill) {
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(QColor(90, 60, 0), std::max<qreal>(1.0, r.width() / 16)));
    p.setBrush(fill);
    p.drawPath(path);
    // The round cap turns the single drawPoint below into a round dot as wide as the stroke. For
    // the 15-wide warning icon that is 15 / 9, about 1.67, and the dot sits at 85% of the height,
    // clear of the bar that ends at 70%.
    p.setPen(QPen(Qt::black, std::max<qreal>(1.5, r.width() / 9), Qt::SolidLine, Qt::RoundCap));
    const qreal cx = r.center().x();
    p.drawLine(QPointF(cx, r.top() + r.height() * 0.38), QPointF(cx, r.top() + r.height() * 0.7));
    p.drawPoint(QPointF(cx, r.top() + r.height() * 0.85));
}

// One glyph of the toolbar strip in a 64 x 64 cell. Indices follow the toolbar's
// use; disabled variants are the same glyph in grey.
enum class Glyph {
    // Leaves the cell transparent.
    None,
    ArrowLeft,
    ArrowRight,
    SplitV,
    SplitH,
    Background,
    Checker,
    AlphaMask,
    Plus,
    Frame,
    Disk,
    Cross,
    Clipboard,
    Power,
    Gear,
    Palette,
    Strip,
    FolderOpen,
    Camera,
    Stamp,
    Teapot,
    Screen,
    Disks,
    Aspect,
    Overlay,
    CompositeBA,
    CompositeAB,
    Swap,
    Channel,
    Intensity,
    App,
    Batch,
    Help,
    Cache,
    Thirds,
    Quarters,
    Phi,
    Layers,
    Pick,
    Gradient,
    Reset,
    Mouse
};

// What one cell of the strip shows. Disabled entries carry an invalid default colour, because
// DrawGlyph replaces the tint with grey for them. Gradient reads the tint itself, so its entries
// need a real one.
struct StripEntry {
    Glyph glyph;
    bool disabled;
    QColor tint;
};

// The index is the cell's position in the strip, so renumbering a case moves its image for whoever
// looks it up by number. Several cells reuse one glyph: 0, 2 and 4 are the same left arrow in
// blue, orange and grey.
StripEntry Entry(int index) {
    const QColor blue(60, 140, 230), green(80, 190, 90), red(220, 70, 60), orange(240, 160, 40);
    switch (index) {
        case 0: return {Glyph::ArrowLeft, false, blue};
        case 1: return {Glyph::ArrowRight, false, blue};
        case 2: return {Glyph::ArrowLeft, false, orange};
        case 3: return {Glyph::ArrowRight, false, orange};
        case 4: return {Glyph::ArrowLeft, true, {}};
        case 5: return {Glyph::ArrowRight, true, {}};
        case 6: return {Glyph::SplitH, false, blue};
        case 7: return {Glyph::SplitV, false, blue};
        case 8: return {Glyph::SplitV, true, {}};
        case 9: return {Glyph::Background, false, blue};
        case 10: return {Glyph::Checker, false, blue};
        case 11: return {Glyph::AlphaMask, false, blue};
        case 12: return {Glyph::Plus, false, green};
        case 13: return {Glyph::Frame, false, Qt::black};
        case 16: return {Glyph::Disk, false, blue};
        case 17: return {Glyph::Disk, true, {}};
        case 18: return {Glyph::Cross, false, red};
        case 19: return {Glyph::Cross, true, {}};
        case 20: return {Glyph::Cross, false, orange};
        case 21: return {Glyph::Clipboard, false, blue};
        case 22: return {Glyph::Clipboard, true, {}};
        case 23: return {Glyph::Clipboard, false, green};
        case 24: return {Glyph::Power, false, green};
        case 25: return {Glyph::Gear, false, blue};
        case 26: return {Glyph::Gear, true, {}};
        case 28: return {Glyph::Palette, false, orange};
        case 29: return {Glyph::Strip, false, blue};
        case 32: return {Glyph::FolderOpen, false, orange};
        case 33: return {Glyph::FolderOpen, true, {}};
        case 34: return {Glyph::Camera, false, blue};
        case 35: return {Glyph::Camera, true, {}};
        case 36: return {Glyph::Stamp, false, orange};
        case 38: return {Glyph::Teapot, false, green};
        case 39: return {Glyph::Teapot, true, {}};
        // Cells 40, 41 and 42 get steadily paler, and the palest of the series is cell 64, so the
        // run is not contiguous.
        case 40: return {Glyph::Teapot, false, QColor(120, 200, 120)};
        case 41: return {Glyph::Teapot, false, QColor(160, 210, 160)};
        case 42: return {Glyph::Teapot, false, QColor(190, 225, 190)};
        case 43: return {Glyph::Screen, false, blue};
        case 44: return {Glyph::Disks, false, blue};
        case 45: return {Glyph::Aspect, false, QColor(150, 150, 150)};
        case 46: return {Glyph::Overlay, false, blue};
        case 47: return {Glyph::Aspect, false, blue};
        // The grey forms of cells 10, 28 and 36 are here rather than beside them. Adding one to an
        // index therefore does not give the disabled variant in general, although it does for
        // pairs such as 16 and 17.
        case 48: return {Glyph::Checker, true, {}};
        case 49: return {Glyph::Palette, true, {}};
        case 50: return {Glyph::Stamp, true, {}};
        case 55: return {Glyph::Stamp, false, red};
        case 56: return {Glyph::Palette, false, red};
        case 57: return {Glyph::CompositeBA, false, blue};
        case 58: return {Glyph::CompositeAB, false, blue};
        case 59: return {Glyph::Swap, false, blue};
        case 60: return {Glyph::Channel, false, red};
        case 61: return {Glyph::Channel, false, green};
        case 62: return {Glyph::Channel, false, blue};
        case 63: return {Glyph::App, true, {}};
        case 64: return {Glyph::Teapot, false, QColor(215, 235, 215)};
        case 65: return {Glyph::Layers, false, blue};
        case 67: return {Glyph::Batch, false, blue};
        case 68: return {Glyph::Intensity, false, red};
        case 69: return {Glyph::Intensity, false, green};
        case 70: return {Glyph::Intensity, false, blue};
        case 71: return {Glyph::Help, false, blue};
        case 72: return {Glyph::Cache, false, orange};
        case 73: return {Glyph::Strip, true, {}};
        case 78: return {Glyph::Thirds, false, green};
        case 79: return {Glyph::Quarters, false, green};
        case 80: return {Glyph::Phi, false, green};
        case 81: return {Glyph::Thirds, true, {}};
        case 82: return {Glyph::Layers, false, orange};
        case 84: return {Glyph::Pick, false, blue};
        // For this glyph the tint is a selector, not a fill: it names the colour at the top of the
        // ramp, white here and black in the next cell.
        case 85: return {Glyph::Gradient, false, Qt::white};
        case 86: return {Glyph::Gradient, false, Qt::black};
        case 95: return {Glyph::Reset, false, blue};
        case 100: return {Glyph::Mouse, false, blue};
        // Gaps in the numbering, such as 14, 15 and 27, end up here. They keep their place as
        // empty cells, so the images after them do not shift.
        default: return {Glyph::None, false, {}};
    }
}

// The two triangles mirror each other about the cell's centre line x = 32: 14 pairs with 50 and 46
// with 18. The outline uses the pen DrawGlyph has set.
void Arrow(QPainter& p, bool left, const QColor& c) {
    QPolygonF tri;
    if (left)
        tri << QPointF(14, 32) << QPointF(46, 12) << QPointF(46, 52);
    else
        tri << QPointF(50, 32) << QPointF(18, 12) << QPointF(18, 52);
    p.setBrush(c);
    p.drawPolygon(tri);
}

// Coordinates are relative to the cell's top left corner, so the caller must translate first. Each
// case starts from the ink pen, 3 wide, with no brush, and changes what it needs without putting
// it back; the caller's save and restore undo that.
void DrawGlyph(QPainter& p, const StripEntry& e) {
    // Disabling swaps these two colours and leaves the shape alone. Colours written directly in a
    // case, such as the clipboard's brown board or the palette's white holes, stay the same in the
    // grey variant.
    const QColor fg = e.disabled ? QColor(120, 120, 120) : e.tint;
    const QColor ink = e.disabled ? QColor(100, 100, 100) : QColor(30, 30, 30);
    p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Centred on (32, 32), running from 10 to 54 across and 12 to 52 down. Cases that spell out
    // these numbers must change along with it.
    const QRectF box(10, 12, 44, 40);
    switch (e.glyph) {
        case Glyph::None: break;
        case Glyph::ArrowLeft: Arrow(p, true, fg); break;
        case Glyph::ArrowRight: Arrow(p, false, fg); break;
        case Glyph::SplitV:
        case Glyph::SplitH:
            // The whole box is painted light grey first, then half of it is covered with the tint:
            // the left 22 of 44 units for SplitV, the top 20 of 40 for SplitH.
            p.fillRect(box, QColor(200, 200, 200));
            if (e.glyph == Glyph::SplitV)
                p.fillRect(QRectF(10, 12, 22, 40), fg);
            else
                p.fillRect(QRectF(10, 12, 44, 20), fg);
            // No brush is set, so this adds only the outline. It comes last because the fills
            // would otherwise cover the inner half of the stroke.
            p.drawRect(box);
            break;
        case Glyph::Background:
            p.fillRect(box, fg);
            p.drawRect(box);
            break;
        case Glyph::Checker:
            // Four columns of 11 and four rows of 10 fill the 44 x 40 box exactly. Squares with an
            // even x + y, the top left one included, are the dark ones. An enabled checker uses
            // fixed greys, so its tint has no effect.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    p.fillRect(
                        QRectF(10 + x * 11, 12 + y * 10, 11, 10),
                        ((x + y) & 1) ? QColor(230, 230, 230) : (e.disabled ? fg : QColor(110, 110, 110)));
            p.drawRect(box);
            break;
        case Glyph::AlphaMask:
            p.fillRect(box, Qt::black);
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(20, 18, 24, 28));
            break;
        case Glyph::Plus:
            p.setPen(QPen(fg, 9, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(32, 14, 32, 50);
            p.drawLine(14, 32, 50, 32);
            break;
        case Glyph::Frame:
            // The stroke reaches 2 units either side of the rectangle, from 2 to 62, and so stays
            // inside the 64-unit cell.
            p.setPen(QPen(fg, 4));
            p.drawRect(QRectF(4, 4, 56, 56));
            break;
        case Glyph::Disk:
            p.setBrush(fg);
            p.drawRoundedRect(QRectF(12, 12, 40, 40), 4, 4);
            p.fillRect(QRectF(20, 14, 24, 14), QColor(240, 240, 240));
            p.fillRect(QRectF(22, 38, 20, 12), QColor(60, 60, 60));
            break;
        case Glyph::Disks:
            // The rear disk is drawn first, in a lighter shade, so that the front one overlaps it
            // and the two remain distinct.
            p.setBrush(fg.lighter(130));
            p.drawRoundedRect(QRectF(20, 6, 34, 34), 4, 4);
            p.setBrush(fg);
            p.drawRoundedRect(QRectF(10, 22, 34, 34), 4, 4);
            break;
        case Glyph::Cross:
            p.setPen(QPen(fg, 10, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(16, 16, 48, 48);
            p.drawLine(48, 16, 16, 48);
            break;
        case Glyph::Clipboard:
            p.setBrush(QColor(200, 160, 110));
            p.drawRoundedRect(QRectF(14, 10, 36, 46), 3, 3);
            p.fillRect(QRectF(20, 18, 24, 32), Qt::white);
            p.fillRect(QRectF(24, 6, 16, 8), fg);
            break;
        case Glyph::Power:
            p.setPen(QPen(fg, 7, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRectF(14, 14, 36, 36), 120 * 16, -240 * 16 - 60 * 16);
            p.drawLine(32, 8, 32, 30);
            break;
        case Glyph::Gear:
            p.setBrush(fg);
            for (int i = 0; i < 8; ++i) {
                // Saving per tooth keeps the rotations from adding up and brings the origin back
                // for the disc. Each tooth spans 14 to 26 units from the centre, and the disc of
                // radius 18 drawn afterwards hides the inner ends.
                p.save();
                p.translate(32, 32);
                p.rotate(i * 45);
                p.drawRect(QRectF(-5, -26, 10, 12));
                p.restore();
            }
            p.drawEllipse(QRectF(14, 14, 36, 36));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(25, 25, 14, 14));
            break;
        case Glyph::Palette:
            p.setBrush(fg);
            p.drawEllipse(QRectF(8, 10, 48, 44));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(18, 20, 8, 8));
            p.drawEllipse(QRectF(34, 18, 8, 8));
            p.drawEllipse(QRectF(40, 32, 8, 8));
            break;
        case Glyph::Strip:
            p.setBrush(QColor(40, 40, 40));
            p.drawRect(QRectF(4, 18, 56, 28));
            // The frames start at x = 9, 26 and 43 and are 13 wide, which leaves 4 units of the
            // dark band between them.
            for (int i = 0; i < 3; ++i) p.fillRect(QRectF(9 + i * 17, 24, 13, 16), fg);
            break;
        case Glyph::FolderOpen: Folder(p, QRectF(8, 10, 48, 40), fg, ink); break;
        case Glyph::Cache:
            Folder(p, QRectF(8, 10, 48, 40), fg, ink);
            // Has to follow Folder, which leaves its edge colour in the pen, and text takes its
            // colour from the pen. No font is chosen, so the letter uses the painter's current
            // one.
            p.setPen(QPen(Qt::white, 4));
            p.drawText(QRectF(8, 22, 48, 28), Qt::AlignCenter, QStringLiteral("Q"));
            break;
        case Glyph::Camera:
            p.setBrush(fg);
            p.drawRoundedRect(QRectF(8, 20, 48, 32), 5, 5);
            p.drawRect(QRectF(22, 12, 20, 10));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(22, 26, 20, 20));
            break;
        case Glyph::Stamp:
            p.setBrush(fg);
            p.drawRect(QRectF(10, 40, 44, 10));
            p.drawRect(QRectF(26, 20, 12, 20));
            p.drawEllipse(QRectF(20, 6, 24, 18));
            break;
        case Glyph::Teapot:
            p.setBrush(fg);
            p.drawEllipse(QRectF(14, 20, 36, 30));
            p.drawLine(48, 30, 58, 22);
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
            // Starting at 90 and sweeping 180 draws the left half of the circle, which forms the
            // handle.
            p.drawArc(QRectF(4, 24, 16, 16), 90 * 16, 180 * 16);
            p.drawRect(QRectF(28, 14, 8, 6));
            break;
        case Glyph::Screen:
            p.setBrush(fg);
            p.drawRect(QRectF(8, 10, 48, 34));
            p.drawLine(32, 44, 32, 52);
            p.drawLine(20, 54, 44, 54);
            break;
        case Glyph::Aspect:
            p.setPen(QPen(fg, 5));
            p.drawRect(QRectF(8, 18, 48, 28));
            p.drawLine(20, 32, 44, 32);
            break;
        case Glyph::Overlay:
            p.setPen(QPen(fg, 4, Qt::DashLine));
            p.drawRect(QRectF(10, 12, 44, 40));
            break;
        case Glyph::CompositeBA:
        case Glyph::CompositeAB: {
            // The second square covers the first where they overlap, from 24 to 40 on both axes.
            // BA therefore shows the tint on top of the orange, and AB the orange on top of the
            // tint.
            const bool ba = e.glyph == Glyph::CompositeBA;
            p.setBrush(ba ? QColor(230, 160, 40) : fg);
            p.drawRect(QRectF(8, 8, 32, 32));
            p.setBrush(ba ? fg : QColor(230, 160, 40));
            p.drawRect(QRectF(24, 24, 32, 32));
            break;
        }
        case Glyph::Swap:
            p.setPen(QPen(fg, 6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(12, 22, 48, 22);
            p.drawLine(40, 14, 48, 22);
            p.drawLine(16, 42, 52, 42);
            p.drawLine(16, 42, 24, 50);
            break;
        case Glyph::Channel:
            p.setBrush(fg);
            p.drawEllipse(QRectF(12, 12, 40, 40));
            break;
        case Glyph::Intensity: {
            // The ramp runs between the box's left and right edges, 10 and 54. Gradient points are
            // in painter coordinates, so they move with the cell's translation.
            QLinearGradient g(10, 0, 54, 0);
            g.setColorAt(0, Qt::black);
            g.setColorAt(1, fg);
            p.setBrush(g);
            p.drawRect(box);
            break;
        }
        case Glyph::App:
            p.setBrush(fg);
            p.drawRect(QRectF(10, 10, 44, 44));
            p.fillRect(QRectF(10, 10, 44, 8), ink);
            break;
        case Glyph::Batch:
            // Squares at 8, 16 and 24, each covering part of the one before and lighter than it:
            // 100, 120 and 140 percent.
            for (int i = 0; i < 3; ++i) {
                p.setBrush(fg.lighter(100 + i * 20));
                p.drawRect(QRectF(8 + i * 8, 8 + i * 8, 32, 32));
            }
            break;
        case Glyph::Help:
            p.setBrush(fg);
            p.drawEllipse(QRectF(8, 8, 48, 48));
            // Set after the circle so that the circle keeps its ink outline and only the question
            // mark is white.
            p.setPen(Qt::white);
            p.setFont(QFont(QStringLiteral("Sans"), 28, QFont::Bold));
            p.drawText(QRectF(8, 8, 48, 48), Qt::AlignCenter, QStringLiteral("?"));
            break;
        case Glyph::Thirds:
        case Glyph::Quarters:
        case Glyph::Phi: {
            p.drawRect(box);
            // Guide lines sit at f and 1 - f of the box on both axes. Thirds gives x = 24.7 and
            // 39.3, Quarters gives 21 and 43 with no centre line, and Phi uses the golden section,
            // 0.382 and 0.618, for about 26.8 and 37.2.
            const qreal f = e.glyph == Glyph::Thirds ? 1.0 / 3 : e.glyph == Glyph::Quarters ? 0.25 : 0.382;
            p.setPen(QPen(fg, 3));
            for (qreal t : {f, 1 - f}) {
                p.drawLine(QPointF(10 + 44 * t, 12), QPointF(10 + 44 * t, 52));
                p.drawLine(QPointF(10, 12 + 40 * t), QPointF(54, 12 + 40 * t));
            }
            break;
        }
        case Glyph::Layers:
            // Counts down so that the lowest sheet, at y = 38, is painted first and the upper ones
            // overlap it. The top sheet has the plain tint and those below are 25 and 50 percent
            // lighter.
            for (int i = 2; i >= 0; --i) {
                QPolygonF layer;
                const qreal y = 14 + i * 12;
                layer << QPointF(32, y) << QPointF(58, y + 10) << QPointF(32, y + 20) << QPointF(6, y + 10);
                p.setBrush(fg.lighter(100 + i * 25));
                p.drawPolygon(layer);
            }
            break;
        case Glyph::Pick:
            p.setPen(QPen(fg, 4));
            p.drawEllipse(QRectF(14, 14, 36, 36));
            // The four ticks cross the ring and stop 8 units short of the centre, leaving the
            // middle open.
            p.drawLine(32, 4, 32, 24);
            p.drawLine(32, 40, 32, 60);
            p.drawLine(4, 32, 24, 32);
            p.drawLine(40, 32, 60, 32);
            break;
        case Glyph::Gradient: {
            QLinearGradient g(0, 12, 0, 52);
            // Compares the entry's tint rather than fg; a tint other than white puts black at the
            // top.
            g.setColorAt(0, e.tint == Qt::white ? Qt::white : Qt::black);
            g.setColorAt(1, e.tint == Qt::white ? Qt::black : Qt::white);
            p.setBrush(g);
            p.drawRect(box);
            break;
        }
        case Glyph::Reset:
            p.setPen(QPen(fg, 6, Qt::SolidLine, Qt::RoundCap));
            // Starts at the top, (32, 14), and sweeps 270 degrees counterclockwise to the
            // right-hand side, leaving the upper right quarter open. The two short lines meet at
            // the starting point.
            p.drawArc(QRectF(14, 14, 36, 36), 90 * 16, 270 * 16);
            p.drawLine(32, 14, 40, 6);
            p.drawLine(32, 14, 40, 22);
            break;
        case Glyph::Mouse:
            p.setBrush(fg);
            // A corner radius of 14 is half the width of 28, so both ends come out fully round.
            p.drawRoundedRect(QRectF(18, 8, 28, 48), 14, 14);
            p.drawLine(32, 8, 32, 26);
            break;
    }
}

}  // namespace

QImage DrawProgramIcon() {
    QImage image = Blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 32, 32);
    g.setColorAt(0, QColor(250, 170, 40));
    g.setColorAt(1, QColor(200, 60, 30));
    p.setPen(QPen(QColor(80, 30, 10), 1.5));
    p.setBrush(g);
    // With a 1.5-wide pen the outline reaches from 0.75 to 31.25, so the inset of 1.5 keeps it
    // from being cut off at the image's border.
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    // The "K" of the program's name.
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(10, 7), QPointF(10, 25));
    p.drawLine(QPointF(22, 7), QPointF(11, 16));
    p.drawLine(QPointF(13, 15), QPointF(23, 25));
    return image;
}

QImage DrawOpenIcon() {
    QImage image = Blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // At this width the edge would be 14 / 16 = 0.875 wide, so Folder's minimum of 1 applies.
    Folder(p, QRectF(1, 2, 14, 12), QColor(240, 200, 90), QColor(120, 90, 20));
    return image;
}

QImage DrawWarningIcon() {
    QImage image = Blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset leaves room at the sides for half of the outline, which is 1 wide here.
    Triangle(p, QRectF(0.5, 1, 15, 14), QColor(250, 210, 40));
    return image;
}

// Lays the cells out in one row, cell i starting at x = i * kIconStripSize. The glyphs are drawn
// for 64 units and are not scaled, so another cell size would need a scale here too. An Entry case
// numbered kIconStripCount or higher never gets drawn.
QImage DrawIconStrip() {
    QImage strip = Blank(kIconStripCount * kIconStripSize, kIconStripSize);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < kIconStripCount; ++i) {
        // Without this pair the translations would add up, and pens, brushes and fonts would leak
        // onwards. Cell 71 sets a large bold font, for example, and cell 72 writes its letter in
        // whatever font is current.
        p.save();
        p.translate(i * kIconStripSize, 0);
        // Comes after the translation, so the rectangle is in cell coordinates; it stops a stroke
        // from spilling into the neighbouring icon.
        p.setClipRect(0, 0, kIconStripSize, kIconStripSize);
        DrawGlyph(p, Entry(i));
        p.restore();
    }
    return strip;
}

}  // namespace Keldra2
