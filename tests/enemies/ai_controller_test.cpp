// Enemy robots: detection, the chase, the attack cycle, wandering and death.
#include <gtest/gtest.h>

#include "enemies/ai_controller.h"
#include "enemies/enemy_test_support.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/scenes.h"
#include "level/game_manager.h"
#include "packages/character.h"
#include "packages/minimap.h"
#include "physics/navigation.h"
#include "physics/physics.h"
#include "presentation/animation.h"

namespace ms::test {
namespace {

using nlohmann::json;

class RobotTest : public EnemyTest {
protected:
    // The sphere sits on the Detector child, not on the robot itself. The reference is valid only
    // while that robot exists.
    SphereCollider& sphere(const std::string& robotName) { return *obj(robotName + "/Detector").getComponent<SphereCollider>(); }
    float gap(const std::string& robotName) {
        return glm::distance(obj("Robot").transform().position(), obj(robotName).transform().position());
    }
};

TEST_F(RobotTest, OtherBodiesAreIgnoredForGoodAndThePlayerStartsAChase) {
    json crate = {{"name", "Crate"},
                  {"position", json::array({150, 0.5, 0})},
                  {"components", json::array({{{"type", "BoxCollider"}, {"navigationStatic", false}},
                                              {{"type", "RigidBody"}, {"isKinematic", true}, {"useGravity", false}}})}};
    // Crate and player both start outside the detection radius of 50, so nothing has been sensed
    // when the test begins moving them.
    start(json::array({robot("Bot", Vec3(0)), crate}), Vec3(120, 0, 0));
    EXPECT_FLOAT_EQ(sphere("Bot").radius, 50);  // DetectRange

    Collider& crateCollider = *obj("Crate").getComponent<Collider>();
    // The pair must stay ignored at 150 as well, outside the sphere, which shows that leaving does
    // not undo it.
    for (float x : {5.0f, 150.0f, 6.0f}) {  // in, out, in again
        obj("Crate").transform().setPosition(Vec3(x, 0.5f, 0));
        runGameSeconds(0.2);
        EXPECT_TRUE(physics().collisionIgnored(sphere("Bot"), crateCollider));
    }
    EXPECT_EQ(logCount("FPS detected"), 0);
    EXPECT_FALSE(ai("Bot").isEnemyDetected);

    placePlayer(Vec3(20, 0, 0));
    runGameSeconds(0.1);
    EXPECT_EQ(logCount("FPS detected"), 1);
    EXPECT_EQ(logCount("following"), 1);
    EXPECT_TRUE(log::contains("Robot"));  // the target's name
    EXPECT_TRUE(ai("Bot").isEnemyDetected);
    EXPECT_EQ(ai("Bot").state, AIController::kChasing);
    EXPECT_EQ(ai("Bot").Player.get(), &obj("Robot"));
    EXPECT_EQ(ai("Bot").destPos, Vec3(20, 0, 0));
    EXPECT_TRUE(obj("Bot").getComponent<Animator>()->getBool("Follow"));
    // The player's collider must stay sensed: ignoring it would also silence the exit that sets
    // leftCollider.
    EXPECT_FALSE(physics().collisionIgnored(sphere("Bot"), *obj("Robot").getComponent<Collider>()));
}

TEST_F(RobotTest, ReenteringDuringAChaseChangesNothing) {
    // With runSpeed 0 the robot stays at the origin, so the player's x is the distance between
    // them. AttackDistance 1 keeps an attack from starting at 20.
    start(json::array({robot("Bot", Vec3(0), {{"runSpeed", 0}, {"AttackDistance", 1}})}), Vec3(20, 0, 0));
    runGameSeconds(0.1);
    ASSERT_TRUE(ai("Bot").isEnemyDetected);
    // 55 is outside the sphere of 50 but short of the distance at which the chase is given up, so
    // only the exit is noted.
    placePlayer(Vec3(55, 0, 0));
    runGameSeconds(0.1);
    EXPECT_EQ(logCount("FPS exit"), 1);
    EXPECT_TRUE(ai("Bot").leftCollider);
    placePlayer(Vec3(20, 0, 0));
    runGameSeconds(0.1);
    // Both counts still stand at one: the second entry neither reports a detection nor restarts
    // the chase.
    EXPECT_EQ(logCount("FPS detected"), 1);
    EXPECT_EQ(logCount("following"), 1);
    EXPECT_TRUE(ai("Bot").leftCollider);  // stays armed
    EXPECT_EQ(ai("Bot").state, AIController::kChasing);
}

TEST_F(RobotTest, TheChaseEndsOnlyAtTheLoseSightDistance) {
    struct Case {
        float distance;
        bool stillChasing;
    };
    // All three distances lie outside the sphere, so leaving it does not end the chase by itself;
    // the limit is between 74 and 76.
    for (const Case c : {Case{57, true}, Case{74, true}, Case{76, false}}) {
        SCOPED_TRACE(c.distance);
        // Each case gets a fresh fixture. The framework's own SetUp has already run and its
        // TearDown follows the loop, so both must bear being called twice in a row.
        SetUp();
        start(json::array({robot("Bot", Vec3(0), {{"runSpeed", 0}, {"AttackDistance", 1}})}), Vec3(20, 0, 0));
        runGameSeconds(0.1);
        placePlayer(Vec3(c.distance, 0, 0));
        runGameSeconds(1);
        EXPECT_EQ(ai("Bot").isEnemyDetected, c.stillChasing);
        EXPECT_EQ(ai("Bot").state, c.stillChasing ? AIController::kChasing : AIController::kIdle);
        // Giving up must also clear leftCollider. While the chase goes on, the flag may have
        // either value.
        EXPECT_FALSE(ai("Bot").leftCollider && !c.stillChasing);
        TearDown();
    }
}

TEST_F(RobotTest, AttacksInRangeStandsInTheBandAndChasesBeyondIt) {
    // 8 is within the AttackDistance of 10, so the robot attacks as soon as it detects the player.
    start(json::array({robot("Bot", Vec3(0), {{"runSpeed", 0}})}), Vec3(8, 0, 0));
    runGameSeconds(0.1);
    EXPECT_EQ(logCount("Preparing -- 0"), 1);
    EXPECT_TRUE(ai("Bot").isAttacking);
    EXPECT_TRUE(obj("Bot").getComponent<NavAgent>()->isStopped);
    // The Attack0 state raises OnAttack 0.2 seconds in, so the shot leaves within this span and
    // not when the attack is prepared.
    runGameSeconds(0.3);  // the animation's release
    EXPECT_EQ(logCount("AICotroller attack"), 1);
    EXPECT_EQ(bullets(), 1);
    for (auto& c : engine().assets().templateNamed("EnemyBullet")->root["components"])
        if (c["type"] == "ContactDamage") {
            EXPECT_EQ(c["tags"][0], "Player");
        }
    // Facing the player: the robot turned, the muzzle looks at the body.
    EXPECT_NEAR(obj("Bot").transform().eulerAngles().y, 90, 1);

    // Still in range after the rest: a second attack.
    runGameSeconds(1.5);
    // The attackDelay of 1.5 seconds has run out by now, 1.9 seconds into the test.
    EXPECT_EQ(logCount("Preparing -- 0"), 2);
    runGameSeconds(1.6);

    // Three units beyond the attack distance: neither attack nor chase.
    placePlayer(Vec3(13, 0, 0));
    // The counts are taken here because the number of attacks so far does not matter, only that
    // none is added in the band.
    const int prepared = logCount("Preparing -- 0"), followed = logCount("following");
    runGameSeconds(3);
    EXPECT_EQ(logCount("Preparing -- 0"), prepared);
    EXPECT_EQ(logCount("following"), followed);
    EXPECT_FALSE(ai("Bot").isAttacking);
    // Standing in the band has no state of its own; the robot remains in kChasing although it does
    // not move.
    EXPECT_EQ(ai("Bot").state, AIController::kChasing);

    // Beyond the band: a fresh chase toward where the player is now.
    placePlayer(Vec3(16, 0, 3));
    runGameSeconds(0.1);
    EXPECT_EQ(logCount("following"), followed + 1);
    // The goal is the player's new position, z included. At about 16.3 units it lies past the band
    // that still held at 13.
    EXPECT_EQ(ai("Bot").destPos, Vec3(16, 0, 3));
    EXPECT_FALSE(obj("Bot").getComponent<NavAgent>()->isStopped);
}

TEST_F(RobotTest, WithoutMoveFreelyItNeverMoves) {
    start(json::array({robot("Bot", Vec3(0))}), Vec3(150, 0, 0));
    const Vec3 home = obj("Bot").transform().position();
    runGameSeconds(2.5);  // past the first idle pause
    // Checking every frame catches a state or animator flag that comes on for a moment only.
    for (int i = 0; i < 300; ++i) {
        engine().step();
        ASSERT_EQ(ai("Bot").state, AIController::kIdle);
        Animator& a = *obj("Bot").getComponent<Animator>();
        ASSERT_FALSE(a.getBool("Idle") || a.getBool("Walk") || a.getBool("Follow"));
    }
    EXPECT_LT(glm::distance(obj("Bot").transform().position(), home), 0.01f);
}

TEST_F(RobotTest, WithoutAggressiveItChasesButNeverAttacksOrGivesUp) {
    // At 6 units an aggressive robot would attack, since AttackDistance is 10.
    start(json::array({robot("Bot", Vec3(0), {{"Aggressive", false}})}), Vec3(6, 0, 0));
    runGameSeconds(2);
    EXPECT_EQ(logCount("following"), 1);
    EXPECT_EQ(logCount("Preparing -- 0"), 0);
    // This is about twice the distance at which an aggressive robot loses sight, and the chase
    // must still go on.
    placePlayer(Vec3(150, 0, 0));
    runGameSeconds(2);
    EXPECT_TRUE(ai("Bot").isEnemyDetected);
    EXPECT_EQ(ai("Bot").state, AIController::kChasing);
    EXPECT_EQ(bullets(), 0);
}

TEST_F(RobotTest, TenUnreachableWanderTargetsGiveAFullIdlePause) {
    // The robot stands on a high block: nearly every wander target lies on the floor below, out of reach.
    json block = {{"name", "Block"},
                  {"position", json::array({0, 4.5, 0})},
                  {"components", json::array({{{"type", "BoxCollider"}, {"size", json::array({4, 1, 4})}}})}};
    // A fixed seed repeats the same wander targets. With other picks one could land on the block
    // itself, be reachable and break the run of failures.
    random().seed(7);
    start(json::array({block, robot("Bot", Vec3(0, 5, 0), {{"moveFreely", true}, {"idleTime", 2}})}), Vec3(150, 0, 0));
    AIController& bot = ai("Bot");
    while (bot.c_time > 0) engine().step();  // the frame the pause ends makes the first try
    // tempStoppingDist serves as the count of failed tries, and one try is made per frame: 1 here,
    // then 2 to 9 in the loop.
    ASSERT_EQ(bot.tempStoppingDist, 1);
    for (int i = 2; i <= 9; ++i) {
        engine().step();
        ASSERT_EQ(bot.state, AIController::kIdle) << "try " << i;
        ASSERT_EQ(bot.tempStoppingDist, i);
    }
    // The tenth failure sets the count back to 0 and c_time back to the idleTime of 2, so the next
    // tries wait for a full pause.
    engine().step();
    EXPECT_EQ(bot.tempStoppingDist, 0);
    EXPECT_FLOAT_EQ(bot.c_time, 2);
    EXPECT_TRUE(obj("Bot").getComponent<Animator>()->getBool("Idle"));
}

TEST_F(RobotTest, DeathReportsOneKillOnceAndTheBodyGoesFiveSecondsLater) {
    start(json::array({robot("Bot", Vec3(0))}), Vec3(150, 0, 0));
    Health& h = *obj("Bot").getComponent<Health>();
    // 5 of 30 health is lost, so this reports a hurt and no death.
    h.TakeDamage(5);
    EXPECT_EQ(logCount("Enemy Hurt"), 1);
    // This hit runs onDamage and then onDeath, which makes it the second "Enemy Hurt" and the
    // first "Enemy Dead".
    h.TakeDamage(100);  // hurt, then dead
    ai("Bot").Kill_Enemy();  // a second report
    EXPECT_EQ(logCount("Enemy Dead"), 1);
    // The scene counts three robots at the start. A second kill report taken at face value would
    // leave 1.
    EXPECT_EQ(gm().countRemainingRobots, 2);
    // A dead robot ignores this: the two hurts counted below are those of the TakeDamage calls.
    ai("Bot").HurtEnemy();
    EXPECT_EQ(logCount("Enemy Hurt"), 2);
    EXPECT_TRUE(ai("Bot").FreezeAll);
    EXPECT_FALSE(sphere("Bot").enabled());
    MinimapMarker& m = *obj("Bot").getComponent<MinimapMarker>();
    EXPECT_FALSE(m.isActive);
    EXPECT_TRUE(m.hidden());

    // An attack animation still running releases nothing.
    ai("Bot").Player = &obj("Robot");
    // Player is set just before, so the missing bullet is due to the death and not to the lack of
    // a target.
    ai("Bot").OnAttack(0);
    EXPECT_EQ(bullets(), 0);

    // The player walking in finds no one to chase it.
    ai("Bot").PassTransform(&obj("Robot").transform());
    EXPECT_FALSE(ai("Bot").isEnemyDetected);

    // 4.8 and then 5.2 seconds after the death bracket the removal at five seconds.
    runGameSeconds(4.8);
    EXPECT_NE(engine().scenes().active()->find("Bot"), nullptr);
    runGameSeconds(0.4);
    EXPECT_EQ(engine().scenes().active()->find("Bot"), nullptr);
    // Removing the body must not count as another kill.
    EXPECT_EQ(gm().countRemainingRobots, 2);
}

}  // namespace
}  // namespace ms::test
