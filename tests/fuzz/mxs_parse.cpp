// Fuzzes the MAXScript scanner and parser: any text gives a program or a
// MAXScript syntax error, never a crash, a hang or an exhausted stack.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/maxscript/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // Bytes as code points below 256, and pairs above for wider characters.
    std::wstring text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b == 0xFF && i + 2 < size) {
            text += static_cast<wchar_t>((data[i + 1] << 8) | data[i + 2]);
            i += 2;
        } else {
            text += static_cast<wchar_t>(b);
        }
    }
    try {
        mxs::Parse(text);
    } catch (const mxs::RuntimeError&) {}
    return 0;
}
