#include <gtest/gtest.h>

#include "frontend/ui_manager.h"
#include "level/game_manager.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

class LevelMainSceneTest : public EngineTest {};

TEST_F(LevelMainSceneTest, FirstLevelOpensWithCutSceneThenStarts) {
    engine().scenes().loadNow("MainScene");
    ASSERT_NE(GameManager::ins.get(), nullptr);
    ASSERT_NE(UIManager::ins.get(), nullptr);  // made from the resource template
    engine().runFrames(600);
    EXPECT_TRUE(log::contains("Player : 1"));
    EXPECT_TRUE(log::contains("Cut Scene Ended"));
    EXPECT_TRUE(log::contains("onGameStart"));
    GameManager& gm = *GameManager::ins;
    ASSERT_GE(gm.levels.size(), 3u);
    EXPECT_FALSE(gm.timeStop);
    EXPECT_EQ(gm.txtRobots->text, std::to_string(gm.levels[0].targetRobots));
    EXPECT_FALSE(gm.txtTime->text.empty());
    ASSERT_NE(gm.CanvasHUD.get(), nullptr);
    EXPECT_TRUE(gm.CanvasHUD->enabled());
    EXPECT_NE(SoundPlayer::instance(), nullptr);
    EXPECT_TRUE(engine().find("Music")->getComponent<AudioSource>()->isPlaying());
}

TEST_F(LevelMainSceneTest, EveryLevelStarts) {
    for (int n = 1; n <= 3; ++n) {
        store().setInt("CurrentLevel", n);
        log::clear();
        engine().scenes().loadNow("MainScene");
        engine().runFrames(300);
        GameManager& gm = *GameManager::ins;
        EXPECT_EQ(GameManager::levelNo, n - 1);
        EXPECT_NE(engine().find("Level" + std::to_string(n)), nullptr) << n;
        const auto& lv = gm.levels[n - 1];
        EXPECT_TRUE(lv.targetRobots > 0) << n;
        if (lv.hasIns) {
            EXPECT_TRUE(gm.timeStop) << n;  // waits for the player's OK
            EXPECT_FALSE(gm.Message.empty());
            EXPECT_NE(gm.Message, lv.instruction) << "the term has a translation";
            UIManager::ins->Ok();
        }
        engine().runFrames(10);
        EXPECT_TRUE(log::contains("onGameStart")) << n;
        EXPECT_FALSE(gm.timeStop) << n;
    }
}

}  // namespace
}  // namespace ms::test
