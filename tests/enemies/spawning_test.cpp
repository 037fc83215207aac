// Spawning and activation: one-off and travelling spawners, wake-up timers, the robot enabler.
#include <gtest/gtest.h>

#include <vector>

#include "enemies/ai_controller.h"
#include "enemies/enemy_test_support.h"
#include "enemies/spawning.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/scenes.h"
#include "physics/physics.h"
#include "presentation/render.h"

namespace ms::test {
namespace {

using nlohmann::json;

// Checks spawners, wake-up timers and the robot enabler by loading small JSON scenes, stepping the
// engine and reading component fields and active flags back. In SpawningTest, wakeScene creates
// the objects that waker() and awake() look up by name, so it has to run before either of them.
// EnablerTest loads its scene in SetUp instead, and its test then moves the player and lets a
// little game time pass before looking, because the enabler reacts to trigger notifications that
// come out of physics steps.
class SpawningTest : public EnemyTest {
protected:
    int copies(const std::string& name) const {
        int n = 0;
        // The scene's list may still hold objects already marked destroyed, so those are left out
        // of the count.
        for (auto* o : engine_->scenes().active()->objects()) n += o->name() == name && !o->destroyed();
        return n;
    }
    // Three inactive enemies "E0".."E2" and a timer over them; `awake` lists entries the scene starts active.
    void wakeScene(bool randomOrder, std::vector<int> awake) {
        json objs = json::array();
        for (int k = 0; k < 3; ++k) {
            bool on = std::find(awake.begin(), awake.end(), k) != awake.end();
            // The names built here have to match both the waker's "Enemy" list below and the
            // lookup in awake(), index for index.
            objs.push_back({{"name", std::string("E").append(std::to_string(k))}, {"active", on}});
        }
        objs.push_back({{"name", "Waker"},
                        {"components", json::array({{{"type", "ActiveEnemyAfterTime"}, {"Activetime", 10},
                                                     {"RandomEnemy", randomOrder}, {"Enemy", json::array({"E0", "E1", "E2"})}}})}});
        loadSceneJson("Wake", json({{"objects", objs}}).dump());
    }
    ActiveEnemyAfterTime& waker() const { return *obj("Waker").getComponent<ActiveEnemyAfterTime>(); }
    bool awake(int k) const { return obj(std::string("E").append(std::to_string(k))).activeSelf(); }
};

TEST_F(SpawningTest, InOrderOneEveryPeriodThenStopped) {
    wakeScene(false, {});
    std::vector<double> at;
    int seen = 0;
    // The third activation falls at 30 s; running on to 45 s lets another whole period pass before
    // the stop flag and the index are read.
    while (engine().time().time < 45) {
        engine().step();
        int now = awake(0) + awake(1) + awake(2);
        // Records the frame in which the number of awake enemies rose. Two waking in the same
        // frame would leave one entry, so the size check of three also shows that they came one at
        // a time.
        if (now > seen) at.push_back(engine().time().time);
        seen = now;
    }
    ASSERT_EQ(at.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], 10.0 * (k + 1), 0.1);
    EXPECT_TRUE(waker().StopEnemies);
    EXPECT_EQ(waker().i, 3);
}

TEST_F(SpawningTest, AnAlreadyActiveEntryCostsAPeriodInOrderAndIsNeverCountedAtRandom) {
    struct Case {
        bool randomOrder;
        std::vector<int> awake;
        double seconds;
        bool stops;
    };
    // In order with E1 awake, the periods end at 10, 20 and 30 s; the one at 20 s falls on E1 and
    // still moves the index on, so 31 s is enough to reach 3. At random, 2000 s gives about 200
    // draws, plenty to hit every sleeping entry. With E1 awake only two draws can succeed, so the
    // count stays at 2 and the timer does not stop.
    for (const Case& c : {Case{false, {1}, 31, true}, Case{true, {}, 2000, true}, Case{true, {1}, 2000, false}}) {
        SCOPED_TRACE(std::string(c.randomOrder ? "random" : "in order") + (c.awake.empty() ? "" : ", one awake"));
        // Set-up and tear-down are called once per case, on top of the pair gtest runs around the
        // test body, so both have to bear being repeated.
        SetUp();
        // A fixed seed makes the sequence of draws, and so the result, the same on each run.
        random().seed(3);
        wakeScene(c.randomOrder, c.awake);
        runGameSeconds(c.seconds);
        EXPECT_EQ(waker().StopEnemies, c.stops);
        EXPECT_TRUE(awake(0) && awake(1) && awake(2));
        // At random only successful draws count, so with one entry awake from the start it keeps drawing.
        EXPECT_EQ(waker().i, c.randomOrder && !c.awake.empty() ? 2 : 3);
        TearDown();
    }
}

TEST_F(SpawningTest, ARandomDrawOnAnAwakeEnemyWastesItsPeriod) {
    bool sawWaste = false;
    for (int seed = 1; seed <= 20; ++seed) {
        SetUp();
        random().seed(seed);
        wakeScene(true, {});
        int periods = 0, activations = 0;
        // The cap of 1000 periods turns a timer that does not stop into a failed count below
        // instead of an endless loop.
        while (!waker().StopEnemies && periods < 1000) {
            const int before = waker().i;
            runGameSeconds(10);
            ++periods;
            // Adds up what each period contributed to the index. Draws of E0, E0, E2, E1 would
            // take four periods and give 1 + 0 + 1 + 1 = 3 activations.
            activations += waker().i - before;
            EXPECT_LE(waker().i - before, 1);
        }
        EXPECT_EQ(activations, 3) << "seed " << seed;
        // More than three periods for three activations means at least one draw landed on an enemy
        // already awake. A single seed may be lucky, so one such run among the twenty is enough.
        sawWaste |= periods > 3;
        TearDown();
    }
    EXPECT_TRUE(sawWaste);
}

TEST_F(SpawningTest, SpawnerTravelsAndTurnsEveryFrameAndSpawnsEverySixSeconds) {
    // "Empty" carries both spawner types without a prefab: the copy counts below hold only if
    // neither of them spawns anything. The first count is taken before any step, so the one-off
    // spawner must act during loading.
    loadSceneJson("Spawn", R"({"objects": [
        {"name": "Gate", "position": [3, 0, 0], "rotation": [0, 30, 0],
         "components": [{"type": "EnemySpawn", "prefabToSpawn": "EnemyBullet"}]},
        {"name": "Nest", "components": [{"type": "Spawner", "prefabToSpawn": "EnemyBullet", "spawnOnStart": true}]},
        {"name": "Empty", "components": [{"type": "Spawner", "spawnOnStart": true}, {"type": "EnemySpawn"}]}]})");
    // The one-off copy stands where its spawner does, turned as it is.
    ASSERT_EQ(copies("EnemyBullet"), 1);
    SceneObject* first = nullptr;
    for (auto* o : engine().scenes().active()->objects())
        if (o->name() == "EnemyBullet") first = o;
    EXPECT_LT(glm::distance(first->transform().position(), Vec3(3, 0, 0)), 1e-4f);
    EXPECT_NEAR(first->transform().eulerAngles().y, 30, 1e-3);

    engine().step();  // start: one copy; first frame: 5 forward, 5 degrees
    EXPECT_EQ(copies("EnemyBullet"), 1 + 1);
    Transform& nest = obj("Nest").transform();
    // The length is compared, not a coordinate, so it makes no difference whether the move or the
    // turn is applied first within the frame.
    EXPECT_NEAR(glm::length(nest.position()), 5, 1e-4);
    EXPECT_NEAR(nest.eulerAngles().y, 5, 1e-3);
    engine().step();
    EXPECT_NEAR(nest.eulerAngles().y, 10, 1e-3);
    // Copies fly off and expire: watch the spawner's timer start over instead.
    std::vector<double> spawnedAt;
    Spawner& spawner = *obj("Nest").getComponent<Spawner>();
    while (engine().time().time < 12.5) {
        const float before = spawner.spawnTimer;
        engine().step();
        // The timer climbs between spawns and falls back when it restarts, so a drop across one
        // step marks a spawn. Ending at 12.5 s takes in the restarts at 6 and 12 s and stops well
        // short of 18 s.
        if (spawner.spawnTimer < before) spawnedAt.push_back(engine().time().time);
    }
    ASSERT_EQ(spawnedAt.size(), 2u);
    EXPECT_NEAR(spawnedAt[0], 6, 0.05);
    EXPECT_NEAR(spawnedAt[1], 12, 0.05);
}

