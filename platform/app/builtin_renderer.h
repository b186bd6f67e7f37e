// The host's default renderer: the built-in scene rendered by the small
// ray-cast renderer, the whole image or the active viewport's region.
#pragma once

namespace hostapp {

// Makes it the renderer class "Default Scanline Renderer" and the current renderer.
void InstallBuiltInRenderer();

}  // namespace hostapp
