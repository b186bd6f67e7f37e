// The sides of the frame dialog a floating window may dock to.
#pragma once

#include <QFlags>

namespace Keldra2 {

enum class DockTypeFlag { Left = 1, Top = 2, Right = 4, None = 8 };
Q_DECLARE_FLAGS(DockType, DockTypeFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(DockType)

}  // namespace Keldra2
