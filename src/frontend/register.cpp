/*
 * Tells the registry which front-end components exist, and which of their fields and operations
 * can be reached by name. It also hooks a one-time cleanup of the static state that UIManager and
 * LevelManger share with other code. Members that are computed at run time or loaded from the
 * progress file are mostly left out, so the listed fields are chiefly configuration and references
 * to other objects.
 */
#include "game/register.h"

#include "frontend/grid_layout.h"
#include "frontend/level_goals.h"
#include "frontend/level_manager.h"
#include "frontend/loading.h"
#include "frontend/ui_manager.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "presentation/ui.h"

namespace ms {

// Several members named below are private; the components declare this function a friend so that
// it can take their addresses. Each string is given apart from its member pointer, so a C++ rename
// can leave the registered name as it was.
void registerFrontendComponents(Registry& r) {
    // A function-local static is initialised once per process, so the reset is added a single time
    // even when this function runs for several registries.
    static const bool resetsAdded = [] {
        // These members are static, so destroying a component does not clear them, and listeners
        // could otherwise linger in the events. The list of events is written by hand: a new
        // static event on UIManager needs an entry here too.
        Engine::addStaticReset([] {
            UIManager::ins.reset();
            for (GameEvent* e : {&UIManager::gameStart, &UIManager::pause, &UIManager::resume, &UIManager::skipLevel,
                                 &UIManager::coin2x, &UIManager::watchVideoCoin, &UIManager::gameOver,
                                 &UIManager::levelUp})
                e->clear();
            LevelManger::ins.reset();
        });
        return true;
    }();
    (void)resetsAdded;

    // The numbers have to equal the enumerators' own values, because WatchRewardedVideo casts a
    // plain int to this type.
    r.enumeration<WatchVideoType>("WatchVideoType", {{"Coins", 0}, {"SkipLevel", 1}, {"Coin2X", 2}});

    // The Event… hooks may stay unset in the data: UIManager::onCreate then fills each from the
    // engine's hooks by the same name.
    r.component<UIManager>("UIManager")
        .field("rootMainMenu", &UIManager::rootMainMenu)
        .field("rootGameplay", &UIManager::rootGameplay)
        .field("musicSlider", &UIManager::musicSlider)
        .field("soundSlider", &UIManager::soundSlider)
        .field("levelToLoad", &UIManager::levelToLoad)
        .field("imgHealthBar", &UIManager::imgHealthBar)
        .field("imgStaminaBar", &UIManager::imgStaminaBar)
        .field("btnSkipLevel", &UIManager::btnSkipLevel)
        .field("btn2xCoins", &UIManager::btn2xCoins)
        .field("txtSuccessTotalCash", &UIManager::txtSuccessTotalCash)
        .field("txtFailCash", &UIManager::txtFailCash)
        .field("txtIns", &UIManager::txtIns)
        .field("txtTime", &UIManager::txtTime)
        .field("txtPlayerName", &UIManager::txtPlayerName)
        .field("txtRobots", &UIManager::txtRobots)
        .field("txtCars", &UIManager::txtCars)
        .field("txtJets", &UIManager::txtJets)
        .field("noticePanel", &UIManager::noticePanel)
        .field("txtNotice", &UIManager::txtNotice)
        .field("noticeSeconds", &UIManager::noticeSeconds)
        .field("EventBeforeStart", &UIManager::EventBeforeStart)
        .field("EventInstruction", &UIManager::EventInstruction)
        .field("EventGameStart", &UIManager::EventGameStart)
        .field("EventGamePause", &UIManager::EventGamePause)
        .field("EventGameResume", &UIManager::EventGameResume)
        .field("EventGameOver", &UIManager::EventGameOver)
        .field("EventLevelUp", &UIManager::EventLevelUp)
        .field("EventLevelUpRate", &UIManager::EventLevelUpRate)
        .op("ButtonSound", &UIManager::ButtonSound)
        .op("MM_PlayLevel", &UIManager::MM_PlayLevel)
        .op("MainMenu", &UIManager::MainMenu)
        .op("Pause", &UIManager::Pause)
        .op("Resume", &UIManager::Resume)
        .op("Restart", &UIManager::Restart)
        .op("NextLevel", &UIManager::NextLevel)
        .op("Ok", &UIManager::Ok)
        .op("SkipLevel", &UIManager::SkipLevel)
        .op("Coin2XWatchVideo", &UIManager::Coin2XWatchVideo)
        .op("WatchRewardedVideo", &UIManager::WatchRewardedVideo)
        .op("CloseNativeRate", &UIManager::CloseNativeRate)
        .op("More", &UIManager::More)
        .op("Exit", &UIManager::Exit)
        .op("ChangeMusisVolume", &UIManager::ChangeMusisVolume)
        .op("ChangeSoundVolume", &UIManager::ChangeSoundVolume)
        .op("Ads", &UIManager::Ads)
        .op("Sponsor", &UIManager::Sponsor)
        .op("ShowNotice", &UIManager::ShowNotice)
        .op("onRewardedVideoCompleted", &UIManager::onRewardedVideoCompleted);

    r.component<SponsorAd>("SponsorAd").field("placement", &SponsorAd::placement).op("Show", &SponsorAd::Show);
    // Grant is not an operation: it runs from the watchVideoCoin event once a video is completed,
    // while Watch merely asks for the video.
    r.component<CoinVideoReward>("CoinVideoReward")
        .field("coins", &CoinVideoReward::coins)
        .field("label", &CoinVideoReward::label)
        .field("labelFormat", &CoinVideoReward::labelFormat)
        .op("Watch", &CoinVideoReward::Watch);

    // Stars, highScore, Levels and currentLevel are not fields here, since they come from the
    // progress file and a value set in a scene would be overwritten on load.
    r.component<LevelManger>("LevelManger")
        .field("TotalLevels", &LevelManger::TotalLevels)
        .field("parentFirst", &LevelManger::parentFirst)
        .field("IconPrefab", &LevelManger::IconPrefab)
        .field("zigzag", &LevelManger::zigzag)
        .field("icons", &LevelManger::icons)
        .field("icon", &LevelManger::icon)
        .op("LevelCompleted", &LevelManger::LevelCompleted)
        .op("SkipCompleted", &LevelManger::SkipCompleted)
        .op("Completed", &LevelManger::Completed)
        .op("Reset", &LevelManger::Reset)
        .op("MainMenu", &LevelManger::MainMenu);

    // Stars holds the star objects to light, not the counts that LevelManger keeps under the same
    // name. Unlock is absent because InitializeLevel works it out from the manager's progress.
    r.component<Levels>("Levels")
        .field("btn", &Levels::btn)
        .field("LevelNo", &Levels::LevelNo)
        .field("Stars", &Levels::Stars)
        .field("CurrentLevel", &Levels::CurrentLevel)
        .field("LockIcon", &Levels::LockIcon)
        .field("lockedHint", &Levels::lockedHint)
        .op("Play", &Levels::Play)
        .op("ShowHowToUnlock", &Levels::ShowHowToUnlock)
        .op("InitializeLevel", &Levels::InitializeLevel)
        .op("InitializeIcons", &Levels::InitializeIcons);

    r.component<LevelGoals>("LevelGoals")
        .field("tableScene", &LevelGoals::tableScene)
        .field("robots", &LevelGoals::robots)
        .field("cars", &LevelGoals::cars)
        .field("jets", &LevelGoals::jets)
        .field("txtRobots", &LevelGoals::txtRobots)
        .field("txtCars", &LevelGoals::txtCars)
        .field("txtJets", &LevelGoals::txtJets)
        .field("txtTitle", &LevelGoals::txtTitle)
        .field("spacing", &LevelGoals::spacing);

    // fillSpeed is the share of the bar filled per second of game time: the default 0.1 takes
    // about 9.9 seconds to reach the 0.99 at which the scene may take over. The load operation is
    // not listed, as StartLoading creates it.
    r.component<Loading>("Loading")
        .field("sceneName", &Loading::sceneName)
        .field("imgLoadingFill", &Loading::imgLoadingFill)
        .field("fillSpeed", &Loading::fillSpeed)
        .field("txtTip", &Loading::txtTip)
        .field("tips", &Loading::tips);
    // Has nothing to configure; the delay before it is destroyed is fixed in its onStart.
    r.component<loadingPanel>("loadingPanel");
    // The two times add up: with the defaults of 2 and 10 the next scene is requested after about
    // 12 seconds at the latest.
    r.component<StartScreen>("StartScreen")
        .field("nextScene", &StartScreen::nextScene)
        .field("seconds", &StartScreen::seconds)
        .field("configWaitLimit", &StartScreen::configWaitLimit);
    r.component<GridLayout>("GridLayout")
        .field("cellSize", &GridLayout::cellSize)
        .field("spacing", &GridLayout::spacing)
        .field("columns", &GridLayout::columns);
}

}  // namespace ms
