#include "ui/NativeMethods.h"

#include <climits>
#include <vector>

namespace Keldra2::NativeMethods {
namespace {

// The folder exports fill a caller buffer; give them the platform's longest path.
QString ReadFolder(void (*get)(char*)) {
    std::vector<char> buffer(PATH_MAX + 1, 0);
    get(buffer.data());
    buffer.back() = 0;
    return QString::fromUtf8(buffer.data());
}

}  // namespace

QString TempDirPath() { return ReadFolder(::GetTempDirPath); }
QString PlugCfgDirPath() { return ReadFolder(::GetPlugCfgDirPath); }
QString StartupScriptDirPath() { return ReadFolder(::GetStartupScriptDirPath); }
bool RenderSlave() { return ::IsRenderSlave(); }

void ClampedColor(uint8_t r, uint8_t g, uint8_t b) { ::SetClampedColor(r, g, b); }

void RTTCapture(bool state) { ::SetRTTCapture(state); }

}  // namespace Keldra2::NativeMethods
