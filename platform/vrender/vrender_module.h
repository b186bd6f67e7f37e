// The C interface of the third-party renderer's render module stand-in that the
// host's renderer calls (looked up with dlsym). The module itself also exports
// the renderer's `VUtils::getRenderGlobalContext` under its decorated names.
#pragma once

extern "C" {

// The index of the bucket to render next, of `count` buckets not started yet
// whose centres are `centres` (x, y pairs, pixels): the one nearest the tracked
// point while the registered callback reports tracking on, else -1 (the
// renderer keeps its own order). Safe from any render thread.
typedef int (*VRenderNextBucketFn)(const int* centres, int count);
int VRenderNextBucket(const int* centres, int count);
}