class EnablerTest : public EnemyTest {
protected:
    void SetUp() override {
        EnemyTest::SetUp();
        json enabler = {{"name", "Enabler"},
                        {"position", json::array({0, 0, 0})},
                        {"components", json::array({{{"type", "SphereCollider"}, {"isTrigger", true}, {"navigationStatic", false}},
                                                    {{"type", "NPC_Enabler"}, {"AI", "Bot"}, {"HideRadius", 30}}})}};
        // The crate is about 7 units from the enabler, well inside its radius of 30, so the pair
        // would touch if the enabler did not have their collision ignored.
        json crate = {{"name", "Crate"},
                      {"position", json::array({5, 0.5, 5})},
                      {"components", json::array({{{"type", "BoxCollider"}, {"navigationStatic", false}},
                                                  {{"type", "RigidBody"}, {"isKinematic", true}}})}};
        // The robot stands some 85 units from the enabler, so what counts as near is measured from
        // the enabler and not from the robot. The player begins about 127 units away, outside the
        // radius.
        start(json::array({robot("Bot", Vec3(60, 0, 60), {{"Aggressive", false}}), enabler, crate}), Vec3(-90, 0, -90));
    }
    // True only when the renderers and the AI are all on. The comparison of `any` with `all` fails
    // if the renderers disagree, and also if none is found, since `any` then stays false and `all`
    // true.
    bool shown() {
        bool any = false, all = true;
        for (auto* r : obj("Bot").getComponentsInChildren<MeshRenderer>(true)) {
            any |= r->enabled();
            all &= r->enabled();
        }
        EXPECT_EQ(any, all);
        return all && ai("Bot").enabled();
    }
};

