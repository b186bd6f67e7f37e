// Text conversions: 8-bit text is UTF-8 here, wide text is UTF-32 wchar_t.
#pragma once

#include <string>

namespace Keldra2 {

// Invalid sequences become U+FFFD; never throws on bad input.
std::wstring WideFromUtf8(const std::string& s);
std::string Utf8FromWide(const std::wstring& w);

}  // namespace Keldra2
