/*
 * Converts between wide text, UTF-8, UTF-16 and file paths, keeping no state between calls. The
 * encoders Utf8 and Utf16 pass each wchar_t through Scalar first, so only valid code points reach
 * the bit packing. The decoders Wide and WideFromUtf16 check the sequences themselves and put in
 * kReplacement where one is bad. The path functions are built on Utf8 and Wide, so a path's native
 * form is treated as UTF-8 bytes.
 */
#include "platform/sdk/sdk_text.h"

#include <cstdint>

namespace hostsdk {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A code point fit for output: surrogates and values past U+10FFFF are replaced.
uint32_t Scalar(wchar_t wc) {
    // A negative wchar_t, where the type is signed, turns into a large unsigned value and is
    // replaced too.
    uint32_t c = static_cast<uint32_t>(wc);
    return c > 0x10FFFF || IsSurrogate(c) ? kReplacement : c;
}

}  // namespace

std::string Utf8(std::wstring_view w) {
    std::string out;
    out.reserve(w.size());
    for (wchar_t wc : w) {
        const uint32_t c = Scalar(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring Wide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t c;
        size_t more;
        if (b < 0x80) {
            c = b;
            more = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1Fu;
            more = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0Fu;
            more = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07u;
            more = 3;
        } else {
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        // The last trail byte must lie inside the text; if not, the loop is skipped. For E2 82 41
        // the third byte fails: E2 gives one U+FFFD, then 82 on its own gives another and 41 reads
        // as 'A'.
        bool ok = i + more < n;
        for (size_t k = 1; ok && k <= more; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (t & 0x3Fu);
        }
        if (!ok) {
            // Only the lead byte is consumed: what follows is read again on its own.
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        // A whole sequence that is overlong, a surrogate or past U+10FFFF is one replacement.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        out += static_cast<wchar_t>(c < kMin[more] || c > 0x10FFFF || IsSurrogate(c) ? kReplacement : c);
        i += more + 1;
    }
    return out;
}

// Null is caught first because a view must not be built from it. The explicit view selects the
// other overload; passing s itself would recurse.
std::wstring Wide(const char* s) { return s ? Wide(std::string_view(s)) : std::wstring(); }
std::string Utf8(const wchar_t* w) { return w ? Utf8(std::wstring_view(w)) : std::string(); }

std::u16string Utf16(std::wstring_view w) {
    std::u16string out;
    out.reserve(w.size());
    for (wchar_t wc : w) {
        uint32_t c = Scalar(wc);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // U+1F600 becomes 0xF600, which splits into 0x3D and 0x200 and gives the pair D83D
            // DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

std::wstring WideFromUtf16(std::u16string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const uint32_t u = s[i];
        // A high surrogate with no low one after it uses up one unit, so the next unit is still
        // read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00u));
            ++i;
        } else {
            out += static_cast<wchar_t>(IsSurrogate(u) ? kReplacement : u);
        }
    }
    return out;
}

std::filesystem::path PathFromWide(std::wstring_view w) { return std::filesystem::path(Utf8(w)); }

// A file name whose bytes are not valid UTF-8 comes out with U+FFFD and does not convert back to
// the same path.
std::wstring WideFromPath(const std::filesystem::path& p) { return Wide(p.native()); }

}  // namespace hostsdk
