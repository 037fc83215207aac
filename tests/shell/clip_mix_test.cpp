#include "shell/session/clip_mix.h"

#include <gtest/gtest.h>

#include <vector>

namespace ms::shell {
namespace {

// 16384 is half of full scale: 0.5 in the output.
Clip mono(std::vector<std::int16_t> v, double step) { return Clip{std::move(v), 1, step}; }

TEST(ClipMix, SlowerClipIsSteppedThroughAtItsOwnRateBetweenItsFrames) {
    // A clip at a quarter of the device's rate: four output frames per clip frame, linear between them,
    // mono to both sides with each side's gain.
    const Clip c = mono({0, 16384, 0}, 0.25);
    ClipPlayback p;
    std::vector<float> out(2 * 8, 0.0f);
    mixClip(c, p, 1.0f, 0.5f, out.data(), 8);
    const float left[8] = {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.375f, 0.25f, 0.125f};
    for (int f = 0; f < 8; ++f) {
        EXPECT_FLOAT_EQ(out[2 * f], left[f]) << f;
        EXPECT_FLOAT_EQ(out[2 * f + 1], left[f] * 0.5f) << f;
    }
    EXPECT_FALSE(p.done);
    EXPECT_DOUBLE_EQ(p.pos, 2.0);
}

TEST(ClipMix, OneShotEndsAndLoopWraps) {
    const Clip stereo{{16384, -16384, 8192, -8192}, 2, 1.0};
    struct Case {
        bool loop;
        std::vector<float> out;  // interleaved, 3 frames
        bool done;
    };
    const Case cases[] = {
        {false, {0.5f, -0.5f, 0.25f, -0.25f, 0, 0}, true},  // silent after its end, and marked
        {true, {0.5f, -0.5f, 0.25f, -0.25f, 0.5f, -0.5f}, false},
    };
    for (const Case& k : cases) {
        ClipPlayback p;
        p.loop = k.loop;
        std::vector<float> out(6, 0.0f);
        mixClip(stereo, p, 1, 1, out.data(), 3);
        for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], k.out[i]) << "loop " << k.loop << " at " << i;
        EXPECT_EQ(p.done, k.done);
        // Mixing adds to what is there; a finished one-shot adds nothing more.
        std::vector<float> again(6, 1.0f);
        mixClip(stereo, p, 1, 1, again.data(), 3);
        if (k.done)
            for (float x : again) EXPECT_FLOAT_EQ(x, 1.0f);
        else
            EXPECT_FLOAT_EQ(again[0], 1.25f);  // the loop goes on at its second frame
    }
}

}  // namespace
}  // namespace ms::shell
