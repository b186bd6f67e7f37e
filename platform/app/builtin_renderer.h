// The host's default renderer: the built-in scene rendered by the small
// ray-cast renderer, the whole image or the active viewport's region.
#pragma once

#include <functional>
#include <string>

#include "platform/app/renderer/renderer.h"
#include "platform/sdk/max_types.h"

namespace hostapp {

// Makes it the renderer class "Default Scanline Renderer" and the current renderer.
void InstallBuiltInRenderer();

// The third-party renderer the frame buffer knows by its class id: offered as a
// renderer class (not made current), with its version "3.00.03". Its render
// module ("vrender2016.dlr" in `moduleFolder`) is loaded when it is there: the
// renderer then asks the module's tracking callback before each bucket.
constexpr Class_ID THIRD_PARTY_RENDERER_CLASS_ID(0x73BAB286, 0x77F8FD0C);
inline constexpr const wchar_t* kThirdPartyRendererName = L"V-Ray Adv 3.00.03";
inline constexpr const wchar_t* kThirdPartyRendererVersion = L"3.00.03";
void InstallThirdPartyRenderer(const std::string& moduleFolder = {});

// Told of every finished bucket, on the worker thread that rendered it, with the
// number of buckets done and in all. The host's windows refresh from it.
using BucketObserver = std::function<void(const hostrender::BucketRect& bucket, int done, int total)>;
void SetBucketObserver(BucketObserver observer);

// The bucket pace of renders started from now on: each bucket comes `ms` after
// the one before, so that a render in progress can be watched. 0 (the default):
// as fast as the machine renders. Negative values count as 0.
void SetBucketDelay(int ms);
int BucketDelay();

// A log of the renders started from now on, appended to `path` a line at a time
// (flushed, so that a running render can be followed): "render W H" at the start,
// with " region X0 Y0 X1 Y1" when only a region renders, "bucket X0 Y0 X1 Y1" for
// every bucket in the order they are finished (X1, Y1 exclusive), then "end" or
// "failed". An empty path ends the log; false when the file cannot be opened.
bool SetBucketLog(const std::string& path);

}  // namespace hostapp
