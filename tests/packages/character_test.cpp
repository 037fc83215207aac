/*
 * Exercises the character components in small scenes built in code or from JSON: health events,
 * contact damage, the player's movement and blows, the melee AI, a spinning object and the follow
 * camera. The fixture supplies a floor, a player, a camera and an animator, and each test adds the
 * targets it needs. Tests press keys or call methods, let the engine advance with step or
 * runGameSeconds, and then read positions, health and states. Movement and hits take effect as
 * game time passes, so the time run before a check is part of the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/animation.h"
#include "presentation/camera.h"
#include "packages/character.h"
#include "engine/engine.h"
#include "physics/navigation.h"
#include "physics/physics.h"
#include "support/engine_fixture.h"

namespace ms {
namespace {

class CharacterTest : public test::EngineTest {
protected:
    SceneObject* ground(float size = 60) {
        // The box is 1 high and centred at -0.5, which puts its top at y = 0, the height at which
        // players are placed. A size of 60 covers -30 to 30 on x and z.
        auto* g = engine().createObject("Ground");
        g->transform().setPosition({0, -0.5f, 0});
        g->addComponent<BoxCollider>()->size = {size, 1, size};
        return g;
    }
    // The player robot: mover, health, controller.
    ThirdPersonController* player(const Vec3& at) {
        auto* o = engine().createObject("Robot");
        o->setTag("Player");
        o->transform().setPosition(at);
        auto* m = o->addComponent<CharacterMover>();
        // With the centre one unit up, the object's origin lies at its feet, so a grounded player
        // has y = 0.
        m->center = {0, 1, 0};
        o->addComponent<Health>();
        return o->addComponent<ThirdPersonController>();
    }
    SceneObject* camera(float yaw) {
        auto* c = engine().createObject("Cam");
        c->setTag("MainCamera");
        c->addComponent<Camera>();
        // The yaw is in degrees: 0 looks along +Z and 90 along +X.
        c->transform().setRotation(eulerToQuat({0, yaw, 0}));
        return c;
    }
    Input& in() { return engine().input(); }
    // An animator on the player with an idle state and one action that its trigger starts from any state.
    Animator* actionAnimator(ThirdPersonController& p, const char* state, float length, const char* trigger) {
        auto* anim = p.object().addComponent<Animator>();
        anim->states = {AnimState{"Idle", 1, true, "", {}}, AnimState{state, length, false, "Idle", {}}};
        anim->triggerParameters = {trigger};
        anim->transitions = {AnimTransition{"Any", state, {AnimCondition{trigger, true}}}};
        // The states were assigned after addComponent, so the animator is switched off and on to
        // begin with them.
        anim->setEnabled(false);
        anim->setEnabled(true);  // starts over in its first state
        return anim;
    }
};

TEST_F(CharacterTest, DeathIsReportedOnceAndDamageEveryTimeUntilThen) {
    auto* o = engine().createObject("Target");
    auto* h = o->addComponent<Health>();
    // Set before the first blow and already in force by then: 50 - 20 leaves 30, and the blow of
    // 40 kills.
    h->maxHealth = 50;
    int damaged = 0, died = 0;
    float total = 0;
    h->onDamage.addListener([&](const Value& v) {
        ++damaged;
        total += float(v.number);
    });
    h->onDeath.addListener([&] { ++died; });
    h->TakeDamage(20);
    h->TakeDamage(0);    // nothing
    h->TakeDamage(-5);   // nothing
    h->TakeDamage(40);   // kills
    h->TakeDamage(10);   // already dead
    EXPECT_EQ(damaged, 2);
    // The event carries the full amount of a blow, 20 + 40 = 60, although only 30 health was left
    // for the second.
    EXPECT_EQ(total, 60);
    EXPECT_EQ(died, 1);
    EXPECT_TRUE(h->isDead());
    // Health stops at 0 and does not go to -10.
    EXPECT_EQ(h->currentHealth, 0);
    h->ResetHealth();
    EXPECT_FALSE(h->isDead());
    EXPECT_EQ(h->currentHealth, 50);
}

TEST_F(CharacterTest, PlayerDeathHookRunsOnce) {
    int calls = 0;
    ThirdPersonController* seen = nullptr;
    // The hook is a static member and this lambda captures locals by reference, so it is valid
    // only while this test runs.
    ThirdPersonController::onPlayerDead = [&](ThirdPersonController& c) {
        ++calls;
        seen = &c;
    };
    ground();
    auto* p = player({0, 0, 0});
    engine().step();
    auto* h = p->getComponent<Health>();
    h->TakeDamage(1000);
    runGameSeconds(0.5);
    // Revives the Health, so the next blow finds it alive again; the hook's count must stay at one
    // all the same.
    h->ResetHealth();
    h->TakeDamage(1000);  // a second death of the same character reports nothing more
    runGameSeconds(0.5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, p);
    EXPECT_TRUE(p->isDead());
}

// The character dies in each case; the tag decides only how many times the hook is called.
struct KillCase {
    const char* tag;
    int reports;
};
class EnemyKillHook : public CharacterTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(EnemyKillHook, ReportsOnlyCharactersTaggedEnemy) {
    int calls = 0;
    MeleeAICharacter::onEnemyKilled = [&](MeleeAICharacter&) { ++calls; };
    auto* o = engine().createObject("Brute");
    o->setTag(GetParam().tag);
    auto* h = o->addComponent<Health>();
    auto* ai = o->addComponent<MeleeAICharacter>();
    engine().step();
    h->TakeDamage(500);
    // The first blow already killed, so this one must not add a second report.
    h->TakeDamage(500);
    runGameSeconds(0.5);
    EXPECT_EQ(calls, GetParam().reports);
    EXPECT_TRUE(ai->isDead());
}

// The tag doubles as the test's name. gtest wants such names unique and made of letters and
// digits, so a new tag has to fit that too.
INSTANTIATE_TEST_SUITE_P(Tags, EnemyKillHook, ::testing::Values(KillCase{"Enemy", 1}, KillCase{"Untagged", 0}),
                         [](const auto& info) { return std::string(info.param.tag); });

struct DamageCase {
    const char* name;
    const char* rootTag;
    bool viaChild;       // the touched collider sits on a child of the tagged root
    bool triggerVolume;  // the damage rides a trigger volume (an explosion) rather than a body (a shot)
    bool hurts;
};
class ContactDamageTest : public CharacterTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ContactDamageTest, HurtsOnlyObjectsWhoseRootIsListed) {
    const DamageCase& c = GetParam();
    // Without gravity the shot flies straight and the victim stays in place, so no floor is
    // needed.
    engine().service<Physics>().setGravity({0, 0, 0});
    auto* root = engine().createObject("Victim");
    root->setTag(c.rootTag);
    root->transform().setPosition({0, 0, 5});
    auto* health = root->addComponent<Health>();
    SceneObject* body = root;
    if (c.viaChild) {
        // The arm has neither a tag nor a Health of its own, so the damage has to find both on the
        // root.
        body = engine().createObject("Arm", root);
        body->transform().setLocalPosition({0, 0, 0});
    }
    // Two units deep around z = 5, so the box spans z from 4 to 6.
    body->addComponent<BoxCollider>()->size = {2, 2, 2};

    auto* shot = engine().createObject("Shot");
    auto* dmg = shot->addComponent<ContactDamage>();
    dmg->damage = 30;
    // The matching tag comes second, so looking at the first entry alone would not be enough.
    dmg->tags = {"Nobody", "Player"};
    if (c.triggerVolume) {
        auto* s = shot->addComponent<SphereCollider>();
        s->radius = 0.5f;
        s->isTrigger = true;
        shot->transform().setPosition({0, 0, 0});
        // One frame away from the victim first, so that the move to z = 4 starts a new overlap: a
        // radius of 0.5 reaches to 4.5, inside the box that begins at 4.
        engine().step();
        shot->transform().setPosition({0, 0, 4});
    } else {
        shot->addComponent<SphereCollider>()->radius = 0.2f;
        auto* rb = shot->addComponent<RigidBody>();
        // The shot's front has 3.8 units to go to the box face at z = 4, which takes about 0.19
        // seconds at this speed, well within the second run below.
        rb->setVelocity({0, 0, 20});
    }
    runGameSeconds(1);
    // Exactly one hit of 30 is expected, even though the blast volume stays inside the victim for
    // the rest of the second.
    EXPECT_EQ(health->currentHealth, c.hurts ? 70 : 100);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactDamageTest,
    ::testing::Values(DamageCase{"ShotHitsPlayer", "Player", false, false, true},
                      DamageCase{"ShotHitsPlayersChild", "Player", true, false, true},
                      DamageCase{"ShotSparesEnemy", "Enemy", false, false, false},
                      DamageCase{"BlastHitsPlayer", "Player", false, true, true},
                      DamageCase{"BlastSparesEnemy", "Enemy", true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CharacterTest, ContactDamageIgnoresOtherTriggerVolumes) {
    // A shot flying through an enemy's detection sphere does not hurt the enemy.
    engine().service<Physics>().setGravity({0, 0, 0});
    auto* enemy = engine().createObject("Enemy");
    enemy->setTag("Enemy");
    enemy->transform().setPosition({0, 0, 30});
    auto* h = enemy->addComponent<Health>();
    auto* sphere = enemy->addComponent<SphereCollider>();
    // The sphere spans z from 20 to 40. At 20 units a second the shot is at z = 24 after 1.2
    // seconds, so it has entered the sphere.
    sphere->radius = 10;
    sphere->isTrigger = true;
    auto* shot = engine().createObject("Shot");
    shot->addComponent<SphereCollider>()->radius = 0.2f;
    shot->addComponent<RigidBody>()->setVelocity({0, 0, 20});
    // The enemy's tag is listed and it has a Health, so only the trigger flag on its collider can
    // spare it.
    shot->addComponent<ContactDamage>()->tags = {"Enemy"};
    runGameSeconds(1.2);
    EXPECT_EQ(h->currentHealth, 100);
}

TEST_F(CharacterTest, TargetTagIsWrittenIntoTheTemplate) {
    auto* o = engine().createObject("Shot");
    auto* d = o->addComponent<ContactDamage>();
    d->setTargetTag("Player");
    EXPECT_EQ(d->tags, std::vector<std::string>{"Player"});
    d->tags = {"Enemy", "Car"};
    // Replaces the first entry and keeps the rest: {"Enemy", "Car"} becomes {"Player", "Car"}.
    d->setTargetTag("Player");
    EXPECT_EQ(d->tags, (std::vector<std::string>{"Player", "Car"}));

    TemplateData tpl;
    // The component sits on a child, so the search has to go down the tree; the tag is changed in
    // the template's own JSON.
    tpl.root = nlohmann::json::parse(R"({"name": "Missile", "components": [{"type": "SphereCollider"}],
        "children": [{"name": "Warhead", "components": [{"type": "ContactDamage", "damage": 5, "tags": ["Enemy"]}]}]})");
    EXPECT_TRUE(ContactDamage::setTargetTag(tpl, "Player"));
    EXPECT_EQ(tpl.root["children"][0]["components"][0]["tags"][0], "Player");
    TemplateData none;
    // An object with neither "components" nor "children" must be handled too, and gives false
    // because nothing was changed.
    none.root = nlohmann::json::parse(R"({"name": "Rock"})");
    EXPECT_FALSE(ContactDamage::setTargetTag(none, "Player"));
}

TEST_F(CharacterTest, WalksRelativeToTheCameraAndFacesItsMotion) {
    ground();
    camera(90);  // looking along +X
    auto* p = player({0, 0, 0});
    in().setAxis("Vertical", 1);
    runGameSeconds(1);
    const Vec3 pos = p->transform().position();
    // One second of walking covers walkSpeed units; the tolerance leaves room for getting up to
    // speed.
    EXPECT_NEAR(pos.x, p->walkSpeed, 0.3f);
    EXPECT_NEAR(pos.z, 0, 0.05f);
    EXPECT_NEAR(pos.y, 0, 0.05f);
    EXPECT_TRUE(p->isGrounded());
    // A dot product above 0.99 means the facing is within about 8 degrees of +X.
    EXPECT_GT(glm::dot(p->transform().forward(), Vec3(1, 0, 0)), 0.99f);
    // "Horizontal" is to the camera's right: −Z when looking along +X.
    in().setAxis("Vertical", 0);
    in().setAxis("Horizontal", 1);
    runGameSeconds(0.5);
    EXPECT_LT(p->transform().position().z, -1);
}

TEST_F(CharacterTest, RunningDrainsStaminaAndRestRefillsIt) {
    // A larger floor than usual, because the player runs and walks the same way for several
    // seconds.
    ground(200);
    camera(0);
    auto* p = player({0, 0, 0});
    p->sprintStaminaCost = 20;
    p->staminaRecovery = 10;
    p->staminaRecoveryDelay = 0.5f;
    in().setAxis("Vertical", 1);
    in().press(KeyCode::LeftShift);
    runGameSeconds(2);
    EXPECT_TRUE(p->isRunning());
    // Two seconds at 20 a second take 40 from a full 100.
    EXPECT_NEAR(p->currentStamina, 60, 1.5f);
    EXPECT_GT(p->transform().position().z, 2 * p->walkSpeed + 1);  // faster than walking
    // Spent: walking from then on, even with the key still held, while it starts to refill.
    runGameSeconds(3.1);
    // 100 / 20 gives five seconds of running, and 5.1 have passed, so stamina ran out about 0.1
    // seconds ago.
    EXPECT_FALSE(p->isRunning());
    const float z0 = p->transform().position().z;
    runGameSeconds(1);
    EXPECT_NEAR(p->transform().position().z - z0, p->walkSpeed, 0.1f);
    EXPECT_FALSE(p->isRunning());
    // About 1.1 seconds since stamina ran out, less the delay of 0.5, leaves 0.6 seconds of
    // recovery at 10 a second, or 6.
    EXPECT_NEAR(p->currentStamina, 10 * 0.6f, 1.0f);
    // Letting go of the key and pressing it again runs again.
    in().release(KeyCode::LeftShift);
    // This frame lets the controller see the key up. Without it, the release and the new press
    // would fall between two frames and look like one long hold.
    engine().step();
    in().press(KeyCode::LeftShift);
    engine().step();
    EXPECT_TRUE(p->isRunning());
    // At rest: nothing for the delay, then the recovery rate.
    in().release(KeyCode::LeftShift);
    in().setAxis("Vertical", 0);
    engine().step();
    const float s0 = p->currentStamina;
    runGameSeconds(0.4);
    // 0.4 seconds is still inside the delay of 0.5, so the value must not have moved at all.
    EXPECT_EQ(p->currentStamina, s0);
    runGameSeconds(2.1);
    // 0.4 + 2.1 = 2.5 seconds at rest, less the delay of 0.5, gives 2 seconds of recovery and 20
    // stamina.
    EXPECT_NEAR(p->currentStamina, s0 + 10 * 2.0f, 1.5f);
}

TEST_F(CharacterTest, JumpsOnlyFromTheGround) {
    ground();
    camera(0);
    auto* p = player({0, 0, 0});
    p->jumpHeight = 1.5f;
    // Gives the mover time to settle, since a jump needs the ground under it.
    runGameSeconds(0.2);
    ASSERT_TRUE(p->isGrounded());
    in().press(KeyCode::Space);
    float top = 0;
    for (int i = 0; i < 40; ++i) {
        engine().step();
        // The peak is passed somewhere within the loop, so the highest point is recorded frame by
        // frame.
        top = std::max(top, p->transform().position().y);
        if (i == 0) in().release(KeyCode::Space);
        if (i == 10) p->Jump();  // in the air: refused
    }
    // If the jump in the air were accepted, it would lift the peak beyond this tolerance.
    EXPECT_NEAR(top, 1.5f, 0.15f);
    runGameSeconds(1);
    EXPECT_NEAR(p->transform().position().y, 0, 0.05f);
    EXPECT_NEAR(p->currentStamina, p->maxStamina, 1e-3f);  // one jump's cost, refilled
}

TEST_F(CharacterTest, PunchHurtsEnemiesInFrontOnly) {
    ground();
    camera(0);
    auto* p = player({0, 0, 0});
    auto* front = engine().createObject("Front");
    front->setTag("Enemy");
    front->transform().setPosition({0, 1, 1.2f});
    front->addComponent<CapsuleCollider>();
    auto* frontHealth = front->addComponent<Health>();
    auto* back = engine().createObject("Back");
    back->setTag("Enemy");
    // Tagged as an enemy and about as near as the one in front, so only its place behind the
    // player spares it.
    back->transform().setPosition({0, 1, -1.5f});
    back->addComponent<CapsuleCollider>();
    auto* backHealth = back->addComponent<Health>();
    auto* friendly = engine().createObject("Friend");
    // Within reach and in front, but without the Enemy tag, so the tag alone makes the difference.
    friendly->transform().setPosition({0.5f, 1, 1.2f});
    friendly->addComponent<CapsuleCollider>();
    auto* friendHealth = friendly->addComponent<Health>();
    engine().step();
    in().press(KeyCode::J);
    engine().step();
    in().release(KeyCode::J);
    runGameSeconds(0.5);
    EXPECT_EQ(frontHealth->currentHealth, 100 - p->attackDamage);
    EXPECT_EQ(backHealth->currentHealth, 100);
    EXPECT_EQ(friendHealth->currentHealth, 100);
    // The cooldown holds a second punch back.
    runGameSeconds(0.2);
    // The first punch is 0.7 seconds old and its cooldown is over, so this call lands. The next
    // one falls into the new cooldown, which makes two hits in all.
    p->Attack();
    p->Attack();
    runGameSeconds(0.5);
    EXPECT_EQ(frontHealth->currentHealth, 100 - 2 * p->attackDamage);
}

TEST_F(CharacterTest, PunchGoesThroughTheAnimator) {
    ground();
    camera(0);
    auto* p = player({0, 0, 0});
    // Punch can be entered only through the "Attack" trigger, so reaching that state proves that
    // Attack() set it. No target is needed for this.
    auto* anim = actionAnimator(*p, "Punch", 0.5f, "Attack");
    engine().step();
    p->Attack();
    engine().step();
    EXPECT_EQ(anim->currentState(), "Punch");
}

TEST_F(CharacterTest, KickReachesFartherHitsHarderAndSharesThePunchCooldown) {
    ground();
    camera(0);
    auto* p = player({0, 0, 0});
    auto* anim = actionAnimator(*p, "Kick", 0.6f, "Kick");
    auto* far = engine().createObject("Far");
    far->setTag("Enemy");
    // Chosen to lie between the two reaches: too far for a punch, near enough for a kick.
    far->transform().setPosition({0, 1, 2.6f});
    far->addComponent<CapsuleCollider>();
    auto* health = far->addComponent<Health>();
    // Holds the key for one frame. The release is seen in the next frame that runs, so time has to
    // pass before the same key is tapped again.
    auto tap = [&](KeyCode k) {
        in().press(k);
        engine().step();
        in().release(k);
    };
    engine().step();
    tap(KeyCode::J);
    // Also outlasts the punch's cooldown, which would otherwise hold back the kick that follows.
    runGameSeconds(1);
    EXPECT_EQ(health->currentHealth, 100) << "out of a punch's reach";

    tap(KeyCode::K);
    EXPECT_EQ(anim->currentState(), "Kick");
    tap(KeyCode::J);  // within the kick's cooldown: nothing
    runGameSeconds(0.5);
    EXPECT_EQ(health->currentHealth, 100 - p->kickDamage);
    EXPECT_GT(p->kickDamage, p->attackDamage);

    runGameSeconds(1);
    // The second mouse button kicks as K does and must do the same damage.
    tap(KeyCode::Mouse1);
    runGameSeconds(0.5);
    EXPECT_EQ(health->currentHealth, 100 - 2 * p->kickDamage);
}

TEST_F(CharacterTest, ABlowTurnsToATargetSlightlyAsideButNotToOneBehind) {
    ground();
    camera(0);
    auto* p = player({0, 0, 0});
    auto enemy = [&](const char* name, const Vec3& at) {
        auto* o = engine().createObject(name);
        o->setTag("Enemy");
        o->transform().setPosition(at);
        o->addComponent<CapsuleCollider>();
        return o->addComponent<Health>();
    };
    Health* aside = enemy("Aside", {1.6f, 1, 1.6f});  // 45 degrees to the right, out of a straight punch
    // Nearer than the target aside, at 1.4 against about 2.3 units, so being close is not enough
    // to be chosen.
    Health* behind = enemy("Behind", {0, 1, -1.4f});
    engine().step();
    p->Attack();
    runGameSeconds(0.5);
    EXPECT_EQ(aside->currentHealth, 100 - p->attackDamage);
    // The target is as far to the right as it is ahead, which is a yaw of 45 degrees. The hit
    // above depends on this turn.
    EXPECT_NEAR(p->transform().eulerAngles().y, 45, 1);

    // Taken out so that the second blow has only the target behind to choose from.
    aside->object().setActive(false);
    runGameSeconds(1);
    // Undoes the first turn, so that Behind is again straight behind the player, 180 degrees from
    // its facing.
    p->transform().setEulerAngles({0, 0, 0});
    p->Attack();
    runGameSeconds(0.5);
    EXPECT_EQ(behind->currentHealth, 100);
    EXPECT_NEAR(p->transform().eulerAngles().y, 0, 1) << "no turn to a target out of the cone";
}

TEST_F(CharacterTest, MeleeAIChasesAndPunchesThePlayer) {
    // Brute starts 10 units from the player with a range of 15. Sleeper is about 35 units away
    // with a range of 10, so it must stay idle. Robot has a Health but no controller.
    loadSceneJson("Arena", R"({"objects": [
        {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [60, 1, 60]}]},
        {"name": "Robot", "tag": "Player", "position": [0, 0, 0], "components": [
            {"type": "CharacterMover", "center": [0, 1, 0]}, {"type": "Health"}]},
        {"name": "Brute", "tag": "Enemy", "position": [10, 0, 0], "components": [
            {"type": "NavAgent", "speed": 3.5, "acceleration": 20},
            {"type": "Health", "maxHealth": 40},
            {"type": "MeleeAICharacter", "detectRange": 15, "attackRange": 1.8, "attackDamage": 10,
             "attackCooldown": 1, "attackHitDelay": 0.3}]},
        {"name": "Sleeper", "tag": "Enemy", "position": [-25, 0, -25], "components": [
            {"type": "NavAgent"}, {"type": "Health"}, {"type": "MeleeAICharacter", "detectRange": 10}]}]})");
    auto* scene = engine().scenes().active();
    auto* brute = scene->find("Brute")->getComponent<MeleeAICharacter>();
    auto* sleeper = scene->find("Sleeper")->getComponent<MeleeAICharacter>();
    auto* playerHealth = scene->find("Robot")->getComponent<Health>();
    // At 3.5 units a second, the 8 or so units to attack range take under three seconds, which
    // leaves time for several punches.
    runGameSeconds(6);
    EXPECT_TRUE(brute->isChasing());
    EXPECT_FALSE(sleeper->isChasing());  // the player is beyond its range
    const float d = glm::length(brute->transform().position() - Vec3(0, 0, 0));
    // The attack range of 1.8 plus some slack for where the agent comes to a stop.
    EXPECT_LT(d, 2.2f);
    EXPECT_LT(playerHealth->currentHealth, 100);
    // Health may only drop in whole punches of 10; how many land in the time is left open.
    EXPECT_EQ(int(100 - playerHealth->currentHealth) % 10, 0);
    // The player dies: the punches stop.
    playerHealth->TakeDamage(1000);
    runGameSeconds(1);
    EXPECT_FALSE(brute->isChasing());
}

TEST_F(CharacterTest, RotatingSpinsOnlyWhileEnabled) {
    auto* o = engine().createObject("Rotor");
    auto* r = o->addComponent<Rotating>();
    // Degrees per second for each axis, so one second turns the object by 90 about Y.
    r->speed = {0, 90, 0};
    runGameSeconds(1);
    EXPECT_NEAR(o->transform().eulerAngles().y, 90, 2);
    r->setEnabled(false);
    runGameSeconds(1);
    // The same angle as before: disabling stops the turn and does not reset it.
    EXPECT_NEAR(o->transform().eulerAngles().y, 90, 2);
}

TEST_F(CharacterTest, FollowCameraStaysBehindAndOutOfWalls) {
    ground();
    auto* p = player({0, 0, 0});
    auto* cam = engine().createObject("Cam");
    // No target is assigned, so the camera has to find the player by itself.
    auto* f = cam->addComponent<FollowCamera>();
    f->distance = 6;
    // A level pitch makes the expected place simple: 6 units straight back at z = -6, at the
    // height of lookHeight.
    f->pitch = 0;
    runGameSeconds(0.2);
    EXPECT_NEAR(cam->transform().position().z, -6, 0.1f);
    EXPECT_NEAR(cam->transform().position().y, f->lookHeight, 0.1f);
    EXPECT_GT(glm::dot(cam->transform().forward(), Vec3(0, 0, 1)), 0.99f);
    // A wall behind the player pulls the camera in front of it.
    auto* wall = engine().createObject("Wall");
    wall->transform().setPosition({0, 1, -3});
    wall->addComponent<BoxCollider>()->size = {10, 4, 0.5f};
    runGameSeconds(1);
    // The wall is 0.5 thick around z = -3, so its near face is at -2.75 and the camera must end up
    // on the player's side of it.
    EXPECT_GT(cam->transform().position().z, -2.75f);
    (void)p;
}

}  // namespace
}  // namespace ms
