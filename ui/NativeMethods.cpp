#include "ui/NativeMethods.h"

#include <QDir>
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

QString TempDirPath() {
    if (::GetTempDirPath) return ReadFolder(::GetTempDirPath);
    return QDir::tempPath();
}

QString PlugCfgDirPath() {
    if (::GetPlugCfgDirPath) return ReadFolder(::GetPlugCfgDirPath);
    return QString();
}

bool RenderSlave() { return ::IsRenderSlave ? ::IsRenderSlave() : false; }

void ClampedColor(uint8_t r, uint8_t g, uint8_t b) { ::SetClampedColor(r, g, b); }

void RTTCapture(bool state) {
    if (::SetRTTCapture) ::SetRTTCapture(state);
}

}  // namespace Keldra2::NativeMethods
