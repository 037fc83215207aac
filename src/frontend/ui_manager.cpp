/*
 * Runs the interface that stays alive across scenes: it shows the menu or gameplay root to suit
 * the loaded scene and turns button presses into sounds, scene loads, clock changes and ad
 * requests. The first UIManager becomes the shared instance; a later one marks itself a duplicate,
 * and its other lifecycle methods then do nothing. For a rewarded video, WatchRewardedVideo
 * remembers the kind, the ad event is handed to the main loop, and onRewardedVideoCompleted raises
 * the matching event. CoinVideoReward listens to one of these and adds the coins.
 */
#include "frontend/ui_manager.h"

#include "ads/ads_sequence.h"
#include "frontend/level_manager.h"
#include "level/game_manager.h"
#include "level/global_value.h"
#include "presentation/audio.h"
#include "engine/dispatch.h"
#include "engine/engine.h"
#include "io/links.h"
#include "engine/log.h"
#include "io/settings.h"
#include "presentation/ui.h"

namespace ms {

namespace {

// Paused play still creeps forward: timers and motion keep their order, a thousand times slower.
constexpr float kPausedTimeScale = 0.00099f;

// A hook already wired is left alone; only an empty one is looked up by name.
void defaultHook(HookRef& h, const char* name) {
    if (!h) h.hook = &engine().hooks().get(name);
}

}  // namespace

GameSettings* UIManager::settingsRecord() const { return settings.get(); }

void UIManager::onCreate() {
    if (ins) {
        // Set before the destroy request, because onEnable, onStart, onDisable and onDestroy test
        // it to avoid touching listeners this copy never added.
        duplicate_ = true;
        engine().destroy(&object());
        return;
    }
    ins = this;
    object().root()->keepAcrossScenes();

    // Panels are wired to these hooks by name; a manager made in code still raises the right ones.
    defaultHook(EventBeforeStart, "EventBeforeStart");
    defaultHook(EventInstruction, "EventInstruction");
    defaultHook(EventGameStart, "EventGameStart");
    defaultHook(EventGamePause, "EventGamePause");
    defaultHook(EventGameResume, "EventGameResume");
    defaultHook(EventGameOver, "EventGameOver");
    defaultHook(EventLevelUp, "EventLevelUp");
    defaultHook(EventLevelUpRate, "EventLevelUpRate");

    settings = GameSettings::load();
    if (auto* s = settings.get()) {
        if (auto* m = musicSlider.get()) m->setValue(s->MusicVolume);
        if (auto* f = soundSlider.get()) f->setValue(s->SFXVolume);
    }
    // The loaded listener is added only in onStart, so the scene that is already active has to be
    // handled directly.
    showRootsFor(engine().scenes().activeName(), true);
}

void UIManager::onEnable() {
    if (duplicate_) return;
    // Ad SDKs may report from their own thread: only the hand-over happens there, the reward itself is
    // granted on the main loop.
    Ref<UIManager> self(this);
    rewardSubscription_ = AdsSequence::onRewardedVideoAdCompletedEvent.subscribe([self] {
        mainLoop().post([self] {
            // The posted job may run after this manager was disabled or destroyed. The Ref covers
            // destruction, and the subscription id, set to 0 by onDisable, covers the disabled
            // case: a late report then grants nothing.
            if (auto* m = self.get(); m && m->rewardSubscription_ != 0) m->onRewardedVideoCompleted();
        });
    });
}

void UIManager::onDisable() {
    if (duplicate_) return;
    AdsSequence::onRewardedVideoAdCompletedEvent.unsubscribe(rewardSubscription_);
    rewardSubscription_ = 0;
}

void UIManager::onStart() {
    if (duplicate_) return;
    Ref<UIManager> self(this);
    auto& scenes = engine().scenes();
    loadedListener_ = scenes.addLoadedListener([self](Scene& s) {
        log::info("OnSceneLoaded" + s.name());
        if (auto* m = self.get()) m->showRootsFor(s.name(), true);
    });
    unloadedListener_ = scenes.addUnloadedListener([self](Scene& s) {
        log::info("OnSceneUnloaded" + s.name());
        // Hides only the root that belongs to the unloaded scene, so going from the menu to play
        // works whichever of the two notices comes first.
        if (auto* m = self.get()) m->showRootsFor(s.name(), false);
    });
}

void UIManager::onDestroy() {
    if (duplicate_) return;
    // At shutdown the engine may be gone before this component, and then there is no scene list
    // left to unregister from.
    if (Engine::exists()) {
        if (loadedListener_) engine().scenes().removeListener(loadedListener_);
        if (unloadedListener_) engine().scenes().removeListener(unloadedListener_);
    }
    loadedListener_ = unloadedListener_ = 0;
}

// Matches parts of names, so "MainScene2" counts as gameplay. A scene with neither word, such as
// "LevelSelection", changes no root.
void UIManager::showRootsFor(const std::string& sceneName, bool show) {
    // "MainMenu" is tested first: a name holding both words counts as the menu.
    if (sceneName.find("MainMenu") != std::string::npos) {
        if (auto* r = rootMainMenu.get()) r->setActive(show);
    } else if (sceneName.find("MainScene") != std::string::npos) {
        if (auto* r = rootGameplay.get()) r->setActive(show);
    }
}

// ---- operations ----------------------------------------------------------------------------------------

void UIManager::ButtonSound() {
    if (auto* sp = SoundPlayer::instance()) sp->playSfx("ButtonSound");
}

void UIManager::Ads(int i) {
    if (auto* ads = AdsSequence::instance.get()) ads->ShowInterstitialAds(i);
}

// The flag is cleared, the request made and the flag read at once, so only an answer given during
// the call counts. No sequencer, no connection and no taker all end in the same notice.
void UIManager::Sponsor(int i) {
    ButtonSound();
    AdsSequence* ads = AdsSequence::instance.get();
    if (ads && !ads->NoInternet) {
        ads->run = false;  // the sequencer says here whether a network took the request
        ads->ShowInterstitialAds(i);
        if (ads->run) return;
    }
    ShowNotice(kNoVideo);
}

// Logged before the text is moved into the label; without a panel the log is where the message can
// still be found.
void UIManager::ShowNotice(std::string text) {
    log::info(text);
    if (auto* t = txtNotice.get()) t->text = std::move(text);
    SceneObject* panel = noticePanel.get();
    if (!panel) return;
    panel->setActive(true);
    startRoutine(hideNotice(++noticeSerial_));
}

Routine UIManager::hideNotice(int serial) {
    // Real time: the notice of a paused screen still goes.
    co_await WaitRealSeconds{noticeSeconds};
    // Two notices in quick succession: the first routine wakes with serial 1 while noticeSerial_
    // is 2, so it leaves the panel to the second, which gets its full time.
    if (serial != noticeSerial_) co_return;  // a later notice stands now
    if (auto* panel = noticePanel.get()) panel->setActive(false);
}

void UIManager::MM_PlayLevel() {
    ButtonSound();
    engine().scenes().load(levelToLoad);
    Ads(0);
}

void UIManager::MainMenu() {
    ButtonSound();
    engine().scenes().load(0);
    Ads(4);
}

void UIManager::Pause() {
    ButtonSound();
    // At this scale an hour of pause advances game time by about 3.6 seconds.
    engine().time().timeScale = kPausedTimeScale;
    pause.raise();
    EventGamePause.raise();
}

// Returns to a scale of 1, not to whatever scale was in force before the pause.
void UIManager::Resume() {
    ButtonSound();
    engine().time().timeScale = 1;
    resume.raise();
    EventGameResume.raise();
    Ads(4);
}

void UIManager::Restart() {
    ButtonSound();
    engine().scenes().load(engine().scenes().activeIndex());
    Ads(2);
}

void UIManager::NextLevel() {
    ButtonSound();
    if (auto* r = rootGameplay.get()) r->setActive(false);
    // LevelCompleted asks for a reload of this scene; the request below comes later and wins.
    if (auto* lm = LevelManger::ins.get()) lm->LevelCompleted(3);
    engine().scenes().load("LevelSelection");
    Ads(1);
}

void UIManager::Ok() {
    EventGameStart.raise();
    gameStart.raise();
    Ads(0);
}

void UIManager::SkipLevel() { WatchRewardedVideo(static_cast<int>(WatchVideoType::SkipLevel)); }

void UIManager::Coin2XWatchVideo() { WatchRewardedVideo(static_cast<int>(WatchVideoType::Coin2X)); }

void UIManager::WatchRewardedVideo(int type) {
    ButtonSound();
    // Stored before the request because the completion event brings no argument: this field is all
    // onRewardedVideoCompleted has to tell which reward is due.
    watchVideoType = static_cast<WatchVideoType>(type);
    if (auto* ads = AdsSequence::instance.get()) {
        ads->runRewarded = false;  // the sequencer says here whether a network showed one
        ads->ShowRewardedAds(3);
        if (ads->runRewarded) return;
    }
    ShowNotice(kNoVideo);
}

// The kind arrives as a cast int and can lie outside the enumerators, hence the default branch.
// The button for double coins is hidden before its event is raised.
void UIManager::onRewardedVideoCompleted() {
    switch (watchVideoType) {
        case WatchVideoType::Coin2X:
            log::info("Coin2X");
            if (auto* b = btn2xCoins.get()) b->setActive(false);
            coin2x.raise();
            break;
        case WatchVideoType::SkipLevel:
            log::info("SkipLevel");
            skipLevel.raise();
            break;
        case WatchVideoType::Coins:
            log::info("Coin");
            watchVideoCoin.raise();
            break;
        default:
            // A kind from bad data: no reward, and the game goes on.
            log::error("unknown rewarded video type " + std::to_string(static_cast<int>(watchVideoType)));
            return;
    }
    log::info("Sample: Event received : Rewarded Videos Complete");
}

void UIManager::CloseNativeRate() {
    ButtonSound();
    // Closing the panel outside a level-up raises nothing.
    if (GameManager::levelUpInProgress) EventLevelUp.raise();
}

void UIManager::More() {
    ButtonSound();
    links::open(settings::platform().developerPage);
}

void UIManager::Exit() {
    ButtonSound();
    engine().requestQuit();
}

void UIManager::ChangeMusisVolume() {
    auto* slider = musicSlider.get();
    if (!slider) return;
    // Recorded before the lookups below, so the choice is kept even when no music object or sound
    // player exists.
    if (auto* s = settings.get()) s->MusicVolume = slider->value;
    SceneObject* music = engine().find("Music");
    if (!music) return;
    auto* source = music->getComponent<AudioSource>();
    auto* player = SoundPlayer::instance();
    if (!source || !player || player->sounds.empty()) return;
    // The slider scales the first sound's own volume: 0.8 with the slider at 0.5 plays at 0.4.
    source->setVolume(player->sounds.front().volume * slider->value);
}

// Only the setting changes here; unlike the music slider, no playing source is adjusted.
void UIManager::ChangeSoundVolume() {
    auto* slider = soundSlider.get();
    if (!slider) return;
    if (auto* s = settings.get()) s->SFXVolume = slider->value;
}

// ---- the menu's ad buttons -----------------------------------------------------------------------------

void SponsorAd::Show() {
    if (auto* m = UIManager::ins.get()) m->Sponsor(placement);
}

// Listens only while enabled. onDisable has to remove the listener, or switching the button off
// and on would leave two and pay the coins twice. With coins at 50, a format of "+{}" shows "+50".
void CoinVideoReward::onEnable() {
    if (auto* t = label.get()) {
        std::string text = labelFormat;
        if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, std::to_string(coins));
        t->text = text;
    }
    Ref<CoinVideoReward> self(this);
    subscription_ = UIManager::watchVideoCoin.add([self] {
        if (auto* r = self.get()) r->Grant();
    });
}

void CoinVideoReward::onDisable() {
    UIManager::watchVideoCoin.remove(subscription_);
    subscription_ = 0;
}

// Pays nothing by itself; the coins come from Grant, if and when the completed video raises
// watchVideoCoin.
void CoinVideoReward::Watch() {
    if (auto* m = UIManager::ins.get()) m->WatchRewardedVideo(static_cast<int>(WatchVideoType::Coins));
}

void CoinVideoReward::Grant() { GlobalValue::TotalCoins(GlobalValue::TotalCoins() + coins); }

}  // namespace ms
