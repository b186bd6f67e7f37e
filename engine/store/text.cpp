#include "engine/store/text.h"

#include "platform/sdk/sdk_text.h"

namespace Keldra2 {

// One UTF-8 codec for the host and the plug-in.
std::wstring WideFromUtf8(const std::string& s) { return hostsdk::Wide(s); }
std::string Utf8FromWide(const std::wstring& w) { return hostsdk::Utf8(w); }

}  // namespace Keldra2
