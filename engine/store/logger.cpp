#include "engine/store/logger.h"

#include <locale.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <mutex>

#include "engine/exports.h"
#include "engine/store/text.h"
#include "platform/maxscript/listener.h"

namespace Keldra2 {
namespace {

std::atomic<int> g_mode{0};
std::mutex g_logLock;  // guards the path and the file
std::wstring g_logPath;

void PrintOnListener(const wchar_t* message) {
    the_listener->edit_stream->printf(L"Keldra: %s\n", message ? message : L"");
}

// Numbers in the log read the same whatever the process's locale: while it
// lives, this thread formats with the C locale's numbers (a decimal point,
// never a comma) and its other categories as they were.
class NumericCLocale {
public:
    NumericCLocale() {
        locale_t copy = duplocale(uselocale(static_cast<locale_t>(0)));
        if (!copy) return;
        locale_ = newlocale(LC_NUMERIC_MASK, "C", copy);
        if (!locale_) {
            freelocale(copy);
            return;
        }
        previous_ = uselocale(locale_);
    }
    ~NumericCLocale() {
        if (!locale_) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    NumericCLocale(const NumericCLocale&) = delete;
    NumericCLocale& operator=(const NumericCLocale&) = delete;

private:
    locale_t locale_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace

int GetLoggingMode() { return g_mode.load(std::memory_order_relaxed); }

void LogMessage(const wchar_t* message) {
    switch (GetLoggingMode()) {
        case 1: PrintOnListener(message); break;
        case 2: QuonLogToFile(Utf8FromWide(message ? message : L"").c_str()); break;
        default: break;
    }
}

void LogFormat(const wchar_t* format, ...) {
    if (GetLoggingMode() == 0 || !format) return;
    const NumericCLocale numbers;
    wchar_t small[kLogFormatChars + 1];
    va_list args;
    va_start(args, format);
    int n = std::vswprintf(small, kLogFormatChars + 1, format, args);
    va_end(args);
    if (n >= 0) {
        LogMessage(small);
        return;
    }
    // Too long for the buffer, or an argument that cannot be converted: format
    // once into a stream that grows as needed, then cut. A conversion failure
    // keeps what was formatted before it.
    wchar_t* text = nullptr;
    size_t length = 0;
    std::FILE* stream = open_wmemstream(&text, &length);
    if (!stream) return;
    va_start(args, format);
    std::vfwprintf(stream, format, args);
    va_end(args);
    std::fclose(stream);
    if (!text) return;
    if (length > static_cast<size_t>(kLogFormatChars)) text[kLogFormatChars] = 0;
    LogMessage(text);
    std::free(text);
}

}  // namespace Keldra2

using namespace Keldra2;

// These stay off the export boundary helper: it logs its failures, and a failure
// to log that is logged would come straight back here.

KELDRA_API void SetLoggingMode(int mode) { g_mode.store(mode); }

KELDRA_API void SetLoggingFile(const wchar_t* path) {
    try {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_logPath = path ? path : L"";
    } catch (...) {}
}

KELDRA_API void QuonLogToFile(const char* message) {
    try {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_mode.store(2);
        if (g_logPath.empty()) return;
        char prefix[32];
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(prefix, sizeof prefix, "%m/%d/%y %H:%M:%S ", &local);
        // The file is written as text the way the host's text mode writes it:
        // every line feed becomes CR LF, the message's own included.
        std::string line = prefix;
        for (const char* p = message ? message : ""; *p; ++p) {
            if (*p == '\n') line += '\r';
            line += *p;
        }
        line += "\r\n";
        // The path's UTF-8 bytes, not the locale's idea of them.
        std::FILE* f = std::fopen(Utf8FromWide(g_logPath).c_str(), "ab");
        if (!f) return;
        std::fwrite(line.data(), 1, line.size(), f);
        std::fflush(f);
        std::fclose(f);
    } catch (...) {}
}

KELDRA_API void QuonLogToListener(const wchar_t* message) {
    try {
        g_mode.store(1);
        PrintOnListener(message);
    } catch (...) {}
}
