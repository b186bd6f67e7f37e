// One bridged method call with two arguments: a script's call of a Q_INVOKABLE
// member, from the arguments to the converted result.
#include <benchmark/benchmark.h>

#include <QObject>

#include "bench/common/summary.h"
#include "platform/maxscript/bridge/bridge.h"
#include "platform/maxscript/interpreter.h"

namespace {

class BenchRoot : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int Command(int id) { return id & 1; }
    Q_INVOKABLE int Command(int id, int value) { return id + value; }
    Q_INVOKABLE int Command(int id, int value, const QString& text) {
        return id + value + static_cast<int>(text.size());
    }
};

void BM_BridgeCall(benchmark::State& state) {
    BenchRoot root;
    mxs::Value obj = hostbridge::Wrap(&root);
    auto host = obj.AsObject();
    mxs::Interpreter& interp = mxs::TheInterpreter();
    int sum = 0;
    for (auto _ : state) {
        mxs::CallArgs args;
        args.positional = {mxs::Value::Int(12560), mxs::Value::Int(1)};
        mxs::Value out;
        host->CallMember(interp, L"Command", args, out);
        sum += out.AsIntRaw();
    }
    benchmark::DoNotOptimize(sum);
}
// Seconds: the summary scales by the unit multiplier, which is 1 only for seconds.
BENCHMARK(BM_BridgeCall)->Unit(benchmark::kSecond);

struct Register {
    Register() {
        keldra_bench::AddFigure("bridge-call", "BM_BridgeCall", keldra_bench::Measure::Microseconds);
    }
} reg;

}  // namespace

KELDRA_BENCH_MAIN();

#include "mxs_bridge.moc"
