// Enemy vehicles: what each kind reports and how its wreck goes, the falling jet, and the shooting rhythm.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "enemies/enemy_ship_attack.h"
#include "enemies/enemy_test_support.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "level/game_manager.h"
#include "packages/character.h"
#include "packages/minimap.h"
#include "packages/patrol.h"
#include "player/aim_assist.h"
#include "physics/navigation.h"
#include "physics/physics.h"
#include "presentation/render.h"

namespace ms::test {
namespace {

using nlohmann::json;

// Puts a single vehicle or barrel into the play scene, kills it through its Health or lets it see
// the player, and follows what happens. Scenes are JSON made by vehicle() and patched by component
// index before start() loads them, so those patches depend on the order in which vehicle() lists
// its components. The player waits far off at (-80, 0, -80) until a test wants it seen. Timed
// checks bracket the expected moment, looking shortly before it and again shortly after.
class VehicleTest : public EnemyTest {
protected:
    bool exists(const std::string& name) const { return engine_->scenes().active()->find(name) != nullptr; }
    // Runs `seconds` and notes when the tank "T" fired: a shot restarts its rest.
    std::vector<double> shotTimes(double seconds) {
        std::vector<double> out;
        const double end = engine().time().time + seconds;
        while (engine().time().time < end) {
            // Sampled again before each step, because a shot shows only as a rise of the timer
            // across a single step. The time noted is that of the frame which fired.
            const float before = esa("T").c_time;
            engine().step();
            if (esa("T").c_time > before) out.push_back(engine().time().time);
        }
        return out;
    }
};

TEST_F(VehicleTest, EachKindReportsItsKillAndOnlyCarsTakeTheBlast) {
    struct Case {
        const char* kind;
        int carKills, jetKills;
        bool blast;
    };
    // The NPC and the tank change neither counter, and the car is the one kind whose body is
    // expected to be released to physics.
    for (const Case c : {Case{"NPC", 0, 0, false}, Case{"Car", 1, 0, true}, Case{"Tank", 0, 0, false},
                         Case{"Jet", 0, 1, false}}) {
        SCOPED_TRACE(c.kind);
        SetUp();
        json v = vehicle("V", c.kind, Vec3(40, 0, 40));
        // The arrow is created inactive, so finding it active after start() shows that the vehicle
        // switched it on itself.
        v["children"].push_back({{"name", "Arrow"}, {"active", false}});
        v["components"][5]["TargetArrow"] = "V/Arrow";
        start(json::array({v}), Vec3(-80, 0, -80));
        EXPECT_EQ(obj("V/Arrow").activeSelf(), std::string(c.kind) != "NPC");

        // No frame runs between the damage and the checks that follow, so the whole reaction, from
        // the kill count to the burnt materials, has to happen inside this call.
        obj("V").getComponent<Health>()->TakeDamage(100);
        EXPECT_EQ(gm().countRemainingCars, 3 - c.carKills);
        EXPECT_EQ(gm().countRemainingJets, 3 - c.jetKills);
        EXPECT_TRUE(esa("V").isDead);
        EXPECT_TRUE(obj("V/Fx").activeSelf());
        EXPECT_EQ(!obj("V").getComponent<RigidBody>()->isKinematic, c.blast);
        EXPECT_FALSE(obj("V/Arrow").activeSelf());
        EXPECT_FALSE(obj("V").getComponent<WaypointPatrol>()->enabled());
        EXPECT_FALSE(obj("V/Detector").getComponent<SphereCollider>()->enabled());
        // Death alone does not stop the hull's spinning; the falling jet's test shows it ending at
        // touchdown.
        EXPECT_TRUE(obj("V/Hull").getComponent<Rotating>()->enabled());
        EXPECT_TRUE(obj("V").getComponent<MinimapMarker>()->hidden());
        EXPECT_FALSE(obj("V").getComponent<TargetScript>()->enabled());  // a wreck is no aim target
        // Each renderer under the vehicle takes the burnt material except the one on "Flame",
        // which is passed over.
        for (auto* r : obj("V").getComponentsInChildren<MeshRenderer>(true))
            EXPECT_EQ(r->material, r->object().name() == "Flame" ? "" : "Burnt") << r->object().name();
        EXPECT_EQ(GameManager::levelScore, 0);  // enemies score through the level's robot count only

        // Brackets the removal: the wreck is still there 4.9 s after the kill and gone by 5.1 s.
        runGameSeconds(4.9);
        EXPECT_TRUE(exists("V"));
        runGameSeconds(0.2);
        EXPECT_FALSE(exists("V"));
        TearDown();
    }
}

TEST_F(VehicleTest, ADestructibleThatIsNoEnemyScoresAndTakesTheBlast) {
    json barrel = {{"name", "Barrel"},
                   {"position", json::array({30, 1, 30})},
                   {"components",
                    json::array({{{"type", "BoxCollider"}, {"navigationStatic", false}},
                                 {{"type", "RigidBody"}, {"isKinematic", true}},
                                 {{"type", "Health"}, {"maxHealth", 5},
                                  {"onDeath", json::array({{{"target", "Barrel"}, {"component", "ExplodeAndDestroy"}, {"op", "ExplodeVehicle"}}})}},
                                 {{"type", "ExplodeAndDestroy"}, {"ExplossionEffect", "Barrel/Fx"}, {"Force", 400}, {"DestroyTime", 1}}})},
                   {"children", json::array({{{"name", "Fx"}, {"active", false}, {"position", json::array({0, -0.5, 0.5})}}})}};
    start(json::array({barrel}), Vec3(-80, 0, -80));
    obj("Barrel").getComponent<Health>()->TakeDamage(10);
    obj("Barrel").getComponent<ExplodeAndDestroy>()->ExplodeVehicle();  // wired twice: still one wreck
    // One award lies between 50 and 99, so a second one would bring the score to at least 100 and
    // break the upper bound.
    EXPECT_GE(GameManager::levelScore, 50);
    EXPECT_LE(GameManager::levelScore, 99);
    // The three counters start at 3 each; a sum still at 9 means the barrel was reported as no
    // kind of enemy.
    EXPECT_EQ(gm().countRemainingCars + gm().countRemainingJets + gm().countRemainingRobots, 9);
    RigidBody& rb = *obj("Barrel").getComponent<RigidBody>();
    EXPECT_FALSE(rb.isKinematic);
    // The push shows up as velocity only once physics has stepped.
    runGameSeconds(0.1);
    EXPECT_GT(glm::length(rb.velocity()), 1);  // thrown away from the blast centre
    // Together with the 0.1 s above this makes 1.1 s, just past the barrel's DestroyTime of 1.
    runGameSeconds(1);
    EXPECT_FALSE(exists("Barrel"));
}

TEST_F(VehicleTest, AFallingJetSinksLandsStopsSpinningAndGoes) {
    struct Case {
        float destroyTime;
        double removedAt;  // after the kill
    };
    // 12 units at 10 a second: on the mesh after 1.2 s, removed 2.5 s later unless the explosion's own
    // removal comes first.
    for (const Case c : {Case{10, 3.7}, Case{2, 2.0}}) {
        SCOPED_TRACE(c.destroyTime);
        SetUp();
        // The height is given twice, as the position and as the agent's base offset, so the
        // navigation mesh lies at 0 beneath the jet and sinking means bringing the offset down
        // from 12.
        json jet = vehicle("J", "Jet", Vec3(40, 12, 40), {}, 12);
        jet["components"][6]["DestroyTime"] = c.destroyTime;
        start(json::array({jet}), Vec3(-80, 0, -80));
        runGameSeconds(0.5);
        NavAgent& agent = *obj("J").getComponent<NavAgent>();
        ASSERT_FLOAT_EQ(agent.baseOffset, 12);
        obj("J").getComponent<Health>()->TakeDamage(100);
        const double killedAt = engine().time().time;
        // At 10 units a second, 1.1 s takes 11 off the offset of 12 and leaves about 1; the
        // tolerance of 0.25 covers a frame or two of rounding.
        runGameSeconds(1.1);
        EXPECT_NEAR(agent.baseOffset, 1, 0.25);
        EXPECT_TRUE(obj("J/Hull").getComponent<Rotating>()->enabled());
        // The next 0.2 s reaches 1.3 s after the kill, beyond the landing at 1.2 s. These checks
        // need the wreck to exist still, hence the condition.
        if (c.removedAt > 1.3) {
            runGameSeconds(0.2);
            EXPECT_TRUE(esa("J").wreckLanded());
            EXPECT_FALSE(obj("J/Hull").getComponent<Rotating>()->enabled());
            EXPECT_NEAR(obj("J").transform().position().y, 0, 0.3);
        }
        // Counted from the kill and not from the last run, so frame rounding in the earlier runs
        // does not add up. For the first case it runs on to 3.6 s, 0.1 s before the removal.
        runGameSeconds(killedAt + c.removedAt - 0.1 - engine().time().time);
        EXPECT_TRUE(exists("J"));
        runGameSeconds(0.2);
        EXPECT_FALSE(exists("J"));
        TearDown();
    }
}

TEST_F(VehicleTest, ShootsOnSightRestsAndResumesAfterTheCoolDown) {
    start(json::array({vehicle("T", "Tank", Vec3(0, 0, 20))}), Vec3(-80, 0, -80));
    runGameSeconds(0.2);
    EXPECT_FALSE(obj("T").getComponent<WaypointPatrol>()->interrupted());

    placePlayer(Vec3(0, 0, 0));
    runGameSeconds(0.05);
    EXPECT_TRUE(esa("T").isEnemyDetected);
    EXPECT_TRUE(obj("T").getComponent<WaypointPatrol>()->interrupted());
    EXPECT_EQ(bullets(), 1);  // at once
    EXPECT_TRUE(esa("T").isAttacking);

    // Out and back within the two-second rest: nothing until it is over, then a shot at once.
    runGameSeconds(0.4);
    placePlayer(Vec3(0, 0, -60));
    runGameSeconds(0.1);
    EXPECT_EQ(logCount("Left Collider"), 1);
    EXPECT_FALSE(obj("T").getComponent<WaypointPatrol>()->interrupted());
    placePlayer(Vec3(5, 0, 5));
    runGameSeconds(0.1);
    EXPECT_TRUE(esa("T").isEnemyDetected);
    // By now 0.05 + 0.4 + 0.1 + 0.1 = 0.65 s have gone since the first shot, which leaves about
    // 1.35 s of the two-second rest, within the tolerance around 1.4.
    const double detectedAt = engine().time().time;
    const std::vector<double> shots = shotTimes(3);
    ASSERT_GE(shots.size(), 1u);
    EXPECT_NEAR(shots[0] - detectedAt, 1.4, 0.1);  // the rest began 0.6 s before the re-entry  // the rest began 0.6 s before the re-entry

    // Ground turrets turn about the vertical only, even at a target well above them.
    placePlayer(Vec3(8, 6, 8));
    // Gives the angle in degrees between the turret's forward and the direction to the player,
    // both flattened to the ground so that the height difference does not count. The clamp keeps
    // acos from returning NaN when rounding pushes the dot product just past 1.
    auto facesPlayer = [&] {
        const Transform& turret = obj("T/Turret").transform();
        Vec3 to = obj("Robot").transform().position() - turret.position(), f = turret.forward();
        to.y = f.y = 0;
        return glm::degrees(std::acos(glm::clamp(glm::dot(glm::normalize(to), glm::normalize(f)), -1.0f, 1.0f)));
    };
    runGameSeconds(0.5);
    const Vec3 e = obj("T/Turret").transform().localEulerAngles();
    // Maps the angle into the range around zero, since a tiny negative tilt may read as almost
    // 360: 359.99 becomes 539.99, then 179.99, then -0.01.
    EXPECT_NEAR(std::fmod(e.x + 180, 360) - 180, 0, 1e-2);
    EXPECT_NEAR(std::fmod(e.z + 180, 360) - 180, 0, 1e-2);
    EXPECT_LT(facesPlayer(), 3);

    // A dead player draws no new shot, but the rest under way still tracks it.
    while (!esa("T").isAttacking) engine().step();
    // Killed just as a rest is under way, then moved to a new bearing from the tank, so that
    // facing it again proves the turret turned after the death.
    obj("Robot").getComponent<Health>()->TakeDamage(1e6);
    placePlayer(Vec3(-8, 0, 12));
    runGameSeconds(0.3);
    EXPECT_LT(facesPlayer(), 3);
    // Five seconds outlast the two-second rest, so a shot due at its end would be caught.
    EXPECT_TRUE(shotTimes(5).empty());
}

TEST_F(VehicleTest, AnAttackNumberItDoesNotHaveIsLoggedAndChangesNothing) {
    start(json::array({vehicle("T", "Tank", Vec3(0, 0, 20))}), Vec3(0, 0, 0));
    runGameSeconds(0.05);
    placePlayer(Vec3(0, 0, -60));  // out of the sphere, still its last target, at another bearing
    while (esa("T").isAttacking) engine().step();
    const int before = bullets();
    const Quat turret = obj("T/Turret").transform().rotation();
    for (int x : {-1, 1, 7}) {
        SCOPED_TRACE(x);
        esa("T").LaunchAttack(x);
        EXPECT_EQ(logCount("EnemyShipAttack on T has no attack " + std::to_string(x)), 1);
        EXPECT_EQ(bullets(), before);
        EXPECT_FALSE(esa("T").isAttacking);
        EXPECT_EQ(obj("T/Turret").transform().rotation(), turret);  // it does not turn for a shot it cannot fire
    }
}

}  // namespace
}  // namespace ms::test
