// The library's logging: mode 0 off, 1 the MAXScript Listener, 2 the log file.
#pragma once

#include <string>

namespace Keldra2 {

// Messages formatted by LogFormat are cut to this many characters.
constexpr int kLogFormatChars = 255;

void LogMessage(const wchar_t* message);
// printf-style (wide: "%ls" for wide strings). Returns at once in mode 0.
void LogFormat(const wchar_t* format, ...);
int GetLoggingMode();

}  // namespace Keldra2
