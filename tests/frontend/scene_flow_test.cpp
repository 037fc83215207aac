// The front end's scenes end to end: the shipped scene files, the level helper's play scene, and whole
// headless runs of the game through the shell.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/frontend_test_support.h"
#include "level/game_manager.h"
#include "level/global_value.h"
#include "io/files.h"
#include "engine/log.h"
#include "io/store.h"
#include "presentation/ui.h"
#include "io/web.h"
#include "shell/session/session.h"
#include "support/test_folder.h"

namespace ms::test {

namespace {

constexpr int kLevels = 10;

std::vector<bool> unlocked(int count) {
    std::vector<bool> v(kLevels, false);
    for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = true;
    return v;
}
std::vector<std::int32_t> stars(std::initializer_list<std::int32_t> first = {}) {
    std::vector<std::int32_t> v(first);
    v.resize(kLevels, 0);
    return v;
}

}  // namespace

class SceneFlowTest : public FrontendTest {
protected:
    // A sequencer that only records what it is asked (no configuration: it shows nothing).
    void addSequencer() { engine().createObject("Ads")->addComponent<AdsSequence>(); }
    // False means either that the object has no button or that the button refused the click, as a
    // locked one does.
    bool click(const std::string& path) {
        auto* b = object(path).getComponent<UIButton>();
        return b && b->click();
    }
    // Level selection, then level 1 through the loading bar.
    void playLevelOne() {
        // Starts from the menu because the later steps use its UIManager. The sequencer is added
        // before the first step, so that it is there for requests made from then on.
        engine().scenes().loadNow("MainMenu");
        addSequencer();
        engine().step();
        ASSERT_TRUE(click("UIManager/MainMenu/PlayButton"));
        // One frame for the change of scene and one for the new buttons to start; before that,
        // card 1 cannot be clicked.
        engine().runFrames(2);
        ASSERT_EQ(engine().scenes().activeName(), "LevelSelection");
        ASSERT_TRUE(click("SelectionCanvas/Grid/1"));
        engine().step();
        ASSERT_EQ(engine().scenes().activeName(), "Loading");
        // The bar needs about ten game seconds, and the rest leaves room for the scene change.
        runGameSeconds(10.3);
        ASSERT_EQ(engine().scenes().activeName(), "MainScene");
        ASSERT_TRUE(GameManager::ins);
    }
};

TEST_F(SceneFlowTest, NextLevelLandsInLevelSelectionAndSavesTheWin) {
    playLevelOne();
    GameManager::ins->LevelUP(2.5f);
    // The panel does not come up at once; four seconds are enough for it to appear.
    runGameSeconds(4);
    ASSERT_TRUE(shown("UIManager/Gameplay/LevelCompletePanel"));
    ASSERT_TRUE(click("UIManager/Gameplay/LevelCompletePanel/Card/NextButton"));
    engine().step();
    // LevelCompleted asked for "MainScene" again; the later request of the same step won.
    EXPECT_EQ(engine().scenes().activeName(), "LevelSelection");
    EXPECT_FALSE(ui().rootGameplay->activeSelf());
    // Compares the order as well as the kinds, and fails on any request beyond these two.
    EXPECT_EQ(interstitials(), (std::vector<int>{0, 1}));
    EXPECT_EQ(levelFile(), expectedLevelFile(stars({3}), 0, unlocked(2), false));
    // The scene has only just been loaded. Its buttons set their lock state when they start, one
    // step later.
    engine().step();
    auto* two = object("SelectionCanvas/Grid/2").getComponent<Levels>();
    EXPECT_TRUE(two->btn->interactable);
}

// The level paid for with a video is recorded as won, and play goes on to the next one: not the very
// level skipped. After the last level there is none: the selection shows.
TEST_F(SceneFlowTest, AWatchedSkipPlaysTheNextLevel) {
    playLevelOne();
    GameManager::countLevelFail = 2;
    ASSERT_TRUE(ui().btnSkipLevel);
    ui().SkipLevel();
    EXPECT_EQ(rewardedRequests(), std::vector<int>{3});
    AdsSequence::instance->onRewardedVideoAdCompleted();
    engine().step();  // the reward on the main loop, then the scene change at the end of the frame
    EXPECT_TRUE(log::contains("onLevelSkip"));
    EXPECT_EQ(GameManager::countLevelFail, 0);
    EXPECT_EQ(engine().scenes().activeName(), "Loading");
    EXPECT_EQ(store().getInt("CurrentLevel"), 2);
    EXPECT_EQ(levelFile(), expectedLevelFile(stars({3}), 0, unlocked(2), false));
    runGameSeconds(10.3);
    ASSERT_EQ(engine().scenes().activeName(), "MainScene");
    EXPECT_EQ(GameManager::levelNo, 1);  // level 2 (0-based)

    store().setInt("Complete", kLevels);
    store().setInt("CurrentLevel", kLevels);
    UIManager::skipLevel.raise();
    engine().step();
    EXPECT_EQ(engine().scenes().activeName(), "LevelSelection");
    EXPECT_EQ(store().getInt("CurrentLevel"), kLevels);
    EXPECT_EQ(LevelManger::ins->Stars.back(), 3);
}

TEST_F(SceneFlowTest, DoubleCoinsTwiceAfterTwoCompletions) {
    playLevelOne();
    // With 50 coins held and a level score of 400, the reward brings 50 + 400 = 450, and the panel
    // shows the doubled score, 2 * 400 = 800.
    GameManager::levelScore = 400;
    GlobalValue::TotalCoins(50);
    ui().Coin2XWatchVideo();
    AdsSequence::instance->onRewardedVideoAdCompleted();
    engine().step();
    EXPECT_FALSE(ui().btn2xCoins->activeSelf());
    EXPECT_EQ(GlobalValue::TotalCoins(), 450);
    EXPECT_EQ(ui().txtSuccessTotalCash->text, "800");
    AdsSequence::instance->onRewardedVideoAdCompleted();  // no new request: the same kind again
    engine().step();
    // The second completion adds the score once more: 450 + 400 = 850.
    EXPECT_EQ(GlobalValue::TotalCoins(), 850);
}

TEST_F(SceneFlowTest, PauseResumeRestartAndBackToTheMenu) {
    playLevelOne();
    runGameSeconds(4);  // past the opening
    ASSERT_TRUE(click("UIManager/Gameplay/HUD/PauseButton"));
    // The pause slows the clock almost to a halt instead of setting it to zero, so the test
    // compares with this exact scale.
    EXPECT_FLOAT_EQ(engine().time().timeScale, 0.00099f);
    EXPECT_TRUE(GameManager::ins->timeStop);
    ASSERT_TRUE(click("UIManager/Gameplay/PausePanel/Card/ResumeButton"));
    EXPECT_FLOAT_EQ(engine().time().timeScale, 1.0f);
    EXPECT_FALSE(GameManager::ins->timeStop);
    ASSERT_TRUE(click("UIManager/Gameplay/HUD/PauseButton"));
    ASSERT_TRUE(click("UIManager/Gameplay/PausePanel/Card/RestartButton"));
    // Restart is pressed while the game is paused. The two frames cover the reload and the first
    // frame of the new scene, which has to run at full speed with the panel closed.
    engine().runFrames(2);
    EXPECT_EQ(engine().scenes().activeName(), "MainScene");
    EXPECT_FLOAT_EQ(engine().time().timeScale, 1.0f);
    EXPECT_FALSE(shown("UIManager/Gameplay/PausePanel"));
    runGameSeconds(4);
    ASSERT_TRUE(click("UIManager/Gameplay/HUD/PauseButton"));
    ASSERT_TRUE(click("UIManager/Gameplay/PausePanel/Card/MenuButton"));
    engine().step();
    EXPECT_EQ(engine().scenes().activeName(), "Start");
    // The title waits for the ad document it asks for on its first frame; frames here run far ahead of
    // any answer.
    engine().step();
    // Waits in real time for the answer, for 30 seconds at most, so that a dead connection fails
    // the test instead of hanging it.
    ASSERT_TRUE(web::waitIdle(std::chrono::seconds(30)));
    engine().runSeconds(2.5);
    EXPECT_EQ(engine().scenes().activeName(), "MainMenu");
    EXPECT_TRUE(shown("UIManager/MainMenu"));
    EXPECT_FALSE(ui().rootGameplay->activeSelf());
    EXPECT_FLOAT_EQ(engine().time().timeScale, 1.0f);
    // The walk pauses three times and asks for four interstitials in all, in this order.
    EXPECT_EQ(interstitials(), (std::vector<int>{0, 4, 2, 4}));
}

TEST_F(SceneFlowTest, PlaySceneMadeWithoutAManagerGetsOneFromTheResource) {
    store().setInt("CurrentLevel", 3);
    // Loads the play scene directly, with no menu before it that could have left a UIManager
    // behind. The one made here has to show the gameplay part and survive the next scene change.
    engine().scenes().loadNow("MainScene");
    ASSERT_TRUE(UIManager::ins);
    EXPECT_TRUE(ui().rootGameplay->activeInHierarchy());
    EXPECT_FALSE(ui().rootMainMenu->activeInHierarchy());
    EXPECT_TRUE(ui().object().keptAcrossScenes());
}

// ---- whole runs through the shell ----

struct PlatformReset : EngineTest {
    using EngineTest::resetPlatform;
};

// Not derived from EngineTest, because the shell sets up the whole run itself. PlatformReset only
// makes resetPlatform callable from here.
class FrontendHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = freshTestFolder();
        std::filesystem::create_directories(dir_ / "data");
        PlatformReset::resetPlatform();
    }
    // The data folder setting is cleared before the folder is deleted. The error code form of
    // remove_all keeps a failed deletion from throwing out of the teardown.
    void TearDown() override {
        PlatformReset::resetPlatform();
        setDataDir({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Plays one recorded input file through the shell and returns its exit code. The data folder
    // is shared by the runs of a test, while each log is named after its input file. The platform
    // state is reset afterwards so that the checks do not see what the run left behind.
    int run(const std::string& fixture) {
        shell::Options o;
        o.headless = true;
        o.dataDir = (dir_ / "data").string();
        o.inputFile = std::string(MS_FIXTURES_DIR) + "/frontend/" + fixture;
        o.logFile = (dir_ / (fixture + ".log")).string();
        o.seconds = 120;  // a bound on game flow gone wrong, never reached by a good run
        const int rc = shell::runHeadless(o);
        PlatformReset::resetPlatform();
        return rc;
    }
    std::string logText(const std::string& fixture) const {
        std::ifstream in(dir_ / (fixture + ".log"));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::filesystem::path dir_;
};

TEST_F(FrontendHeadless, WinningLevelOneUnlocksLevelTwoWithThreeStars) {
    ASSERT_EQ(run("win_level_one.txt"), 0) << logText("win_level_one.txt");
    // Read from disk after the run has ended, so this covers the save itself. The bytes are the
    // same as for a win reported directly to LevelManger.
    auto bytes = readFile(dir_ / "data" / "LevelData.dat");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, expectedLevelFile(stars({3}), 0, unlocked(2), false));
    const std::string log = logText("win_level_one.txt");
    EXPECT_NE(log.find("OnSceneLoadedMainScene"), std::string::npos);
    EXPECT_NE(log.find("OnSceneLoadedLevelSelection"), std::string::npos);
}

TEST_F(FrontendHeadless, PauseResumeRestartAndMenuFromThePausePanel) {
    ASSERT_EQ(run("pause_restart_menu.txt"), 0) << logText("pause_restart_menu.txt");
    const std::string log = logText("pause_restart_menu.txt");
    // The names have to occur in this order, with any other log text between them.
    std::vector<std::string> order = {"OnSceneLoadedMainScene", "onPause",  "onResume", "onPause",
                                      "OnSceneLoadedMainScene", "onPause",  "OnSceneLoadedStart",
                                      "OnSceneLoadedMainMenu"};
    size_t at = 0;
    for (const auto& line : order) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        // Moves past the start of the last hit, so that a repeated name such as "onPause" needs a
        // later occurrence and cannot match the same one twice.
        ++at;
    }
}

}  // namespace ms::test
