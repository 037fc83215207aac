// The frame loop's own cost per component as the count grows. Work inside the components is trivial,
// so the numbers are the loop's bookkeeping: start queue, frame and late-frame passes, routines, teardown.
#include <benchmark/benchmark.h>

#include "engine/engine.h"

namespace {

class Ticker : public ms::Component {
public:
    int n = 0;
    void onFrame() override { ++n; }
};

class Sleeper : public ms::Component {
public:
    ms::Routine loop() {
        for (;;) co_await ms::WaitSeconds{0.05};
    }
    void onStart() override { startRoutine(loop()); }
};

template <class C>
void populate(ms::Engine& e, int count) {
    for (int i = 0; i < count; ++i) e.createObject("o")->addComponent<C>();
    e.step();  // starts
}

void BM_FrameLoopComponents(benchmark::State& state) {
    ms::Engine e;
    const int count = static_cast<int>(state.range(0));
    populate<Ticker>(e, count);
    for (auto _ : state) e.step();
    state.SetItemsProcessed(state.iterations() * count);
    // Inverted rate: seconds per (component × 1e-9), that is nanoseconds per component.
    state.counters["ns_per_component"] =
        benchmark::Counter(static_cast<double>(count) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameLoopComponents)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FrameLoopRoutines(benchmark::State& state) {
    ms::Engine e;
    const int count = static_cast<int>(state.range(0));
    populate<Sleeper>(e, count);
    for (auto _ : state) e.step();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FrameLoopRoutines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_CreateAndDestroy(benchmark::State& state) {
    ms::Engine e;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) e.createObject("o")->addComponent<Ticker>();
        for (auto* o : e.allObjects()) e.destroy(o);
        e.step();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateAndDestroy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
