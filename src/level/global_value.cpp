/*
 * Passes lasting values straight through to the key-value store and applies the shared settings
 * when a LevelInit is created. That start-up loads the record, hands its time scale and frame rate
 * to the engine, then brings up a sound player if none exists and schedules the music.
 */
#include "level/global_value.h"

#include "presentation/audio.h"
#include "engine/engine.h"
#include "io/store.h"

namespace ms {

int GlobalValue::TotalCoins() { return store().getInt(Coins, 0); }
void GlobalValue::TotalCoins(int v) { store().setInt(Coins, v); }
int GlobalValue::PlayerId() { return store().getInt(PlayerIndex, 0); }
void GlobalValue::PlayerId(int v) { store().setInt(PlayerIndex, v); }
int GlobalValue::WeaponId() { return store().getInt(WeaponIndex, 0); }
void GlobalValue::WeaponId(int v) { store().setInt(WeaponIndex, v); }
int GlobalValue::CurrentLevel() { return store().getInt(LevelNo, 1); }
void GlobalValue::CurrentLevel(int v) { store().setInt(LevelNo, v); }
int GlobalValue::KickAtk() { return store().getInt(SuperKick, 0); }
void GlobalValue::KickAtk(int v) { store().setInt(SuperKick, v); }
int GlobalValue::ShootAtk() { return store().getInt(Projectile, 0); }
void GlobalValue::ShootAtk(int v) { store().setInt(Projectile, v); }

GameSettings* GameSettings::load() {
    // Checked first because engine() is used right after; callers must handle null.
    if (!Engine::exists()) return nullptr;
    return engine().assets().resource<GameSettings>("GameSettings");
}

void LevelInit::onCreate() {
    settings_ = GameSettings::load();
    if (auto* s = settings_.get()) {
        engine().time().timeScale = s->timeScale;
        engine().time().targetFrameRate = s->framerate;
    }
    // When a player already exists, audioPlayer_ stays empty and PlayMusic does nothing, so this
    // music starts only on a player created here.
    if (!SoundPlayer::instance() && createAudioPlayer) {
        if (auto* tpl = engine().assets().resourceTemplate("AudioPlayer"))
            audioPlayer_ = engine().instantiate(tpl, Vec3(0), Quat(1, 0, 0, 0));
    }
    if (playMusic && createAudioPlayer) invokeLater([this] { PlayMusic(); }, 1.0f);
}

void LevelInit::PlayMusic() {
    if (auto* o = audioPlayer_.get())
        if (auto* p = o->getComponent<SoundPlayer>()) p->playMusic(LevelMusic);
}

}  // namespace ms
