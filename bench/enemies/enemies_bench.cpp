// Per-frame cost of enemy robots as their number grows: wandering with the player far away (their
// detection spheres see nothing), and all of them chasing and shooting at a player in their midst.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/random.h"
#include "engine/scenes.h"
#include "game/register.h"

namespace {

using nlohmann::json;

// Fills an engine with a floor, a hero and a square grid of robots, after which run times one
// engine step per iteration. Both benchmarks take this path and differ only in the hero's place:
// the origin, in the middle of the grid, or (110, 110), outside it. The component types must be
// registered before the scene is loaded, as run does, and the warm-up steps here stay out of the
// measured time.
void scene(ms::Engine& e, int robots, bool playerNear) {
    json objs = json::array();
    objs.push_back({{"name", "Floor"},
                    {"position", {0, -0.5, 0}},
                    {"components", json::array({{{"type", "BoxCollider"}, {"size", {240, 1, 240}}}})}});
    objs.push_back({{"name", "Hero"},
                    {"tag", "Player"},
                    {"position", playerNear ? json({0, 0, 0}) : json({110, 0, 110})},
                    {"components", json::array({{{"type", "CharacterMover"}, {"center", {0, 1, 0}}},
                                                {{"type", "Health"}, {"maxHealth", 1e9}}})}});
    const int side = static_cast<int>(std::ceil(std::sqrt(robots)));
    for (int i = 0; i < robots; ++i) {
        // The integer divisions come before the scaling, so robots sit 6 apart on whole grid
        // cells. With 10 robots side is 4, and robot 9 gets x = (1 - 2) * 6 = -6 and z = (2 - 2) *
        // 6 = 0.
        const float x = (i % side - side / 2) * 6.0f, z = (i / side - side / 2) * 6.0f;
        objs.push_back({{"template", "Enemy_RobotLight"}, {"name", "Bot" + std::to_string(i)}, {"position", {x, 1, z}}});
    }
    e.scenes().loadNow("EnemiesBench", json({{"objects", objs}}), "EnemiesBench.json");
    for (int i = 0; i < 30; ++i) e.step();  // starts, first detections and paths
}

void run(benchmark::State& state, bool playerNear) {
    ms::random().seed(1);
    ms::Engine e;
    ms::registerGameComponents(e.registry());
    const int robots = static_cast<int>(state.range(0));
    scene(e, robots, playerNear);
    for (auto _ : state) e.step();
    state.SetItemsProcessed(state.iterations() * robots);
}

void BM_RobotsWandering(benchmark::State& state) { run(state, false); }
void BM_RobotsAttacking(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_RobotsWandering)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RobotsAttacking)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
