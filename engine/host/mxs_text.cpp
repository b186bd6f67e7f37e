/*
 * Turns pointers into fixed-width hexadecimal text and copies wide text into caller buffers as
 * UTF-8.
 */
#include "engine/host/mxs_text.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "engine/store/text.h"

namespace Keldra2 {

std::wstring PointerLiteral(const void* p) {
    wchar_t buf[24];
    std::swprintf(buf, 24, L"0x%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

void CopyCut(const std::wstring& text, char* out, int size) {
    if (!out || size <= 0) return;
    std::string s = Utf8FromWide(text);
    size_t n = s.size();
    // Example: "aé" is 3 bytes; with a size of 3 the cut falls at 2, inside the é, and moves back
    // to leave "a".
    if (n > static_cast<size_t>(size - 1)) {
        n = static_cast<size_t>(size - 1);
        // Back up over continuation bytes so the cut falls between characters.
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

}  // namespace Keldra2
