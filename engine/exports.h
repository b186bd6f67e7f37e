// The flat C API of the plug-in: everything the user-interface module calls,
// one header a family under engine/api/ (plain types in engine/api/types.h).
// No exception ever leaves one of these functions; each states its results.
// A new family gets a header of its own, listed here.
#pragma once

#include "engine/api/types.h"

#include "engine/api/buffers.h"
#include "engine/api/capture.h"
#include "engine/api/display.h"
#include "engine/api/dof.h"
#include "engine/api/file_dialogs.h"
#include "engine/api/gbuffer.h"
#include "engine/api/glare.h"
#include "engine/api/host_services.h"
#include "engine/api/image_files.h"
#include "engine/api/logging.h"
#include "engine/api/lut_icc.h"
#include "engine/api/records.h"
#include "engine/api/region.h"
#include "engine/api/save.h"
#include "engine/api/stamper.h"
#include "engine/api/tracking.h"
#include "engine/api/ui_services.h"
#include "engine/api/viewport.h"
