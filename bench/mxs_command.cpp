// One command text of the plug-in, from parse to result, against a root
// object held by the start-up rollout: "Keldra2Rol.Root.Command %i".
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/common/summary.h"
#include "platform/maxscript/extension.h"
#include "platform/maxscript/maxscript.h"

namespace {

// The same command text is parsed and run on every pass and ends in CallMember, which returns the
// lowest bit of the id. Setup has to run first: it registers benchMakeRoot and defines the
// rollout, whose loadAssembliesFromPointer stores the object in the local root that the command
// then looks up.
class BenchRoot : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"dotNetObject"; }
    bool CallMember(mxs::Interpreter&, const std::wstring& name, mxs::CallArgs& a, mxs::Value& out) override {
        if (!mxs::EqualsNoCase(name, L"Command")) return false;
        a.Expect(L"Command", 1, 3);
        out = mxs::Value::Int(a[0].ToInt() & 1);
        return true;
    }
};

void Setup() {
    // The library may call the benchmark function several times; the guard keeps the registration
    // and the rollout to one per process.
    static bool done = false;
    if (done) return;
    done = true;
    auto root = std::make_shared<BenchRoot>();
    // The lambda holds its own shared pointer, which keeps the object alive after Setup returns.
    mxs::RegisterFunction(
        L"benchMakeRoot", [root](mxs::Interpreter&, mxs::CallArgs&) { return mxs::Value::Object(root); },
        mxs::Effect::Writes);
    ExecuteMAXScriptScript(
        LR"(
        global Keldra2Rol
        rollout Keldra2Rol "helper"
        (
            local root, history, needToDisableRendSaveFile = false
            fn loadAssembliesFromPointer ptr size = (root = benchMakeRoot(); 1)
            fn postRendererChange = ok
            fn preRenderFunction = true
        )
        Keldra2Rol.loadAssembliesFromPointer 0x1000L 10
    )",
        false);
}

void BM_CommandRoundtrip(benchmark::State& state) {
    Setup();
    // The finished text takes 29 characters and the terminator, within the 34 available.
    wchar_t cmd[34];
    std::swprintf(cmd, 34, L"Keldra2Rol.Root.Command %i", 12544);
    int sum = 0;
    for (auto _ : state) {
        FPValue r;
        ExecuteMAXScriptScript(cmd, true, &r);
        sum += r.AsInt();
    }
    benchmark::DoNotOptimize(sum);
}
// Seconds: the summary scales by the unit multiplier, which is 1 only for seconds.
BENCHMARK(BM_CommandRoundtrip)->Unit(benchmark::kSecond);

struct Register {
    Register() {
        // The plain name matches because the benchmark sets neither real time nor a fixed
        // iteration count.
        keldra_bench::AddFigure("command-roundtrip", "BM_CommandRoundtrip",
                                keldra_bench::Measure::Microseconds);
    }
} reg;

}  // namespace

KELDRA_BENCH_MAIN();