TEST_F(EnablerTest, TheRobotRunsOnlyWhileThePlayerIsNear) {
    runGameSeconds(0.2);
    EXPECT_FLOAT_EQ(obj("Enabler").getComponent<SphereCollider>()->radius, 30);
    EXPECT_TRUE(physics().collisionIgnored(*obj("Enabler").getComponent<SphereCollider>(),
                                           *obj("Crate").getComponent<Collider>()));
    EXPECT_TRUE(shown());  // starts enabled and stays so until the player has once been in and out

    placePlayer(Vec3(10, 0, 0));
    runGameSeconds(0.2);
    EXPECT_TRUE(shown());
    placePlayer(Vec3(-90, 0, -90));
    runGameSeconds(0.2);
    EXPECT_FALSE(shown());
    placePlayer(Vec3(0, 0, 10));
    runGameSeconds(0.2);
    EXPECT_TRUE(shown());

    // Switched off while the player is inside: the next stay notification turns it back on.
    obj("Enabler").getComponent<NPC_Enabler>()->HideNPC(false);
    // No step runs between the call and this check, so HideNPC has to take effect at once.
    EXPECT_FALSE(shown());
    runGameSeconds(0.1);
    EXPECT_TRUE(shown());

    // Without its robot it only filters.
    engine().destroy(&obj("Bot"));
    // Nothing is asserted from here on: leaving and entering the radius again just has to run
    // through with the robot gone.
    runGameSeconds(0.1);
    placePlayer(Vec3(-90, 0, -90));
    runGameSeconds(0.2);
    placePlayer(Vec3(0, 0, 10));
    runGameSeconds(0.2);
}

}  // namespace
}  // namespace ms::test
