// The library's logging: mode 0 off, 1 the MAXScript Listener, 2 the log file.
#pragma once

#include <cwchar>

#include "engine/api/types.h"

KELDRA_API void SetLoggingMode(int mode);
KELDRA_API void SetLoggingFile(const wchar_t* path);
KELDRA_API void QuonLogToFile(const char* message);
KELDRA_API void QuonLogToListener(const wchar_t* message);
