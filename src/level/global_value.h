#pragma once
// Lasting values (key-value store), the shared settings record and the scene component that applies it.
#include <string>
#include <string_view>

#include "engine/object.h"
#include "engine/scenes.h"

namespace ms {

// Typed accessors over the persistent store. No cache: every read and write goes to the store.
class GlobalValue {
public:
    static int TotalCoins();
    static void TotalCoins(int v);
    static int PlayerId();
    static void PlayerId(int v);
    static int WeaponId();
    static void WeaponId(int v);
    static int CurrentLevel();  // 1 when never written: levels count from 1 in the store
    static void CurrentLevel(int v);
    static int KickAtk();
    static void KickAtk(int v);
    static int ShootAtk();
    static void ShootAtk(int v);

    static constexpr std::string_view Coins = "coins";
    static constexpr std::string_view Gems = "gems";
    static constexpr std::string_view PlayerIndex = "PlayerIndex";
    static constexpr std::string_view WeaponIndex = "WeaponIndex";
    static constexpr std::string_view LevelNo = "CurrentLevel";
    static constexpr std::string_view SuperKick = "KickAtk";
    static constexpr std::string_view Projectile = "ProjectileAtk";
};

// The one settings record ("GameSettings" resource). Every reader gets the same instance, so a slider
// change is seen everywhere; it is never written back, so it lasts until the app closes.
class GameSettings : public Object {
public:
    float timeScale = 1;
    int framerate = 60;
    bool showFPSCounter = false;
    float MusicVolume = 0.7f;
    float SFXVolume = 0.9f;

    // The shared record of the running engine, or null when the resource is missing or of another type.
    static GameSettings* load();
};

// Applies the settings when its scene object is created and can bring up a sound player with music.
class LevelInit : public Component {
public:
    std::string LevelMusic = "Music";
    bool playMusic = true;
    bool createAudioPlayer = false;

    void onCreate() override;

private:
    void PlayMusic();
    Ref<SceneObject> audioPlayer_;
    Ref<GameSettings> settings_;
};

}  // namespace ms
