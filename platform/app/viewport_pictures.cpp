/*
 * Makes the still picture for one viewport. Perspective and camera views go through the ray-cast
 * renderer into a temporary float bitmap, which is converted row by row to display colours. Other
 * views are painted directly with QPainter, using a parallel projection of the object centres.
 * Both paths share the same linear-to-display conversion, and neither keeps anything between
 * calls.
 */
#include "platform/app/viewport_pictures.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/app/renderer/renderer.h"
#include "platform/sdk/bitmap.h"

namespace hostapp {
namespace {

// Clamps before the gamma curve, so bright values such as an emission of 12 end at 255; a linear
// 0.5 becomes 186.
int Display8(float linear) {
    return static_cast<int>(std::lround(std::pow(std::clamp(linear, 0.0f, 1.0f), 1.0f / 2.2f) * 255.0f));
}

QColor DisplayColor(const hostrender::Vec& c) { return QColor(Display8(c.x), Display8(c.y), Display8(c.z)); }

// Blocks until the render is done. The result is a null image when the bitmap can't be created or
// RenderScene returns false.
QImage Rendered(const hostrender::Scene& scene, QSize size) {
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(size.width()));
    bi.SetHeight(static_cast<WORD>(size.height()));
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    if (!bm) return {};
    hostrender::RenderJob job;
    job.target = bm;
    job.samples = 1;
    QImage out;
    if (hostrender::RenderScene(scene, job)) {
        out = QImage(size, QImage::Format_ARGB32);
        std::vector<BMM_Color_fl> row(static_cast<size_t>(size.width()));
        for (int y = 0; y < size.height(); ++y) {
            bm->GetLinearPixels(0, y, size.width(), row.data());
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const BMM_Color_fl& c = row[static_cast<size_t>(x)];
                // qRgb sets alpha to 255, so the picture is opaque whatever alpha was rendered.
                line[x] = qRgb(Display8(c.r), Display8(c.g), Display8(c.b));
            }
        }
    }
    // Reached after success and failure alike, so the temporary bitmap is released on both paths.
    bm->DeleteThis();
    return out;
}

// Top: x across, z down the picture. Front: x across, y up. Left: z across
// (from the far side to the near one), y up.
QImage Drawn(const hostrender::Scene& scene, ViewType type, QSize size) {
    QImage out(size, QImage::Format_ARGB32);
    out.fill(QColor(58, 60, 66));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // The width alone sets the scale for both axes, which keeps spheres round: at 360 pixels wide,
    // one unit is 40 pixels.
    const float scale = static_cast<float>(size.width()) / 9.0f;  // nine scene units across
    const float cx = static_cast<float>(size.width()) / 2, cy = static_cast<float>(size.height()) / 2;
    auto project = [&](const hostrender::Vec& v) {
        switch (type) {
            case VIEW_TOP: return QPointF(cx + v.x * scale, cy + v.z * scale);
            case VIEW_LEFT: return QPointF(cx - v.z * scale, cy - (v.y - 0.8f) * scale);
            // Picture y grows downwards, hence the minus. Height 0.8 falls on the middle row, so
            // at 40 pixels a unit the ground at y = 0 lies 32 pixels below it.
            default: return QPointF(cx + v.x * scale, cy - (v.y - 0.8f) * scale);
        }
    };
    // Nearer objects last: the top view looks down, the front one along -z, the left one along +x.
    auto nearness = [type](const hostrender::SceneObject& o) {
        switch (type) {
            case VIEW_TOP: return o.center.y;
            case VIEW_LEFT: return -o.center.x;
            default: return o.center.z;
        }
    };
    std::vector<const hostrender::SceneObject*> spheres;
    for (const auto& o : scene.objects) {
        if (o.kind == hostrender::SceneObject::kSphere) {
            // Spheres are only collected here and painted after the loop, so the ground can't
            // cover them wherever it stands in the list. The pointers refer into scene.objects,
            // which doesn't change meanwhile.
            spheres.push_back(&o);
            continue;
        }
        const QColor ground = DisplayColor(o.material.diffuse);
        if (type == VIEW_TOP) {
            for (int i = -6; i < 6; ++i)
                for (int k = -6; k < 6; ++k)
                    if (((i + k) & 1) == 0)
                        p.fillRect(QRectF(project({float(i), 0, float(k)}), QSizeF(scale, scale)),
                                   ground.darker(130));
        } else {
            // Seen from the side the plane is a horizontal line, so only the projected y matters;
            // everything below it is filled as ground.
            const double y = project({0, o.planeY, 0}).y();
            p.fillRect(QRectF(0, y, size.width(), size.height() - y), ground.darker(160));
            p.setPen(ground);
            p.drawLine(QPointF(0, y), QPointF(size.width(), y));
        }
    }
    std::sort(spheres.begin(), spheres.end(),
              [&](const auto* a, const auto* b) { return nearness(*a) < nearness(*b); });
    p.setPen(Qt::NoPen);
    for (const auto* o : spheres) {
        const QPointF c = project(o->center);
        const double r = o->radius * scale;
        const bool lamp = o->material.emission.x > 0;
        const QColor base = lamp ? QColor(255, 236, 190) : DisplayColor(o->material.diffuse);
        // The gradient's centre sits up and left of the sphere's centre, which gives the lit look.
        // The far edge is about 1.5 r from it, beyond the 1.3 r gradient, and simply keeps the
        // dark end colour.
        QRadialGradient g(c - QPointF(r * 0.35, r * 0.35), r * 1.3);
        g.setColorAt(0, base.lighter(160));
        g.setColorAt(1, base.darker(180));
        p.setBrush(g);
        p.drawEllipse(c, r, r);
    }
    return out;
}

}  // namespace

// An empty size gives a null image before any bitmap or painter is set up for it.
QImage ViewportPicture(const hostrender::Scene& scene, ViewType type, QSize size) {
    if (size.isEmpty()) return {};
    return type == VIEW_PERSP_USER || type == VIEW_CAMERA ? Rendered(scene, size) : Drawn(scene, type, size);
}

}  // namespace hostapp
