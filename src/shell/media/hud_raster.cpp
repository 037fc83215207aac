/*
 * Draws text lines and rings into bitmaps on the CPU and decides at which size a text line is
 * made. Both rasterisers work alike: find the pixel bounds of the usable shapes, return an empty
 * bitmap if there are none, then compute coverage per pixel and blend the shapes in list order.
 * The size functions share the caller's map of sizes waiting, each with the frame it was last
 * asked for. Nothing is kept here between calls.
 */
#include "shell/media/hud_raster.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ms::shell {

namespace {

constexpr int kMaxSide = 4096;   // a line wider or taller than this is cut there
constexpr int kMaxSamples = 4;  // per pixel and axis, when the glyph is drawn smaller than in the atlas

// The first pixel whose centre lies at or after a (the rasteriser's rule for a quad's left and top edges).
int firstPixel(float a) { return static_cast<int>(std::ceil(a - 0.5f)); }

// Bilinear lookup. Texel centres sit at half units, hence the 0.5: u * width = 3.5 gives tx = 3,
// exactly texel 3. Past the border the edge texel repeats.
float sample(const AlphaAtlas& atlas, float u, float v) {
    const float tx = u * atlas.width - 0.5f, ty = v * atlas.height - 0.5f;
    const float fx = std::floor(tx), fy = std::floor(ty);
    const float ax = tx - fx, ay = ty - fy;
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, atlas.width - 1), y = std::clamp(y, 0, atlas.height - 1);
        return atlas.pixels[static_cast<size_t>(y) * atlas.width + x] * (1.0f / 255);
    };
    const int x = static_cast<int>(fx), y = static_cast<int>(fy);
    const float top = at(x, y) + (at(x + 1, y) - at(x, y)) * ax;
    const float bottom = at(x, y + 1) + (at(x + 1, y + 1) - at(x, y + 1)) * ax;
    return top + (bottom - top) * ay;
}

// Rejects empty or flipped quads; the limit also keeps firstPixel()'s cast to int in range.
bool usable(const GlyphQuad& q) {
    const float limit = 1e6f;
    for (float f : {q.x0, q.y0, q.x1, q.y1})
        if (!(std::abs(f) < limit)) return false;  // NaN too
    return q.x1 > q.x0 && q.y1 > q.y0;
}

}  // namespace

std::uint8_t unitToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

CoverageBitmap rasteriseGlyphs(const std::vector<GlyphQuad>& quads, const AlphaAtlas& atlas) {
    CoverageBitmap b;
    if (!atlas.pixels || atlas.width <= 0 || atlas.height <= 0) return b;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const GlyphQuad& q : quads) {
        if (!usable(q)) continue;
        x0 = std::min(x0, firstPixel(q.x0)), y0 = std::min(y0, firstPixel(q.y0));
        // The right and bottom bounds are exclusive: a quad from 0.5 to 2.4 gives 0 and 2, so it
        // covers pixels 0 and 1.
        x1 = std::max(x1, firstPixel(q.x1)), y1 = std::max(y1, firstPixel(q.y1));
    }
    if (x1 <= x0 || y1 <= y0) return b;
    x1 = std::min(x1, x0 + kMaxSide), y1 = std::min(y1, y0 + kMaxSide);
    const int w = x1 - x0, h = y1 - y0;
    std::vector<float> cover(static_cast<size_t>(w) * h, 0.0f);
    for (const GlyphQuad& q : quads) {
        if (!usable(q)) continue;
        const float du = (q.u1 - q.u0) / (q.x1 - q.x0), dv = (q.v1 - q.v0) / (q.y1 - q.y0);
        // Samples enough that none skips an atlas texel.
        const int nx = std::clamp(static_cast<int>(std::ceil(std::abs(du) * atlas.width)), 1, kMaxSamples);
        const int ny = std::clamp(static_cast<int>(std::ceil(std::abs(dv) * atlas.height)), 1, kMaxSamples);
        const int px0 = std::max(firstPixel(q.x0), x0), px1 = std::min(firstPixel(q.x1), x1);
        const int py0 = std::max(firstPixel(q.y0), y0), py1 = std::min(firstPixel(q.y1), y1);
        for (int py = py0; py < py1; ++py)
            for (int px = px0; px < px1; ++px) {
                float a = 0;
                for (int sy = 0; sy < ny; ++sy)
                    for (int sx = 0; sx < nx; ++sx) {
                        const float cx = px + (sx + 0.5f) / nx, cy = py + (sy + 0.5f) / ny;
                        // Sub-samples past the quad's edge see nothing of this glyph.
                        if (cx < q.x0 || cx >= q.x1 || cy < q.y0 || cy >= q.y1) continue;
                        a += sample(atlas, q.u0 + (cx - q.x0) * du, q.v0 + (cy - q.y0) * dv);
                    }
                // Divides by the full sample count, so samples outside the quad lower the coverage
                // at its edges.
                a /= float(nx * ny);
                float& c = cover[static_cast<size_t>(py - y0) * w + (px - x0)];
                // Two overlapping glyphs at 0.5 each give 0.75, never more than 1.
                c += a * (1 - c);
            }
    }
    b.x = x0, b.y = y0, b.width = w, b.height = h;
    b.alpha.resize(cover.size());
    std::transform(cover.begin(), cover.end(), b.alpha.begin(), unitToByte);
    return b;
}

