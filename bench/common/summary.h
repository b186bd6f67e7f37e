// Summary lines for `make bench`: each benchmark program registers the figures
// it stands for, and prints them after its runs as
//   figure NAME: VALUE UNIT
//   compare NAME: ours VALUE UNIT, reference VALUE UNIT (WHAT), ratio R
// R above 1 always means ours is better (rates: ours/ref, times: ref/ours).
#pragma once
#include <string>

namespace keldra_bench {

enum class Measure {
    MpixPerSec,    // items_per_second, items = pixels
    MBPerSec,      // bytes_per_second
    Milliseconds,  // real time per iteration
    Microseconds,  // real time per iteration
    Megabytes,     // the benchmark's "MB" counter (memory it measured itself)
};

// `bench` is the benchmark's full name as Google Benchmark prints it.
void AddFigure(const std::string& name, const std::string& bench, Measure m);
void AddCompare(const std::string& name, const std::string& ours, const std::string& reference,
                const std::string& what, Measure m);

// Runs the registered benchmarks and prints the summary; the body of main().
int Main(int argc, char** argv);

}  // namespace keldra_bench

#define KELDRA_BENCH_MAIN() \
    int main(int argc, char** argv) { return keldra_bench::Main(argc, argv); }
