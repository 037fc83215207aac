/*
 * Turns sound requests into voices with a start time and a length, so that headless code can tell
 * what is sounding without decoding any samples. Sources and the effect player both call the
 * output service, which notes the request, looks up the clip's length from its WAV header and adds
 * a voice. Voices are matched by an opaque source pointer, used for stopping, volume changes and
 * queries. At the end of a frame one-shots whose time has run out are dropped, while loops stay
 * until something stops their source. The shared player reference is renewed on demand when its
 * player is gone.
 */
#include "presentation/audio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/log.h"
#include "io/files.h"

namespace ms {

namespace {
// The top byte is widened to unsigned first, because shifting a byte of 128 or more by 24 would
// reach the sign bit of an int.
std::uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Seconds of PCM audio in a RIFF/WAVE file, from its header chunks only; negative when unreadable. The
// file is read like every other asset (regular files only, never a wait on a FIFO, capped).
double wavLength(const std::string& path) {
    std::string why;
    const auto bytes = readFile(path, kMaxSoundBytes, &why);
    if (!bytes) {
        if (pathPresent(path)) log::error(path + ": " + why);
        return -1;
    }
    const unsigned char* p = bytes->data();
    std::size_t at = 0;
    // Hands out the next n bytes, or null when fewer remain. Since at never passes the size, the
    // subtraction cannot wrap, whereas at + n could.
    auto take = [&](std::size_t n) -> const unsigned char* {
        if (bytes->size() - at < n) return nullptr;
        const unsigned char* here = p + at;
        at += n;
        return here;
    };
    const unsigned char* riff = take(12);
    if (!riff || std::string(reinterpret_cast<const char*>(riff), 4) != "RIFF" ||
        std::string(reinterpret_cast<const char*>(riff) + 8, 4) != "WAVE")
        return -1;
    std::uint32_t byteRate = 0;
    // The cap bounds the walk through a file made of many tiny chunks.
    for (int chunks = 0; chunks < 64; ++chunks) {
        const unsigned char* head = take(8);
        if (!head) return -1;
        const std::string id(reinterpret_cast<const char*>(head), 4);
        const std::uint32_t size = le32(head + 4);
        // The format chunk must come first, as it supplies the rate: 176400 data bytes at 88200
        // bytes per second give 2 seconds.
        if (id == "data") return byteRate ? double(size) / byteRate : -1;
        if (id == "fmt ") {
            // Reads ahead without moving at, so the skip below still steps over the whole chunk.
            if (size < 16 || bytes->size() - at < 16) return -1;
            byteRate = le32(p + at + 8);
            if (le16(p + at + 2) == 0 || byteRate == 0) return -1;
        }
        // A size of 5 skips 6 bytes.
        const std::size_t skip = std::size_t(size) + (size & 1);  // chunks are padded to even sizes
        if (bytes->size() - at < skip) return -1;
        at += skip;
    }
    return -1;
}

Ref<SoundPlayer> g_soundPlayer;

struct SoundPlayerReset {
    SoundPlayerReset() {
        Engine::addStaticReset([] { g_soundPlayer.reset(); });
    }
} g_soundPlayerReset;
}  // namespace

// ---- world sounds ----

namespace {
constexpr float kNearDistance = 6;   // full volume within this
constexpr float kFarDistance = 90;   // silent beyond this
}  // namespace

std::pair<float, float> worldSoundGains(const Vec3& source, const Vec3& listener, const Vec3& right) {
    const Vec3 to = source - listener;
    const float d = glm::length(to);
    // At distance 12 the gain is 6 / 12 = 0.5. At 60 it is 0.1, and the tail fade, which starts at
    // 45, multiplies that by 30 / 45 to give about 0.067.
    float gain = d <= kNearDistance ? 1.0f : kNearDistance / d;
    // Fade the tail to nothing at the far distance instead of a click.
    if (d > kFarDistance * 0.5f) gain *= std::clamp((kFarDistance - d) / (kFarDistance * 0.5f), 0.0f, 1.0f);
    const float r = glm::length(right);
    // A source on top of the listener, or a zero right vector, has no direction to normalise, so
    // it is centred instead of dividing by zero.
    const float pan = d > 1e-3f && r > 1e-6f ? std::clamp(glm::dot(to / d, right / r), -1.0f, 1.0f) : 0.0f;
    // Equal power, centre at unit gain on both sides.
    const float a = (pan + 1) * std::numbers::pi_v<float> / 4;
    // Pan 0 gives an angle of a quarter pi and exactly gain on both sides. Pan 1 gives 0 on the
    // left and about 1.41 times gain on the right, so one side can exceed 1.
    return {gain * std::cos(a) * std::numbers::sqrt2_v<float>, gain * std::sin(a) * std::numbers::sqrt2_v<float>};
}

// ---- output ------------------------------------------------------------------------------------------

AudioOutput::AudioOutput(Engine& e) : engine_(e), now_(e.time().unscaledTime) {}

double AudioOutput::clipLength(const std::string& clip) {
    if (auto it = lengths_.find(clip); it != lengths_.end()) return it->second;
    double len = wavLength(engine_.config().assetsDir + "/sounds/" + clip + ".wav");
    if (len < 0) {
        log::error("Sound clip " + clip + " not found");
        len = 1;
    }
    // The fallback length is cached too, so a missing file is neither read nor logged again and
    // its one-shots still end after a second.
    lengths_[clip] = len;
    return len;
}

// A long session plays a sound or more a level: the record keeps the recent ones and the counts.
void AudioOutput::record(const std::string& clip, float volume, bool music) {
    // Dropping half at once means the shift of the remaining entries happens once in 2048
    // requests, not on each one. The counts are unaffected.
    if (played_.size() >= kPlayedKept)
        played_.erase(played_.begin(), played_.begin() + static_cast<std::ptrdiff_t>(kPlayedKept / 2));
    played_.push_back({clip, volume, music, engine_.time().frameCount});
    ++playCounts_[clip];
}

void AudioOutput::play(const std::string& clip, float volume, bool loop, bool music, const void* source) {
    record(clip, volume, music);
    // Earlier voices of the same source are left alone, so effects can overlap; a caller that
    // wants a restart stops the source first.
    voices_.push_back({source, clip, volume, loop, music, engine_.time().unscaledTime, clipLength(clip)});
}

void AudioOutput::playAt(const std::string& clip, float volume, const Vec3& position, const void* source) {
    record(clip, volume, false);
    Voice v{source, clip, volume, false, false, engine_.time().unscaledTime, clipLength(clip)};
    v.positioned = true;
    // The position is taken once, so the voice does not follow an object that moves afterwards.
    v.position = position;
    voices_.push_back(v);
}

void AudioOutput::stop(const void* source) {
    std::erase_if(voices_, [source](const Voice& v) { return v.source == source; });
}

void AudioOutput::setVolume(const void* source, float volume) {
    for (auto& v : voices_)
        if (v.source == source) v.volume = volume;
}

bool AudioOutput::isPlaying(const void* source) const {
    return std::any_of(voices_.begin(), voices_.end(), [source](const Voice& v) { return v.source == source; });
}

int AudioOutput::countPlayed(const std::string& clip) const {
    auto it = playCounts_.find(clip);
    return it == playCounts_.end() ? 0 : it->second;
}

void AudioOutput::update(double realTime) {
    now_ = realTime;
    // A one-shot of 1.5 seconds started at 10 goes at 11.5. Until this runs, isPlaying still
    // reports it.
    std::erase_if(voices_, [this](const Voice& v) { return !v.loop && now_ >= v.startedAt + v.length; });
}

void AudioOutput::endOfFrame() { update(engine_.time().unscaledTime); }

// ---- sources -----------------------------------------------------------------------------------------

void AudioSource::play() {
    if (!isActiveAndEnabled() || clip.empty()) return;
    auto& out = engine().service<AudioOutput>();
    // Without this a second play would stack another voice, and a loop would sound twice.
    out.stop(this);
    // Loops and music ignore the spatial flag, since positioned voices are always one-shots.
    if (spatial && !loop && !music)
        out.playAt(clip, volume, transform().position(), this);
    else
        out.play(clip, volume, loop, music, this);
}

void AudioSource::stop() {
    if (auto* out = engine().findService<AudioOutput>()) out->stop(this);
}

bool AudioSource::isPlaying() const {
    auto* out = engine().findService<AudioOutput>();
    return out && out->isPlaying(this);
}

void AudioSource::setVolume(float v) {
    volume = v;
    if (auto* out = engine().findService<AudioOutput>()) out->setVolume(this, v);
}

void AudioSource::onStart() {
    if (playOnStart) play();
}

// A looping voice never expires by itself, so it would outlast its disabled source.
void AudioSource::onDisable() { stop(); }

// ---- the sound-effect player -------------------------------------------------------------------------

SoundPlayer* SoundPlayer::instance() {
    // The reference may still yield a player already marked destroyed, so both conditions are
    // tested.
    if (auto* p = g_soundPlayer.get(); p && !p->destroyed()) return p;
    // The registered one is gone: a copy that is still around takes its place.
    g_soundPlayer.reset();
    if (Engine::exists())
        if (auto* p = Engine::current().findObjectOfType<SoundPlayer>()) g_soundPlayer = p;
    return g_soundPlayer.get();
}

void SoundPlayer::onCreate() {
    // Looking up the live player first keeps an earlier one registered when a copy is created.
    if (!instance()) g_soundPlayer = this;
    if (settingsMusicVolume) musicVolume = settingsMusicVolume();
    if (settingsSfxVolume) sfxVolume = settingsSfxVolume();
}

void SoundPlayer::onDestroy() {
    // The own music voice loops and is keyed by an address inside this object, so it must be
    // stopped while that address is still valid.
    stopMusic();
    if (g_soundPlayer.get() == this) g_soundPlayer.reset();  // a later copy's removal leaves the first alone
}

const SoundEntry* SoundPlayer::findSound(const std::string& name) const {
    for (auto& s : sounds)
        if (s.name == name) return &s;
    return nullptr;
}

const SoundEntry* SoundPlayer::findMusic(const std::string& name) const {
    for (auto& s : music)
        if (s.name == name) return &s;
    // A name in both lists resolves to the music entry.
    return findSound(name);
}

void SoundPlayer::playSfx(const std::string& name) {
    const SoundEntry* e = findSound(name);
    if (!e) {
        log::error("Sound " + name + " not found");
        return;
    }
    if (settingsSfxVolume) sfxVolume = settingsSfxVolume();
    // Keyed by the player itself, so effects share one source and stay separate from the music
    // voice. An entry at 0.8 with a factor of 0.5 plays at 0.4.
    engine().service<AudioOutput>().play(e->clip.empty() ? e->name : e->clip, e->volume * sfxVolume, false, false,
                                         this);
}

void SoundPlayer::playSfxAt(const std::string& name, const Vec3& position) {
    const SoundEntry* e = findSound(name);
    if (!e) {
        log::error("Sound " + name + " not found");
        return;
    }
    if (settingsSfxVolume) sfxVolume = settingsSfxVolume();
    engine().service<AudioOutput>().playAt(e->clip.empty() ? e->name : e->clip, e->volume * sfxVolume, position, this);
}

bool SoundPlayer::play(const std::string& name, const Vec3* at) {
    SoundPlayer* p = instance();
    // A scene's player lists the sounds it wants; a kit's sound it does not list stays quiet.
    if (!p || name.empty() || !p->findSound(name)) return false;
    if (at)
        p->playSfxAt(name, *at);
    else
        p->playSfx(name);
    return true;
}

void SoundPlayer::playMusic(const std::string& name) {
    const SoundEntry* e = findMusic(name);
    if (!e) {
        log::error("Music " + name + " not found");
        return;
    }
    const std::string clip = e->clip.empty() ? e->name : e->clip;
    // Worked out once per start: changing musicVolume later does not alter a track already
    // playing.
    const float vol = e->volume * musicVolume;
    stopMusic();
    if (auto* src = musicSource.get()) {
        // The fields are set before play, which copies them into the voice.
        src->clip = clip;
        src->volume = vol;
        src->loop = true;
        src->music = true;
        src->play();
        return;
    }
    engine().service<AudioOutput>().play(clip, vol, true, true, &musicVoice_);
}

void SoundPlayer::stopMusic() {
    // Both routes are stopped, because musicSource may have been set or lost since the track
    // began.
    if (auto* src = musicSource.get()) src->stop();
    if (auto* out = engine().findService<AudioOutput>()) out->stop(&musicVoice_);
}

bool SoundPlayer::musicPlaying() const {
    if (auto* src = musicSource.get(); src && src->isPlaying()) return true;
    auto* out = engine().findService<AudioOutput>();
    return out && out->isPlaying(&musicVoice_);
}

}  // namespace ms
