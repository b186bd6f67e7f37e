// The interface's scaling factor, read from the plug-in once.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace Keldra2 {

class Dpi {
public:
    static float DpiScalingFactor();
    // Rounded to the nearest integer, ties to even.
    static int Scale(int value);
    static float Scale(float value);
    static QSize Scale(const QSize& s) { return QSize(Scale(s.width()), Scale(s.height())); }
    static QPoint Scale(const QPoint& p) { return QPoint(Scale(p.x()), Scale(p.y())); }
    static QRect Scale(const QRect& r) {
        return QRect(Scale(r.x()), Scale(r.y()), Scale(r.width()), Scale(r.height()));
    }

    // 0 until first read.
    static float dpiScalingFactor;
};

}  // namespace Keldra2
