// The MAXScript Listener: a thread-safe sink of text. Library code prints through
// `the_listener->edit_stream->printf(...)` as it would on the host; the host
// application attaches sinks (its console, its Listener window) and tests read
// the lines back.
#pragma once

#include <cstdarg>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CharStream {
public:
    virtual ~CharStream() = default;
    // Wide printf; "%s" and "%ls" both take a wide string here, as the host's
    // wide-text streams do.
    void printf(const wchar_t* format, ...);
    void vprintf(const wchar_t* format, va_list args);
    void puts(const wchar_t* text);
    void puts(const std::wstring& text) { puts(text.c_str()); }
};

class Listener {
public:
    using Sink = std::function<void(const std::wstring& line)>;

    Listener();
    CharStream* edit_stream;

    // Text arrives in pieces; a line is complete at each '\n'.
    void Write(const std::wstring& text);
    // Whole lines written so far (without their line ends), for tests and the window.
    std::vector<std::wstring> Lines() const;
    std::wstring Text() const;
    void Clear();
    // Every completed line goes to every sink, on the thread that wrote it.
    int AddSink(Sink sink);
    void RemoveSink(int id);

private:
    mutable std::mutex mutex_;
    std::wstring pending_;
    std::vector<std::wstring> lines_;
    std::vector<std::pair<int, Sink>> sinks_;
    int nextSink_ = 1;
    CharStream stream_;
};

extern Listener* the_listener;
