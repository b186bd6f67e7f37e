// The one text codec of the host and the plug-in: UTF-8, UTF-16 and UTF-32 (wide
// text is UTF-32 wchar_t here), independent of the locale. Invalid input (broken
// or overlong UTF-8, unpaired surrogates, values past U+10FFFF) becomes U+FFFD;
// nothing throws on bad input.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/sdk/max_types.h"

namespace hostsdk {
HOST_EXPORT std::string Utf8(std::wstring_view w);
HOST_EXPORT std::wstring Wide(std::string_view s);
// Null gives empty text.
HOST_EXPORT std::string Utf8(const wchar_t* w);
HOST_EXPORT std::wstring Wide(const char* s);
// UTF-16, with surrogate pairs above U+FFFF.
HOST_EXPORT std::u16string Utf16(std::wstring_view w);
HOST_EXPORT std::wstring WideFromUtf16(std::u16string_view s);
// Paths from and to wide text through this codec: std::filesystem converts wide
// text with the C locale and throws on anything past ASCII.
HOST_EXPORT std::filesystem::path PathFromWide(std::wstring_view w);
HOST_EXPORT std::wstring WideFromPath(const std::filesystem::path& p);
}  // namespace hostsdk
