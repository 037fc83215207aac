#pragma once
// The one UI controller of the run: main-menu and gameplay roots, the HUD widgets the level controller
// drives, the panel hooks, the class-wide game events and the button operations.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/events.h"
#include "engine/object.h"
#include "engine/ref.h"
#include "engine/routine.h"

namespace ms {

class Registry;
class Scene;
class UIText;
class UIImage;
class UISlider;
class GameSettings;

// A class-wide event without arguments. Subscribers run in the order they subscribed; raising with no
// subscriber does nothing. Raising walks a copy, so a handler may subscribe or unsubscribe.
class GameEvent {
public:
    using Handler = std::function<void()>;
    int add(Handler fn) {
        const int id = nextId_++;
        handlers_.emplace_back(id, std::move(fn));
        return id;
    }
    void remove(int id) {
        std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
    }
    void raise() const {
        auto copy = handlers_;
        for (auto& [id, fn] : copy)
            if (fn) fn();
    }
    bool empty() const { return handlers_.empty(); }
    std::size_t size() const { return handlers_.size(); }
    void clear() { handlers_.clear(); }

private:
    std::vector<std::pair<int, Handler>> handlers_;
    int nextId_ = 1;
};

enum class WatchVideoType : std::int32_t { Coins = 0, SkipLevel = 1, Coin2X = 2 };

class UIManager : public Component {
public:
    using GameStartEvent = GameEvent;
    using PauseEvent = GameEvent;
    using ResumeEvent = GameEvent;
    using SkipLevelEvent = GameEvent;
    using Coin2XEvent = GameEvent;
    using WatchVideCoins = GameEvent;
    using GameOverEvent = GameEvent;
    using LevelUpEvent = GameEvent;

    static inline Ref<UIManager> ins;

    Ref<SceneObject> rootMainMenu;
    Ref<SceneObject> rootGameplay;
    Ref<UISlider> musicSlider, soundSlider;
    std::string levelToLoad = "LevelSelection";
    Ref<UIImage> imgHealthBar, imgStaminaBar;
    Ref<SceneObject> btnSkipLevel;
    Ref<SceneObject> btn2xCoins;
    Ref<UIText> txtSuccessTotalCash, txtFailCash;
    Ref<UIText> txtIns;
    Ref<UIText> txtTime;
    Ref<UIText> txtPlayerName;
    Ref<UIText> txtRobots, txtCars, txtJets;
    // A line shown for a moment when a button cannot do what it offers (no video ready, a locked level).
    Ref<SceneObject> noticePanel;
    Ref<UIText> txtNotice;
    float noticeSeconds = 2.5f;
    static constexpr const char* kNoVideo = "No video available — try again later";

    HookRef EventBeforeStart, EventInstruction, EventGameStart, EventGamePause, EventGameResume, EventGameOver,
        EventLevelUp, EventLevelUpRate;

    static inline GameStartEvent gameStart;
    static inline PauseEvent pause;
    static inline ResumeEvent resume;
    static inline SkipLevelEvent skipLevel;
    static inline Coin2XEvent coin2x;
    static inline WatchVideCoins watchVideoCoin;
    static inline GameOverEvent gameOver;  // nothing raises it
    static inline LevelUpEvent levelUp;    // nothing raises it

    // Button handlers (bound in the UI data).
    void ButtonSound();
    void MM_PlayLevel();
    void MainMenu();
    void Pause();
    void Resume();
    void Restart();
    void NextLevel();
    void Ok();
    void SkipLevel();
    void Coin2XWatchVideo();
    void WatchRewardedVideo(int type);
    void CloseNativeRate();
    void More();
    void Exit();
    void ChangeMusisVolume();
    void ChangeSoundVolume();
    void Ads(int i);
    // The sponsor button: an interstitial of placement `i`, or the notice when none can show.
    void Sponsor(int i);
    // Shows `text` on the notice line (and logs it), hidden again after noticeSeconds of real time.
    void ShowNotice(std::string text);
    // Grants the reward of the last rewarded request. Main loop only.
    void onRewardedVideoCompleted();

    WatchVideoType currentWatchVideoType() const { return watchVideoType; }
    GameSettings* settingsRecord() const;

    void onCreate() override;
    void onEnable() override;
    void onStart() override;
    void onDisable() override;
    void onDestroy() override;

private:
    friend void registerFrontendComponents(Registry& r);
    void showRootsFor(const std::string& sceneName, bool show);
    Routine hideNotice(int serial);

    WatchVideoType watchVideoType = WatchVideoType::Coins;
    Ref<GameSettings> settings;
    bool duplicate_ = false;
    int loadedListener_ = 0, unloadedListener_ = 0;
    int rewardSubscription_ = 0;
    int noticeSerial_ = 0;
};

// The menu's sponsor button: an interstitial of `placement`, or the notice that none is ready.
class SponsorAd : public Component {
public:
    int placement = 0;
    void Show();
};

// The menu's coin video: the amount it grants is scene data, and its button's label names it.
class CoinVideoReward : public Component {
public:
    int coins = 100;
    Ref<UIText> label;
    std::string labelFormat = "WATCH VIDEO  +{}";  // "{}" stands for the amount

    void Watch();  // the button: a rewarded video of kind Coins
    void Grant();  // the video was watched to its end

    void onEnable() override;
    void onDisable() override;

private:
    int subscription_ = 0;
};

}  // namespace ms
