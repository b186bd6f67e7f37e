// The host's small ray-cast renderer: renders a scene bucket by bucket on worker
// threads into a bitmap, with render elements and G-buffer channels.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "platform/app/renderer/scene.h"
#include "platform/sdk/bitmap.h"

namespace hostrender {

// kZDepthElement: camera depth as grey, white at zDepthMin and nearer, black at
// zDepthMax and farther and where nothing was hit; opaque everywhere.
enum ElementKind { kDiffuseElement, kSpecularElement, kEmissionElement, kCompleteElement, kZDepthElement };

struct BucketRect {
    int x0, y0, x1, y1;  // x1, y1 exclusive
};

struct RenderJob {
    Bitmap* target = nullptr;  // the output size is the target's size
    bool useRegion = false;    // render only `region`; the rest keeps its pixels
    BucketRect region{0, 0, 0, 0};
    int frame = 0;
    ULONG gbufferChannels = 0;                              // made on the target's storage when non-zero
    std::vector<std::pair<ElementKind, Bitmap*>> elements;  // same size as the target
    int bucketSize = 64;
    int threads = 0;      // 0: all
    int samples = 2;      // samples per axis a pixel
    float zDepthMin = 1;  // the Z-depth element's range, in scene units from the camera
    float zDepthMax = 50;
    // A pace for watching a render: above 0, buckets are finished one after the
    // other, bucket i reported no earlier than (i + 1) * bucketDelayMs after the
    // start. The worker sleeps between them.
    int bucketDelayMs = 0;
    // Chooses each next bucket among those not started yet (in the job's order):
    // an index into `pending`, or -1 for the first. Called under the job's lock
    // on the thread that renders the bucket. Unset: the job's order.
    std::function<int(const std::vector<BucketRect>& pending)> nextBucket;
    // Called on a worker thread when a bucket is finished.
    std::function<void(const BucketRect&)> onBucket;
    const std::atomic<bool>* cancel = nullptr;
};

// Blocks until the image is done; false when cancelled or the job is unusable.
bool RenderScene(const Scene& scene, RenderJob& job);
// Where point `p` of the scene appears in a w x h render, in pixels; false
// behind the camera.
bool ProjectPoint(const Scene& scene, Vec p, int w, int h, float& px, float& py);
// The bucket order of a job: from the image's centre outwards.
std::vector<BucketRect> BucketsFor(const RenderJob& job);
// Renders the surface of object `node` into `target` by its UV coordinates (render
// to texture); false for an unknown node.
bool BakeNode(const Scene& scene, int node, ElementKind kind, Bitmap* target);

}  // namespace hostrender
