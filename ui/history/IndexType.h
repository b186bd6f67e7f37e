// Navigation in the history.
#pragma once

namespace Keldra2 {

enum class IndexType : int { Previous = 0, Next = 1, First = 2, Last = 3 };

}  // namespace Keldra2
