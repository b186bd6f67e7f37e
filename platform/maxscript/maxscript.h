// Running MAXScript from native code, as the host offers it to plug-ins, and
// the Listener's prompt.
#pragma once

#include <string>

#include "platform/sdk/fp_value.h"

namespace mxs {

// How a text is run. Restricted evaluation is the safe form for text that
// comes from files and scenes (stamp expressions): it computes, compares, reads
// globals, properties and interface getters, and calls functions that only
// read; it refuses assignments to anything outside the expression, global
// declarations, `execute`, `filein`, rollouts and every call that writes.
enum class RunMode : unsigned char {
    Normal,
    // The text runs as written; text that it hands to `execute` runs
    // restricted. For "try((execute \"...\") as string)catch(\"Unknown\")".
    RestrictedExecute,
    // The whole text runs restricted.
    Restricted,
};

// The Listener's prompt: evaluates a line the user typed, prints its value
// (or its error) on the Listener as the Listener does, and returns that text.
std::wstring ListenerEvaluate(const std::wstring& line);

}  // namespace mxs

// Runs `text` at global scope. Returns whether it ran without error; `result`
// (when given) receives the value of its last expression. A failure is a
// MAXScript runtime error: it is printed on the Listener unless `quietErrors`,
// and `result` is then left as TYPE_VOID. Never throws.
bool ExecuteMAXScriptScript(const wchar_t* text, bool quietErrors = false, FPValue* result = nullptr,
                            mxs::RunMode mode = mxs::RunMode::Normal);

// Runs `text`, the contents of the file `filename`, as the host runs a file:
// one expression at a time (what precedes an error has run), its errors naming
// the file. Returns whether it ran without error; never throws.
bool ExecuteMAXScriptFile(const wchar_t* text, const wchar_t* filename, bool quietErrors = false);
