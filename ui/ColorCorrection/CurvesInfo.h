// The control points of the four tone curves (master, red, green, blue), as
// colour settings keep and persist them.
#pragma once

#include <QList>
#include <QPointF>
#include <array>

namespace Keldra2::ColorCorrection {

class CurvesInfo {
public:
    static constexpr int numCurves = 4;
    // Each curve starts straight: (0, 0) and (1, 1).
    CurvesInfo() {
        for (auto& p : Points) p = {QPointF(0, 0), QPointF(1, 1)};
    }
    std::array<QList<QPointF>, numCurves> Points;
    bool operator==(const CurvesInfo& o) const { return Points == o.Points; }
};

}  // namespace Keldra2::ColorCorrection