SizePick pickLineSize(const std::vector<int>& made, std::map<int, unsigned>& asked, int want, unsigned frame) {
    if (std::binary_search(made.begin(), made.end(), want)) return {want, false};
    const auto a = asked.find(want);
    // A size asked for in frame 7 is stored with 7; asked for again in frame 8, 7 + 1 >= 8 holds
    // and it is made.
    if (made.empty() || (a != asked.end() && a->second + 1 >= frame)) {
        if (a != asked.end()) asked.erase(a);
        return {want, true};
    }
    asked[want] = frame;
    auto it = std::lower_bound(made.begin(), made.end(), want);
    // With 10 and 20 made, 14 picks 10; 15 is a tie and picks the larger, 20.
    if (it == made.end() || (it != made.begin() && want - *std::prev(it) < *it - want)) it = std::prev(it);
    return {*it, false};
}

void forgetAskedSizes(std::map<int, unsigned>& asked, unsigned frame) {
    std::erase_if(asked, [&](const auto& a) { return a.second + 1 < frame; });
}

RgbaBitmap rasteriseRings(float cx, float cy, const std::vector<Ring>& rings) {
    RgbaBitmap b;
    float reach = 0;
    for (const Ring& r : rings)
        if (r.outer > r.inner && r.outer < kMaxSide / 2) reach = std::max(reach, r.outer);
    if (reach <= 0 || !(std::abs(cx) < 1e6f && std::abs(cy) < 1e6f)) return b;
    // The extra pixel on each side leaves room for the smoothed edge, which reaches half a pixel
    // past the radius.
    const int x0 = static_cast<int>(std::floor(cx - reach - 1)), y0 = static_cast<int>(std::floor(cy - reach - 1));
    const int x1 = static_cast<int>(std::ceil(cx + reach + 1)), y1 = static_cast<int>(std::ceil(cy + reach + 1));
    b.x = x0, b.y = y0, b.width = x1 - x0, b.height = y1 - y0;
    b.rgba.assign(static_cast<size_t>(b.width) * b.height * 4, 0);
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            const float d = std::hypot(px + 0.5f - cx, py + 0.5f - cy);
            float cr = 0, cg = 0, cb = 0, ca = 0;  // premultiplied while laying
            for (const Ring& r : rings) {
                if (!(r.outer > r.inner)) continue;
                // Coverage of the outer disc minus that of the inner one: at outer 5, a distance
                // of 5 gives 0.5. An inner radius of 0 is left out, or the smoothing would thin
                // the disc's centre.
                const float cover = std::clamp(r.outer - d + 0.5f, 0.0f, 1.0f) -
                                    (r.inner > 0 ? std::clamp(r.inner - d + 0.5f, 0.0f, 1.0f) : 0.0f);
                const float a = std::max(cover, 0.0f) * r.a / 255.0f;
                cr = r.r / 255.0f * a + cr * (1 - a), cg = r.g / 255.0f * a + cg * (1 - a);
                cb = r.b / 255.0f * a + cb * (1 - a), ca = a + ca * (1 - a);
            }
            std::uint8_t* out = &b.rgba[(static_cast<size_t>(py - y0) * b.width + (px - x0)) * 4];
            // Back to straight alpha; a pixel with no coverage keeps its zeros and avoids dividing
            // by 0.
            if (ca > 0) out[0] = unitToByte(cr / ca), out[1] = unitToByte(cg / ca), out[2] = unitToByte(cb / ca);
            out[3] = unitToByte(ca);
        }
    return b;
}

}  // namespace ms::shell
