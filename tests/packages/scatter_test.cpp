/*
 * Checks how Scatter fills a scene with copies of a template: where they land, which routes and
 * speeds they get, how long they last, and what happens when the template is unknown. The fixture
 * registers three templates by name before a test loads its scene, and the scatters in that scene
 * refer to them by those names. After stepping the engine, the tests find the copies again by
 * object name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "packages/patrol.h"
#include "packages/scatter.h"
#include "physics/physics.h"
#include "support/engine_fixture.h"

namespace ms {
namespace {

class ScatterTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine().assets().defineTemplate("Crate", nlohmann::json::parse(R"({"name": "Crate"})"));
        engine().assets().defineTemplate("Drone", nlohmann::json::parse(
            R"({"name": "Drone", "components": [{"type": "WaypointPatrol", "useAgent": false, "speed": 0}]})"));
        // Gravity is off so that a launched ball keeps its speed; a single step of falling would
        // already exceed the 1e-3 tolerance used below.
        engine().assets().defineTemplate("Ball", nlohmann::json::parse(
            R"({"name": "Ball", "components": [{"type": "SphereCollider", "radius": 0.2},
                                                {"type": "RigidBody", "useGravity": false}]})"));
    }
    // Skips objects that are marked destroyed but still listed. The result keeps the order of
    // allObjects(), which the seed test relies on to tell one scatter's copies from the other's.
    std::vector<SceneObject*> named(const std::string& name) {
        std::vector<SceneObject*> out;
        for (auto* o : engine().allObjects())
            if (o->name() == name && !o->destroyed()) out.push_back(o);
        return out;
    }
};

TEST_F(ScatterTest, PlacesCopiesInItsRectangleTheSameWayForTheSameSeed) {
    loadSceneJson("S", R"({"objects": [
        {"name": "Routes", "children": [{"name": "R1"}, {"name": "R2"}]},
        {"name": "A", "position": [100, 2, 0], "components": [
            {"type": "Scatter", "template": "Crate", "count": 40, "size": [10, 4, 6], "seed": 9}]},
        {"name": "B", "position": [100, 2, 0], "components": [
            {"type": "Scatter", "template": "Crate", "count": 40, "size": [10, 4, 6], "seed": 9}]},
        {"name": "C", "components": [
            {"type": "Scatter", "template": "Drone", "count": 3, "routes": ["Routes/R1", "Routes/R2"]}]},
        {"name": "D", "components": [
            {"type": "Scatter", "template": "Ball", "count": 5, "launchSpeed": 7}]}]})");
    engine().step();
    const auto crates = named("Crate");
    ASSERT_EQ(crates.size(), 80u);
    for (auto* c : crates) {
        const Vec3 p = c->transform().position();
        // The rectangle is centred on the scatter in x and z but rises from it in y: from (100, 2,
        // 0) with size (10, 4, 6), x runs 95 to 105, z -3 to 3 and y 2 to 6.
        EXPECT_TRUE(p.x >= 95 && p.x <= 105 && p.y >= 2 && p.y <= 6 && p.z >= -3 && p.z <= 3) << p.x << " " << p.z;
    }
    // Two scatters with one seed make the same places, in the same order.
    for (size_t i = 0; i < 40; ++i) EXPECT_EQ(crates[i]->transform().position(), crates[40 + i]->transform().position());
    // Without this, copies all piled on one spot would pass the comparison above.
    EXPECT_NE(crates[0]->transform().position(), crates[1]->transform().position());

    // Routes go round in turn.
    const auto drones = named("Drone");
    ASSERT_EQ(drones.size(), 3u);
    std::vector<std::string> routes;
    for (auto* d : drones) routes.push_back(d->getComponent<WaypointPatrol>()->route.get()->name());
    EXPECT_EQ(routes, (std::vector<std::string>{"R1", "R2", "R1"}));

    // Launched bodies fly at the speed asked.
    engine().step();
    for (auto* b : named("Ball")) EXPECT_NEAR(glm::length(b->getComponent<RigidBody>()->velocity()), 7, 1e-3);
}

TEST_F(ScatterTest, CopiesGoAfterTheirLifetimeAndRefillHoldsTheCount) {
    loadSceneJson("S", R"({"objects": [
        {"name": "Kept", "components": [{"type": "Scatter", "template": "Crate", "count": 6, "lifetime": 0.5, "refill": true}]},
        {"name": "Gone", "components": [{"type": "Scatter", "template": "Ball", "count": 4, "lifetime": 0.5}]}]})");
    auto* kept = engine().scenes().active()->find("Kept")->getComponent<Scatter>();
    engine().step();
    // A Ref can still be asked whether its object lives after the object is gone, which a raw
    // pointer could not tell.
    const Ref<SceneObject> first(named("Crate").front());
    EXPECT_EQ(named("Ball").size(), 4u);
    // Samples fall near 0.3, 0.6, 0.9 and 1.2 seconds, so with a lifetime of 0.5 they span two
    // changes of copies, and the count must be full at each.
    for (int i = 0; i < 4; ++i) {
        runGameSeconds(0.3);
        EXPECT_EQ(kept->alive(), 6);
        EXPECT_EQ(named("Crate").size(), 6u);
    }
    EXPECT_FALSE(first.alive());  // the first copies went and new ones stand in their place
    // Without refill nothing replaces the four balls counted earlier.
    EXPECT_TRUE(named("Ball").empty());
}

TEST_F(ScatterTest, AMissingTemplateIsSaidOnce) {
    // The log outlives a single scene load, so older lines are dropped before counting.
    log::clear();
    loadSceneJson("S", R"({"objects": [
        {"name": "Spawner", "components": [{"type": "Scatter", "template": "Nothing", "count": 3, "refill": true}]}]})");
    // With refill on and the count never met, a scatter has reason to try again at every step; ten
    // steps must still leave a single message, not one per try or per copy.
    for (int i = 0; i < 10; ++i) engine().step();
    int said = 0;
    for (auto& l : log::lines())
        if (l.level == log::Level::Error && l.text.find("Scatter on Spawner: no template 'Nothing'") != std::string::npos) ++said;
    EXPECT_EQ(said, 1);
    EXPECT_EQ(engine().scenes().active()->find("Spawner")->getComponent<Scatter>()->alive(), 0);
}

}  // namespace
}  // namespace ms
