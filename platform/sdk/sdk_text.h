// Text conversions inside the SDK (8-bit text is UTF-8, wide text UTF-32).
#pragma once

#include <string>

#include "platform/sdk/max_types.h"

namespace hostsdk {
HOST_EXPORT std::string Utf8(const std::wstring& w);
HOST_EXPORT std::wstring Wide(const std::string& s);
}  // namespace hostsdk
