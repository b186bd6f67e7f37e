// Running MAXScript through the host. Everything in the plug-in that runs
// MAXScript goes through RunMaxScript, so that tests can stand in for the
// interpreter and see every command.
#pragma once

#include <functional>
#include <string>

class FPValue;

namespace Keldra2 {

// True when the text ran without error; `result` (when given) receives its value.
using ScriptRunner = std::function<bool(const std::wstring& text, bool quietErrors, FPValue* result)>;

bool RunMaxScript(const std::wstring& text, bool quietErrors, FPValue* result = nullptr);
// For text that carries outside input (stamp expressions from files and scenes):
// it runs as written, but whatever it hands to `execute` runs restricted (reads
// and arithmetic only, no assignments, no calls that write).
bool RunMaxScriptRestricted(const std::wstring& text, bool quietErrors, FPValue* result = nullptr);
// An empty runner puts the host's interpreter back.
void SetScriptRunner(ScriptRunner runner);

}  // namespace Keldra2
