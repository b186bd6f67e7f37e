// The one row-parallel loop of the processing stages: fn(y) for every row (or
// column) in [begin, end), on the task runtime's workers with automatic
// partitioning; a single row runs on the calling thread. The caller waits for
// all rows. Exceptions raised by fn reach the caller.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace Keldra2 {

template <typename Fn>
void ParallelRows(int begin, int end, Fn&& fn) {
    if (end <= begin) return;
    if (end - begin == 1) {
        fn(begin);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(begin, end), [&fn](const tbb::blocked_range<int>& r) {
        for (int y = r.begin(); y != r.end(); ++y) fn(y);
    });
}

// The same loop handing each task its whole range [y0, y1) of rows, at least
// `grain` rows where there are that many, for stages that walk their rows in an
// order of their own (column strips).
template <typename Fn>
void ParallelRowRanges(int begin, int end, int grain, Fn&& fn) {
    if (end <= begin) return;
    if (end - begin == 1) {
        fn(begin, end);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(begin, end, grain > 0 ? grain : 1),
                      [&fn](const tbb::blocked_range<int>& r) { fn(r.begin(), r.end()); });
}

}  // namespace Keldra2
