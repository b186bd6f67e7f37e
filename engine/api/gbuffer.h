// The G-buffer channels of a closed render as image records of their own.
#pragma once

#include <cstdint>

#include "engine/api/types.h"

// The channels (bit mask, 1 << channel position) in the G-buffer of record
// `sourceID`; 0 for an unknown id or a record without loaded pixels or G-buffer.
KELDRA_API uint32_t GetGBufferChannelIDs(int sourceID);
// Converts channel `channelID` (exactly one bit) of record `sourceID` into the
// new record `newID` (element type 2, named by the host's channel name) with its
// cache file `filename` (UTF-8). The new record owns its pixels and unloads like
// any copy. 1 when made; -1 for an unknown id, no loaded pixels, no G-buffer, a
// channel it lacks or a channelID that is not one bit.
KELDRA_API int GetGBufferChannel(int sourceID, uint32_t channelID, int newID, const char* filename);
