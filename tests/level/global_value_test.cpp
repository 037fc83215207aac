/*
 * Checks three things: the GlobalValue accessors and the store agree on keys, the loaded
 * GameSettings is one shared object, and LevelInit and SoundPlayer act on that object. The storage
 * tests all loop over one accessor table, so a new stored value is covered by adding a row. The
 * scene tests change the settings first and load a small JSON scene afterwards, because the
 * components pick the values up from the shared record.
 */
#include <gtest/gtest.h>

#include <functional>

#include "level/global_value.h"
#include "presentation/audio.h"
#include "engine/log.h"
#include "io/store.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

class LevelGlobalValueTest : public EngineTest {};

// Ties a store key to the calls that read and write it. The absent field is what get must return
// while nothing is stored under the key.
struct Accessor {
    const char* key;
    std::function<int()> get;
    std::function<void(int)> set;
    int absent;
};

// The getter and setter are overloads of one name, told apart by the argument. CurrentLevel is the
// one row whose unset value is 1, not 0. A key need not match its accessor: ShootAtk is stored as
// ProjectileAtk, so renaming the function must leave the key alone.
std::vector<Accessor> accessors() {
    return {
        {"coins", [] { return GlobalValue::TotalCoins(); }, [](int v) { GlobalValue::TotalCoins(v); }, 0},
        {"PlayerIndex", [] { return GlobalValue::PlayerId(); }, [](int v) { GlobalValue::PlayerId(v); }, 0},
        {"WeaponIndex", [] { return GlobalValue::WeaponId(); }, [](int v) { GlobalValue::WeaponId(v); }, 0},
        {"CurrentLevel", [] { return GlobalValue::CurrentLevel(); }, [](int v) { GlobalValue::CurrentLevel(v); }, 1},
        {"KickAtk", [] { return GlobalValue::KickAtk(); }, [](int v) { GlobalValue::KickAtk(v); }, 0},
        {"ProjectileAtk", [] { return GlobalValue::ShootAtk(); }, [](int v) { GlobalValue::ShootAtk(v); }, 0},
    };
}

TEST_F(LevelGlobalValueTest, DefaultsOnEmptyStore) {
    for (auto& a : accessors()) EXPECT_EQ(a.get(), a.absent) << a.key;
}

TEST_F(LevelGlobalValueTest, WritesReadBackAndSurviveRestart) {
    // Each row gets its own number, coins 7 up to ProjectileAtk 12. All writes come before the
    // first read, so if two rows shared a key, the later write would show up in the earlier row's
    // check.
    int v = 7;
    for (auto& a : accessors()) a.set(v++);
    v = 7;
    for (auto& a : accessors()) {
        EXPECT_EQ(a.get(), v) << a.key;
        // The fallback -99 is outside 7 to 12, so a missing key cannot pass for a written one.
        EXPECT_EQ(store().getInt(a.key, -99), v) << a.key;  // under the literal key
        ++v;
    }
    resetStore();  // the app closes and opens again
    v = 7;
    for (auto& a : accessors()) EXPECT_EQ(a.get(), v++) << a.key;
}

// Goes the other way from the test above: the store is written directly, so an accessor that kept
// its own copy of the value would fail here.
TEST_F(LevelGlobalValueTest, LiteralKeysWrittenElsewhereAreRead) {
    for (auto& a : accessors()) {
        store().setInt(a.key, 42);
        EXPECT_EQ(a.get(), 42) << a.key;
    }
    // Gems has no row in the table; only its key text is checked.
    EXPECT_EQ(GlobalValue::Gems, "gems");
}

TEST_F(LevelGlobalValueTest, SettingsRecordIsOneSharedInstance) {
    GameSettings* a = GameSettings::load();
    ASSERT_NE(a, nullptr);
    // Compares addresses, not contents: two equal copies would fail.
    EXPECT_EQ(engine().assets().resource<GameSettings>("GameSettings"), a);
    a->MusicVolume = 0.25f;  // a slider moved
    EXPECT_EQ(GameSettings::load()->MusicVolume, 0.25f);
}

TEST_F(LevelGlobalValueTest, NewRecordDefaults) {
    // Built directly, not loaded, so these are the type's own defaults and not the values of the
    // resource.
    GameSettings s;
    EXPECT_EQ(s.timeScale, 1);
    EXPECT_EQ(s.framerate, 60);
    EXPECT_FALSE(s.showFPSCounter);
    EXPECT_FLOAT_EQ(s.MusicVolume, 0.7f);
    EXPECT_FLOAT_EQ(s.SFXVolume, 0.9f);
}

