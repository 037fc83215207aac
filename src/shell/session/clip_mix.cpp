/*
 * Adds a clip to a stereo float buffer by walking a fractional position, which is kept in the
 * playback state so that the next call goes on where this one stopped.
 */
#include "shell/session/clip_mix.h"

#include <cmath>

namespace ms::shell {

void mixClip(const Clip& clip, ClipPlayback& play, float left, float right, float* out, int frames) {
    const size_t count = clip.frames();
    if (play.done || count == 0 || clip.step <= 0) return;
    constexpr float kScale = 1.0f / 32768.0f;
    const size_t ch = size_t(clip.channels);
    // A mono clip has no channel 1, so the right side reads channel 0 again.
    auto at = [&](size_t frame, size_t c) { return float(clip.data[frame * ch + (c < ch ? c : 0)]); };
    for (int f = 0; f < frames; ++f) {
        if (play.pos >= double(count)) {
            if (!play.loop) {
                play.done = true;
                return;
            }
            // Keeps the overshoot: position 101.5 in 100 frames becomes 1.5, not 0.
            play.pos = std::fmod(play.pos, double(count));
        }
        const size_t a = size_t(play.pos);
        // The next frame wraps on a loop and holds at a one-shot's end.
        const size_t b = a + 1 < count ? a + 1 : play.loop ? 0 : a;
        const float t = float(play.pos - double(a));
        const float l = at(a, 0) + (at(b, 0) - at(a, 0)) * t;
        const float r = at(a, 1) + (at(b, 1) - at(a, 1)) * t;
        out[2 * f] += l * kScale * left;
        out[2 * f + 1] += r * kScale * right;
        play.pos += clip.step;
    }
}

}  // namespace ms::shell
