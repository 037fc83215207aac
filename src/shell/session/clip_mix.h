#pragma once
// Mixing one sound clip into the output. Clips stay as their files have them (16 bits, their own rate and
// channels) and are stepped through at the device's rate: decoded to stereo floats at the device's rate,
// the music alone would take sixteen times the memory.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ms::shell {

struct Clip {
    std::vector<std::int16_t> data;  // interleaved when stereo
    int channels = 1;                // 1 or 2
    double step = 1;                 // the clip's frames per output frame: its rate / the device's
    size_t frames() const { return channels > 0 ? data.size() / size_t(channels) : 0; }
};

struct ClipPlayback {
    double pos = 0;  // in the clip's frames
    bool loop = false;
    bool done = false;  // a one-shot that ran out
};

// Adds `frames` stereo frames of the clip at `left` / `right` gain to `out` (interleaved stereo), linear
// between the clip's frames; a one-shot that runs out is marked done, a loop wraps.
void mixClip(const Clip& clip, ClipPlayback& play, float left, float right, float* out, int frames);

}  // namespace ms::shell