TEST_F(LevelGlobalValueTest, VolumeChangeLastsForTheRunOnly) {
    GameSettings::load()->MusicVolume = 0.1f;
    const float shipped = [] {
        Engine fresh;  // a new run reads the shipped record again
        registerGameComponents(fresh.registry());
        auto* s = fresh.assets().resource<GameSettings>("GameSettings");
        // A missing record gives -1, which cannot match 0.7. The float is copied out before the
        // second engine goes away with the lambda.
        return s ? s->MusicVolume : -1.0f;
    }();
    EXPECT_FLOAT_EQ(shipped, 0.7f);
}

// ---- LevelInit ---------------------------------------------------------------------------------------

TEST_F(LevelGlobalValueTest, LevelInitAppliesSettings) {
    GameSettings* s = GameSettings::load();
    s->timeScale = 0.5f;
    s->framerate = 30;
    // No frame is stepped after this load, so both values must already be applied when it returns.
    loadSceneJson("Init", R"({"name":"Init","objects":[{"name":"Init","components":[{"type":"LevelInit"}]}]})");
    EXPECT_EQ(engine().time().timeScale, 0.5f);
    EXPECT_EQ(engine().time().targetFrameRate, 30);
}

TEST_F(LevelGlobalValueTest, LevelInitWithoutAudioPlayerStartsNoMusic) {
    loadSceneJson("Init", R"({"name":"Init","objects":[{"name":"Init","components":[{"type":"LevelInit"}]}]})");
    // Two seconds is well past the one-second mark at which music starts when a player is created.
    runGameSeconds(2);
    EXPECT_EQ(SoundPlayer::instance(), nullptr);
    EXPECT_TRUE(engine().service<AudioOutput>().played().empty());
}

TEST_F(LevelGlobalValueTest, LevelInitCreatesAudioPlayerAndStartsMusicAfterASecond) {
    loadSceneJson("Init", R"({"name":"Init","objects":[{"name":"Init","components":[
        {"type":"LevelInit","createAudioPlayer":true}]}]})");
    SoundPlayer* p = SoundPlayer::instance();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->object().transform().position(), Vec3(0));
    for (const char* name : {"LevelUp", "LevelFail", "ButtonSound", "RobotToCar", "CarToRobot", "RobotToFly",
                             "FlyToRobot", "RightPunch", "LeftPunch", "Kick"})
        EXPECT_NE(p->findSound(name), nullptr) << name;
    // The two runs bracket the one-second delay: nothing at 0.9 s, exactly one start by 1.1 s.
    runGameSeconds(0.9);
    EXPECT_EQ(engine().service<AudioOutput>().countPlayed("Music"), 0);
    runGameSeconds(0.2);
    EXPECT_EQ(engine().service<AudioOutput>().countPlayed("Music"), 1);
}

TEST_F(LevelGlobalValueTest, LevelInitKeepsExistingSoundPlayer) {
    loadSceneJson("Init", R"({"name":"Init","objects":[
        {"name":"Audio","components":[{"type":"SoundPlayer"}]},
        {"name":"Init","components":[{"type":"LevelInit","createAudioPlayer":true}]}]})");
    // Runs past the moment at which a created player would have started its music.
    runGameSeconds(1.5);
    EXPECT_EQ(engine().findObjectsOfType<SoundPlayer>(true).size(), 1u);
    EXPECT_EQ(engine().service<AudioOutput>().countPlayed("Music"), 0);
}

// The two volumes reach the player differently: music is held in its musicVolume field, while the
// effects volume is taken from the settings when a sound is played. Hence 0.75, set after the
// load, is heard instead of 0.25.
TEST_F(LevelGlobalValueTest, SoundPlayerVolumesComeFromSettings) {
    GameSettings* s = GameSettings::load();
    s->MusicVolume = 0.5f;
    s->SFXVolume = 0.25f;
    loadSceneJson("Init", R"({"name":"Init","objects":[{"name":"Audio","components":[
        {"type":"SoundPlayer","sounds":[{"name":"Kick"}],"music":[{"name":"Music"}]}]}]})");
    SoundPlayer* p = SoundPlayer::instance();
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->musicVolume, 0.5f);
    s->SFXVolume = 0.75f;  // the sound slider moved: effects follow at once
    p->playSfx("Kick");
    // Stops the test if nothing was played, since back() on an empty list is undefined.
    ASSERT_FALSE(engine().service<AudioOutput>().played().empty());
    EXPECT_FLOAT_EQ(engine().service<AudioOutput>().played().back().volume, 0.75f);
}

}  // namespace
}  // namespace ms::test
