// What the host's viewports show: the perspective view a small render of the
// scene, the other views a flat drawing of the scene seen from their side.
#pragma once

#include <QImage>
#include <QSize>

#include "platform/app/renderer/scene.h"
#include "platform/sdk/scene.h"

namespace hostapp {

// A picture of `scene` for a view of `type`, `size` pixels large.
QImage ViewportPicture(const hostrender::Scene& scene, ViewType type, QSize size);

}  // namespace hostapp
