/*
 * Checks the conversions between UTF-8, UTF-16, wide strings and filesystem paths against literal
 * bytes and code units. Malformed input has to come out as U+FFFD instead of failing, and null
 * pointers give empty strings. The last test carries the path conversions into the path manager,
 * whose home folder it replaces for a moment and then puts back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/sdk/core_interface.h"
#include "platform/sdk/sdk_text.h"

using hostsdk::Utf16;
using hostsdk::Utf8;
using hostsdk::Wide;
using hostsdk::WideFromUtf16;

namespace {

// Both texts are string objects with a length, so the case with an embedded NUL keeps its three
// characters.
struct Utf8Case {
    const char* what;
    std::string bytes;
    std::wstring wide;
};

}  // namespace

TEST(TextCodec, Utf8DecodesValidAndReplacesInvalidSequences) {
    const Utf8Case cases[] = {
        {"ASCII", "abc", L"abc"},
        {"two, three and four bytes", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u00FC\u20AC\U0001F600"},
        {"lone continuation byte", "a\x80z", L"a\uFFFDz"},
        {"cut short at the end", "a\xE2\x82", L"a\uFFFD\uFFFD"},
        {"lead byte then ASCII", "\xE2z", L"\uFFFDz"},
        {"overlong encoding of '/'", "\xC0\xAF", L"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD"},
        {"byte that never starts a sequence", "\xFF", L"\uFFFD"},
        {"embedded NUL kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    // A complete but invalid sequence gives one U+FFFD, as the four bytes F4 90 80 80 do, while
    // one cut short at the end gives one per byte: E2 82 gives two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Wide(c.bytes), c.wide);
    }
}

TEST(TextCodec, Utf8EncodesScalarsAndReplacesTheRest) {
    EXPECT_EQ(Utf8(std::wstring(L"\u00FC\u20AC\U0001F600")), "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80");
    // wchar_t has 32 bits on Linux, so a value past U+10FFFF fits in one element and must be
    // replaced just like the surrogate.
    const std::wstring bad = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'x'};
    EXPECT_EQ(Utf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBDx");
    EXPECT_EQ(Utf8(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(Wide(static_cast<const char*>(nullptr)), L"");
    // Independent of the locale: a round trip of every plane's first and last scalar.
    const std::wstring all = {L'\x7F', L'\x80', L'\x7FF', L'\x800', L'\xFFFF', L'\x10000', L'\x10FFFF'};
    EXPECT_EQ(Wide(Utf8(all)), all);
}

TEST(TextCodec, Utf16SurrogatePairs) {
    const std::wstring text = L"a\u20AC\U0001F600\U0010FFFF";
    const std::u16string units = Utf16(text);
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(units, (std::u16string{u'a', 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF}));
    EXPECT_EQ(WideFromUtf16(units), text);

    // Unpaired surrogates (high at the end, high before a non-low, lone low) become U+FFFD.
    const std::u16string broken = {0xD83D, u'x', 0xDE00, u'y', 0xD83D};
    EXPECT_EQ(WideFromUtf16(broken), L"\uFFFDx\uFFFDy\uFFFD");
    const std::wstring surrogate = {static_cast<wchar_t>(0xDC00)};
    EXPECT_EQ(Utf16(surrogate), std::u16string(1, 0xFFFD));
}

TEST(TextCodec, PathsPastAsciiConvertWithoutTheLocale) {
    const std::wstring wide = L"/tmp/h\u00F6st \u20AC/\U0001F600.png";
    const std::filesystem::path p = hostsdk::PathFromWide(wide);
    EXPECT_EQ(p.native(), "/tmp/h\xC3\xB6st \xE2\x82\xAC/\xF0\x9F\x98\x80.png");
    EXPECT_EQ(hostsdk::WideFromPath(p), wide);

    // The host's folders under a home with such a name.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("keldra_h\xC3\xB6me_" + std::to_string(::getpid()));
    IPathConfigMgr* paths = IPathConfigMgr::GetPathConfigMgr();
    // The old home is put back before the expectations run, so a mismatch cannot leave later tests
    // with this one. Nothing here creates plugcfg: asking for the folder has to.
    const std::wstring saved = paths->HostHome();
    paths->SetHostHome(hostsdk::WideFromPath(home));
    const std::wstring plugcfg = paths->GetDir(APP_PLUGCFG_DIR);
    paths->SetHostHome(saved);
    EXPECT_EQ(plugcfg, hostsdk::WideFromPath(home / "plugcfg"));
    EXPECT_TRUE(std::filesystem::is_directory(home / "plugcfg"));
    std::filesystem::remove_all(home);
}
