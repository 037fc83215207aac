/*
 * Drives the level controller through whole play scenes: a test stores its choices, loads levels
 * built from a few target counts, reports kills or a death, then advances game time and reads back
 * widget texts, hook counts, clip counts and log lines. Stored values must be set before
 * startPlay, because the level is chosen during the first frame it runs. The level number, score,
 * loss count and win and loss flags are static, so they outlive a scene load, and hook counts also
 * add up across loads within one test. The player's buttons are played by raising UIManager events
 * directly. Timed steps are checked by sampling shortly before and shortly after the moment they
 * are due.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/ui_manager.h"
#include "level/game_manager.h"
#include "level/global_value.h"
#include "level/level_test_support.h"
#include "presentation/audio.h"
#include "engine/log.h"
#include "io/store.h"
#include "presentation/ui.h"

namespace ms::test {
namespace {

class GameManagerTest : public LevelTest {};

// ---- level choice and start ----------------------------------------------------------------------------

TEST_F(GameManagerTest, EmptyStorePlaysFirstEntryAndPlacesRobot) {
    startPlay({{.robots = 2}, {.robots = 3}});
    EXPECT_EQ(GameManager::levelNo, 0);
    EXPECT_TRUE(engine().find("Level1") != nullptr);
    EXPECT_EQ(engine().find("Level2"), nullptr);  // hidden content is not found
    SceneObject* robot = engine().find("Robot");
    ASSERT_NE(robot, nullptr);
    EXPECT_NEAR(robot->transform().position().z, 5, 1e-5);
    EXPECT_NEAR(robot->transform().eulerAngles().y, 90, 1e-3);
    EXPECT_NE(engine().find("RobotCam"), nullptr);
    EXPECT_EQ(gm().actvPlayer.get(), robot);
    EXPECT_TRUE(log::contains("Player : 1"));
    EXPECT_EQ(text("UI/Robots").text, "2");
    EXPECT_EQ(hookRaised("EventBeforeStart"), 1);
}

TEST_F(GameManagerTest, StoredLevelNumberChoosesEntry) {
    // The stored number counts from 1 and levelNo from 0, so 2 picks the second entry, levelNo 1.
    // The stored player index counts from 0 instead, and the log shows it plus one: 4 appears as
    // 5.
    store().setInt("CurrentLevel", 2);
    store().setInt("PlayerIndex", 4);
    startPlay({{.robots = 2}, {.robots = 3}});
    EXPECT_EQ(GameManager::levelNo, 1);
    EXPECT_NE(engine().find("Level2"), nullptr);
    EXPECT_NEAR(engine().find("Robot")->transform().position().x, 10, 1e-5);
    EXPECT_EQ(text("UI/Robots").text, "3");
    EXPECT_TRUE(log::contains("Player : 5"));
}

TEST_F(GameManagerTest, StoredLevelOutsideTablePlaysFirstAndLogsError) {
    // With two levels the valid numbers are 1 and 2. 0 and 3 sit just outside either end, and -4
    // covers a negative value.
    for (int stored : {0, 3, -4}) {
        store().setInt("CurrentLevel", stored);
        // Emptied on each pass, so an error logged for an earlier stored value cannot satisfy the
        // check for this one.
        log::clear();
        startPlay({{.robots = 2}, {.robots = 3}});
        EXPECT_EQ(GameManager::levelNo, 0) << stored;
        EXPECT_NE(engine().find("Level1"), nullptr) << stored;
        bool errorLogged = false;
        for (auto& l : log::lines()) errorLogged |= l.level == log::Level::Error;
        EXPECT_TRUE(errorLogged) << stored;
    }
}

TEST_F(GameManagerTest, PlainLevelStartsAtOnce) {
    startPlay({{.robots = 1}});
    EXPECT_TRUE(log::contains("onGameStart"));
    EXPECT_EQ(hookRaised("EventGameStart"), 1);
    EXPECT_EQ(hookRaised("EventInstruction"), 0);
    EXPECT_FALSE(gm().timeStop);
    // The clock is read after the first frame, which may already have taken time off it. The check
    // below therefore compares against this reading rather than the full 100, with 0.1 s of slack
    // for frame steps.
    const float before = gm().myTimer;
    runGameSeconds(1);
    EXPECT_LT(gm().myTimer, before - 0.9f);
}

TEST_F(GameManagerTest, CutSceneRunsBeforeStart) {
    startPlay({{.robots = 1, .cutScene = true}});
    EXPECT_FALSE(log::contains("onGameStart"));
    EXPECT_TRUE(gm().timeStop);
    // The cut scene lasts 1 second: at 0.5 s it must still be running, and at 1.1 s it must have
    // ended and released the clock.
    runGameSeconds(0.5);
    EXPECT_FALSE(log::contains("Cut Scene Ended"));
    runGameSeconds(0.6);
    EXPECT_TRUE(log::contains("Cut Scene Ended"));
    EXPECT_TRUE(log::contains("onGameStart"));
    EXPECT_FALSE(gm().timeStop);
}

TEST_F(GameManagerTest, InstructionTypesOutAndCountdownWaitsForOk) {
    const std::string sentence = "Find and destroy";
    startPlay({{.robots = 1, .hasIns = true, .instruction = sentence}}, 50);
    EXPECT_EQ(hookRaised("EventInstruction"), 1);
    EXPECT_EQ(hookRaised("EventGameStart"), 0);
    // The message holds the full sentence from the first frame, while the widget starts with one
    // letter and catches up.
    EXPECT_EQ(gm().Message, sentence);  // unknown terms show as themselves
    EXPECT_EQ(text("UI/Ins").text, "F");
    const bool hudBefore = hud().enabled();
    const float timer = gm().myTimer;

    // One more character each 0.08 s of game time: never sooner, and no later than the next frame.
    const double frame = engine().time().deltaTime;
    // The first letter appeared in the frame just run, so the wait for the second is measured from
    // here.
    double lastGrowth = engine().time().time;
    size_t shown = 1;
    while (shown < sentence.size()) {
        engine().step();
        const size_t now = text("UI/Ins").text.size();
        if (now == shown) {
            // This also ends the test if typing stalls; without it the loop would spin forever on
            // text that never grows.
            ASSERT_LT(engine().time().time - lastGrowth, 0.08 + frame + 1e-6);
            continue;
        }
        // Growth must be exactly one letter per change. Byte length serves as the letter count
        // because this sentence is plain ASCII.
        ASSERT_EQ(now, shown + 1);
        const double gap = engine().time().time - lastGrowth;
        EXPECT_GE(gap, 0.08 - 1e-6);
        EXPECT_LT(gap, 0.08 + frame + 1e-6);
        lastGrowth = engine().time().time;
        shown = now;
        EXPECT_EQ(text("UI/Ins").text, sentence.substr(0, shown));
    }
    // Time goes on after the last letter to show that a finished text does not start the level by
    // itself: the clock stays stopped, and myTimer keeps its exact value until the OK.
    runGameSeconds(1);
    EXPECT_EQ(text("UI/Ins").text, sentence);
    EXPECT_TRUE(gm().timeStop);
    EXPECT_EQ(gm().myTimer, timer);
    EXPECT_EQ(hud().enabled(), hudBefore);

    UIManager::gameStart.raise();  // the player's OK
    EXPECT_FALSE(gm().timeStop);
    runGameSeconds(0.5);
    EXPECT_LT(gm().myTimer, timer);
}

TEST_F(GameManagerTest, InstructionKeepsMultibyteLettersWhole) {
    const std::string sentence = "Zerstör";  // ö is two bytes
    startPlay({{.robots = 1, .hasIns = true, .instruction = sentence}});
    std::vector<std::string> seen;
    for (int i = 0; i < 60; ++i) {
        engine().step();
        // Keeps each distinct text once, in order of appearance, so the loop below can inspect
        // every intermediate state.
        if (seen.empty() || seen.back() != text("UI/Ins").text) seen.push_back(text("UI/Ins").text);
    }
    EXPECT_EQ(seen.back(), sentence);
    // The prefix test works on bytes, so a text cut in the middle of ö would pass it. That half
    // letter is ruled out separately, as the first byte of ö alone after "Zerst".
    for (auto& s : seen) EXPECT_TRUE(sentence.compare(0, s.size(), s) == 0 && s != "Zerst\xc3") << s;
}

// ---- kills and the win check ----------------------------------------------------------------------------

TEST_F(GameManagerTest, TargetsMetStartWinOnLastKill) {
    startPlay({{.robots = 3}});
    // Two of three robots leave one to go, so nothing may start yet. The car and jet targets are 0
    // and count as met, which lets the third robot alone decide the win.
    kill("robot", 2);
    EXPECT_FALSE(gm().endingStarted());
    EXPECT_FALSE(GameManager::levelUpInProgress);
    EXPECT_EQ(text("UI/Robots").text, "1");
    kill("robot");
    EXPECT_TRUE(GameManager::levelUpInProgress);
    EXPECT_TRUE(gm().timeStop);
    EXPECT_EQ(text("UI/Robots").text, "0");
    EXPECT_EQ(text("UI/Cars").text, "0");
    EXPECT_EQ(text("UI/Jets").text, "0");
}

TEST_F(GameManagerTest, WinCheckNeedsAllThreeTargets) {
    struct Case {
        LevelSpec level;
        std::vector<std::string> kills;
        bool won;
    };
    const auto targets = [](int robots, int cars, int jets) {
        LevelSpec l;  // (designated initialisers here make GCC 12 warn of the unset string)
        l.robots = robots;
        l.cars = cars;
        l.jets = jets;
        return l;
    };
    const std::vector<Case> cases = {
        {targets(1, 1, 1), {"robot", "car"}, false},
        {targets(1, 1, 1), {"jet", "robot", "car"}, true},
        {targets(0, 1, 0), {"robot"}, false},        // a kill at 0 stays at 0 …
        {targets(0, 1, 0), {"robot", "car"}, true},  // … and still runs the check
        {targets(0, 0, 0), {"jet"}, true},           // all-zero targets: first kill wins
        {targets(0, 0, 0), {"robot"}, true},
    };
    for (const auto& c : cases) {
        // A fresh load per case resets the counters and the ending, so a win in one case cannot
        // leak into the next.
        startPlay({c.level});
        for (auto& k : c.kills) kill(k);
        EXPECT_EQ(gm().endingStarted(), c.won) << c.kills.size();
        // Kills beyond a target must not push its counter below zero, as with a robot killed when
        // the robot target is 0.
        EXPECT_GE(gm().countRemainingRobots, 0);
        EXPECT_GE(gm().countRemainingCars, 0);
        EXPECT_GE(gm().countRemainingJets, 0);
    }
}

// ---- endings -----------------------------------------------------------------------------------------

TEST_F(GameManagerTest, WinTimings) {
    startPlay({{.robots = 1}});
    // Confirms the music is playing to begin with; otherwise finding it silent later would prove
    // nothing.
    ASSERT_TRUE(engine().find("Music")->getComponent<AudioSource>()->isPlaying());
    kill("robot");
    // The samples fall at 2.4, 2.6, 3.4 and 3.6 s after the kill. They place the clip, the hidden
    // HUD and the stopped music at about 2.5 s, and the panel hook at about 3.5 s.
    runGameSeconds(2.4);
    EXPECT_EQ(sfxPlayed("LevelUp"), 0);
    EXPECT_TRUE(hud().enabled());
    runGameSeconds(0.2);
    EXPECT_EQ(sfxPlayed("LevelUp"), 1);
    EXPECT_FALSE(hud().enabled());
    EXPECT_FALSE(engine().find("Music")->getComponent<AudioSource>()->isPlaying());
    EXPECT_EQ(hookRaised("EventLevelUp"), 0);
    runGameSeconds(0.8);
    EXPECT_EQ(hookRaised("EventLevelUp"), 0);
    runGameSeconds(0.2);
    EXPECT_EQ(hookRaised("EventLevelUp"), 1);
    EXPECT_EQ(text("UI/Success").text, "100");
}

TEST_F(GameManagerTest, LossTimingsAndScore) {
    startPlay({{.robots = 5}});
    kill("robot", 2);
    gm().OnPlayerDead();
    EXPECT_TRUE(GameManager::levelFailInProgress);
    EXPECT_TRUE(gm().timeStop);
    // A loss sounds sooner than a win: samples at 1.9 and 2.1 s bracket the clip at about 2 s,
    // while those at 3.4 and 3.6 s bracket the panel hook at about 3.5 s.
    runGameSeconds(1.9);
    EXPECT_EQ(sfxPlayed("LevelFail"), 0);
    runGameSeconds(0.2);
    EXPECT_EQ(sfxPlayed("LevelFail"), 1);
    EXPECT_FALSE(hud().enabled());
    runGameSeconds(1.3);
    EXPECT_EQ(hookRaised("EventGameOver"), 0);
    runGameSeconds(0.2);
    EXPECT_EQ(hookRaised("EventGameOver"), 1);
    EXPECT_EQ(text("UI/Fail").text, "200");
    EXPECT_EQ(GameManager::levelScore, 200);
}

TEST_F(GameManagerTest, PauseStretchesEnding) {
    startPlay({{.robots = 1}});
    kill("robot");
    runGameSeconds(1);
    // At this scale, 10 real seconds add only about 0.01 s of game time. The ending stands at 1 s
    // before the pause, so 1.4 s after it gives about 2.41, still short of the clip at 2.5, and
    // 0.2 s more passes it.
    engine().time().timeScale = 0.00099f;
    UIManager::pause.raise();
    EXPECT_TRUE(log::contains("onPause"));
    EXPECT_FALSE(hud().enabled());
    engine().runSeconds(10);  // real seconds: game time barely moves
    EXPECT_EQ(sfxPlayed("LevelUp"), 0);
    EXPECT_EQ(hookRaised("EventLevelUp"), 0);
    engine().time().timeScale = 1;
    UIManager::resume.raise();
    EXPECT_TRUE(log::contains("onResume"));
    runGameSeconds(1.4);
    EXPECT_EQ(sfxPlayed("LevelUp"), 0);
    runGameSeconds(0.2);
    EXPECT_EQ(sfxPlayed("LevelUp"), 1);
    runGameSeconds(1.0);
    EXPECT_EQ(hookRaised("EventLevelUp"), 1);
}

TEST_F(GameManagerTest, OnlyOneEndingPerLevel) {
    // Win first: later kills, a death or a time-out start nothing more.
    startPlay({{.robots = 1}}, 3);
    kill("robot");
    kill("robot");
    gm().OnPlayerDead();
    gm().timeStop = false;  // a resume during the ending lets the clock run out
    // Six seconds outlast both the 3 s clock and the 3.5 s ending, so a time-out has every chance
    // to start a loss on top of the win.
    runGameSeconds(6);
    EXPECT_EQ(sfxPlayed("LevelUp"), 1);
    EXPECT_EQ(hookRaised("EventLevelUp"), 1);
    EXPECT_EQ(sfxPlayed("LevelFail"), 0);
    EXPECT_EQ(hookRaised("EventGameOver"), 0);
    EXPECT_EQ(GameManager::countLevelFail, 0);

    // Loss first: the last kill does not turn it into a win.
    startPlay({{.robots = 1}});
    gm().OnPlayerDead();
    // A second death report must be ignored: the loss count below stays at 1.
    gm().OnPlayerDead();
    kill("robot");
    runGameSeconds(4);
    EXPECT_EQ(hookRaised("EventGameOver"), 1);
    EXPECT_EQ(hookRaised("EventLevelUp"), 1);  // still the one from the first level
    EXPECT_EQ(GameManager::countLevelFail, 1);
    EXPECT_FALSE(GameManager::levelUpInProgress);
}

TEST_F(GameManagerTest, CountdownRunningOutLosesOnce) {
    startPlay({{.robots = 2}}, 3);
    // The level has 3 s on its clock, so 2.9 s must leave it running and 3.1 s must have lost it.
    // Four more seconds then show that the text stays at zero and the loss does not repeat.
    runGameSeconds(2.9);
    EXPECT_FALSE(gm().endingStarted());
    runGameSeconds(0.2);
    EXPECT_TRUE(gm().endingStarted());
    EXPECT_TRUE(GameManager::levelFailInProgress);
    EXPECT_EQ(text("UI/Time").text, "00:00");
    runGameSeconds(4);
    EXPECT_EQ(sfxPlayed("LevelFail"), 1);
    EXPECT_EQ(hookRaised("EventGameOver"), 1);
    EXPECT_EQ(text("UI/Time").text, "00:00");
}

TEST_F(GameManagerTest, MissingMusicObjectIsSkipped) {
    auto scene = playScene({{.robots = 1}});
    auto& objs = scene["objects"];
    for (size_t i = 0; i < objs.size(); ++i)
        if (objs[i]["name"] == "Music") objs.erase(i);
    engine().scenes().loadNow("MainScene", scene, "MainScene.json");
    engine().step();
    kill("robot");
    runGameSeconds(4);
    EXPECT_EQ(sfxPlayed("LevelUp"), 1);
    EXPECT_EQ(hookRaised("EventLevelUp"), 1);
}

TEST_F(GameManagerTest, WonPanelHookFollowsLevelIndex) {
    const std::vector<std::string> expected = {"EventLevelUp", "EventLevelUpRate", "EventLevelUp", "EventLevelUpRate"};
    for (int n = 1; n <= 4; ++n) {
        store().setInt("CurrentLevel", n);
        // Hook counts carry over from earlier passes of the loop, so each pass compares against
        // the counts taken here.
        const int up = hookRaised("EventLevelUp"), rate = hookRaised("EventLevelUpRate");
        startPlay({{.robots = 1}, {.robots = 1}, {.robots = 1}, {.robots = 1}});
        kill("robot");
        runGameSeconds(3.6);
        // The hook alternates with the zero-based index: stored levels 1 and 3 (index 0 and 2)
        // raise the plain one, 2 and 4 the rate one. Exactly one of the two may be raised per win.
        const bool isRate = expected[n - 1] == "EventLevelUpRate";
        EXPECT_EQ(hookRaised("EventLevelUpRate") - rate, isRate ? 1 : 0) << n;
        EXPECT_EQ(hookRaised("EventLevelUp") - up, isRate ? 0 : 1) << n;
    }
}

// The coins a panel shows as earned are in the balance as it shows them; double coins then adds the score
// once more, so the balance has gained the doubled figure shown.
TEST_F(GameManagerTest, ShownCoinsAreBankedAndDoubleCoinsAddsTheScoreOnceMore) {
    store().setInt("coins", 50);
    startPlay({{.robots = 4}});
    kill("robot", 4);
    runGameSeconds(3.6);
    EXPECT_EQ(text("UI/Success").text, "400");
    // Four robots at 100 each make 400, banked on top of the stored 50 as the panel appears.
    // Doubling then adds 400 again, giving 850, rather than banking the 800 shown.
    EXPECT_EQ(GlobalValue::TotalCoins(), 450);
    UIManager::coin2x.raise();
    EXPECT_TRUE(log::contains("onCoins2X"));
    EXPECT_EQ(text("UI/Success").text, "800");
    EXPECT_EQ(GlobalValue::TotalCoins(), 850);
}

TEST_F(GameManagerTest, ALostLevelBanksTheCoinsItsPanelShows) {
    store().setInt("coins", 50);
    startPlay({{.robots = 4}});
    kill("robot", 2);
    gm().OnPlayerDead();
    runGameSeconds(4.0);
    EXPECT_EQ(text("UI/Fail").text, "200");
    EXPECT_EQ(GlobalValue::TotalCoins(), 250);
}

TEST_F(GameManagerTest, ScoreCountsOnlyRobotsAndReplacesEarlierScore) {
    startPlay({{.robots = 3, .cars = 2, .jets = 1}});
    // A stand-out value that must be gone at the end: the ending sets the score from robot kills
    // alone, here 1 x 100, and both panels receive that figure even though the level was lost.
    GameManager::levelScore = 999;  // vehicles may add during the level
    kill("robot");
    kill("car", 2);
    kill("jet");
    gm().OnPlayerDead();
    runGameSeconds(3.6);
    EXPECT_EQ(GameManager::levelScore, 100);
    EXPECT_EQ(text("UI/Fail").text, "100");
    EXPECT_EQ(text("UI/Success").text, "100");
}

TEST_F(GameManagerTest, SkipOfferedFromSecondLossAcrossRestarts) {
    auto lose = [&] {
        // Each loss loads the scene anew, so the count can only reach 2 because it is static and
        // not held by the controller object.
        startPlay({{.robots = 2}});
        gm().OnPlayerDead();
        runGameSeconds(3.6);
    };
    lose();
    EXPECT_EQ(GameManager::countLevelFail, 1);
    EXPECT_FALSE(gm().btnSkipLevel->activeSelf());
    lose();  // a fresh scene load, as a restart does
    EXPECT_EQ(GameManager::countLevelFail, 2);
    EXPECT_TRUE(gm().btnSkipLevel->activeSelf());

    // A win keeps the count; a skip clears it.
    startPlay({{.robots = 1}});
    kill("robot");
    runGameSeconds(3.6);
    EXPECT_EQ(GameManager::countLevelFail, 2);
    UIManager::skipLevel.raise();
    EXPECT_TRUE(log::contains("onLevelSkip"));
    EXPECT_EQ(GameManager::countLevelFail, 0);
    // After the skip the count restarts from 0, so this loss is the first again and the button
    // stays hidden.
    lose();
    EXPECT_FALSE(gm().btnSkipLevel->activeSelf());
}

TEST_F(GameManagerTest, StartClearsWinFlagAndScore) {
    startPlay({{.robots = 1}});
    kill("robot");
    runGameSeconds(3.6);
    // The flag and score stay set after the ending is over; it is the next level's start that
    // clears them.
    EXPECT_TRUE(GameManager::levelUpInProgress);
    EXPECT_EQ(GameManager::levelScore, 100);
    startPlay({{.robots = 1}});
    EXPECT_FALSE(GameManager::levelUpInProgress);
    EXPECT_EQ(GameManager::levelScore, 0);
    EXPECT_FALSE(gm().endingStarted());
}

TEST_F(GameManagerTest, HandlersLeaveWithTheController) {
    startPlay({{.robots = 1}});
    // Deactivating the controller must take its handlers off the static UIManager events.
    // Otherwise they would go on acting for a controller that is switched off.
    engine().find("GM")->setActive(false);
    log::clear();
    UIManager::pause.raise();
    UIManager::coin2x.raise();
    EXPECT_FALSE(log::contains("onPause"));
    EXPECT_FALSE(log::contains("onCoins2X"));
}

// ---- countdown text ----------------------------------------------------------------------------------

TEST_F(GameManagerTest, CountdownFormatting) {
    struct Case {
        float left;
        const char* shown;
    };
    const Case cases[] = {
        {59.6f, "01:00"},   {119.6f, "02:00"},  // a rounded 60 carries into the minutes, never ":60"
        {59.4f, "00:59"},   {125.4f, "02:05"},  {60.0f, "01:00"},   {0.4f, "00:00"},
        {-5.3f, "-01:-05"}, {-65.5f, "-02:-06"},  // the remainder keeps the sign; halves away from zero
    };
    startPlay({{.robots = 1}});
    gm().LevelUP(100);  // an ending is under way, so a clock past zero is only shown
    for (const auto& c : cases) {
        gm().timeStop = false;
        // ConvertTimer takes one frame off the clock before it formats, so that frame is added
        // first and the text shows exactly c.left. For 59.6 the seconds round to 60 and become
        // "01:00"; for -65.5 the minutes round down to -2 while the remainder -5.5 rounds to -6.
        gm().myTimer = c.left + engine().time().deltaTime;
        gm().ConvertTimer();
        EXPECT_EQ(text("UI/Time").text, c.shown) << c.left;
    }
    // With the clock stopped, the same call must leave the time untouched.
    gm().timeStop = true;
    gm().myTimer = 10;
    gm().ConvertTimer();
    EXPECT_EQ(gm().myTimer, 10);
}

TEST(GameManagerFormat, TwoDigits) {
    // Halves round away from zero, so 0.5 gives "01" and -0.5 gives "-01", while -0.4 gives "00"
    // with no minus sign. Two digits is a minimum width: 99.5 widens to "100", and a minus sign
    // comes on top of the two digits.
    const std::pair<float, const char*> cases[] = {{0, "00"},    {0.49f, "00"}, {0.5f, "01"},  {7, "07"},
                                                   {99.5f, "100"}, {-0.4f, "00"}, {-0.5f, "-01"}, {-12, "-12"}};
    for (auto& [v, s] : cases) EXPECT_EQ(GameManager::formatTwoDigits(v), s) << v;
}

}  // namespace
}  // namespace ms::test
