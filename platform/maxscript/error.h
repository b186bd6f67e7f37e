// MAXScript errors. Every failure of scanning, parsing or evaluation is a
// RuntimeError carrying its category, message and source position; nothing
// else escapes the interpreter's entry points.
#pragma once

#include <stdexcept>
#include <string>

namespace mxs {

struct SourcePos {
    int offset = -1;  // characters from the start of the text; -1: unknown
    int line = 0;     // 1-based
    int column = 0;   // 1-based
};

class RuntimeError : public std::exception {
public:
    // `category` is MAXScript's word for the kind of error ("Syntax error",
    // "Type error", "Runtime error", "Unknown property", ...).
    RuntimeError(std::wstring category, std::wstring message, SourcePos pos = {})
        : category_(std::move(category)), message_(std::move(message)), pos_(pos) {}
    const std::wstring& category() const { return category_; }
    const std::wstring& message() const { return message_; }
    const SourcePos& pos() const { return pos_; }
    void set_pos(SourcePos p) {
        if (pos_.offset < 0) pos_ = p;
    }
    // The file of the code that failed; the innermost one that knows it names it.
    const std::wstring& filename() const { return filename_; }
    void set_filename(const std::wstring& f) {
        if (fileSet_) return;
        filename_ = f;
        fileSet_ = true;
    }
    // "-- Category: message", as the Listener shows it.
    std::wstring Describe() const { return L"-- " + category_ + L": " + message_; }
    const char* what() const noexcept override { return "MAXScript error"; }

private:
    std::wstring category_, message_, filename_;
    bool fileSet_ = false;
    SourcePos pos_;
};

[[noreturn]] inline void Throw(const std::wstring& category, const std::wstring& message,
                               SourcePos pos = {}) {
    throw RuntimeError(category, message, pos);
}

}  // namespace mxs
