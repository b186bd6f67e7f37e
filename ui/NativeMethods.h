// The plug-in's exports as the user-interface module calls them. The module is
// loaded into a process that already holds the plug-in, so the calls resolve
// against it at load time.
#pragma once

#include <QString>
#include <cstdint>

#include "engine/exports.h"

namespace Keldra2::NativeMethods {

// The host's folders (empty text when the plug-in cannot tell).
QString TempDirPath();
QString PlugCfgDirPath();
QString StartupScriptDirPath();
bool RenderSlave();
void ClampedColor(uint8_t r, uint8_t g, uint8_t b);
void RTTCapture(bool state);

}  // namespace Keldra2::NativeMethods
