/*
 * Checks waypoint patrols and the minimap in one small scene. Each test starts from a freshly
 * loaded square route with two patrols: a jet without an agent that loops over the children of
 * Route at a fixed height, and a tank that drives its NavAgent along an open list of two
 * waypoints. The patrol tests switch off the one they don't watch, let time run, and compare index
 * and position with what speed and distance predict. The minimap test adds its own player and
 * markers to the same scene.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "packages/minimap.h"
#include "physics/navigation.h"
#include "packages/patrol.h"
#include "support/engine_fixture.h"

namespace ms {
namespace {

// A square route of four waypoints, 20 apart, over a 60 × 60 floor.
const char* kRoute = R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [60, 1, 60]}]},
    {"name": "Route", "children": [
        {"name": "A", "position": [-10, 0, -10]}, {"name": "B", "position": [10, 0, -10]},
        {"name": "C", "position": [10, 0, 10]}, {"name": "D", "position": [-10, 0, 10]}]},
    {"name": "Jet", "position": [-10, 12, -10], "components": [
        {"type": "WaypointPatrol", "route": "Route", "speed": 10, "turnSpeed": 360, "baseOffset": 12,
         "arriveDistance": 0.5}]},
    {"name": "Tank", "position": [-10, 0, -10], "components": [
        {"type": "NavAgent", "speed": 6, "acceleration": 30},
        {"type": "WaypointPatrol", "waypoints": ["Route/B", "Route/C"], "loop": false, "arriveDistance": 1}]}
]})";

class PatrolTest : public test::EngineTest {
protected:
    // The base set-up runs first because the load and the lookups go through its engine. The raw
    // pointers hold only while this scene stays loaded.
    void SetUp() override {
        EngineTest::SetUp();
        loadSceneJson("Patrol", kRoute);
        jet = find("Jet")->getComponent<WaypointPatrol>();
        tank = find("Tank")->getComponent<WaypointPatrol>();
    }
    SceneObject* find(const std::string& path) { return engine().scenes().active()->find(path); }
    WaypointPatrol* jet = nullptr;
    WaypointPatrol* tank = nullptr;
};

TEST_F(PatrolTest, FliesTheRouteInOrderAndLoops) {
    tank->setEnabled(false);
    std::vector<int> order{jet->currentIndex()};
    // 720 steps make 12 seconds at 60 steps a second. The jet starts on A, so index 1 comes up
    // almost at once and the next ones about 2 seconds apart; the sixth entry is due near 8
    // seconds.
    for (int i = 0; i < 60 * 12; ++i) {
        engine().step();
        if (jet->currentIndex() != order.back()) order.push_back(jet->currentIndex());
        // The waypoints lie at height 0, so baseOffset alone gives the 12, at the corners too.
        EXPECT_NEAR(jet->transform().position().y, 12, 1e-3f);
    }
    // A (start) → B → C → D → A → B …: 20 units per leg at 10 per second.
    ASSERT_GE(order.size(), 6u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 6), (std::vector<int>{0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(jet->waypointCount(), 4);
}

TEST_F(PatrolTest, InterruptHaltsWhereItIsAndResetGoesOn) {
    tank->setEnabled(false);
    runGameSeconds(2.5);  // on the way from B to C
    ASSERT_EQ(jet->currentIndex(), 2);
    jet->Interrupt();
    const Vec3 held = jet->transform().position();
    runGameSeconds(2);
    EXPECT_TRUE(jet->interrupted());
    // Exact equality on purpose: an interrupted jet must not drift or coast at all.
    EXPECT_EQ(jet->transform().position(), held);
    EXPECT_EQ(jet->currentIndex(), 2);
    jet->Reset();
    runGameSeconds(0.5);
    // Half a second at 10 per second is about 5 units, so 3 leaves some slack. Turning back to A
    // would lower z and pull x away from 10.
    EXPECT_GT(jet->transform().position().z, held.z + 3);  // toward C, the one it was heading for
    EXPECT_NEAR(jet->transform().position().x, 10, 0.5f);
    // Switched off it halts as well.
    jet->setEnabled(false);
    const Vec3 off = jet->transform().position();
    runGameSeconds(1);
    EXPECT_EQ(jet->transform().position(), off);
}

TEST_F(PatrolTest, DrivesItsAgentAndStopsAtTheEndOfAnOpenRoute) {
    jet->setEnabled(false);
    auto* agent = tank->getComponent<NavAgent>();
    runGameSeconds(4);
    // Indices count the tank's own list, so 0 is B and 1 is C. The 20 units to B at 6 per second
    // take a little over 3 of the 4 seconds.
    EXPECT_EQ(tank->currentIndex(), 1);  // reached B, heading for C
    tank->Interrupt();
    runGameSeconds(1);  // brakes
    // Sampled only after the braking second, since the agent slows down by its acceleration
    // instead of halting on the spot.
    const Vec3 held = tank->transform().position();
    runGameSeconds(1);
    EXPECT_NEAR(glm::length(tank->transform().position() - held), 0, 1e-3f);
    EXPECT_TRUE(agent->isStopped);
    tank->Reset();
    runGameSeconds(8);
    EXPECT_TRUE(tank->finished());
    // The patrol counts as arrived within arriveDistance 1 of C, so the tank may stop short by
    // that much; 1.2 adds a small margin.
    EXPECT_NEAR(glm::length(tank->transform().position() - Vec3(10, 0, 10)), 0, 1.2f);
    EXPECT_TRUE(agent->isStopped);
}

TEST_F(PatrolTest, MinimapPlacesMarkersAroundTheTarget) {
    auto* player = engine().createObject("Hero");
    player->setTag("Player");
    player->transform().setRotation(eulerToQuat({0, 90, 0}));  // facing +X
    auto* mapObj = engine().createObject("Map");
    auto* map = mapObj->addComponent<Minimap>();
    map->range = 50;
    auto marker = [&](const std::string& name, const Vec3& p) {
        auto* o = engine().createObject(name);
        o->transform().setPosition(p);
        return o->addComponent<MinimapMarker>();
    };
    auto* ahead = marker("Ahead", {10, 0, 0});
    auto* right = marker("Right", {0, 0, -20});
    marker("Far", {0, 0, 500});
    auto* gone = marker("Gone", {5, 0, 5});
    auto* hidden = marker("Hidden", {5, 0, -5});
    gone->isActive = false;
    hidden->Hide();
    EXPECT_EQ(Minimap::main(), map);
    auto blips = map->blips();
    // Five markers were made, but the inactive one and the hidden one are left out. Far stays in
    // although it lies beyond the range.
    ASSERT_EQ(blips.size(), 3u);
    auto of = [&](const MinimapMarker* m) {
        for (auto& b : blips)
            if (b.marker == m) return b;
        return MinimapBlip{};
    };
    EXPECT_NEAR(of(ahead).offset.x, 0, 1e-4f);
    // Offsets are fractions of the range with y pointing ahead: 10 / 50 = 0.2. For the next
    // marker, -Z is to the right of a target facing +X, and 20 / 50 = 0.4.
    EXPECT_NEAR(of(ahead).offset.y, 0.2f, 1e-4f);
    EXPECT_NEAR(of(right).offset.x, 0.4f, 1e-4f);
    EXPECT_NEAR(of(right).offset.y, 0, 1e-4f);
    for (auto& b : blips)
        if (b.marker->object().name() == "Far") {
            EXPECT_TRUE(b.clamped);
            EXPECT_NEAR(glm::length(b.offset), 1, 1e-4f);
            EXPECT_NEAR(b.offset.x, -1, 1e-4f);  // +Z is to the left of a target facing +X
        }
    // Following another target moves the centre.
    auto* car = engine().createObject("Car");
    car->transform().setPosition({10, 0, 0});
    map->setPlayerTarget(&car->transform());
    map->rotateWithTarget = false;
    // Index 0 has to be Ahead, the first marker made: no other one shown lies at the car's
    // position.
    EXPECT_NEAR(glm::length(map->blips()[0].offset), 0, 1e-4f);  // "Ahead" sits on the car
}

}  // namespace
}  // namespace ms
