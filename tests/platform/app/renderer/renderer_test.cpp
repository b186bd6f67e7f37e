/*
 * Renders a built-in scene into small float bitmaps and checks the results by reading pixels,
 * G-buffer channels and callback records. A test fills a RenderJob with a target bitmap and
 * options, passes it to RenderScene, and compares what arrives with BucketsFor, which gives the
 * expected buckets and their order. The job holds plain pointers to bitmaps and the cancel flag,
 * and its callbacks capture locals by reference, so these must outlive the render. Baking goes
 * through BakeNode instead and needs no job.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "platform/app/renderer/renderer.h"
#include "platform/sdk/gbuffer.h"

using namespace hostrender;

namespace {

// Bitmaps are given back through DeleteThis rather than delete, so a unique_ptr needs this deleter
// to own one.
struct BitmapDeleter {
    void operator()(Bitmap* b) const {
        if (b) b->DeleteThis();
    }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// The float format keeps values outside 0 to 1, which the tests need: highlights above 2 and a
// marker of -1 must survive storage.
BitmapPtr Make(int w, int h) {
    BitmapInfo bi;
    bi.SetWidth(w);
    bi.SetHeight(h);
    bi.SetType(BMM_FLOAT_RGBA_32);
    return BitmapPtr(TheManager->Create(&bi));
}

BMM_Color_fl Pixel(Bitmap* b, int x, int y) {
    BMM_Color_fl c;
    b->GetLinearPixels(x, y, 1, &c);
    return c;
}

}  // namespace

TEST(Renderer, BucketsCoverTheImageOnceCentreFirst) {
    BitmapPtr bm = Make(200, 130);
    RenderJob job;
    job.target = bm.get();
    job.bucketSize = 64;
    auto buckets = BucketsFor(job);
    long area = 0;
    // x1 and y1 are exclusive, so the differences are the bucket's size. A gap would make the sum
    // too small, an overlap too large.
    for (auto& b : buckets) area += long(b.x1 - b.x0) * (b.y1 - b.y0);
    EXPECT_EQ(area, 200L * 130);
    // Partial buckets count too: 200 / 64 rounds up to 4 columns and 130 / 64 to 3 rows.
    EXPECT_EQ(buckets.size(), 4u * 3u);
    // The first bucket holds the centre of the image.
    EXPECT_LE(buckets[0].x0, 100);
    // Strictly greater, because x1 is exclusive: a bucket ending at 100 would not contain column
    // 100.
    EXPECT_GT(buckets[0].x1, 100);
}

TEST(Renderer, RendersTheSceneWithElementsAndBuckets) {
    Scene scene = BuiltInScene();
    BitmapPtr bm = Make(160, 90), diffuse = Make(160, 90), emission = Make(160, 90);
    RenderJob job;
    job.target = bm.get();
    job.elements = {{kDiffuseElement, diffuse.get()}, {kEmissionElement, emission.get()}};
    job.bucketSize = 32;
    std::mutex m;
    std::set<std::thread::id> threads;
    int reported = 0;
    // Buckets may finish on several worker threads, so the lock guards both the set and the
    // counter. The plain read of the counter below relies on RenderScene returning only after the
    // last callback.
    job.onBucket = [&](const BucketRect&) {
        std::lock_guard<std::mutex> lock(m);
        threads.insert(std::this_thread::get_id());
        ++reported;
    };
    ASSERT_TRUE(RenderScene(scene, job));
    EXPECT_EQ(reported, static_cast<int>(BucketsFor(job).size()));
    // Sky at the top (alpha 0), ground at the bottom (alpha 1).
    EXPECT_EQ(Pixel(bm.get(), 80, 1).a, 0.0f);
    EXPECT_GT(Pixel(bm.get(), 80, 1).b, 0.2f);
    EXPECT_EQ(Pixel(bm.get(), 80, 88).a, 1.0f);
    // Something is brighter than 1: highlights for glare and bloom.
    float brightest = 0, emissive = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            brightest = std::max(brightest, Pixel(bm.get(), x, y).r);
            emissive = std::max(emissive, Pixel(emission.get(), x, y).r);
        }
    EXPECT_GT(brightest, 2.0f);
    EXPECT_GT(emissive, 5.0f);
    EXPECT_GT(Pixel(diffuse.get(), 80, 88).g, 0.0f);
}

TEST(Renderer, RegionRenderTouchesOnlyItsRegion) {
    Scene scene = BuiltInScene();
    BitmapPtr bm = Make(96, 64);
    // A rendered colour is not expected to be negative, so red at -1 identifies a pixel the render
    // left alone.
    std::vector<BMM_Color_fl> marker(96, BMM_Color_fl(-1, -1, -1, -1));
    for (int y = 0; y < 64; ++y) bm->PutPixels(0, y, 96, marker.data());
    RenderJob job;
    job.target = bm.get();
    job.useRegion = true;
    // Left, top, right, bottom, with the last two exclusive: column 49 is rendered, column 50
    // keeps its marker. The 30 by 30 region is no multiple of the 16 pixel bucket, so edge buckets
    // must be clipped to it.
    job.region = {20, 10, 50, 40};
    job.bucketSize = 16;
    ASSERT_TRUE(RenderScene(scene, job));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            bool inside = x >= 20 && x < 50 && y >= 10 && y < 40;
            // Checks both directions: a pixel inside that kept its marker fails just as an
            // overwritten one outside does.
            EXPECT_EQ(Pixel(bm.get(), x, y).r == -1.0f, !inside) << x << "," << y;
        }
}

TEST(Renderer, GBufferChannelsAndRanges) {
    Scene scene = BuiltInScene();
    BitmapPtr bm = Make(120, 80);
    RenderJob job;
    job.target = bm.get();
    job.frame = 3;
    job.gbufferChannels = BMM_CHAN_Z | BMM_CHAN_MTL_ID | BMM_CHAN_NODE_ID | BMM_CHAN_NORMAL | BMM_CHAN_UV |
                          BMM_CHAN_VELOC | BMM_CHAN_COVERAGE;
    ASSERT_TRUE(RenderScene(scene, job));
    GBuffer* gb = bm->Storage()->GetGBuffer();
    ASSERT_NE(gb, nullptr);
    EXPECT_EQ(gb->ChannelsPresent(), job.gbufferChannels);
    EXPECT_EQ(gb->GetChannel(BMM_CHAN_MASK), nullptr);
    // GetChannel takes a single channel bit. A combination gives null even though both channels
    // are present.
    EXPECT_EQ(gb->GetChannel(BMM_CHAN_Z | BMM_CHAN_UV), nullptr);
    float zmin, zmax;
    // The range is asked for by channel index, not by BMM_CHAN_ bit: 0 here is depth, 11 further
    // down is velocity.
    ASSERT_TRUE(gb->GetChannelRange(0, &zmin, &zmax));
    EXPECT_GT(zmin, 0.0f);
    EXPECT_GT(zmax, zmin);
    const float* z = static_cast<const float*>(gb->GetChannel(BMM_CHAN_Z));
    const WORD* ids = static_cast<const WORD*>(gb->GetChannel(BMM_CHAN_NODE_ID));
    std::set<int> seen;
    for (int i = 0; i < 120 * 80; ++i) {
        seen.insert(ids[i]);
        // Id 0 is the background, whose depth need not lie within the reported range.
        if (ids[i]) {
            EXPECT_GE(z[i], zmin);
            EXPECT_LE(z[i], zmax);
        }
    }
    EXPECT_GE(seen.size(), 4u);  // background, ground and spheres
    float vmin[2], vmax[2];
    // Velocity has two components, so the range call fills two floats per bound; element 0 is the
    // horizontal one.
    ASSERT_TRUE(gb->GetChannelRange(11, vmin, vmax));
    EXPECT_GT(vmax[0], 0.0f);  // the red ball moves right
    // Compressed normals come back within their precision.
    Point3 n = DeCompressNormal(CompressNormal({0.6f, -0.8f, 0.0f}));
    EXPECT_NEAR(n.x, 0.6f, 1e-3f);
    EXPECT_NEAR(n.y, -0.8f, 1e-3f);
}

TEST(Renderer, BakeFillsTheTexture) {
    Scene scene = BuiltInScene();
    BitmapPtr tex = Make(32, 16);
    EXPECT_TRUE(BakeNode(scene, 1, kCompleteElement, tex.get()));
    EXPECT_GT(Pixel(tex.get(), 16, 8).r, 0.0f);
    EXPECT_EQ(Pixel(tex.get(), 16, 8).a, 1.0f);
    // No node has id 99, so the bake must report failure.
    EXPECT_FALSE(BakeNode(scene, 99, kCompleteElement, tex.get()));
}

TEST(Renderer, ZDepthElementIsOpaqueAndWhiteNear) {
    Scene scene = BuiltInScene();
    BitmapPtr bm = Make(160, 90), z = Make(160, 90);
    RenderJob job;
    job.target = bm.get();
    job.elements = {{kZDepthElement, z.get()}};
    ASSERT_TRUE(RenderScene(scene, job));
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            const BMM_Color_fl p = Pixel(z.get(), x, y);
            // ASSERT stops at the first bad pixel instead of logging up to 14400 failures.
            ASSERT_EQ(p.a, 1.0f);
            ASSERT_EQ(p.r, p.g);
            ASSERT_GE(p.r, 0.0f);
            ASSERT_LE(p.r, 1.0f);
        }
    EXPECT_EQ(Pixel(z.get(), 80, 1).r, 0.0f);  // sky: black, far
    // The floor at the bottom is nearer than the floor in the middle.
    EXPECT_GT(Pixel(z.get(), 80, 88).r, Pixel(z.get(), 5, 50).r);
    // Even the more distant floor must stay above 0, or it could not be told from the sky.
    EXPECT_GT(Pixel(z.get(), 5, 50).r, 0.0f);
}

// The pace: one bucket after the other, each no earlier than its turn, the same
// pixels as an unpaced render; without the pace the same job is not held back.
TEST(Renderer, APacedRenderReportsEveryBucketAtItsTurn) {
    Scene scene = BuiltInScene();
    BitmapPtr paced = Make(256, 128), fast = Make(256, 128);
    using Clock = std::chrono::steady_clock;
    constexpr int kDelayMs = 60;
    RenderJob job;
    job.target = paced.get();
    job.bucketDelayMs = kDelayMs;
    const size_t total = BucketsFor(job).size();
    // The job sets no bucket size, so this count depends on the default: 4 columns by 2 rows.
    ASSERT_EQ(total, 8u);
    std::vector<Clock::duration> at;
    const auto start = Clock::now();
    // There is no lock here because a paced render reports its buckets one after the other.
    job.onBucket = [&](const BucketRect&) { at.push_back(Clock::now() - start); };
    ASSERT_TRUE(RenderScene(scene, job));
    const auto pacedTime = Clock::now() - start;
    ASSERT_EQ(at.size(), total);
    // Bucket 0 is due at 60 ms and bucket 7 at 480 ms. Only lower bounds are checked, so a slow
    // machine does not fail the test.
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_GE(at[i], std::chrono::milliseconds(kDelayMs) * static_cast<long>(i + 1)) << "bucket " << i;
    EXPECT_GE(pacedTime, std::chrono::milliseconds(kDelayMs) * static_cast<long>(total));

    RenderJob unpaced;
    unpaced.target = fast.get();
    const auto fastStart = Clock::now();
    ASSERT_TRUE(RenderScene(scene, unpaced));
    // The paced run takes at least 480 ms, which leaves the unpaced one 240 ms or more.
    EXPECT_LT(Clock::now() - fastStart, pacedTime / 2);
    for (int y = 0; y < 128; y += 9)
        for (int x = 0; x < 256; x += 7) {
            BMM_Color_fl a = Pixel(paced.get(), x, y), b = Pixel(fast.get(), x, y);
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << x << "," << y;
        }
}

TEST(Renderer, APacedRenderStopsSoonAfterACancel) {
    Scene scene = BuiltInScene();
    BitmapPtr bm = Make(256, 128);
    std::atomic<bool> cancel{false};
    RenderJob job;
    job.target = bm.get();
    // Far longer than the 50 ms before the cancel, so the flag is set while the first bucket is
    // still waiting for its turn.
    job.bucketDelayMs = 2000;
    job.cancel = &cancel;
    int reported = 0;
    job.onBucket = [&](const BucketRect&) { ++reported; };
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel = true;
    });
    // EXPECT, not ASSERT: returning here would destroy a joinable thread, which terminates the
    // program.
    EXPECT_FALSE(RenderScene(scene, job));
    stopper.join();
    EXPECT_EQ(reported, 0);
}

TEST(Renderer, AChooserPicksEachNextBucketAmongThoseNotStarted) {
    Scene scene = BuiltInScene();
    for (int delay : {0, 1}) {  // all workers, and paced on one
        SCOPED_TRACE(delay);
        BitmapPtr bm = Make(256, 128);
        RenderJob job;
        job.target = bm.get();
        job.bucketDelayMs = delay;
        job.threads = delay ? 0 : 4;
        const std::vector<BucketRect> order = BucketsFor(job);
        std::mutex m;
        std::vector<BucketRect> offered, done;
        // Always the last of those left: the job's order reversed.
        job.nextBucket = [&](const std::vector<BucketRect>& pending) {
            // The list grows without a lock, so the test relies on the chooser being called by one
            // thread at a time, even with four workers.
            offered.push_back(pending.back());
            return static_cast<int>(pending.size()) - 1;
        };
        job.onBucket = [&](const BucketRect& r) {
            std::lock_guard<std::mutex> lock(m);
            done.push_back(r);
        };
        ASSERT_TRUE(RenderScene(scene, job));
        ASSERT_EQ(offered.size(), order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            // Mirrors the index: with 8 buckets, the first offer is compared with order[7] and the
            // last with order[0].
            const BucketRect& want = order[order.size() - 1 - i];
            EXPECT_TRUE(offered[i].x0 == want.x0 && offered[i].y0 == want.y0) << i;
        }
        ASSERT_EQ(done.size(), order.size());
        // With four workers the finishing order is open, so only the count is checked. Paced, the
        // first bucket chosen is also the first finished.
        if (delay) {
            EXPECT_TRUE(done.front().x0 == order.back().x0 && done.front().y0 == order.back().y0);
        }
    }
    // An answer out of range takes the first left.
    BitmapPtr bm = Make(128, 64);
    RenderJob job;
    job.target = bm.get();
    job.bucketDelayMs = 1;
    const std::vector<BucketRect> order = BucketsFor(job);
    std::vector<BucketRect> done;
    // 99 exceeds the number of pending buckets, so the fallback applies at each choice and the
    // buckets finish in the job's own order.
    job.nextBucket = [](const std::vector<BucketRect>&) { return 99; };
    job.onBucket = [&](const BucketRect& r) { done.push_back(r); };
    ASSERT_TRUE(RenderScene(scene, job));
    ASSERT_EQ(done.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_TRUE(done[i].x0 == order[i].x0 && done[i].y0 == order[i].y0);
}
