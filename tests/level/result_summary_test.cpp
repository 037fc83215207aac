// The result panels of the play scene: kills by kind, the time left and, on a loss, its cause.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "level/game_manager.h"
#include "level/result_summary.h"
#include "presentation/ui.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

// Runs the game's own MainScene. Level state is set through GameManager, and the panels are read
// from the UIManager in the persistent scene.
class ResultSummaryTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine().scenes().loadNow("MainScene");
        runGameSeconds(5);  // past the opening
        gm = GameManager::ins.get();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use gm without
        // checking it.
        ASSERT_TRUE(gm);
        ASSERT_FALSE(gm->timeStop);
    }
    SceneObject* ui(const std::string& path) {
        return engine().scenes().persistent().find("UIManager/Gameplay/" + path);
    }
    bool shown(const std::string& path) { return ui(path) && ui(path)->activeInHierarchy(); }
    // A missing object or text gives "(no path)", so the comparison fails with the path in its
    // message.
    std::string text(const std::string& path) {
        SceneObject* o = ui(path);
        return o && o->getComponent<UIText>() ? o->getComponent<UIText>()->text : "(no " + path + ")";
    }
    // Unlike shown and text, this needs the object to exist, so the tests assert first that the
    // summary is visible.
    float x(const std::string& path) { return ui(path)->getComponent<UIRect>()->anchoredPosition.x; }

    GameManager* gm = nullptr;
};

TEST_F(ResultSummaryTest, AWinShowsTheKillsAndTheTimeLeft) {
    const int robots = gm->currentLevel()->targetRobots;
    for (int i = 0; i < robots; ++i) gm->OnEnemyRobotKill();
    // Sampled right after the last kill: the panel must show the time left at the win, not the
    // time four seconds later.
    const float left = gm->myTimer;
    runGameSeconds(4);
    ASSERT_TRUE(shown("LevelCompletePanel/Card/Summary"));
    const std::string s = "LevelCompletePanel/Card/Summary/";
    EXPECT_EQ(text(s + "Robots"), "ROBOTS " + std::to_string(robots) + "/" + std::to_string(robots));
    EXPECT_FALSE(shown(s + "Cars"));  // level 1 asks for robots only
    EXPECT_FALSE(shown(s + "Jets"));
    EXPECT_EQ(text(s + "TimeLeft"), "TIME LEFT " + ResultSummary::clock(static_cast<int>(std::ceil(left))));
    // Visible entries stand 160 apart and are centred on 0, so two of them sit at -80 and 80.
    EXPECT_EQ(x(s + "Robots"), -80);
    EXPECT_EQ(x(s + "TimeLeft"), 80);
}

TEST_F(ResultSummaryTest, ALossSaysWhetherTheFormWasDestroyedOrTheClockRanOut) {
    // A level that also asks for cars, half done when the robot falls.
    gm->currentLevel()->targetCars = 2;
    // Two cars wanted and one remaining means 2 - 1 = 1 destroyed, shown as "CARS 1/2".
    gm->countRemainingCars = 1;
    gm->OnEnemyRobotKill();
    const float left = gm->myTimer;
    gm->OnPlayerDead();
    runGameSeconds(5);
    ASSERT_TRUE(shown("LevelFailedPanel/Card/Summary"));
    const std::string s = "LevelFailedPanel/Card/Summary/";
    EXPECT_EQ(text("LevelFailedPanel/Card/Cause"), "YOU WERE DESTROYED");
    EXPECT_TRUE(shown("LevelFailedPanel/Card/Cause"));
    EXPECT_EQ(text(s + "Robots"), "ROBOTS 1/" + std::to_string(gm->currentLevel()->targetRobots));
    EXPECT_EQ(text(s + "Cars"), "CARS 1/2");
    EXPECT_FALSE(shown(s + "Jets"));
    // Part seconds round up, so 64.2 seconds left would read 01:05.
    EXPECT_EQ(text(s + "TimeLeft"), "TIME LEFT " + ResultSummary::clock(static_cast<int>(std::ceil(left))));
    // With cars in the list there are three entries, and the same spacing of 160 gives -160, 0 and
    // 160.
    EXPECT_EQ(x(s + "Robots"), -160);
    EXPECT_EQ(x(s + "Cars"), 0);
    EXPECT_EQ(x(s + "TimeLeft"), 160);
}

TEST_F(ResultSummaryTest, RunningOutOfTimeIsSaidSo) {
    // Half a second runs out early in the six seconds, which leaves the rest for the failure panel
    // to appear.
    gm->myTimer = 0.5f;
    runGameSeconds(6);
    ASSERT_TRUE(shown("LevelFailedPanel/Card/Summary"));
    EXPECT_EQ(text("LevelFailedPanel/Card/Cause"), "TIME RAN OUT");
    EXPECT_EQ(text("LevelFailedPanel/Card/Summary/TimeLeft"), "TIME LEFT 00:00");
    EXPECT_EQ(text("LevelFailedPanel/Card/Summary/Robots"), "ROBOTS 0/" + std::to_string(gm->currentLevel()->targetRobots));
}

TEST(ResultSummaryClock, MinutesAndSeconds) {
    // 65 splits into 1 minute and 5 seconds, and a negative time is shown as zero.
    const std::pair<int, const char*> cases[] = {{0, "00:00"}, {5, "00:05"}, {65, "01:05"}, {600, "10:00"}, {-3, "00:00"}};
    for (auto& [s, text] : cases) EXPECT_EQ(ResultSummary::clock(s), text) << s;
}

}  // namespace
}  // namespace ms::test
