/*
 * Exercises UIManager through the scene data that builds it: which root shows in which scene, how
 * panels answer the hooks, and what the buttons ask of the clock, the scenes, the ad sequencer and
 * the settings. Tests load a UI scene, call an operation or click its button, and read the effect
 * from the panels, the log or the fixture's counters of raised events. Scene changes and rewards
 * take effect in a later engine step, so a step stands between the request and the check. The
 * manager outlives scene changes, so tables of cases restart the engine for each row.
 */
#include <functional>
#include <thread>

#include "frontend/frontend_test_support.h"
#include "level/game_manager.h"
#include "level/global_value.h"
#include "presentation/audio.h"
#include "io/links.h"
#include "engine/log.h"
#include "io/settings.h"
#include "presentation/ui.h"

namespace ms::test {

using UIManagerTest = FrontendTest;

constexpr const char* kMenuRoot = "UIManager/MainMenu";
constexpr const char* kPlayRoot = "UIManager/Gameplay";

// ---- roots and scene names ----

struct RootCase {
    // Name given to the scene; the manager picks its root from this text alone.
    const char* scene;
    // Expected visibility of the menu root and the gameplay root; both are false in scenes that
    // belong to neither.
    bool menu, play;
};

TEST_F(UIManagerTest, RootShownAtCreationFollowsTheSceneName) {
    // The names are matched by the text they contain: "OldMainMenuScene" counts as a menu.
    // "MainSceneMainMenu" holds both names, and there the menu wins.
    const RootCase cases[] = {
        {"MainMenu", true, false},        {"OldMainMenuScene", true, false}, {"MainScene", false, true},
        {"MainScene2", false, true},      {"MainSceneMainMenu", true, false}, {"LevelSelection", false, false},
        {"Loading", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        // Without a restart the manager of the previous row would live on, and the new copy would
        // remove itself instead of choosing a root.
        restartEngine();
        loadUiScene(c.scene);
        EXPECT_EQ(shown(kMenuRoot), c.menu);
        EXPECT_EQ(shown(kPlayRoot), c.play);
    }
}

TEST_F(UIManagerTest, SceneChangesShowAndHideTheRoots) {
    loadUiScene("MainMenu");
    engine().step();  // start step: the scene handlers are registered
    ASSERT_TRUE(shown(kMenuRoot));

    // The new scene is empty, so the roots checked from here on belong to the manager kept from
    // the menu scene.
    loadSceneJson("LevelSelection", R"({"name": "LevelSelection", "objects": []})");
    EXPECT_FALSE(shown(kMenuRoot));
    EXPECT_FALSE(shown(kPlayRoot));
    EXPECT_TRUE(log::contains("OnSceneUnloadedMainMenu"));
    EXPECT_TRUE(log::contains("OnSceneLoadedLevelSelection"));

    loadSceneJson("MainScene", R"({"name": "MainScene", "objects": []})");
    EXPECT_TRUE(shown(kPlayRoot));
    EXPECT_FALSE(shown(kMenuRoot));

    loadSceneJson("Loading", R"({"name": "Loading", "objects": []})");
    EXPECT_FALSE(shown(kPlayRoot));
    EXPECT_TRUE(log::contains("OnSceneUnloadedMainScene"));
}

TEST_F(UIManagerTest, SecondCopyRemovesItselfAndTheFirstKeepsItsWidgets) {
    loadUiScene("MainMenu");
    engine().step();
    UIManager* first = UIManager::ins.get();
    UIText* time = first->txtTime.get();
    ASSERT_NE(time, nullptr);
    // A mark that the scene data does not hold: if the second copy took over the widgets, this
    // text would be gone.
    time->text = "12:34";

    // The second copy comes in with a gameplay scene, so the surviving manager must also switch
    // its roots.
    loadUiScene("MainScene", "", false);
    engine().step();
    EXPECT_EQ(UIManager::ins.get(), first);
    EXPECT_EQ(engine().findObjectsOfType<UIManager>(true).size(), 1u);
    EXPECT_EQ(first->txtTime.get(), time);
    EXPECT_EQ(time->text, "12:34");
    EXPECT_TRUE(shown(kPlayRoot));
}

TEST_F(UIManagerTest, TheDataBindsEveryWidgetAndHook) {
    loadUiScene("MainScene");
    UIManager& m = ui();
    // The list holds pointers to the manager's references, so *t asks whether the reference is
    // bound, not whether the pointer is null.
    for (auto* t : {&m.txtSuccessTotalCash, &m.txtFailCash, &m.txtIns, &m.txtTime, &m.txtRobots, &m.txtCars,
                    &m.txtJets})
        EXPECT_TRUE(*t);
    EXPECT_TRUE(m.imgHealthBar && m.imgStaminaBar && m.btnSkipLevel && m.btn2xCoins);
    EXPECT_TRUE(m.musicSlider && m.soundSlider && m.rootMainMenu && m.rootGameplay);
    EXPECT_EQ(m.levelToLoad, "LevelSelection");
    for (auto* h : {&m.EventBeforeStart, &m.EventInstruction, &m.EventGameStart, &m.EventGamePause,
                    &m.EventGameResume, &m.EventGameOver, &m.EventLevelUp, &m.EventLevelUpRate})
        EXPECT_TRUE(*h);
    EXPECT_TRUE(m.imgHealthBar->filled);
}

// ---- panels answering the hooks ----

TEST_F(UIManagerTest, HooksShowAndHideThePanels) {
    loadUiScene("MainScene");
    const std::string g = kPlayRoot;
    // Raises a hook by its name in the data, so the panels are tested without a running level.
    auto raise = [&](const char* hook) { engine().hooks().get(hook).raise(); };

    // This hook clears the whole play screen, the HUD included, and gives the later checks a known
    // start.
    raise("EventBeforeStart");
    for (const char* p : {"/HUD", "/InstructionPanel", "/LevelCompletePanel", "/RatePanel", "/LevelFailedPanel",
                          "/PausePanel"})
        EXPECT_FALSE(shown(g + p)) << p;

    raise("EventInstruction");
    EXPECT_TRUE(shown(g + "/InstructionPanel"));
    // Ok raises EventGameStart, and that hook swaps the instructions for the HUD.
    ui().Ok();
    EXPECT_FALSE(shown(g + "/InstructionPanel"));
    EXPECT_TRUE(shown(g + "/HUD"));

    ui().Pause();
    EXPECT_TRUE(shown(g + "/PausePanel"));
    ui().Resume();
    EXPECT_FALSE(shown(g + "/PausePanel"));

    raise("EventLevelUpRate");
    EXPECT_TRUE(shown(g + "/RatePanel"));
    EXPECT_FALSE(shown(g + "/HUD"));
    // Closing the rating prompt leads on to the complete panel only while a win is in progress; no
    // level runs here, so the flag is set by hand.
    GameManager::levelUpInProgress = true;
    ui().CloseNativeRate();
    EXPECT_FALSE(shown(g + "/RatePanel"));
    EXPECT_TRUE(shown(g + "/LevelCompletePanel"));

    // Clears the complete panel left by the win, so that the failed panel is tested from an empty
    // screen.
    raise("EventBeforeStart");
    raise("EventGameOver");
    EXPECT_TRUE(shown(g + "/LevelFailedPanel"));
    EXPECT_FALSE(shown(g + "/LevelCompletePanel"));
}

TEST_F(UIManagerTest, ButtonsCallTheirOperations) {
    loadUiScene("MainScene");
    // The pause button sits under the HUD, which this hook brings up.
    engine().hooks().get("EventGameStart").raise();
    ASSERT_TRUE(object(std::string(kPlayRoot) + "/HUD/PauseButton").getComponent<UIButton>()->click());
    EXPECT_FLOAT_EQ(engine().time().timeScale, 0.00099f);
    ASSERT_TRUE(object(std::string(kPlayRoot) + "/PausePanel/Card/ResumeButton").getComponent<UIButton>()->click());
    EXPECT_FLOAT_EQ(engine().time().timeScale, 1.0f);
    // One click must give exactly one event: a button bound twice in the data would count 2.
    EXPECT_EQ(raised.pause, 1);
    EXPECT_EQ(raised.resume, 1);
}

// ---- pause, resume, OK ----

TEST_F(UIManagerTest, PauseResumeAndOkWithAndWithoutSubscribers) {
    for (bool subscribers : {true, false}) {
        SCOPED_TRACE(subscribers);
        restartEngine();
        // Drops the subscribers the fixture has attached, so the second round raises its events
        // with nobody listening. It must come after the restart and before the scene is loaded.
        if (!subscribers) Engine::resetStatics();
        loadUiScene("MainScene");
        // Counts taken after loading serve as a base, so hooks raised by the load itself do not
        // disturb the checks.
        const int pauseHook = hookRaised("EventGamePause"), resumeHook = hookRaised("EventGameResume"),
                  startHook = hookRaised("EventGameStart");

        ui().Pause();
        EXPECT_FLOAT_EQ(engine().time().timeScale, 0.00099f);
        EXPECT_EQ(hookRaised("EventGamePause"), pauseHook + 1);
        EXPECT_TRUE(interstitials().empty());

        ui().Resume();
        EXPECT_FLOAT_EQ(engine().time().timeScale, 1.0f);
        EXPECT_EQ(hookRaised("EventGameResume"), resumeHook + 1);

        ui().Resume();  // also when not paused
        ui().Ok();
        EXPECT_EQ(hookRaised("EventGameStart"), startHook + 1);
        // Two calls of Resume ask for placement 4 each and Ok asks for 0; Pause asks for none.
        EXPECT_EQ(interstitials(), (std::vector<int>{4, 4, 0}));

        // The hooks above fire in both rounds; only these event counts depend on subscribers.
        EXPECT_EQ(raised.pause, subscribers ? 1 : 0);
        EXPECT_EQ(raised.resume, subscribers ? 2 : 0);
        EXPECT_EQ(raised.gameStart, subscribers ? 1 : 0);
    }
}

TEST_F(UIManagerTest, PausedClockStillCreepsForward) {
    loadUiScene("MainScene");
    ui().Pause();
    const double before = engine().time().time;
    // Sixty frames make about one second, which the pause scale turns into 0.00099 seconds of game
    // time. The scale is small but not zero, so the clock must move.
    engine().runFrames(60);
    const double moved = engine().time().time - before;
    EXPECT_GT(moved, 0.0);
    EXPECT_NEAR(moved, 0.00099, 0.0002);
}

// ---- scene requests and interstitial placements ----

struct SceneRequestCase {
    const char* name;
    // The operation under test, called on the manager that exists at that moment.
    void (UIManager::*op)();
    // Scene in which the operation is called; for Restart it is also the scene expected
    // afterwards.
    const char* from;
    const char* expectScene;
    // Placement number of the single interstitial the operation must request.
    int placement;
};

TEST_F(UIManagerTest, MenuButtonsRequestTheirSceneAndPlacement) {
    const SceneRequestCase cases[] = {
        {"MM_PlayLevel", &UIManager::MM_PlayLevel, "MainMenu", "LevelSelection", 0},
        {"MainMenu loads build index 0", &UIManager::MainMenu, "MainScene", "Start", 4},
        {"Restart reloads by build index", &UIManager::Restart, "Loading", "Loading", 2},
        {"NextLevel", &UIManager::NextLevel, "MainScene", "LevelSelection", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartEngine();
        // The marker is an extra object that the scene files do not hold. Restart goes from
        // "Loading" to "Loading", so the name alone could not show that the scene was loaded
        // again.
        loadUiScene(c.from, R"({"name": "Marker", "components": []})");
        (ui().*c.op)();
        // Checked before the step: the interstitial is requested by the call itself, the scene
        // change follows later.
        EXPECT_EQ(interstitials(), std::vector<int>{c.placement});
        engine().step();
        // A failed load would show up here with its own message, ahead of the plain name mismatch
        // below.
        for (auto& l : log::lines())
            if (l.level == log::Level::Error) ADD_FAILURE() << l.text;
        EXPECT_EQ(engine().scenes().activeName(), c.expectScene);
        EXPECT_EQ(engine().scenes().active()->find("Marker"), nullptr);  // a fresh copy from the scene file
    }
}

TEST_F(UIManagerTest, WithoutSequencerTheSceneChangeStillHappens) {
    // The last argument leaves out the sequencer; the bare Ads call below must then simply return.
    loadUiScene("MainMenu", "", false);
    ui().MM_PlayLevel();
    ui().Ads(3);
    engine().step();
    EXPECT_EQ(engine().scenes().activeName(), "LevelSelection");
}

TEST_F(UIManagerTest, NextLevelHidesTheGameplayRoot) {
    loadUiScene("MainScene");
    ASSERT_TRUE(shown(kPlayRoot));
    // No step follows, because the root must hide at once and not wait for the scene change.
    ui().NextLevel();
    EXPECT_FALSE(shown(kPlayRoot));
}

// ---- rewarded videos ----

TEST_F(UIManagerTest, RewardedRequestGrantsNothingUntilCompletion) {
    loadUiScene("MainScene");
    engine().step();
    ui().SkipLevel();
    ui().Coin2XWatchVideo();
    ui().WatchRewardedVideo(0);
    EXPECT_EQ(rewardedRequests(), (std::vector<int>{3, 3, 3}));
    engine().runFrames(3);
    EXPECT_EQ(raised.skipLevel + raised.coin2x + raised.watchVideoCoin, 0);
    // The last request decides the stored kind: skip level, then double coins, then 0, which is
    // Coins.
    EXPECT_EQ(ui().currentWatchVideoType(), WatchVideoType::Coins);
}

// With no video ready (no sequencer, or one that has nothing to show) a rewarded button says so on the
// screen for a moment instead of doing nothing.
TEST_F(UIManagerTest, AVideoButtonWithNoVideoToShowSaysSo) {
    // The presses look up ui() when they are called, since the restart before each round replaces
    // the manager.
    const std::pair<const char*, std::function<void()>> buttons[] = {
        {"skip level", [&] { ui().SkipLevel(); }},
        {"double coins", [&] { ui().Coin2XWatchVideo(); }},
        {"coin video", [&] { ui().WatchRewardedVideo(0); }},
        {"sponsor", [&] { ui().Sponsor(0); }},
    };
    for (bool withAds : {true, false})
        for (const auto& [what, press] : buttons) {
            SCOPED_TRACE(std::string(what) + (withAds ? " with a sequencer" : " without one"));
            restartEngine();
            loadUiScene("MainScene", "", withAds);
            engine().step();
            EXPECT_FALSE(shown("UIManager/Notice"));
            press();
            // Four buttons with and without a sequencer make eight rounds. The count is exact, so
            // it relies on each restart beginning with an empty log.
            EXPECT_EQ(log::count(UIManager::kNoVideo), 1);
            EXPECT_TRUE(shown("UIManager/Notice"));
            EXPECT_EQ(ui().txtNotice->text, UIManager::kNoVideo);
            // The notice stays for noticeSeconds; the extra 0.1 carries the clock safely past its
            // end.
            engine().runSeconds(ui().noticeSeconds + 0.1);
            EXPECT_FALSE(shown("UIManager/Notice"));
        }
}

// The menu's coin video names its amount on its button and grants that amount once watched; the menu's
// balance shows the stored total.
TEST_F(UIManagerTest, TheMenusCoinVideoGrantsTheAmountOnItsButton) {
    engine().scenes().loadNow("MainMenu");
    engine().step();
    auto* reward = object("AdTriggers/FreeCoinsButton").getComponent<CoinVideoReward>();
    ASSERT_NE(reward, nullptr);
    EXPECT_EQ(object("AdTriggers/FreeCoinsButton/Label").getComponent<UIText>()->text,
              "VIDEO: +" + std::to_string(reward->coins) + " COINS");
    // A balance other than zero shows that the reward is added to the total and does not replace
    // it.
    GlobalValue::TotalCoins(70);
    ASSERT_TRUE(object("AdTriggers/FreeCoinsButton").getComponent<UIButton>()->click());
    EXPECT_EQ(ui().currentWatchVideoType(), WatchVideoType::Coins);
    EXPECT_TRUE(shown("UIManager/Notice"));  // nothing to show here: no sequencer in this run
    ui().onRewardedVideoCompleted();          // as when a video was watched to its end
    EXPECT_EQ(GlobalValue::TotalCoins(), 70 + reward->coins);
    // The balance label catches up with the stored total in a step, not within the grant.
    engine().step();
    EXPECT_EQ(object("UIManager/MainMenu/CoinBalance").getComponent<UIText>()->text,
              "COINS  " + std::to_string(70 + reward->coins));

    // Removes the notice line of the coin video, which would otherwise make the count below 2.
    log::clear();
    ASSERT_TRUE(object("AdTriggers/SponsorButton").getComponent<UIButton>()->click());
    EXPECT_EQ(log::count(UIManager::kNoVideo), 1);
}

struct RewardCase {
    // Kind passed to WatchRewardedVideo and kept by the manager until a video completes.
    int type;
    // Log line that must appear exactly once when this kind is granted.
    const char* line;
    // Expected number of raises of each reward event; a row has a single 1, so a grant of the
    // wrong kind fails too.
    int skip, coins2x, coins;
};

TEST_F(UIManagerTest, CompletionGrantsTheStoredKind) {
    const RewardCase cases[] = {
        {0, "Coin", 0, 0, 1},
        {1, "SkipLevel", 1, 0, 0},
        {2, "Coin2X", 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        restartEngine();
        loadUiScene("MainScene");
        engine().step();
        ui().WatchRewardedVideo(c.type);
        AdsSequence::instance->onRewardedVideoAdCompleted();
        // The completion is only queued by the call above; the grant happens in this step.
        engine().step();
        EXPECT_EQ(raised.skipLevel, c.skip);
        EXPECT_EQ(raised.coin2x, c.coins2x);
        EXPECT_EQ(raised.watchVideoCoin, c.coins);
        EXPECT_EQ(log::count(c.line), 1);
        EXPECT_EQ(log::count("Sample: Event received : Rewarded Videos Complete"), 1);
        // The double coins button goes away once its reward is granted; the other kinds leave it
        // alone.
        EXPECT_EQ(ui().btn2xCoins->activeSelf(), c.type != 2);
    }
}

TEST_F(UIManagerTest, CompletionFromAnSdkThreadIsGrantedOnTheMainLoop) {
    loadUiScene("MainScene");
    engine().step();
    ui().Coin2XWatchVideo();
    std::thread sdk([] { AdsSequence::onRewardedVideoAdCompletedEvent.raise(); });
    // Joining first makes the next check firm: the event has been raised by then, so a count of 0
    // means the grant is waiting for the main loop and not for the thread.
    sdk.join();
    EXPECT_EQ(raised.coin2x, 0);  // only handed over so far
    engine().step();
    EXPECT_EQ(raised.coin2x, 1);
}

TEST_F(UIManagerTest, TwoCompletionsAfterOneRequestGrantTwice) {
    loadUiScene("MainScene");
    engine().step();
    ui().Coin2XWatchVideo();
    AdsSequence::instance->onRewardedVideoAdCompleted();
    engine().step();
    // The kind is not cleared by a grant, so a second completion without a new request pays out
    // the same kind again.
    AdsSequence::instance->onRewardedVideoAdCompleted();
    engine().step();
    EXPECT_EQ(raised.coin2x, 2);
}

TEST_F(UIManagerTest, UnknownRewardKindLogsAnErrorAndGrantsNothing) {
    loadUiScene("MainScene");
    engine().step();
    // 7 matches none of the kinds 0 to 2; it is accepted at the request and turned down only on
    // completion.
    ui().WatchRewardedVideo(7);
    AdsSequence::instance->onRewardedVideoAdCompleted();
    engine().step();
    EXPECT_EQ(raised.skipLevel + raised.coin2x + raised.watchVideoCoin, 0);
    EXPECT_EQ(log::count("Sample: Event received : Rewarded Videos Complete"), 0);
    bool error = false;
    for (auto& l : log::lines()) error |= l.level == log::Level::Error;
    EXPECT_TRUE(error);
}

TEST_F(UIManagerTest, DisabledManagerHearsNoReward) {
    loadUiScene("MainScene");
    engine().step();
    ui().Coin2XWatchVideo();
    ui().setEnabled(false);
    AdsSequence::instance->onRewardedVideoAdCompleted();
    engine().step();
    EXPECT_EQ(raised.coin2x, 0);
    ui().setEnabled(true);
    // The completion during the disabled time was dropped, not saved up: the count becomes 1 and
    // not 2. The kind requested before is still stored, so no new request is needed.
    AdsSequence::instance->onRewardedVideoAdCompleted();
    engine().step();
    EXPECT_EQ(raised.coin2x, 1);
}

// ---- rate prompt, more games, volumes ----

TEST_F(UIManagerTest, CloseRatePromptLeadsOnOnlyDuringAWin) {
    loadUiScene("MainScene");
    GameManager::levelUpInProgress = false;
    // With no win in progress, as when the prompt is closed at another time, the complete panel
    // must not be called up.
    ui().CloseNativeRate();
    EXPECT_EQ(hookRaised("EventLevelUp"), 0);
    GameManager::levelUpInProgress = true;
    ui().CloseNativeRate();
    EXPECT_EQ(hookRaised("EventLevelUp"), 1);
}

TEST_F(UIManagerTest, MoreOpensTheDeveloperPage) {
    settings::setOverride({{"developerPage", "https://games.example/developer"}});
    links::clearRequests();
    loadUiScene("MainMenu");
    ui().More();
    EXPECT_EQ(links::requests(), std::vector<std::string>{"https://games.example/developer"});
    // The override is shared by the whole process, so it is taken back before other tests read
    // their settings.
    settings::setOverride(nullptr);
}

TEST_F(UIManagerTest, ExitButtonAsksTheApplicationToEnd) {
    loadUiScene("MainMenu");
    EXPECT_FALSE(engine().quitRequested());
    ASSERT_TRUE(object("UIManager/MainMenu/ExitButton").getComponent<UIButton>()->click());
    EXPECT_TRUE(engine().quitRequested());
}

TEST_F(UIManagerTest, VolumeSlidersWriteTheSettingsAndTheMusicSource) {
    loadUiScene("MainMenu", R"({"name": "Player", "components": [{"type": "SoundPlayer",
                                   "sounds": [{"name": "LevelUp", "volume": 0.8}, {"name": "ButtonSound"}]}]},
                                 {"name": "Music", "components": [{"type": "AudioSource", "clip": "Music"}]})");
    // This is the one shared settings record, not a copy, so the sliders' writes can be read
    // through this pointer.
    GameSettings* s = ui().settingsRecord();
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(ui().musicSlider->value, s->MusicVolume);
    EXPECT_FLOAT_EQ(ui().soundSlider->value, s->SFXVolume);
    // Kept in order to put the shared record back at the end; later tests would otherwise start
    // with changed volumes.
    const float shippedMusic = s->MusicVolume, shippedSfx = s->SFXVolume;

    ui().musicSlider->setValue(0.5f);
    EXPECT_FLOAT_EQ(s->MusicVolume, 0.5f);
    // The source gets the slider value scaled by a sound's own volume: 0.5 times the 0.8 set in
    // the scene above is 0.4.
    EXPECT_FLOAT_EQ(object("Music").getComponent<AudioSource>()->volume, 0.4f);
    ui().soundSlider->setValue(0.25f);
    EXPECT_FLOAT_EQ(s->SFXVolume, 0.25f);
    EXPECT_EQ(GameSettings::load(), s);  // one shared record

    // Without a "Music" object only the record changes.
    engine().destroy(&object("Music"));
    // Lets the removal of the music object take effect before the slider is moved.
    engine().step();
    ui().musicSlider->setValue(0.9f);
    EXPECT_FLOAT_EQ(s->MusicVolume, 0.9f);
    s->MusicVolume = shippedMusic;
    s->SFXVolume = shippedSfx;
}

TEST_F(UIManagerTest, ButtonsPlayTheButtonSound) {
    loadUiScene("MainScene", R"({"name": "Player", "components": [{"type": "SoundPlayer",
                                   "sounds": [{"name": "ButtonSound"}]}]})");
    auto& out = engine().service<AudioOutput>();
    ui().Pause();
    ui().Resume();
    ui().Ok();  // silent
    // Pause and Resume play one sound each; a sound from Ok would make it 3.
    EXPECT_EQ(out.countPlayed("ButtonSound"), 2);
}

}  // namespace ms::test
