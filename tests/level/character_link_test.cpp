/*
 * Runs the level controller against real Health and ThirdPersonController components, to check
 * that deaths reach the kill count and the endings and that the bars follow the player. Each test
 * calls start() first, which builds and loads the scene, then deals damage through health() and
 * steps the engine before it reads the controller or the bars.
 */
#include <gtest/gtest.h>

#include "level/game_manager.h"
#include "level/level_test_support.h"
#include "packages/character.h"
#include "presentation/ui.h"

namespace ms::test {
namespace {

using nlohmann::json;

// The character package's death steps and bars, wired into the level controller.
class GameManagerCharacterTest : public LevelTest {
protected:
    // Replaces the robot's component list and adds three characters before loading. They stand at
    // (40, 0, 40) with a detect range of 1, so the damage that matters here comes from the tests'
    // own TakeDamage calls.
    void start(const LevelSpec& level) {
        json scene = playScene({level});
        auto& objs = scene["objects"];
        for (auto& o : objs)
            if (o["name"] == "Robot")
                o["components"] = json::array({{{"type", "Health"}, {"maxHealth", 100}},
                                               {{"type", "ThirdPersonController"}, {"maxStamina", 100}}});
        auto enemy = [&](const std::string& name, const std::string& tag) {
            objs.push_back({{"name", name},
                            {"tag", tag},
                            {"position", {40, 0, 40}},
                            {"components", json::array({{{"type", "Health"}, {"maxHealth", 10}},
                                                        {{"type", "MeleeAICharacter"}, {"detectRange", 1}}})}});
        };
        enemy("EnemyA", "Enemy");
        enemy("EnemyB", "Enemy");
        // Same components as the enemies; only the tag differs, so this one's death must not lower
        // the count.
        enemy("Bystander", "Untagged");
        engine().scenes().loadNow("MainScene", scene, "MainScene.json");
        engine().step();
    }
    // Dereferences without a null check, so the name must belong to an object that find() returns
    // and that has a Health.
    Health& health(const std::string& name) { return *engine().find(name)->getComponent<Health>(); }
    UIImage& bar(const std::string& name) { return *engine().find("UI/" + name)->getComponent<UIImage>(); }
};

TEST_F(GameManagerCharacterTest, EnemyDeathsCountOncePerTaggedCharacter) {
    start({.robots = 3});
    // 100 damage against 10 health kills at once. The count goes from 3 to 2, stays there for the
    // repeated hit and the bystander, then drops to 1 with EnemyB, so no ending begins.
    health("EnemyA").TakeDamage(100);
    engine().step();
    health("EnemyA").TakeDamage(100);  // already dead
    health("Bystander").TakeDamage(100);
    engine().step();
    EXPECT_EQ(gm().countRemainingRobots, 2);
    health("EnemyB").TakeDamage(100);
    engine().step();
    EXPECT_EQ(gm().countRemainingRobots, 1);
    EXPECT_FALSE(gm().endingStarted());
}

TEST_F(GameManagerCharacterTest, LastEnemyDeathWins) {
    start({.robots = 2});
    health("EnemyA").TakeDamage(100);
    health("EnemyB").TakeDamage(100);
    engine().step();
    EXPECT_TRUE(GameManager::levelUpInProgress);
    runGameSeconds(3.6);
    EXPECT_EQ(hookRaised("EventLevelUp"), 1);
    // Two counted robots at 100 points each.
    EXPECT_EQ(text("UI/Success").text, "200");
}

TEST_F(GameManagerCharacterTest, PlayerDeathLosesOnce) {
    start({.robots = 2});
    health("Robot").TakeDamage(60);
    engine().step();
    EXPECT_FALSE(gm().endingStarted());
    // The first hit leaves 40 of 100; this one kills. The third lands on a dead player and must
    // not start or count another loss.
    health("Robot").TakeDamage(60);
    engine().step();
    health("Robot").TakeDamage(60);
    engine().step();
    EXPECT_TRUE(GameManager::levelFailInProgress);
    runGameSeconds(3.6);
    EXPECT_EQ(hookRaised("EventGameOver"), 1);
    EXPECT_EQ(GameManager::countLevelFail, 1);
}

TEST_F(GameManagerCharacterTest, BarsEaseTowardHealthAndStamina) {
    start({.robots = 1});
    ASSERT_NE(gm().actvPlayerHealth.get(), nullptr);
    ASSERT_NE(gm().vTPC.get(), nullptr);
    health("Robot").TakeDamage(50);
    // Health is already at 50 of 100, a target fill of 0.5. One step must raise the bar from this
    // reading without reaching the target.
    const float before = bar("Health").fillAmount;
    engine().step();
    const float after = bar("Health").fillAmount;
    EXPECT_GT(after, before);
    EXPECT_LT(after, 0.5f);  // eased, not jumped
    runGameSeconds(5);
    EXPECT_NEAR(bar("Health").fillAmount, 0.5f, 0.01f);
    EXPECT_NEAR(bar("Stamina").fillAmount, 1.0f, 0.01f);
}

TEST_F(GameManagerCharacterTest, BarsStillWithoutHealth) {
    start({.robots = 1});
    // With the health handle cleared, both bars are set to 0.3 so that a single update to either
    // would show.
    gm().actvPlayerHealth.reset();
    bar("Health").fillAmount = 0.3f;
    bar("Stamina").fillAmount = 0.3f;
    runGameSeconds(1);
    EXPECT_EQ(bar("Health").fillAmount, 0.3f);
    EXPECT_EQ(bar("Stamina").fillAmount, 0.3f);  // no health: the stamina bar rests as well
}

}  // namespace
}  // namespace ms::test
