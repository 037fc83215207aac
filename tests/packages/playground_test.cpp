// The playground scene as shipped: it loads cleanly, its enemies hunt the robot, and the car it offers
// can be driven and left again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packages/character.h"
#include "presentation/audio.h"
#include "packages/drive_switch.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "packages/minimap.h"
#include "physics/navigation.h"
#include "packages/patrol.h"
#include "packages/vehicle.h"
#include "support/engine_fixture.h"

namespace ms {
namespace {

class PlaygroundTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine().scenes().loadNow("Playground");
    }
    SceneObject* find(const std::string& path) {
        SceneObject* o = engine().scenes().active()->find(path);
        EXPECT_NE(o, nullptr) << path;
        return o;
    }
    static float flatDistance(const Vec3& a, const Vec3& b) { return glm::length(Vec2(a.x - b.x, a.z - b.z)); }
    static std::string errors() {
        std::string out;
        for (auto& l : log::lines())
            if (l.level == log::Level::Error) out += l.text + "\n";
        return out;
    }
};

TEST_F(PlaygroundTest, EnemiesHuntTheRobotWhileEverythingElseRuns) {
    ASSERT_EQ(engine().scenes().activeName(), "Playground");
    SceneObject* robot = find("Robot");
    SceneObject* car = find("Car");
    SceneObject* drone = find("PatrolDrone");
    ASSERT_TRUE(robot && car && drone);
    EXPECT_TRUE(robot->compareTag("Player"));
    const Vec3 home = robot->transform().position();
    const Vec3 droneStart = drone->transform().position();
    // The two melee brutes; the shooting robots and the vehicles have tests of their own.
    std::vector<SceneObject*> enemies;
    for (auto* e : engine().findObjectsWithTag("Enemy"))
        if (e->getComponent<MeleeAICharacter>()) enemies.push_back(e);
    ASSERT_EQ(enemies.size(), 2u);
    auto liveOnMap = [&](const std::string& kind) {
        int n = 0;
        for (auto* e : engine().findObjectsWithTag("Enemy"))
            if (auto* m = e->getComponent<MinimapMarker>(); m && m->kind == kind && !e->getComponent<Health>()->isDead()) ++n;
        return n;
    };
    std::vector<float> startDistance;
    for (auto* e : enemies) startDistance.push_back(flatDistance(e->transform().position(), home));

    engine().runFrames(420);
    EXPECT_EQ(errors(), "");
    // The ground and the ramp are walkable: a path leads from the start up onto the platform.
    ASSERT_TRUE(navigation().hasMesh());
    NavPath path;
    ASSERT_TRUE(navigation().calculatePath(home, find("World/Platform")->transform().position() + Vec3(0, 0.75f, 0),
                                           kAllAreas, path));
    EXPECT_EQ(path.status, NavPathStatus::Complete);
    EXPECT_GT(path.corners.back().y, 1.3f);
    for (size_t i = 0; i < enemies.size(); ++i) {
        auto* ai = enemies[i]->getComponent<MeleeAICharacter>();
        ASSERT_NE(ai, nullptr);
        EXPECT_TRUE(ai->isChasing()) << enemies[i]->name();
        const float d = flatDistance(enemies[i]->transform().position(), robot->transform().position());
        EXPECT_LT(d, 3) << enemies[i]->name() << " started " << startDistance[i] << " away";
    }
    // The punches land: the robot has taken some, and it is far from dead.
    auto* health = robot->getComponent<Health>();
    EXPECT_LT(health->currentHealth, health->maxHealth);
    EXPECT_FALSE(health->isDead());
    // Punching back hurts whoever stands in front (the enemies are scene roots: the punch picks its
    // victims by the tag of the root).
    ASSERT_NE(Minimap::main(), nullptr);
    int shown = 0;
    for (auto& b : Minimap::main()->blips()) shown += b.kind == "Enemy";
    EXPECT_EQ(shown, liveOnMap("Enemy"));
    EXPECT_GE(shown, 4);  // the brutes and the two shooting robots
    float before = 0, after = 0;
    for (auto* e : enemies) before += e->getComponent<Health>()->currentHealth;
    for (int i = 0; i < 3; ++i) {
        engine().input().press(KeyCode::J);
        engine().step();
        engine().input().release(KeyCode::J);
        runGameSeconds(0.7);
    }
    for (auto* e : enemies) after += e->getComponent<Health>()->currentHealth;
    EXPECT_LT(after, before);
    // Every punch is heard: the punch animation's event plays the hit sound.
    EXPECT_EQ(engine().service<AudioOutput>().countPlayed("RightPunch"), 3);
    // The parked car stands on its wheels where it was put.
    auto* carCtl = car->getComponent<CarController>();
    EXPECT_FALSE(carCtl->canControl);
    EXPECT_EQ(carCtl->wheelsOnGround(), 4);
    EXPECT_GT(glm::dot(car->transform().up(), Vec3(0, 1, 0)), 0.99f);
    // The drone flies its route at its height.
    EXPECT_GT(flatDistance(drone->transform().position(), droneStart), 10);
    EXPECT_GT(drone->getComponent<WaypointPatrol>()->currentIndex(), 0);
    // The map shows the enemies, the car and the drone around the robot.
    Minimap* map = Minimap::main();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->target(), robot);
    int enemyBlips = 0, vehicleBlips = 0;
    for (auto& b : map->blips()) {
        enemyBlips += b.kind == "Enemy";
        vehicleBlips += b.kind == "Vehicle";
    }
    // A robot punched down leaves the map at once.
    EXPECT_EQ(enemyBlips, liveOnMap("Enemy"));
    EXPECT_EQ(vehicleBlips, 2 + liveOnMap("Vehicle"));  // the car and the drone, and the enemy vehicles
}

TEST_F(PlaygroundTest, TheCarDrivesAndTheRobotGetsOutBesideIt) {
    SceneObject* robot = find("Robot");
    SceneObject* car = find("Car");
    auto* sw = find("Playground")->getComponent<DriveSwitch>();
    ASSERT_TRUE(robot && car && sw);
    engine().runFrames(60);
    const Vec3 parked = car->transform().position();
    engine().input().press(KeyCode::E);
    engine().step();
    engine().input().release(KeyCode::E);
    ASSERT_TRUE(sw->driving());
    EXPECT_EQ(Minimap::main()->target(), car);
    engine().input().setAxis("Vertical", 1);
    runGameSeconds(2.5);
    engine().input().setAxis("Vertical", 0);
    runGameSeconds(2.5);
    EXPECT_GT(flatDistance(car->transform().position(), parked), 8);
    EXPECT_GT(glm::dot(car->transform().up(), Vec3(0, 1, 0)), 0.98f);  // still on its wheels
    sw->Toggle();
    engine().runFrames(30);
    EXPECT_TRUE(robot->activeInHierarchy());
    EXPECT_LT(flatDistance(robot->transform().position(), car->transform().position()), 4);
    EXPECT_TRUE(robot->getComponent<CharacterMover>()->isGrounded());
    EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace ms
