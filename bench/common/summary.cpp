/*
 * Turns the registered lines and the results of one benchmark run into the summary text. AddFigure
 * and AddCompare append to a list that outlives static initialisation, which lets benchmark
 * programs register before main begins. Main then runs the benchmarks through a console reporter
 * that also keeps each successful run's numbers under its full name. After the runs it looks up
 * every registered line by that name, converts the numbers to the line's unit and prints them. A
 * line and its benchmark are tied by the name string alone, so both must be spelled alike,
 * suffixes such as "/real_time" included.
 */
#include "bench/common/summary.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

namespace keldra_bench {
namespace {

struct Line {
    bool compare;
    std::string name, ours, reference, what;
    Measure measure;
};

// The list is a local static, built on the first call, because registrations come from static
// initialisers of other source files, whose order against this one is not fixed.
std::vector<Line>& Lines() {
    static std::vector<Line> lines;
    return lines;
}

struct Result {
    double seconds = 0;  // real time per iteration
    double items = 0;    // items per second
    double bytes = 0;    // bytes per second
    double mb = 0;       // the "MB" counter
};

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // No colour codes: the summary lines are read by scripts.
    RecordingReporter() : ConsoleReporter(OO_None) {}
    std::map<std::string, Result> results;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Aggregates such as means are left out, and so are runs that ended in SkipWithError;
            // the summary therefore reports a skipped benchmark as one that did not run.
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            Result res;
            // The adjusted time is per iteration in the run's own unit, and the multiplier is
            // units per second: 12.5 ms / 1000 gives 0.0125 s.
            res.seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) res.items = it->second.value;
            it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) res.bytes = it->second.value;
            it = r.counters.find("MB");
            if (it != r.counters.end()) res.mb = it->second.value;
            // Repetitions share a name, so the last one stays.
            results[r.benchmark_name()] = res;
        }
    }
};

const char* Unit(Measure m) {
    switch (m) {
        case Measure::MpixPerSec: return "Mpix/s";
        case Measure::MBPerSec: return "MB/s";
        case Measure::Milliseconds: return "ms";
        case Measure::Microseconds: return "us";
        case Measure::Megabytes: return "MB";
    }
    return "";
}

bool IsRate(Measure m) { return m == Measure::MpixPerSec || m == Measure::MBPerSec; }

double Value(const Result& r, Measure m) {
    switch (m) {
        case Measure::MpixPerSec: return r.items * 1e-6;
        case Measure::MBPerSec: return r.bytes * 1e-6;
        case Measure::Milliseconds: return r.seconds * 1e3;
        case Measure::Microseconds: return r.seconds * 1e6;
        case Measure::Megabytes: return r.mb;
    }
    return 0;
}

}  // namespace

void AddFigure(const std::string& name, const std::string& bench, Measure m) {
    Lines().push_back({false, name, bench, "", "", m});
}

void AddCompare(const std::string& name, const std::string& ours, const std::string& reference,
                const std::string& what, Measure m) {
    Lines().push_back({true, name, ours, reference, what, m});
}

int Main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv; anything left over ends the program with 1
    // before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    int missing = 0;
    for (const Line& l : Lines()) {
        auto o = reporter.results.find(l.ours);
        if (o == reporter.results.end()) {
            std::printf("# summary %s: benchmark %s did not run\n", l.name.c_str(), l.ours.c_str());
            ++missing;
            continue;
        }
        double ours = Value(o->second, l.measure);
        if (!l.compare) {
            std::printf("figure %s: %.3f %s\n", l.name.c_str(), ours, Unit(l.measure));
            continue;
        }
        auto r = reporter.results.find(l.reference);
        if (r == reporter.results.end()) {
            std::printf("# summary %s: benchmark %s did not run\n", l.name.c_str(), l.reference.c_str());
            ++missing;
            continue;
        }
        double ref = Value(r->second, l.measure);
        // Times are divided the other way round from rates, so that above 1 is better for both:
        // 300 against 100 MB/s gives 3.00, and 20 ms against 50 ms gives 2.50. A zero divisor
        // gives 0.
        double ratio = IsRate(l.measure) ? (ref > 0 ? ours / ref : 0) : (ours > 0 ? ref / ours : 0);
        std::printf("compare %s: ours %.3f %s, reference %.3f %s (%s), ratio %.2f\n", l.name.c_str(), ours,
                    Unit(l.measure), ref, Unit(l.measure), l.what.c_str(), ratio);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace keldra_bench
