#pragma once
// Audio sources and the sound-effect player. Clips are WAV files under assets/sounds/ (made by
// tools/gen_sounds.py). Headless output records what played, so tests can assert on it.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/math.h"
#include "engine/object.h"

namespace ms {

// A sound file larger than this is not read (the longest clip is some hundred kilobytes).
constexpr std::size_t kMaxSoundBytes = 64u << 20;

// What was played, for tests and the state dump; the shell's mixer reads the same requests.
struct PlayedSound {
    std::string clip;
    float volume;
    bool music;
    long frame;
};

// The engine's audio output (engine.service<AudioOutput>()): every play request is recorded, and the
// voices still sounding are kept for the shell's mixer. One-shots end after their clip's length in real time.
class AudioOutput : public System {
public:
    explicit AudioOutput(Engine& e);
    // `source` identifies the voice for stop/volume queries; one source may have several one-shots.
    void play(const std::string& clip, float volume, bool loop, bool music, const void* source);
    // A world sound: the shell pans it and lowers it with distance from the listener (the main camera).
    void playAt(const std::string& clip, float volume, const Vec3& position, const void* source);
    void stop(const void* source);
    void setVolume(const void* source, float volume);
    bool isPlaying(const void* source) const;
    // The most recent requests (the last kPlayedKept), and how often each clip was asked for in all.
    const std::vector<PlayedSound>& played() const { return played_; }
    int countPlayed(const std::string& clip) const;
    const std::map<std::string, int>& playCounts() const { return playCounts_; }
    static constexpr std::size_t kPlayedKept = 4096;
    // The shell takes new requests each frame.
    struct Voice {
        const void* source;
        std::string clip;
        float volume;
        bool loop;
        bool music;
        double startedAt;  // real time
        double length;     // seconds; from the clip file
        bool positioned = false;
        Vec3 position{0};
    };
    const std::vector<Voice>& voices() const { return voices_; }
    void update(double realTime);  // drops finished one-shots
    void endOfFrame() override;    // update at the frame's real time
    // Seconds of audio in assets/sounds/<clip>.wav (1 when it cannot be read; logged once per clip).
    double clipLength(const std::string& clip);

private:
    void record(const std::string& clip, float volume, bool music);  // into the played list and counts
    Engine& engine_;
    std::vector<PlayedSound> played_;
    std::map<std::string, int> playCounts_;
    std::vector<Voice> voices_;
    std::map<std::string, double> lengths_;
    double now_ = 0;
};

// Left and right gains of a world sound heard at `listener` facing so that `right` is its right hand:
// equal-power pan by direction, full volume within 6 units, then inverse distance, silent at 90.
std::pair<float, float> worldSoundGains(const Vec3& source, const Vec3& listener, const Vec3& right);

class AudioSource : public Component {
public:
    std::string clip;
    float volume = 1;
    bool loop = false;
    bool playOnStart = false;
    bool music = false;
    bool spatial = false;  // heard from its object's place (panned, quieter far away)

    void play();  // restarts the clip; ignored while the source is not active and enabled
    void stop();
    bool isPlaying() const;
    void setVolume(float v);
    void onStart() override;
    void onDisable() override;
};

struct SoundEntry {
    std::string name;
    std::string clip;  // "" = the clip named like the entry
    float volume = 1;  // base volume
};

// The one sound-effect player, reached through instance(). Plays named effects and music tracks.
class SoundPlayer : public Component {
public:
    std::vector<SoundEntry> sounds;
    std::vector<SoundEntry> music;
    float musicVolume = 1;  // factors applied on top of each entry's base volume
    float sfxVolume = 1;
    Ref<AudioSource> musicSource;  // music plays through it when set (a "Music" object), else an own voice

    // The live player: the first one created that still exists (a later copy does not take over, and its
    // removal leaves the first one's registration alone); when that one is gone, a live copy.
    static SoundPlayer* instance();
    void onCreate() override;  // registers; copies the settings' music and effect volumes when known
    void onDestroy() override;
    // Effects play at entry volume × sfxVolume; with a settings provider, sfxVolume is read from it first.
    void playSfx(const std::string& name);
    // The same effect heard from a place in the world (panned, quieter far away).
    void playSfxAt(const std::string& name, const Vec3& position);
    // Through the live player when there is one and it lists the name (world sounds of the kits and
    // effects, which a scene may leave out); false otherwise, without a log line.
    static bool play(const std::string& name, const Vec3* at = nullptr);
    // A music track (from `music`, else from `sounds`) at entry volume × musicVolume, looping.
    void playMusic(const std::string& name);
    void stopMusic();
    bool musicPlaying() const;
    const SoundEntry* findSound(const std::string& name) const;
    const SoundEntry* findMusic(const std::string& name) const;
    // The level's settings record feeds the volume factors; the game sets this provider once.
    static inline float (*settingsMusicVolume)() = nullptr;
    static inline float (*settingsSfxVolume)() = nullptr;

private:
    char musicVoice_ = 0;  // its address keys the own music voice
};

}  // namespace ms
