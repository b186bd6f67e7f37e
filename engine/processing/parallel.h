// Moved to engine/common/parallel.h; this forward stays until every branch has moved.
#pragma once
#include "engine/common/parallel.h"
