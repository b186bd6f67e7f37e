/*
 * Passes tracking settings and pointer positions on to the library: an unchanged on/off value is
 * not sent again, while the support flag is sent on each call.
 */
#include "ui/MouseTracking.h"

#include "engine/exports.h"
#include "ui/Root.h"

namespace Keldra2 {

bool MouseTracking::active = false;
bool MouseTracking::supported = false;

void MouseTracking::SetSupported(bool value) {
    SetTrackingSupported(value);
    supported = value;
}

void MouseTracking::SetActive(bool value) {
    if (value == active) return;
    active = value;
    SetTrackingActive(value);
}

void MouseTracking::Update(const QPoint& pixel) {
    if (active && Root::isRendering) SetTrackingCoordinates(pixel.x(), pixel.y());
}

}  // namespace Keldra2
