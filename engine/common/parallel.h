// The one row-parallel loop of the engine (processing stages, store, export):
// a region of an image, clamped to the image, is cut into bands of rows and each
// task gets its band [y0, y1). The caller waits for all bands; exceptions raised
// by a task reach the caller. Threads: 0 uses the task runtime's workers with
// automatic partitioning, 1 runs the whole region on the calling thread, n > 1
// at most n tasks at once. A region of a single row always runs on the calling
// thread, without starting the parallel machinery.
#pragma once

#include <algorithm>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace Keldra2 {

// Columns [x0, x1) and rows [y0, y1).
struct ImageRegion {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct ParallelOptions {
    int threads = 0;  // 0: all workers; 1: the calling thread alone
    int grain = 1;    // fewest rows a band gets where there are that many
};

namespace detail {

template <typename Fn>
void ForRowBands(int begin, int end, ParallelOptions o, Fn& fn) {
    if (end <= begin) return;
    if (end - begin == 1 || o.threads == 1) {
        fn(begin, end);
        return;
    }
    auto loop = [&] {
        tbb::parallel_for(tbb::blocked_range<int>(begin, end, std::max(o.grain, 1)),
                          [&fn](const tbb::blocked_range<int>& r) { fn(r.begin(), r.end()); });
    };
    if (o.threads > 1) {
        tbb::task_arena arena(o.threads);
        arena.execute(loop);
    } else {
        loop();
    }
}

}  // namespace detail

// fn(band) for bands of `region` clamped to a width x height image; each band
// has the clamped region's columns and its own rows [band.y0, band.y1). The rows
// decide the work: a band may have no columns (x0 == x1) where the caller handles
// a partial group of its own there.
template <typename Fn>
void ParallelImage(ImageRegion region, int width, int height, Fn&& fn, ParallelOptions o = {}) {
    const int x0 = std::clamp(region.x0, 0, std::max(width, 0));
    const int x1 = std::clamp(region.x1, x0, std::max(width, 0));
    const int y0 = std::clamp(region.y0, 0, std::max(height, 0));
    const int y1 = std::clamp(region.y1, y0, std::max(height, 0));
    auto band = [&](int b, int e) { fn(ImageRegion{x0, b, x1, e}); };
    detail::ForRowBands(y0, y1, o, band);
}

// The same over rows (or columns, or lines) [begin, end) of their own: fn(y0, y1)
// for each band.
template <typename Fn>
void ParallelRowRanges(int begin, int end, Fn&& fn, ParallelOptions o = {}) {
    detail::ForRowBands(begin, end, o, fn);
}

// fn(y) for every row of [begin, end).
template <typename Fn>
void ParallelRows(int begin, int end, Fn&& fn, ParallelOptions o = {}) {
    auto band = [&fn](int b, int e) {
        for (int y = b; y != e; ++y) fn(y);
    };
    detail::ForRowBands(begin, end, o, band);
}

// fn(i) for the items [first, last) of a loop that is not over rows (chunks of
// a file, pieces of a transfer), each item its own task where the runtime has
// workers free.
template <typename Fn>
void ParallelItems(size_t first, size_t last, Fn&& fn) {
    if (last <= first) return;
    if (last - first == 1) {
        fn(first);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(first, last), [&fn](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) fn(i);
    });
}

}  // namespace Keldra2
