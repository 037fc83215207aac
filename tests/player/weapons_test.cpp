/*
 * Drives the trigger components with simulated key presses over game time and counts the copies
 * that come out. Each test builds a play scene whose Gun object carries a ProjectileController and
 * the trigger under test, and the Gun is its own spawn point. Keys are read as frames run, so
 * timing tests press, run and then count; the destroy and range attack tests call the component
 * directly and check the result without a further frame.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "level/game_manager.h"
#include "level/level_test_support.h"
#include "packages/vehicle.h"
#include "player/projectile.h"
#include "player/weapons.h"
#include "presentation/render.h"
#include "presentation/ui.h"

namespace ms::test {
namespace {

using nlohmann::json;

class WeaponsTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        for (const char* n : {"Shot", "Missile", "Wreck"}) engine().assets().defineTemplate(n, {{"name", n}});
    }
    // A shooter with weapons 0 ("Shot") and 1 ("Missile") and the given trigger component.
    SceneObject& shooter(json trigger, json extra = json::array()) {
        json scene = playScene({{.robots = 1}});
        auto& objs = scene["objects"];
        objs.push_back({{"name", "Bar"}, {"components", json::array({{{"type", "UIImage"}, {"filled", true}}})}});
        json comps = json::array({{{"type", "ProjectileController"},
                                   {"projectiles",
                                    json::array({{{"prefab", "Shot"}, {"spawnPoints", {"Gun"}}},
                                                 {{"prefab", "Missile"}, {"spawnPoints", {"Gun"}}}})}},
                                  trigger});
        for (auto& c : extra) comps.push_back(c);
        objs.push_back({{"name", "Gun"}, {"components", comps}});
        // Each call loads a new scene, so shots from an earlier table row are gone, and so are
        // references returned before.
        engine().scenes().loadNow("MainScene", scene, "MainScene.json");
        engine().step();
        return *engine().find("Gun");
    }
    int count(const std::string& name) {
        int n = 0;
        for (auto* o : engine().allObjects())
            if (o->name() == name && !o->destroyed()) ++n;
        return n;
    }
    void hold(KeyCode k, double seconds) {
        engine().input().press(k);
        runGameSeconds(seconds);
        engine().input().release(k);
    }
};

TEST_F(WeaponsTest, HeldTriggerFiresOncePerFireRate) {
    struct Case {
        const char* type;
        float rate;
        double held;
        int shots;
    };
    // The first shot comes after one full interval, not on the press: at rate 0.4, 1.1 s holds
    // shots at 0.4 and 0.8, at 0.25 it holds four, and 0.35 s at rate 0.4 ends before the first.
    for (const Case& c : {Case{"PlayerShooting", 0.4f, 1.1, 2}, Case{"PlayerShooting", 0.25f, 1.1, 4},
                          Case{"CarShooting", 0.4f, 1.1, 2}, Case{"CarShooting", 0.4f, 0.35, 0}}) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.rate));
        shooter({{"type", c.type}, {"fireRate", c.rate}});
        hold(KeyCode::V, c.held);
        EXPECT_EQ(count("Shot"), c.shots);
    }
}

TEST_F(WeaponsTest, EachGunShotRestartsTheRecoil) {
    SceneObject& gun = shooter({{"type", "PlayerShooting"}, {"anim", "Gun:Tween"}},
                               json::array({{{"type", "Tween"}, {"playOnEnable", false}, {"duration", 0.1}}}));
    auto* tween = gun.getComponent<Tween>();
    EXPECT_FALSE(tween->playing());
    hold(KeyCode::V, 0.45);
    EXPECT_EQ(count("Shot"), 1);
    // The tween lasts 0.1 s, so playing after 0.45 s means that the shot near the end of the hold
    // started it.
    EXPECT_TRUE(tween->playing());
}

TEST_F(WeaponsTest, PrimaryAttackCyclesWhileHeldAndMissilesWaitForTheFill) {
    SceneObject& gun = shooter({{"type", "ShootingController"}, {"isShip", true}, {"MissileImage", "Bar:UIImage"}});
    auto* sc = gun.getComponent<ShootingController>();
    auto* bar = engine().find("Bar")->getComponent<UIImage>();
    hold(KeyCode::K, 1.2);  // at 0, after the first reset (~0.52) and after the second (~1.03)
    EXPECT_EQ(count("Shot"), 3);
    engine().input().press(KeyCode::H);
    // One frame after the press the missile is out and the bar is nearly empty. The press is not
    // used up, which is why the full bar fires again without a new one.
    engine().step();
    EXPECT_EQ(count("Missile"), 1);
    EXPECT_TRUE(sc->inMissileAttack());
    EXPECT_LT(bar->fillAmount, 0.1f);
    runGameSeconds(0.8);
    EXPECT_EQ(count("Missile"), 1);  // still filling
    // Together with the 0.8 s before, this makes 1.1 s, enough for the bar to fill.
    runGameSeconds(0.3);
    EXPECT_EQ(count("Missile"), 2);  // full: held H fires again
    engine().input().release(KeyCode::H);
}

TEST_F(WeaponsTest, NotAShipRunsTheCooldownsOnly) {
    SceneObject& gun = shooter({{"type", "ShootingController"}, {"isShip", false}, {"MissileImage", "Bar:UIImage"}});
    engine().input().press(KeyCode::K);
    engine().input().press(KeyCode::H);
    engine().step();
    // With isShip false the shots are blocked but the timers are not: both states start, yet
    // nothing is copied.
    EXPECT_TRUE(gun.getComponent<ShootingController>()->inAttack());
    EXPECT_TRUE(gun.getComponent<ShootingController>()->inMissileAttack());
    EXPECT_EQ(count("Shot") + count("Missile"), 0);
}

TEST_F(WeaponsTest, DestroyedCarStopsTakingInputExplodesTurnsToWreckAndFailsTheLevel) {
    json car = json::array({{{"type", "MeshRenderer"}, {"material", "Paint"}}, {{"type", "CarController"}}});
    SceneObject& gun = shooter(
        {{"type", "CarShooting"}, {"Explosion", "Wreck"}, {"destroyMat", "Burnt"}, {"meshes", {"Gun:MeshRenderer"}}}, car);
    // Moved away from the origin so that a wreck left at a default position would fail the check
    // below.
    gun.transform().setPosition({3, 0, 4});
    gun.getComponent<CarShooting>()->DestroyCar();
    // No frame has run since DestroyCar, so everything checked here has to happen inside that
    // call.
    EXPECT_FALSE(gun.getComponent<CarController>()->canControl);
    EXPECT_EQ(gun.getComponent<MeshRenderer>()->material, "Burnt");
    ASSERT_EQ(count("Wreck"), 1);
    EXPECT_EQ(engine().find("Wreck")->transform().position(), Vec3(3, 0, 4));
    EXPECT_TRUE(gm().endingStarted());
    EXPECT_TRUE(GameManager::levelFailInProgress);
}

TEST_F(WeaponsTest, RangeAttackCopiesAtTheSpawnPoint) {
    SceneObject& gun = shooter({{"type", "RangeAttackController"}, {"spawnPoint", "Gun"}, {"projectilePrefab", "Missile"}});
    gun.transform().setPosition({1, 2, 3});
    // The spawn point is the Gun itself, moved after the load, so its position has to be read at
    // the time of the attack.
    gun.getComponent<RangeAttackController>()->RangeAttack();
    ASSERT_EQ(count("Missile"), 1);
    EXPECT_EQ(engine().find("Missile")->transform().position(), Vec3(1, 2, 3));
}

}  // namespace
}  // namespace ms::test
