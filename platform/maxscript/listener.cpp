/*
 * Gathers printed text into lines and hands finished ones to subscribers. CharStream formats or
 * passes on text, and all of it goes through the_listener to Write, which splits it at line ends.
 * One mutex guards the stored lines, the unfinished line and the sinks.
 */
#include "platform/maxscript/listener.h"

#include <cwchar>

namespace {
Listener g_listener;
// Long enough for any message the system prints; longer text is cut.
constexpr size_t kFormatBuffer = 4096;
}  // namespace

Listener* the_listener = &g_listener;

static std::wstring WidenSpecifiers(const wchar_t* format) {
    // glibc's wide printf reads "%s" as a narrow string; the host's streams read
    // it as wide. Rewrite "%s" to "%ls" so callers can use the host's form.
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%') continue;
        ++p;
        if (!*p) break;
        if (*p == L'%') {
            out += *p;
            continue;
        }
        while (*p && std::wcschr(L"-+ #0123456789.*", *p)) out += *p++;
        bool hasLength = false;
        // The test of *p must come first: wcschr also finds the terminating null, and the loop
        // would run past the end.
        while (*p && std::wcschr(L"hlLqjzt", *p)) {
            out += *p++;
            hasLength = true;
        }
        if (!*p) break;
        // An explicit length is respected: "%-8s" becomes "%-8ls", but "%hs" stays.
        if ((*p == L's' || *p == L'c') && !hasLength) out += L'l';
        out += *p;
    }
    return out;
}

void CharStream::vprintf(const wchar_t* format, va_list args) {
    std::wstring fmt = WidenSpecifiers(format);
    wchar_t buf[kFormatBuffer];
    int n = std::vswprintf(buf, kFormatBuffer, fmt.c_str(), args);
    if (n < 0) buf[kFormatBuffer - 1] = 0;  // cut: vswprintf reports overflow as -1
    the_listener->Write(buf);
}

void CharStream::printf(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

// Null counts as empty. No line end is added, so the text waits for one.
void CharStream::puts(const wchar_t* text) { the_listener->Write(text ? text : L""); }

Listener::Listener() : edit_stream(&stream_) {}

// "ab\ncd" stores "ab" and keeps "cd" pending. Sinks are copied under the lock but called after
// its release, so a sink may itself write or remove sinks without deadlock; one removed meanwhile
// can still get these lines.
void Listener::Write(const std::wstring& text) {
    std::vector<std::wstring> done;
    std::vector<Sink> sinks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (wchar_t c : text) {
            if (c == L'\n') {
                lines_.push_back(pending_);
                // Moved only after lines_ has its copy.
                done.push_back(std::move(pending_));
                pending_.clear();
            } else if (c != L'\r') {
                pending_ += c;
            }
        }
        if (done.empty()) return;
        for (auto& s : sinks_) sinks.push_back(s.second);
    }
    for (auto& line : done)
        for (auto& s : sinks) s(line);
}

std::vector<std::wstring> Listener::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// The unfinished line comes last, without a line end; Lines leaves it out.
std::wstring Listener::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::wstring all;
    for (auto& l : lines_) all += l + L"\n";
    return all + pending_;
}

// Sinks stay registered.
void Listener::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    pending_.clear();
}

// Ids only count up, so a removed one isn't handed out again.
int Listener::AddSink(Sink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sinks_.emplace_back(nextSink_, std::move(sink));
    return nextSink_++;
}

void Listener::RemoveSink(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(sinks_, [id](auto& s) { return s.first == id; });
}
