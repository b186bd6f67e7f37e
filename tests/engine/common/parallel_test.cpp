// The row-parallel helper: the region clamped to the image, every row handed to
// exactly one band, the calling thread used alone where it should be, errors
// reaching the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/common/parallel.h"

using namespace Keldra2;

namespace {

// Checks how the parallel helpers split a range, which threads they use and how they pass on
// exceptions. Bands collects the bands a run hands out: its callback may run on several threads,
// so a mutex guards the lists, and matching indices in seen and threads describe the same call.
// Row counters are indexed by absolute image row, so a band must lie inside the row count given at
// construction. The tests read these results after the helper has returned.
struct Bands {
    std::mutex m;
    std::vector<ImageRegion> seen;
    std::vector<int> rowCount;
    std::vector<std::thread::id> threads;
    explicit Bands(int rows) : rowCount(rows, 0) {}
    void Add(const ImageRegion& b) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(b);
        threads.push_back(std::this_thread::get_id());
        for (int y = b.y0; y < b.y1; ++y) ++rowCount[y];
    }
};

TEST(ParallelImage, ClampsTheRegionAndCoversEachRowOnce) {
    // Bounds are half-open. The second case clamps from (-8, -5) to (59, 340) down to (0, 0) to
    // (50, 300). In the last one x1 = 12 lies left of x0 = 30 and is raised to 30, which leaves
    // zero columns.
    struct Case {
        ImageRegion region;
        int x0, x1, y0, y1;  // expected after clamping
    };
    const int W = 50, H = 300;
    const Case cases[] = {
        {{0, 0, W, H}, 0, W, 0, H},
        {{-8, -5, W + 9, H + 40}, 0, W, 0, H},
        {{10, 100, 20, 101}, 10, 20, 100, 101},
        {{30, 7, 12, 250}, 30, 30, 7, 250},  // no columns: the rows still run
    };
    for (const Case& c : cases) {
        Bands b(H);
        ParallelImage(c.region, W, H, [&](const ImageRegion& band) { b.Add(band); }, {.grain = 4});
        for (const ImageRegion& band : b.seen) {
            EXPECT_EQ(band.x0, c.x0);
            EXPECT_EQ(band.x1, c.x1);
            EXPECT_LT(band.y0, band.y1);
        }
        // A count of 2 would mean overlapping bands, and a 0 inside the range would mean a gap
        // between them.
        for (int y = 0; y < H; ++y) EXPECT_EQ(b.rowCount[y], y >= c.y0 && y < c.y1 ? 1 : 0) << "row " << y;
    }
}

TEST(ParallelImage, NothingOutsideTheImage) {
    // A plain int is enough because the callback is expected not to run at all.
    int calls = 0;
    auto count = [&](const ImageRegion&) { ++calls; };
    ParallelImage({0, 10, 8, 20}, 8, 10, count);  // below the image
    ParallelImage({0, -9, 8, 0}, 8, 10, count);   // above it
    ParallelImage({0, 0, 8, 10}, 8, 0, count);    // an empty image
    ParallelImage({0, 0, 8, 10}, 8, -3, count);   // a nonsense size
    EXPECT_EQ(calls, 0);
}

TEST(ParallelImage, OneThreadOrOneRowRunsOnTheCaller) {
    const std::thread::id caller = std::this_thread::get_id();
    // The first pass has 1000 rows but one thread; the second has default options but a single
    // row. Either condition alone must keep the work on the caller.
    for (ParallelOptions o : {ParallelOptions{.threads = 1}, ParallelOptions{}}) {
        Bands b(1000);
        const int rows = o.threads == 1 ? 1000 : 1;
        ParallelImage(
            {0, 0, 4, rows}, 4, 1000, [&](const ImageRegion& band) { b.Add(band); }, o);
        ASSERT_EQ(b.seen.size(), 1u);
        EXPECT_EQ(b.seen[0].y0, 0);
        EXPECT_EQ(b.seen[0].y1, rows);
        EXPECT_EQ(b.threads[0], caller);
    }
}

TEST(ParallelImage, ThreadCountBoundsTheTasksRunningAtOnce) {
    std::atomic<int> running{0}, most{0};
    ParallelRows(0, 64,
                 [&](int) {
                     const int now = ++running;
                     int m = most.load();
                     // A failed exchange reloads m, so the loop ends once this thread has stored
                     // its count or another has stored one at least as high.
                     while (now > m && !most.compare_exchange_weak(m, now)) {}
                     // The pause makes rows overlap in time, so a third simultaneous task would be
                     // likely to show in the maximum.
                     std::this_thread::sleep_for(std::chrono::milliseconds(2));
                     --running;
                 },
                 {.threads = 2});
    EXPECT_LE(most.load(), 2);
    EXPECT_GE(most.load(), 1);
}

TEST(ParallelImage, ErrorsReachTheCaller) {
    // An exception that escapes a thread's own function ends the process, so the helper has to
    // catch it there and rethrow it to the caller.
    EXPECT_THROW(ParallelRows(0, 100,
                              [](int y) {
                                  if (y == 57) throw std::runtime_error("row 57");
                              }),
                 std::runtime_error);
    EXPECT_THROW(ParallelItems(0, 5,
                               [](size_t i) {
                                   if (i == 3) throw std::runtime_error("item 3");
                               }),
                 std::runtime_error);
}

TEST(ParallelItems, EachItemOnce) {
    // The counters are atomic because items may run at the same time. Items 3 to 39 are hit once,
    // and 0 to 2 lie before the start.
    std::vector<std::atomic<int>> hits(40);
    ParallelItems(3, 40, [&](size_t i) { ++hits[i]; });
    for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].load(), i >= 3 ? 1 : 0) << i;
}

}  // namespace
