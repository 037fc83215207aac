// The Stress level's frame cost headless as the robot count doubles; the cars (100) and shots in
// flight (500) stay. Each run first plays ten seconds, so the robots have bunched round the player.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/engine.h"
#include "engine/log.h"
#include "game/register.h"
#include "io/files.h"

namespace {

using namespace ms;

// Loads the Stress scene with its robot count replaced, plays it for 600 untimed frames, then
// times one engine step per iteration. After each step the frame timer's phase times are added up,
// and the sums become mean milliseconds per frame at the end.
constexpr float kFrame = 1.0f / 60;

nlohmann::json stressScene(int robots) {
    auto text = readText(std::filesystem::path(MS_ASSETS_DIR) / "scenes" / "Stress.json");
    auto j = nlohmann::json::parse(*text);
    // The count sits in the first component of the Robots child under Population. If either name
    // changes in the scene file, nothing is replaced and the file's own count is used for every
    // size.
    for (auto& o : j["objects"])
        if (o["name"] == "Population")
            for (auto& c : o["children"])
                if (c["name"] == "Robots") c["components"][0]["count"] = robots;
    return j;
}

void Stress_Frame(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "mechshift-bench";
    std::filesystem::create_directories(dir);
    setDataDir(dir);
    log::setEcho(false);
    const int robots = int(state.range(0));
    Engine engine;
    registerGameComponents(engine.registry());
    engine.scenes().loadNow("Stress", stressScene(robots), "Stress.json");
    for (int i = 0; i < 600; ++i) engine.step(kFrame);
    double phase[kFramePhases] = {};
    for (auto _ : state) {
        engine.step(kFrame);
        const FrameSample& s = engine.frameTimer().last();
        for (int p = 0; p < kFramePhases; ++p) phase[p] += s.phaseMs[p];
    }
    // The timer reports single frames, so the sums are divided by the frames timed: 1200 ms of
    // physics over 600 iterations shows as 2.
    const double n = double(state.iterations());
    state.counters["robots"] = robots;
    state.counters["game_ms"] = phase[int(FramePhase::Game)] / n;
    state.counters["physics_ms"] = phase[int(FramePhase::Physics)] / n;
    state.counters["nav_ms"] = phase[int(FramePhase::Navigation)] / n;
    state.counters["objects"] = double(engine.allObjects().size());
}
BENCHMARK(Stress_Frame)->Arg(75)->Arg(150)->Arg(300)->Arg(600)->Iterations(600)->Repetitions(3)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
