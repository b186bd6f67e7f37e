/*
 * Paints bands of growing width around a path by working on pixels instead of strokes.
 * PaintOutsetOutlines renders the path into a coverage mask in device pixels, and SquaredDistances
 * turns the mask into distances with Transform1D, run down the columns and then along the rows.
 * The opacity of a pixel follows from its distance and coverage, and the finished image is drawn
 * once with the painter's transform reset.
 */
#include "ui/Stamper/OutsetOutline.h"

#include <QImage>
#include <QPaintDevice>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Keldra2::Stamper {
namespace {

// Large but finite: with infinity, two uncovered cells would give infinity minus infinity, which
// is NaN, in the intersection below.
constexpr float kFar = 1e20f;

// One line of the squared Euclidean distance transform (Felzenszwalb and
// Huttenlocher): f holds 0 for covered cells and kFar for the others.
void Transform1D(const float* f, float* out, int n, std::vector<int>& v, std::vector<float>& z) {
    // v holds the cells whose parabolas form the lower envelope, z the places where each becomes
    // the lowest, plus one entry for the end. n must be at least 1.
    v.resize(static_cast<size_t>(n));
    z.resize(static_cast<size_t>(n) + 1);
    int k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<float>::infinity();
    z[1] = std::numeric_limits<float>::infinity();
    for (int q = 1; q < n; ++q) {
        float s;
        for (;;) {
            const int p = v[static_cast<size_t>(k)];
            // Where the parabolas of p and q cross: with f 0 at cells 2 and 6, (36 - 4) / 8 = 4,
            // halfway.
            s = ((f[q] + static_cast<float>(q * q)) - (f[p] + static_cast<float>(p * p))) /
                static_cast<float>(2 * (q - p));
            if (s > z[static_cast<size_t>(k)] || k == 0) break;
            // The new parabola undercuts this one no later than where it would become the lowest,
            // so it drops out.
            --k;
        }
        if (s <= z[static_cast<size_t>(k)]) {
            v[0] = q;
            z[0] = -std::numeric_limits<float>::infinity();
            z[1] = std::numeric_limits<float>::infinity();
            k = 0;
            continue;
        }
        ++k;
        v[static_cast<size_t>(k)] = q;
        z[static_cast<size_t>(k)] = s;
        z[static_cast<size_t>(k) + 1] = std::numeric_limits<float>::infinity();
    }
    // Both q and the boundaries rise, so k never steps back; the infinite last boundary ends the
    // search.
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[static_cast<size_t>(k) + 1] < static_cast<float>(q)) ++k;
        const int p = v[static_cast<size_t>(k)];
        const float dq = static_cast<float>(q - p);
        out[q] = dq * dq + f[p];
    }
}

// Squared distance of each pixel centre to the nearest pixel covered at least half.
std::vector<float> SquaredDistances(const QImage& cover) {
    const int w = cover.width(), h = cover.height();
    std::vector<float> d(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uchar* row = cover.constScanLine(y);
        for (int x = 0; x < w; ++x)
            d[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                row[x] >= 128 ? 0.0f : kFar;
    }
    std::vector<int> v;
    std::vector<float> z, line(static_cast<size_t>(std::max(w, h))), out(line.size());
    // Columns first, then rows over the result: a lone covered pixel 3 columns and 4 rows away
    // gives 16, then 9 + 16 = 25.
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            line[static_cast<size_t>(y)] =
                d[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        Transform1D(line.data(), out.data(), h, v, z);
        for (int y = 0; y < h; ++y)
            d[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                out[static_cast<size_t>(y)];
    }
    for (int y = 0; y < h; ++y) {
        float* row = d.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        // The row is copied because Transform1D reads f[p] after out[p] may have been overwritten.
        std::copy(row, row + w, line.begin());
        Transform1D(line.data(), row, w, v, z);
    }
    return d;
}

}  // namespace

void PaintOutsetOutlines(QPainter& g, const QPainterPath& path, const QColor& color, int fromWidth,
                         int toWidth) {
    fromWidth = std::max(fromWidth, 1);
    if (path.isEmpty() || toWidth < fromWidth || color.alpha() == 0) return;
    const QTransform toDevice = g.deviceTransform();
    // The length scale of the transform; unequal axes give their geometric mean, so 2 and 8 count
    // as 4.
    const double scale = std::sqrt(std::abs(toDevice.determinant()));
    if (!(scale > 0)) return;
    const int reach = static_cast<int>(std::ceil(toWidth * scale)) + 2;
    QRect area = toDevice.mapRect(path.boundingRect()).toAlignedRect().adjusted(-reach, -reach, reach, reach);
    // Covered pixels further than the widest outline from the device reach nothing on it.
    if (const QPaintDevice* device = g.device())
        area &= QRect(0, 0, device->width(), device->height()).adjusted(-reach, -reach, reach, reach);
    if (area.isEmpty()) return;

    QImage cover(area.size(), QImage::Format_Alpha8);
    cover.fill(0);
    {
        QPainter m(&cover);
        m.setRenderHint(QPainter::Antialiasing, g.testRenderHint(QPainter::Antialiasing));
        m.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
        m.fillPath(path, Qt::black);
    }
    const std::vector<float> d2 = SquaredDistances(cover);

    const float alpha = static_cast<float>(color.alphaF());
    const float outer = static_cast<float>(toWidth * scale) + 0.5f;
    QImage out(area.size(), QImage::Format_ARGB32_Premultiplied);
    const int w = area.width();
    for (int y = 0; y < area.height(); ++y) {
        const uchar* c8 = cover.constScanLine(y);
        auto* px = reinterpret_cast<QRgb*>(out.scanLine(y));
        const float* dist = d2.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x) {
            // Partial coverage places the edge inside the pixel: 0.2 gives distance 0.3. An
            // uncovered pixel beside a covered one has distance 1 - 0.5 = 0.5.
            const float c = static_cast<float>(c8[x]) / 255.0f;
            // Distance from the pixel's centre to the path's edge.
            const float d = c >= 0.5f ? 0.0f : c > 0.0f ? 0.5f - c : std::sqrt(dist[x]) - 0.5f;
            if (c >= 1.0f || d >= outer) {
                px[x] = 0;
                continue;
            }
            // The share of background left after all bands: two full bands at alpha 0.5 leave
            // 0.25, so the opacity is 0.75.
            float keep = 1.0f;
            for (int width = fromWidth; width <= toWidth; ++width) {
                const float band =
                    std::clamp(static_cast<float>(width * scale) + 0.5f - d, 0.0f, 1.0f) * (1.0f - c);
                keep *= 1.0f - alpha * band;
            }
            const int a = static_cast<int>(std::lround((1.0f - keep) * 255.0f));
            // The format is premultiplied, so each channel is scaled by a, with 127 added to
            // round.
            px[x] = qRgba((color.red() * a + 127) / 255, (color.green() * a + 127) / 255,
                          (color.blue() * a + 127) / 255, a);
        }
    }
    g.save();
    g.resetTransform();
    g.setCompositionMode(QPainter::CompositionMode_SourceOver);
    g.drawImage(area.topLeft(), out);
    g.restore();
}

}  // namespace Keldra2::Stamper
