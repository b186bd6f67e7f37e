// The kind of one element of a history entry; the same numbers as the native
// record's element type.
#pragma once

namespace Keldra2 {

enum class ElementType : int { Main = 0, RenderElement = 1, GBuffer = 2, BakeElement = 3 };

}  // namespace Keldra2
