#pragma once
// SDL audio output: mixes the engine's sounding voices (AudioOutput::voices) from the WAV clips in
// assets/sounds/. Without a sound device it stays silent and the game runs on.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <SDL.h>

#include "engine/math.h"
#include "shell/session/clip_mix.h"

namespace ms {
class AudioOutput;
}

namespace ms::shell {

class AudioMixer {
public:
    ~AudioMixer();
    // Opens the default device; false (and a log line) when there is none.
    bool open(const std::string& assetsDir);
    void close();
    bool active() const { return device_ != 0; }
    // Once a frame: start new voices, drop stopped ones, follow volume changes. World voices are panned
    // and attenuated from the listener's place and right-hand direction.
    void sync(const AudioOutput& out, const Vec3& listener = Vec3(0), const Vec3& right = Vec3(1, 0, 0));

private:
    struct Voice {
        std::shared_ptr<const Clip> samples;
        ClipPlayback play;  // a one-shot that ran out stays, done, until the engine drops it: not replayed
        float volume = 1;
        float left = 1, right = 1;
        bool seen = false;
    };
    using Key = std::tuple<const void*, std::string, double, int>;  // source, clip, start, nth alike
    std::shared_ptr<const Clip> clip(const std::string& name);
    static void callback(void* self, Uint8* stream, int len);
    void mix(float* out, int frames);

    std::string assetsDir_;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    std::mutex mutex_;  // voices are mixed on SDL's audio thread
    std::map<Key, Voice> voices_;
    std::map<std::string, std::shared_ptr<const Clip>> clips_;  // null: could not be read
};

}  // namespace ms::shell
