// Moved to engine/common/vec4.h; this forward stays until every branch has moved.
#pragma once
#include "engine/common/vec4.h"
