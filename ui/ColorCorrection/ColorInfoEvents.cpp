#include "ui/ColorCorrection/ColorInfoEvents.h"

namespace Keldra2::ColorCorrection {

ColorInfoEvents& ColorInfoEvents::Instance() {
    static ColorInfoEvents* events = new ColorInfoEvents;  // outlives every listener
    return *events;
}

}  // namespace Keldra2::ColorCorrection
