/*
 * Turns the engine's list of sounding voices into sound on SDL's audio thread. open() starts the
 * device, whose obtained rate later sets the playback step of the clips; sync() runs on the main
 * thread, loads clips through a cache and brings the voice map in line with the engine's list. SDL
 * then calls back into mix(), which lays the voices into the output buffer. The voice map is
 * shared by the two threads and guarded by the mutex, while the clip cache is touched from sync()
 * alone and needs no lock.
 */
#include "shell/media/audio_out.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "engine/log.h"
#include "io/files.h"
#include "presentation/audio.h"

namespace ms::shell {

AudioMixer::~AudioMixer() { close(); }

namespace {

// Whether any sound server or device could be there. Without one, SDL's ALSA back end writes a page of
// library errors to stderr before failing: one log line says the same.
bool soundPossible() {
#ifdef __EMSCRIPTEN__
    return true;  // Web Audio: the page always has it
#endif
    if (std::getenv("SDL_AUDIODRIVER") || std::getenv("PULSE_SERVER")) return true;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/dev/snd", ec))
        if (e.path().filename().string().rfind("pcm", 0) == 0) return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string dir = run;
        if (std::filesystem::exists(dir + "/pulse/native", ec) || std::filesystem::exists(dir + "/pipewire-0", ec))
            return true;
    }
    return false;
}

}  // namespace

bool AudioMixer::open(const std::string& assetsDir) {
    assetsDir_ = assetsDir;
    if (!soundPossible()) {
        log::info("no audio device: playing without sound");
        return false;
    }
    // Apart from video: a machine without sound still gets a window.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::info(std::string("no audio: ") + SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &AudioMixer::callback;
    want.userdata = this;
    // With no changes allowed, SDL converts to the hardware's format itself, and mix() can count
    // on stereo floats at the asked rate.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, 0);
    if (!device_) {
        log::info(std::string("no audio device: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // A newly opened device is paused; this starts the callbacks.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

// Closing the device waits for a running callback to end, so the voice map can be destroyed
// afterwards. A second call finds device_ at 0 and returns, which lets the destructor follow an
// explicit close().
void AudioMixer::close() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Failures are cached as null too, so a bad clip is tried and logged once, not every frame.
std::shared_ptr<const Clip> AudioMixer::clip(const std::string& name) {
    if (auto it = clips_.find(name); it != clips_.end()) return it->second;
    std::shared_ptr<const Clip> result;
    // Clip names come from scene data: plain names only, inside assets/sounds/.
    const bool plain = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
    SDL_AudioSpec wav{};
    Uint8* buf = nullptr;
    Uint32 len = 0;
    const std::string path = assetsDir_ + "/sounds/" + name + ".wav";
    // Read like every asset (regular files only, no wait on a FIFO, capped), then decoded from memory.
    std::string why;
    const auto bytes = plain ? readFile(path, kMaxSoundBytes, &why) : std::nullopt;
    if (plain && !bytes && pathPresent(path)) log::error(path + ": " + why);
    if (bytes && SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())), 1, &wav,
                                &buf, &len)) {
        const int channels = wav.channels >= 2 ? 2 : 1;
        // The rate is the same on both sides: just the sample format and channel count change
        // here, and step accounts for the rate.
        SDL_AudioCVT cvt;
        if (wav.freq > 0 && spec_.freq > 0 &&
            SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, AUDIO_S16SYS, Uint8(channels), wav.freq) >= 0) {
            // The conversion runs in place and may grow the data on the way, so the buffer has
            // room for len_mult times the input.
            std::vector<Uint8> work(size_t(len) * std::max(cvt.len_mult, 1));
            std::memcpy(work.data(), buf, len);
            cvt.buf = work.data();
            cvt.len = static_cast<int>(len);
            if (cvt.needed == 0 || SDL_ConvertAudio(&cvt) == 0) {
                const int bytes = cvt.needed ? cvt.len_cvt : static_cast<int>(len);
                auto s = std::make_shared<Clip>();
                s->channels = channels;
                // Source frames per output frame: a 22050 Hz clip on a 44100 Hz device gives 0.5.
                s->step = double(wav.freq) / double(spec_.freq);
                // Cuts a trailing partial frame: 7 samples in stereo become 7 / 2 * 2 = 6.
                s->data.resize(size_t(bytes) / sizeof(std::int16_t) / size_t(channels) * size_t(channels));
                std::memcpy(s->data.data(), work.data(), s->data.size() * sizeof(std::int16_t));
                result = s;
            }
        }
        SDL_FreeWAV(buf);
    }
    if (!result) log::error("Sound clip " + name + " cannot be played");
    clips_[name] = result;
    return result;
}

void AudioMixer::sync(const AudioOutput& out, const Vec3& listener, const Vec3& right) {
    if (!device_) return;
    // Clips load here, on the main thread, before the lock.
    std::vector<std::pair<Key, const AudioOutput::Voice*>> now;
    std::map<std::tuple<const void*, std::string, double>, int> alike;
    for (auto& v : out.voices()) {
        // Two voices with the same source, clip and start time get 0 and 1, so each keeps a
        // playback position of its own.
        const int nth = alike[{v.source, v.clip, v.startedAt}]++;
        now.emplace_back(Key{v.source, v.clip, v.startedAt, nth}, &v);
    }
    std::vector<std::shared_ptr<const Clip>> loaded;
    for (auto& [key, v] : now) loaded.push_back(clip(v->clip));

    std::lock_guard lock(mutex_);
    for (auto& [k, voice] : voices_) voice.seen = false;
    for (size_t i = 0; i < now.size(); ++i) {
        auto [key, v] = now[i];
        auto it = voices_.find(key);
        if (it == voices_.end()) {
            if (!loaded[i]) continue;
            Voice nv;
            nv.samples = loaded[i];
            nv.play.loop = v->loop;
            it = voices_.emplace(key, std::move(nv)).first;
        }
        it->second.volume = v->volume;
        if (v->positioned) std::tie(it->second.left, it->second.right) = worldSoundGains(v->position, listener, right);
        it->second.seen = true;
    }
    // What the engine no longer lists was not marked above and goes, along with its playback
    // position.
    std::erase_if(voices_, [](const auto& kv) { return !kv.second.seen; });
}

void AudioMixer::callback(void* self, Uint8* stream, int len) {
    auto* m = static_cast<AudioMixer*>(self);
    m->mix(reinterpret_cast<float*>(stream), len / int(2 * sizeof(float)));
}

void AudioMixer::mix(float* out, int frames) {
    const size_t n = size_t(frames) * 2;
    std::fill(out, out + n, 0.0f);
    std::lock_guard lock(mutex_);
    for (auto& [k, v] : voices_)
        if (v.samples) mixClip(*v.samples, v.play, v.volume * v.left, v.volume * v.right, out, frames);
    // Voices add up and can pass full scale.
    for (size_t i = 0; i < n; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace ms::shell
