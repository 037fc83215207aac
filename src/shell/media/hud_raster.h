#pragma once
// Pieces of the HUD laid into bitmaps on the CPU, once: a line of text from its glyphs' quads and the font
// atlas's coverage, and round shapes (discs, rings). The HUD then draws one textured quad for each instead of
// two triangles a glyph or a fan and a fringe of slivers a circle: a software rasteriser pays for each small
// or thin triangle far more than for its few pixels.
#include <cstdint>
#include <map>
#include <vector>

namespace ms::shell {

// 0..1 to 0..255, rounded, out-of-range values clamped.
std::uint8_t unitToByte(float v);

struct GlyphQuad {
    float x0, y0, x1, y1;  // on screen, from the line's origin (a whole pixel)
    float u0, v0, u1, v1;  // in the atlas, 0 to 1
};

struct AlphaAtlas {
    const std::uint8_t* pixels = nullptr;  // rows top to bottom
    int width = 0, height = 0;
};

struct CoverageBitmap {
    int x = 0, y = 0;  // its top-left pixel, from the line's origin
    int width = 0, height = 0;
    std::vector<std::uint8_t> alpha;  // rows top to bottom; empty when no quad covers a pixel
};

// Each pixel a quad covers takes the atlas's coverage over its footprint (several filtered samples where the
// glyph is drawn smaller than the atlas holds it); overlapping glyphs combine as blending would.
CoverageBitmap rasteriseGlyphs(const std::vector<GlyphQuad>& quads, const AlphaAtlas& atlas);

// A band between two radii about a centre (inner 0: a disc), in one colour (RGBA, straight alpha).
struct Ring {
    float inner = 0, outer = 0;
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct RgbaBitmap {
    int x = 0, y = 0;  // its top-left pixel
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, straight alpha
};

// Rings about `centre` (in pixels, pixel centres at half units), each over the ones before, their edges
// smoothed over a pixel.
RgbaBitmap rasteriseRings(float cx, float cy, const std::vector<Ring>& rings);

// The size a line of text is drawn at when `want` is asked for in `frame`, among the sizes of it made so far
// (`made`, ascending): `want` itself, to be made now, when none is made yet or it was asked for the frame
// before too; else the nearest made, stretched — a size that changes every frame (a tween) makes no picture
// a frame. `asked` remembers the sizes waiting; `forget` drops those not asked for since the frame before.
struct SizePick {
    int size;
    bool make;
};
SizePick pickLineSize(const std::vector<int>& made, std::map<int, unsigned>& asked, int want, unsigned frame);
void forgetAskedSizes(std::map<int, unsigned>& asked, unsigned frame);

}  // namespace ms::shell
