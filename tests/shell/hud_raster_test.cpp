// HUD pictures made on the CPU: lines of text from glyph quads over an atlas, and the minimap's rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shell/media/hud_raster.h"

namespace ms::shell {
namespace {

struct Atlas {
    int w, h;
    std::vector<std::uint8_t> px;
    Atlas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_, 0) {}
    void set(int x, int y, std::uint8_t v = 255) { px[size_t(y) * w + x] = v; }
    AlphaAtlas view() const { return {px.data(), w, h}; }
};

int at(const CoverageBitmap& b, int x, int y) { return b.alpha[size_t(y - b.y) * b.width + (x - b.x)]; }

TEST(HudRaster, GlyphDrawnAtItsAtlasSizeIsCopiedTexelForTexel) {
    Atlas a(4, 4);
    a.set(1, 1), a.set(2, 1), a.set(1, 2), a.set(2, 2, 128);
    const CoverageBitmap b = rasteriseGlyphs({{0, 0, 4, 4, 0, 0, 1, 1}}, a.view());
    ASSERT_EQ(b.width, 4);
    ASSERT_EQ(b.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(b, x, y), a.px[size_t(y) * 4 + x]) << x << "," << y;
}

TEST(HudRaster, ThinStrokeDrawnSmallIsAveragedNotLost) {
    // A one-texel stroke, four times smaller on screen: a single filtered sample at the pixel's centre would
    // miss it; its footprint's share is a sixteenth.
    Atlas a(8, 8);
    a.set(3, 0);
    const CoverageBitmap b = rasteriseGlyphs({{0, 0, 2, 2, 0, 0, 1, 1}}, a.view());
    ASSERT_EQ(b.width, 2);
    EXPECT_NEAR(at(b, 0, 0), 255 / 16, 1);
    EXPECT_EQ(at(b, 1, 1), 0);
}

TEST(HudRaster, QuadsCoverThePixelsWhoseCentresTheyHoldAndOverlapAsBlending) {
    Atlas a(1, 1);
    a.set(0, 0, 128);
    // Centres 10.5, 11.5, 12.5 lie in [10.2, 12.7); the second quad lies over the first's last pixel.
    const CoverageBitmap b = rasteriseGlyphs({{10.2f, 0, 12.7f, 1, 0, 0, 1, 1}, {12.1f, 0, 13.2f, 1, 0, 0, 1, 1}}, a.view());
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(at(b, 10, 0), 128);
    EXPECT_NEAR(at(b, 12, 0), 255 * (1 - 0.5 * 0.5), 2);  // 1 - (1 - a)(1 - a)
}

TEST(HudRaster, NothingToDrawGivesAnEmptyBitmap) {
    Atlas a(2, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<GlyphQuad> quads;
        AlphaAtlas atlas;
    };
    const Case cases[] = {
        {"no glyphs (a blank line)", {}, a.view()},
        {"between pixel centres", {{3.6f, 0, 3.9f, 1, 0, 0, 1, 1}}, a.view()},
        {"inside out", {{4, 4, 1, 1, 0, 0, 1, 1}}, a.view()},
        {"not a number", {{nan, 0, 2, 2, 0, 0, 1, 1}}, a.view()},
        {"no atlas", {{0, 0, 2, 2, 0, 0, 1, 1}}, {}},
    };
    for (const Case& c : cases) EXPECT_TRUE(rasteriseGlyphs(c.quads, c.atlas).alpha.empty()) << c.what;
}

TEST(HudRaster, RingsLieOverTheDiscWithSmoothEdgesAndTheirOwnColour) {
    const RgbaBitmap b = rasteriseRings(20, 20, {{0, 10, 0, 0, 255, 128}, {9, 11.5f, 255, 0, 0, 255}});
    ASSERT_FALSE(b.rgba.empty());
    auto px = [&](int x, int y, int c) { return int(b.rgba[(size_t(y - b.y) * b.width + (x - b.x)) * 4 + c]); };
    EXPECT_LE(b.x, 9);
    EXPECT_GE(b.x + b.width, 31);
    // The centre: the disc, blue and half see-through.
    EXPECT_EQ(px(20, 20, 2), 255);
    EXPECT_EQ(px(20, 20, 3), 128);
    // On the rim: the ring, opaque red.
    EXPECT_EQ(px(30, 20, 0), 255);
    EXPECT_EQ(px(30, 20, 3), 255);
    // Across the ring's edge, about half covered, still red (straight alpha, not darkened).
    EXPECT_NEAR(px(31, 20, 3), 255 * (11.5 - std::hypot(11.5, 0.5) + 0.5), 1.5);
    EXPECT_EQ(px(31, 20, 0), 255);
    EXPECT_EQ(px(b.x, b.y, 3), 0);  // the corner lies outside
    EXPECT_TRUE(rasteriseRings(5, 5, {{4, 2}}).rgba.empty());  // inside out
}

TEST(HudRaster, ASizeChangingEveryFrameStretchesTheNearestMadeOne) {
    std::vector<int> made;
    std::map<int, unsigned> asked;
    unsigned frame = 10;
    // Asked for the first time: made at once.
    SizePick p = pickLineSize(made, asked, 80, frame);
    EXPECT_TRUE(p.make);
    made.push_back(80);
    // A tween: 84, 88, 92 one frame each, all drawn from 80, none made.
    for (int want : {84, 88, 92}) {
        p = pickLineSize(made, asked, want, ++frame);
        EXPECT_FALSE(p.make) << want;
        EXPECT_EQ(p.size, 80) << want;
        forgetAskedSizes(asked, frame);
    }
    // It settles on 96: stretched once, made the next frame, then drawn as made.
    p = pickLineSize(made, asked, 96, ++frame);
    EXPECT_FALSE(p.make);
    forgetAskedSizes(asked, frame);
    p = pickLineSize(made, asked, 96, ++frame);
    EXPECT_TRUE(p.make);
    made.push_back(96);
    EXPECT_EQ(pickLineSize(made, asked, 96, ++frame).size, 96);
    EXPECT_EQ(pickLineSize(made, asked, 86, frame).size, 80);  // nearest below
    EXPECT_EQ(pickLineSize(made, asked, 90, frame).size, 96);  // nearest above
    EXPECT_EQ(pickLineSize(made, asked, 200, frame).size, 96);
}

TEST(HudRaster, SizesAskedForEveryFrameAreAllMadeOnTheSecond) {
    std::vector<int> made{40};
    std::map<int, unsigned> asked;
    int makes = 0;
    for (unsigned frame = 1; frame <= 3; ++frame) {
        for (int want : {48, 56, 64})  // the same text at three sizes each frame
            if (pickLineSize(made, asked, want, frame).make) {
                made.insert(std::upper_bound(made.begin(), made.end(), want), want);
                ++makes;
            }
        forgetAskedSizes(asked, frame);
        EXPECT_EQ(makes, frame == 1 ? 0 : 3) << frame;
    }
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace ms::shell
