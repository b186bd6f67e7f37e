/*
 * Passes script text to the replacement runner when one is set and otherwise to the host's
 * interpreter, where the restricted variant differs only by its run mode. A replacement gets the
 * same arguments from both functions, so it cannot tell them apart.
 */
#include "engine/host/script_runner.h"

#include "platform/maxscript/maxscript.h"

namespace Keldra2 {
namespace {
ScriptRunner& Runner() {
    static ScriptRunner r;
    return r;
}
}  // namespace

bool RunMaxScript(const std::wstring& text, bool quietErrors, FPValue* result) {
    if (Runner()) return Runner()(text, quietErrors, result);
    return ExecuteMAXScriptScript(text.c_str(), quietErrors, result);
}

bool RunMaxScriptRestricted(const std::wstring& text, bool quietErrors, FPValue* result) {
    if (Runner()) return Runner()(text, quietErrors, result);
    return ExecuteMAXScriptScript(text.c_str(), quietErrors, result, mxs::RunMode::RestrictedExecute);
}

void SetScriptRunner(ScriptRunner runner) { Runner() = std::move(runner); }

}  // namespace Keldra2
