// The G-buffer's id colours: one colour (R, G, B) for every object, material
// and render id, asked of the host once.
#pragma once

#include <array>

namespace Keldra2 {

using GBufferIdPalette = std::array<std::array<float, 3>, 65536>;
// Built on first use; the plug-in asks for it while it loads, so the 65536
// host calls are paid there.
const GBufferIdPalette& GBufferIdColors();

}  // namespace Keldra2
