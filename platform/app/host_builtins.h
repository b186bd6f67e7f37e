// The host's MAXScript built-ins: render settings, renderers, the scene's root
// node and its application data, scene files, actions, the render-element
// manager, memory and system facts, callbacks and window messages.
#pragma once

namespace hostapp {

// Registers the built-ins with the interpreter (once; later calls do nothing).
void InstallHostBuiltins();

// quitMax asks the host to end after the running script, with this exit status.
bool QuitRequested(int* exitCode);

}  // namespace hostapp
