// Outlines outside a path's edge, as pens of outset alignment with round joins
// would draw them (Qt's pens are always centred on the path).
#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>

namespace Keldra2::Stamper {

// Paints the outlines of widths `fromWidth` ... `toWidth` (in the painter's
// units) around the path, one over the other, each in `color`: the band from
// the path's edge out to that width. A round-joined band of width w is the set
// of points within w of the filled path, so all of them come from one distance
// transform of the path's coverage in device pixels: a pixel at distance d
// from the edge is covered by each outline with w + 0.5 - d (clamped to 0..1),
// less the path's own coverage of it, so an outline's inner edge meets the
// fill's antialiased edge without a gap or an overlap, and the outlines pile
// up as separate translucent strokes would. Only the part that can reach the
// painter's device is computed.
void PaintOutsetOutlines(QPainter& g, const QPainterPath& path, const QColor& color, int fromWidth,
                         int toWidth);

}  // namespace Keldra2::Stamper
