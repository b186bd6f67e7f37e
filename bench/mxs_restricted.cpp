// Stamp expressions that try to spend unbounded work or memory, through the
// stamp template: each must end, with "Unknown", in a fraction of a second.
// The figure is the slowest of them; the reference is a plain expression.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/common/summary.h"
#include "platform/maxscript/maxscript.h"

namespace {

std::wstring Stamp(const std::wstring& expr) {
    std::wstring escaped;
    for (wchar_t c : expr) {
        if (c == L'"' || c == L'\\') escaped += L'\\';
        escaped += c;
    }
    return L"try((execute \"" + escaped + L"\") as string)catch(\"Unknown\")";
}

const std::wstring kBig = L"s = \"a\"; for i = 1 to 19 do s += s; ";

const std::wstring kHostile[] = {
    L"(" + kBig + L"p = \"*\" + (substring s 1 200000) + \"b\"; matchPattern s pattern:p)",
    L"(" + kBig + L"for i = 1 to 100000 do toUpper s; 1)",
    L"(" + kBig + L"a = #(); for i = 1 to 100000 do append a (s + \"x\"); a.count)",
    L"(" + kBig + L"a = #(s, s); for i = 1 to 40 do a = #(a, a); a as string)",
    L"(n = 0; while true do n += 1)",
};

void Run(benchmark::State& state, const std::wstring& text) {
    const std::wstring cmd = Stamp(text);
    for (auto _ : state) {
        FPValue r;
        ExecuteMAXScriptScript(cmd.c_str(), true, &r, mxs::RunMode::RestrictedExecute);
        benchmark::DoNotOptimize(r);
    }
}

void BM_StampHostile(benchmark::State& state) { Run(state, kHostile[state.range(0)]); }
BENCHMARK(BM_StampHostile)->DenseRange(0, 4)->Unit(benchmark::kSecond)->Iterations(3);

void BM_StampPlain(benchmark::State& state) { Run(state, L"(\"frame \" + (12 as string))"); }
BENCHMARK(BM_StampPlain)->Unit(benchmark::kSecond);

struct Register {
    Register() {
        for (int i = 0; i < 5; ++i)
            keldra_bench::AddFigure("stamp-hostile-" + std::to_string(i),
                                    "BM_StampHostile/" + std::to_string(i) + "/iterations:3",
                                    keldra_bench::Measure::Milliseconds);
        keldra_bench::AddFigure("stamp-plain", "BM_StampPlain", keldra_bench::Measure::Microseconds);
    }
} reg;

}  // namespace

KELDRA_BENCH_MAIN();
