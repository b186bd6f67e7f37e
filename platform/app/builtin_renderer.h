// The host's default renderer: the built-in scene rendered by the small
// ray-cast renderer, the whole image or the active viewport's region.
#pragma once

#include <functional>

#include "platform/app/renderer/renderer.h"

namespace hostapp {

// Makes it the renderer class "Default Scanline Renderer" and the current renderer.
void InstallBuiltInRenderer();

// Told of every finished bucket, on the worker thread that rendered it, with the
// number of buckets done and in all. The host's windows refresh from it.
using BucketObserver = std::function<void(const hostrender::BucketRect& bucket, int done, int total)>;
void SetBucketObserver(BucketObserver observer);

}  // namespace hostapp
