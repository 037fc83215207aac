/*
 * Draws the 2D layer over the game and answers the pointer on it. init loads the font and keeps a
 * copy of its atlas; draw then fills ImGui's draw lists from the scene's canvases, health bars,
 * minimap, banners and a showing ad, and render sends the finished lists to GL with its own
 * programs. The pointer methods map positions with the window size of the last draw and test the
 * Close rectangle it left behind. Text lines, images, sprites and the minimap's disc are kept as
 * GL textures between frames, so creating, drawing and destroying need the GL context.
 */
#include "shell/media/ui_draw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharFromUtf8
#include <backends/imgui_impl_opengl3.h>

#include "sdk/ads_sdk.h"
#include "engine/engine.h"
#include "io/files.h"
#include "io/image.h"
#include "packages/minimap.h"
#include "presentation/camera.h"
#include "presentation/particles.h"
#include "presentation/ui.h"
#include "shell/media/gl.h"
#include "shell/media/shaders.h"
#include "shell/media/hud_raster.h"
#include "shell/session/play_state.h"

namespace ms::shell {

namespace {

constexpr float kFontPixels = 48;  // the atlas size; texts scale from it
// Tried in this order by init: the first file that exists and loads becomes the font.
const char* kFontFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

ImU32 rgba(const Vec4& c) { return IM_COL32(unitToByte(c.x), unitToByte(c.y), unitToByte(c.z), unitToByte(c.w)); }

ImVec2 iv(const Vec2& v) { return ImVec2(v.x, v.y); }

// Length of the UTF-8 character at p (at least 1, so a broken byte cannot stall the wrap).
int charLength(const char* p, const char* end) {
    // Plain char may be signed; without the cast a byte such as 0xE2 would be negative and pass
    // the c < 0x80 test as ASCII.
    const unsigned char c = static_cast<unsigned char>(*p);
    // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so 3 bytes. A continuation byte
    // (0x80 to 0xBF) matches no pattern and counts as 1.
    const int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A character cut off by the end of the text is shortened to what is left. The caller must
    // pass p < end, or the result would be 0.
    return static_cast<int>(std::min<std::ptrdiff_t>(n, end - p));
}

}  // namespace

// p ↦ p * scale + offset, in reference pixels; the tween scales of the objects above.
struct UiDrawer::Map {
    Vec2 scale{1, 1};
    Vec2 offset{0, 0};
    Vec2 apply(const Vec2& p) const { return p * scale + offset; }
};

UiDrawer::~UiDrawer() {
    // The GL entry points are pointers. If this one is null, GL was not loaded and the calls below
    // would jump through null.
    if (!gl::DeleteTextures) return;
    for (unsigned p : {textured_, solid_, even_})
        if (p) gl::DeleteProgram(p);
    if (vao_) gl::DeleteVertexArrays(1, &vao_);
    for (unsigned b : {vbo_, ebo_})
        if (b) gl::DeleteBuffers(1, &b);
    for (auto& [k, t] : textures_) gl::DeleteTextures(1, &t.id);
    // A name without a picture is kept here with id 0, so there may be nothing to delete.
    for (auto& [k, id] : sprites_)
        if (id) gl::DeleteTextures(1, &id);
    for (auto& [text, sizes] : lines_)
        for (auto& [q, line] : sizes.bySize)
            if (line.texture) gl::DeleteTextures(1, &line.texture);
    if (minimapBase_.texture) gl::DeleteTextures(1, &minimapBase_.texture);
    if (whiteAtlas_) gl::DeleteTextures(1, &whiteAtlas_);
}

namespace {
// Sprites the game draws as shapes when no picture of that name is there: "star", five points, upright.
bool drawShapeSprite(ImDrawList* dl, const std::string& name, const Vec2& lo, const Vec2& hi, unsigned color) {
    // False tells drawObject that nothing was drawn, and it goes on to its plain rectangle or
    // picture.
    if (name != "star") return false;
    const Vec2 size = hi - lo;
    const float outer = std::min(size.x, size.y) * 0.5f, inner = outer * 0.42f;
    const Vec2 centre = (lo + hi) * 0.5f + Vec2(0, outer * 0.06f);  // its weight sits low: centre it by eye
    ImVec2 points[10];
    // Ten corners, 36 degrees apart and clockwise from the top: even ones are tips on the outer
    // radius, odd ones notches on the inner. At i = 0 the offset is (0, -outer), which is up
    // because the window's y grows downwards.
    for (int i = 0; i < 10; ++i) {
        const float a = std::numbers::pi_v<float> * i / 5;
        const float r = i % 2 ? inner : outer;
        points[i] = iv(centre + Vec2(std::sin(a), -std::cos(a)) * r);
    }
    // A fan from the centre fills the concave outline; the anti-aliased rim smooths its edge.
    const ImDrawListFlags flags = dl->Flags;
    // With anti-aliased fill each triangle would fade out along its own edges, and the spokes
    // shared by neighbours would show as seams. The list is shared with the other drawing, so its
    // flags are put back afterwards.
    dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    for (int i = 0; i < 10; ++i) dl->AddTriangleFilled(iv(centre), points[i], points[(i + 1) % 10], color);
    dl->Flags = flags;
    dl->AddPolyline(points, 10, color, ImDrawFlags_Closed, 1.0f);
    return true;
}
}  // namespace

// Needs a current ImGui context and must run before the atlas is built: it sets the atlas's flags,
// adds the font and then has the atlas built by asking for its pixels.
void UiDrawer::init(const std::string& assetsDir) {
    assetsDir_ = assetsDir;
    ImGuiIO& io = ImGui::GetIO();
    // Thin lines as geometry, not from texels baked into the atlas: then nothing on screen samples the atlas
    // (text is drawn from a copy of its coverage) and its texture shrinks to a white texel after the first
    // frame.
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    io.Fonts->Flags |= ImFontAtlasFlags_NoBakedLines;
    for (const char* f : kFontFiles)
        if (fileExists(f)) {
            // Latin-1 and the dashes and quotes of the game's texts ("No video available — …").
            static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
            // Lines are laid out at whole pixels and filter the atlas themselves; twice across (not ImGui's three
            // times) keeps titles drawn larger than the atlas as sharp, in half the atlas.
            ImFontConfig cfg;
            cfg.OversampleH = 2;
            // ImGui keeps the pointer to ranges, not a copy, and reads it when the atlas is built
            // further down. The array is static so that it outlives this block.
            font_ = io.Fonts->AddFontFromFileTTF(f, kFontPixels, &cfg, ranges);
            if (font_) break;
        }
    if (!font_) {
        // ImGui's own bitmap font: blocky when scaled up, but always there.
        ImFontConfig cfg;
        cfg.SizePixels = 13;
        font_ = io.Fonts->AddFontDefault(&cfg);
    }
    unsigned char* pixels = nullptr;
    // This call builds the atlas, one byte of coverage per pixel. makeLine needs that coverage for
    // as long as new lines appear, while render frees ImGui's own pixels after the first frame,
    // hence the copy.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &atlasWidth_, &atlasHeight_);
    if (pixels) atlasAlpha_.assign(pixels, pixels + size_t(atlasWidth_) * atlasHeight_);
}

bool UiDrawer::adShowing() { return ads_sdk::showing().has_value(); }

// The inverse of drawObject's toWindow for an unscaled object. Window y grows downwards and
// reference y upwards, so a pointer at the window's bottom edge (px.y = window_.y) gives 0 and one
// at the top gives ref.y.
Vec2 UiDrawer::toReference(const Vec2& px) const {
    const Vec2 ref = Canvas::referenceSize();
    return {px.x / window_.x * ref.x, (window_.y - px.y) / window_.y * ref.y};
}

// ---- drawing -------------------------------------------------------------------------------------------

void UiDrawer::draw(Engine& e, const Vec2& window) {
    // Stored before anything is drawn, because the helpers below and toReference scale by it.
    window_ = window;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();

    // Highlight: the topmost button under the pointer, nothing while an ad covers the screen.
    UIButton* hover = nullptr;
    // A negative x means there is no pointer on the screen, so nothing is highlighted.
    if (!adShowing() && pointer_.x >= 0) {
        auto hits = buttonsAt(e, toReference(pointer_));
        if (!hits.empty()) hover = hits.front();
    }
    // Written to each button found, not just the hovered one, so that last frame's highlight goes
    // out.
    for (auto* b : e.findObjectsOfType<UIButton>()) b->highlighted = b == hover;

    struct Root {
        int sortOrder;
        std::vector<int> key;
        SceneObject* object;
    };
    // Nested canvases are listed here as roots of their own. drawObject skips them when it meets
    // them as children, so they are drawn once, at their own sort order.
    std::vector<Root> roots;
    for (auto* c : e.findObjectsOfType<Canvas>())
        if (canvasesEnabled(c->object())) roots.push_back({c->sortOrder, hierarchyOrder(e, c->object()), &c->object()});
    // Ascending, so a higher sortOrder is drawn later and lies on top. Equal orders fall back to
    // the hierarchy key, compared element by element: {0, 2} comes before {0, 10}, and a parent's
    // {0} before its child's {0, 1}.
    std::stable_sort(roots.begin(), roots.end(), [](const Root& a, const Root& b) {
        return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.key < b.key;
    });
    // Drawn first, so the canvases cover the bars.
    drawHealthBars(e, dl);
    // The minimap belongs to the play HUD: under the panels (pause, mission, results), over the rest.
    constexpr int kPanelsSortOrder = 10;
    bool minimapDrawn = false;
    // The roots are sorted, so the first one at 10 or above marks the place for the minimap: with
    // orders 0, 5, 10 and 20 it goes between 5 and 10. If no root reaches 10, it is drawn after
    // the loop.
    for (auto& r : roots) {
        if (!minimapDrawn && r.sortOrder >= kPanelsSortOrder) {
            drawMinimap(dl);
            minimapDrawn = true;
        }
        drawObject(e, dl, *r.object, Map{}, true);
    }
    if (!minimapDrawn) drawMinimap(dl);
    drawKeyHint(e, dl);
    drawBanners(dl);
    // The ad goes to the foreground list, which ImGui puts over the background list and its own
    // windows.
    drawAd(ImGui::GetForegroundDrawList());

    // Must come after the last text of the frame: it ages the lines by frame_ and then advances
    // the counter.
    dropUnusedLines();
    // Pictures that nobody shows any more.
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.image.expired()) {
            gl::DeleteTextures(1, &it->second.id);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

// Draws an object and then its children, so children lie on top of their parent. An inactive
// object, or one with a disabled canvas, hides its whole subtree. The map carries the scales of
// the ancestors; an object without a UIRect hands its parent's map on unchanged.
void UiDrawer::drawObject(Engine& e, ImDrawList* dl, SceneObject& o, const Map& parent, bool root) {
    if (!o.activeSelf()) return;
    if (!root && o.getComponent<Canvas>()) return;  // a nested canvas draws in its own sort order
    for (auto* c : o.getComponents<Canvas>())
        if (!c->enabled()) return;

    Map m = parent;
    auto* r = o.getComponent<UIRect>();
    if (r) {
        const UIRect::Rect rect = r->rect();
        if (!root) {
            // Scale is drawing only: about the pivot, passed on to the children.
            const Vec2 s(o.transform().localScale());
            const Vec2 pivot = rect.min + rect.size() * r->pivot;
            // Scaling about the pivot is p * s + pivot * (1 - s), put through the parent's map.
            // With an identity parent, pivot 100 and s 0.5, the offset is 50: the pivot stays at
            // 100 and a point at 120 moves to 110. The offset must use parent.scale, not the new
            // m.scale.
            m.offset = (pivot * (Vec2(1) - s)) * parent.scale + parent.offset;
            m.scale = s * parent.scale;
        }
        const Vec2 ref = Canvas::referenceSize();
        auto toWindow = [&](const Vec2& p) {
            const Vec2 q = m.apply(p);
            return Vec2(q.x / ref.x * window_.x, (ref.y - q.y) / ref.y * window_.y);
        };
        const Vec2 a = toWindow(rect.min), b = toWindow(rect.max);
        // Flipping y swaps top and bottom, and a negative scale can mirror either axis, so the
        // corners are sorted again. The drawing below relies on lo being the upper left one.
        const Vec2 lo = glm::min(a, b), hi = glm::max(a, b);
        const Vec2 size = hi - lo;

        auto* button = o.getComponent<UIButton>();
        // A disabled button no longer tints its image, which is then drawn in its own colour.
        if (button && !button->enabled()) button = nullptr;
        auto* img = o.getComponent<UIImage>();
        if (img && img->enabled()) {
            Vec4 col = img->color;
            if (button) {
                col *= button->interactable ? button->normalColor : button->disabledColor;
                // pressed_ stays set while the finger slides off the button, so the darker colour
                // holds until release. It also wins over the highlight.
                if (button->interactable && pressed_.get() == button)
                    col = Vec4(Vec3(col) * 0.8f, col.w);
                else if (button->interactable && button->highlighted)
                    col = Vec4(glm::min(Vec3(col) * 1.15f + Vec3(0.04f), Vec3(1)), col.w);
            }
            // An image set directly wins over a sprite name. 0 stands for no texture: then a shape
            // known by that name, or a plain rectangle, is drawn in the colour.
            unsigned tex = img->texture() ? texture(img->texture()) : (img->sprite.empty() ? 0 : sprite(img->sprite));
            const ImU32 c = rgba(col);
            // An image that is not filled gets 1 here, which lets the horizontal branch below draw
            // it whole.
            const float fill = img->filled ? std::clamp(img->fillAmount, 0.0f, 1.0f) : 1.0f;
            const ImTextureID id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex));
            if (!tex && drawShapeSprite(dl, img->sprite, lo, hi, c)) {
                // drawn whole, as a shape
            } else if (!img->filled || img->fillMethod == FillMethod::Horizontal) {
                // The texture's right edge is cut at the same fraction as the rectangle, so the
                // picture is uncovered rather than squeezed: at fill 0.25 a 200 pixel wide image
                // shows its left 50 pixels with the left quarter of the texture.
                const Vec2 end(lo.x + size.x * fill, hi.y);
                if (fill > 0) {
                    if (tex)
                        dl->AddImage(id, iv(lo), iv(end), ImVec2(0, 0), ImVec2(fill, 1), c);
                    else
                        dl->AddRectFilled(iv(lo), iv(end), c);
                }
            } else if (img->fillMethod == FillMethod::Vertical) {
                // The texture starts at v = 1 - fill to match: at fill 0.25 the lowest quarter of
                // the rectangle shows v from 0.75 to 1.
                const Vec2 start(lo.x, hi.y - size.y * fill);  // fills upwards
                if (fill > 0) {
                    if (tex)
                        dl->AddImage(id, iv(start), iv(hi), ImVec2(0, 1 - fill), ImVec2(1, 1), c);
                    else
                        dl->AddRectFilled(iv(start), iv(hi), c);
                }
            } else if (fill > 0) {
                // Radial: clockwise from the top, as a fan clipped to the rectangle.
                const Vec2 center = (lo + hi) * 0.5f;
                // The number of wedges follows the fill: 0.5 gives 32 wedges of 5.625 degrees. The
                // minimum of 2 keeps a tiny fill, where 64 * fill rounds down to 0, from drawing
                // nothing.
                const int steps = std::max(2, static_cast<int>(64 * fill));
                dl->PushClipRect(iv(lo), iv(hi), true);
                // A corner lies half a diagonal from the centre. Using the whole diagonal also
                // keeps the wedges' straight outer edges outside the rectangle, where the clip
                // removes them.
                const float radius = glm::length(size);  // reaches past every corner
                for (int i = 0; i < steps; ++i) {
                    const float t0 = 2 * std::numbers::pi_v<float> * fill * i / steps;
                    const float t1 = 2 * std::numbers::pi_v<float> * fill * (i + 1) / steps;
                    const Vec2 p0 = center + Vec2(std::sin(t0), -std::cos(t0)) * radius;
                    const Vec2 p1 = center + Vec2(std::sin(t1), -std::cos(t1)) * radius;
                    dl->AddTriangleFilled(iv(center), iv(p0), iv(p1), c);
                }
                dl->PopClipRect();
            }
        }

        if (auto* shine = o.getComponent<ButtonShine>(); shine && shine->enabled() && size.x > 0) {
            // A soft band of light sweeping left to right.
            const float band = std::max(size.y, size.x * 0.15f);
            // The band's centre starts one band width left of the rectangle at phase 0 and ends
            // one past its right side at phase 1, out of sight at both ends. For lo.x 100 and a
            // size of 200 by 40, band is 40 and x runs from 60 to 340.
            const float x = lo.x - band + (size.x + 2 * band) * shine->phase();
            dl->PushClipRect(iv(lo), iv(hi), true);
            const ImU32 clear = IM_COL32(255, 255, 255, 0), light = IM_COL32(255, 255, 255, 70);
            // Two gradients meet at x. The colours go upper left, upper right, lower right, lower
            // left, so this half brightens to the right and the next one fades.
            dl->AddRectFilledMultiColor(ImVec2(x - band * 0.5f, lo.y), ImVec2(x, hi.y), clear, light, light, clear);
            dl->AddRectFilledMultiColor(ImVec2(x, lo.y), ImVec2(x + band * 0.5f, hi.y), light, clear, clear, light);
            dl->PopClipRect();
        }

        if (auto* slider = o.getComponent<UISlider>(); slider && slider->enabled()) {
            // Just the filled part and the handle are drawn here. At n = 0 the fill is left out
            // and the handle sits on the left edge; its radius, 0.6 of the height, makes it stand
            // out above and below.
            const float n = slider->normalizedValue();
            const float alpha = slider->interactable ? 1.0f : 0.5f;
            const float inset = size.y * 0.25f;
            const Vec2 fillLo(lo.x, lo.y + inset), fillHi(lo.x + size.x * n, hi.y - inset);
            if (n > 0) dl->AddRectFilled(iv(fillLo), iv(fillHi), rgba({1.0f, 0.78f, 0.3f, alpha}), size.y * 0.2f);
            dl->AddCircleFilled(ImVec2(lo.x + size.x * n, (lo.y + hi.y) * 0.5f), size.y * 0.6f,
                                rgba({0.96f, 0.96f, 0.98f, alpha}));
        }

        if (auto* text = o.getComponent<UIText>(); text && text->enabled() && !text->text.empty()) {
            // The font follows the window's height and the accumulated scale. A mirrored object
            // has a negative scale, which without abs would give a negative size, and drawText
            // drops sizes under 1.
            const float px = text->fontSize * (window_.y / ref.y) * std::abs(m.scale.y);
            drawText(dl, px, lo, hi, rgba(text->color), text->text, static_cast<int>(text->alignment));
        }
    }
    // Walks a copy of the child list, so the loop does not depend on that list staying unchanged
    // while the children draw.
    for (auto* child : std::vector<SceneObject*>(o.children())) drawObject(e, dl, *child, m, false);
}

// Breaks the text into lines that fit the box's width, centres the block vertically and places
// each line by align, where a value other than Center or Right means the left edge. The lines are
// pointers into text, so it must stay unchanged during the call. Nothing is clipped: a text too
// tall runs over the box at both ends.
void UiDrawer::drawText(ImDrawList* dl, float size, const Vec2& min, const Vec2& max, unsigned color,
                        const std::string& text, int align) {
    if (size < 1) return;
    const float width = std::max(max.x - min.x, 1.0f);
    const float scale = size / font_->FontSize;
    std::vector<std::pair<const char*, const char*>> lines;
    const char* s = text.data();
    const char* end = s + text.size();
    // The test is <= so that a trailing newline still counts: "a\n" gives the line "a" and then an
    // empty one, which keeps its height in the layout.
    while (s <= end) {
        const char* nl = std::find(s, end, '\n');
        const char* p = s;
        if (p == nl) lines.emplace_back(p, p);
        while (p < nl) {
            const char* brk = font_->CalcWordWrapPositionA(scale, p, nl, width);
            // If not even one character fits, the break can come back at p and the loop would
            // never advance. One whole character is taken instead, so that UTF-8 is not split.
            if (brk <= p) brk = p + charLength(p, nl);
            // Blanks around a break are dropped, at the end of this line and the start of the
            // next; otherwise they would count in the width and shift centred or right-aligned
            // lines.
            const char* stop = brk;
            while (stop > p && (stop[-1] == ' ' || stop[-1] == '\t')) --stop;
            lines.emplace_back(p, stop);
            p = brk;
            while (p < nl && (*p == ' ' || *p == '\t')) ++p;
        }
        if (nl == end) break;
        s = nl + 1;
    }
    const float lineHeight = size * 1.1f;
    // The last term shares the spacing of a line above and below its glyphs. Size 20 in a box from
    // 0 to 100 with two lines: lineHeight is 22 and y = 50 - 22 + 1 = 29, so the lines sit at 29
    // and 51 and end at 71, centred on 50.
    float y = (min.y + max.y) * 0.5f - lineHeight * lines.size() * 0.5f + (lineHeight - size) * 0.5f;
    for (auto [b, e] : lines) {
        const float w = font_->CalcTextSizeA(size, FLT_MAX, 0, b, e).x;
        float x = min.x;
        if (align == static_cast<int>(TextAlign::Center)) x = (min.x + max.x - w) * 0.5f;
        if (align == static_cast<int>(TextAlign::Right)) x = max.x - w;
        // Whole pixels, because drawLine's pictures are sampled with the nearest texel when drawn
        // at their own size; a fractional position would distort the glyphs.
        drawLine(dl, size, Vec2(std::floor(x), std::floor(y)), color, b, e);
        y += lineHeight;
    }
}

// A line of text as one picture of its coverage, made on its first frame and kept while it is shown. While
// its size changes from frame to frame (a tween), the nearest picture made is stretched instead of making
// one a frame; one is made for a size that holds for a second frame.
void UiDrawer::drawLine(ImDrawList* dl, float size, const Vec2& at, unsigned color, const char* begin, const char* end) {
    // Made in the framebuffer's pixels (a high-density screen has more than the window's), drawn back down.
    const float fb = pictureScale();
    // Sizes are told apart in quarters of a framebuffer pixel, so tiny differences share a
    // picture: 17.3 at a scale of 2 is 138.4, kept as 138, and the picture is made at 34.5 pixels.
    const int quarters = static_cast<int>(std::lround(size * fb * 4));
    const std::string_view text(begin, static_cast<size_t>(end - begin));
    // Looked up by view, so a string is built just for a text not met before. One picture serves a
    // text wherever it is drawn at that size, in whatever colour.
    auto found = lines_.find(text);
    if (found == lines_.end()) found = lines_.emplace(std::string(text), TextSizes{}).first;
    TextSizes& sizes = found->second;
    auto it = sizes.bySize.find(quarters);
    if (it == sizes.bySize.end()) {  // not drawn at this size yet: make it, or stretch another for now
        std::vector<int> made;
        for (const auto& [q, l] : sizes.bySize) made.push_back(q);
        // The iterator is used below without a check, so the pick must either ask for a new
        // picture or name one of the sizes in made. With made empty, it has to ask for a new one.
        const SizePick pick = pickLineSize(made, sizes.asked, quarters, frame_);
        it = pick.make ? sizes.bySize.emplace(quarters, makeLine(begin, end, quarters / 4.0f)).first
                       : sizes.bySize.find(pick.size);
    }
    TextLine& line = it->second;
    line.used = frame_;
    // A blank line has no picture. Its entry is kept all the same, and marked as used, so that it
    // is not laid out again on each frame.
    if (!line.texture) return;
    // How far the picture is stretched: 138 asked and 120 made gives 1.15; an exact match gives 1.
    const float k = float(quarters) / float(it->first);
    const bool stretched = it->first != quarters;
    // The filter belongs to the texture, so it is set just when the line goes from exact to
    // stretched or back, not on each draw.
    if (stretched != line.stretched) {
        line.stretched = stretched;
        gl::BindTexture(GL_TEXTURE_2D, line.texture);
        filterPicture(stretched);
        gl::BindTexture(GL_TEXTURE_2D, 0);
    }
    // offset and size are in the picture's own pixels. k brings them to the size asked for, and
    // dividing by fb turns framebuffer pixels into window pixels: 100 pixels made at a scale of 2
    // cover 50.
    const Vec2 lo = at + line.offset * (k / fb);
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(line.texture)), iv(lo), iv(lo + line.size * (k / fb)),
                 ImVec2(0, 0), ImVec2(1, 1), color);
}

// Lays out one line at size, in framebuffer pixels, and turns it into a texture. Without a font,
// an atlas copy or any visible glyph it returns a line whose texture is 0, which drawLine takes as
// nothing to draw.
UiDrawer::TextLine UiDrawer::makeLine(const char* begin, const char* end, float size) {
    TextLine line;
    if (!font_ || atlasAlpha_.empty()) return line;
    // Laid out as ImGui lays out a line: glyph boxes scaled from the atlas's size, advancing by each glyph.
    std::vector<GlyphQuad> quads;
    const float scale = size / font_->FontSize;
    float x = 0;
    for (const char* p = begin; p < end;) {
        unsigned int c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            ++p;
        } else {
            const int n = ImTextCharFromUtf8(&c, p, end);
            // At least one byte is consumed, so malformed input cannot hold the loop in place.
            p += std::max(n, 1);
        }
        if (c == '\r' || c == '\n') continue;
        const ImFontGlyph* g = font_->FindGlyph(static_cast<ImWchar>(c));
        if (!g) continue;
        // A glyph without ink, such as a space, adds no quad but still moves x on below.
        if (g->Visible)
            quads.push_back({x + g->X0 * scale, g->Y0 * scale, x + g->X1 * scale, g->Y1 * scale, g->U0, g->V0, g->U1, g->V1});
        x += g->AdvanceX * scale;
    }
    const CoverageBitmap b = rasteriseGlyphs(quads, {atlasAlpha_.data(), atlasWidth_, atlasHeight_});
    if (b.alpha.empty()) return line;
    // The colour channels are white and the coverage goes into alpha alone. The colour comes from
    // the vertices at drawing time, so a change of colour needs no new picture.
    std::vector<std::uint8_t> rgba(b.alpha.size() * 4, 255);
    for (size_t i = 0; i < b.alpha.size(); ++i) rgba[i * 4 + 3] = b.alpha[i];
    line.texture = uploadPicture(rgba.data(), b.width, b.height);
    // Where the bitmap's corner lies relative to the line's origin. drawLine adds it back, so the
    // glyphs land where the layout put them.
    line.offset = Vec2(float(b.x), float(b.y));
    line.size = Vec2(float(b.width), float(b.height));
    return line;
}

// Framebuffer pixels to a window pixel.
float UiDrawer::pictureScale() {
    // Callers divide by the result, so zero, a negative number, NaN, and also 8 or more, count as
    // 1. One axis stands for both.
    const float s = ImGui::GetIO().DisplayFramebufferScale.x;
    return s > 0 && s < 8 ? s : 1;
}

// The bound picture's filter: drawn pixel for pixel the nearest texel is the exact one; stretched, or on a
// framebuffer scaled by a fraction, it smooths.
void UiDrawer::filterPicture(bool stretched) {
    // A scale of 2 maps window pixels onto whole framebuffer pixels and can stay sharp; at 1.5
    // they fall between pixels, so it filters linearly.
    const float fb = pictureScale();
    const GLint filter = stretched || fb != std::floor(fb) ? GL_LINEAR : GL_NEAREST;
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// Takes tightly packed RGBA, width * height * 4 bytes, and leaves no texture bound. The caller
// owns the id and must delete it.
unsigned UiDrawer::uploadPicture(const std::uint8_t* rgba, int width, int height) {
    GLuint id = 0;
    gl::GenTextures(1, &id);
    gl::BindTexture(GL_TEXTURE_2D, id);
    // A min filter has to be set in any case: GL's default one expects mipmaps, and a texture with
    // a single level would be incomplete.
    filterPicture(false);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl::BindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Lines not drawn for a while go (a clock's every second would pile up); the rest stay for their next frame.
void UiDrawer::dropUnusedLines() {
    constexpr unsigned kKeepFrames = 30;
    for (auto text = lines_.begin(); text != lines_.end();) {
        auto& sizes = text->second.bySize;
        for (auto it = sizes.begin(); it != sizes.end();) {
            // A line last used in frame 70 has an age of 30 in frame 100 and stays; one from frame
            // 69 goes. The subtraction is unsigned, so ages stay right when the counter wraps.
            if (frame_ - it->second.used > kKeepFrames) {
                if (it->second.texture) gl::DeleteTextures(1, &it->second.texture);
                it = sizes.erase(it);
            } else {
                ++it;
            }
        }
        forgetAskedSizes(text->second.asked, frame_);
        // A text with no picture left goes altogether, along with its record of asked sizes. Both
        // branches yield the next entry, so erasing does not break the walk.
        text = sizes.empty() ? lines_.erase(text) : std::next(text);
    }
    // Advanced last and once per draw, so the lines drawn in this frame had age 0 above.
    ++frame_;
}

// Projects each visible bar's anchor into the window and draws a dark border, then the coloured
// part by fraction(). The width is scaled by 12 / depth, held between 0.5 and 1.2: full size at
// depth 12, half size from 24 on, and 1.2 times at 10 or nearer.
void UiDrawer::drawHealthBars(Engine& e, ImDrawList* dl) {
    Camera* cam = Camera::main();
    if (!cam) return;
    const float k = window_.y / Canvas::referenceSize().y;
    const Vec2 screen = Camera::screenSize();
    for (auto* bar : e.findObjectsOfType<HealthBar>()) {
        if (!bar->visible()) continue;
        const Vec3 p = cam->worldToScreenPoint(bar->transform().position() + bar->offset);
        // Points behind the camera or almost on it are skipped; behind it they would still project
        // to a place on the screen, but a wrong one.
        if (p.z <= 0.3f) continue;
        // The camera's pixels may not be the window's, so the point goes through fractions of the
        // screen. Its y grows upwards, hence 1 - y.
        const Vec2 c(p.x / screen.x * window_.x, (1 - p.y / screen.y) * window_.y);
        // Smaller far away, never unreadable.
        const float w = bar->width * k * std::clamp(12.0f / p.z, 0.5f, 1.2f), h = std::max(4.0f, w * 0.12f);
        const Vec2 lo = c - Vec2(w / 2, h / 2), hi = c + Vec2(w / 2, h / 2);
        dl->AddRectFilled(iv(lo - Vec2(1)), iv(hi + Vec2(1)), IM_COL32(10, 10, 12, 200), 2);
        dl->AddRectFilled(iv(lo), iv(Vec2(lo.x + w * bar->fraction(), hi.y)), rgba(bar->color), 2);
    }
}

void UiDrawer::drawKeyHint(Engine& e, ImDrawList* dl) {
    // While a player is in play: the keys every form shares, for the first seconds of each level, then a
    // small pause hint. Each scene shows the keys of the form in play itself.
    if (!playWantsPointer(e)) {  // not while a panel, the pause screen or an ad is up
        // The clock restarts only once no object tagged Player exists. A pause or a panel hides
        // the hint but keeps hintSince_, so closing it does not bring the long text back.
        if (!e.findWithTag("Player")) hintSince_ = -1;
        return;
    }
    const double now = e.time().unscaledTime;
    // A negative value means not started; the first frame in play sets the start.
    if (hintSince_ < 0) hintSince_ = now;
    const float k = window_.y / Canvas::referenceSize().y;
    const bool full = now - hintSince_ < 10;
    const char* text = full ? "Mouse look   P pause   Esc quit"
                            : "P pause   Esc quit";
    const float size = (full ? 17 : 14) * k;
    const ImVec2 ts = font_ ? font_->CalcTextSizeA(size, FLT_MAX, 0, text) : ImVec2(0, 0);
    const Vec2 c(window_.x / 2, (full ? 118 : 110) * k);  // under the HUD row, clear of the scenes' own help
    // The box is the measured text plus padding, so drawText, which wraps at the box's width,
    // keeps the hint on one line.
    const Vec2 lo = c - Vec2(ts.x / 2 + 12 * k, ts.y / 2 + 5 * k), hi = c + Vec2(ts.x / 2 + 12 * k, ts.y / 2 + 5 * k);
    if (full) dl->AddRectFilled(iv(lo), iv(hi), IM_COL32(12, 16, 24, 150), 6 * k);
    drawText(dl, size, lo, hi, IM_COL32(235, 240, 250, full ? 235 : 150), text, static_cast<int>(TextAlign::Center));
}

void UiDrawer::drawMinimap(ImDrawList* dl) {
    Minimap* map = Minimap::main();
    if (!map || !map->target()) return;
    const float k = window_.y / Canvas::referenceSize().y;
    const float radius = std::max(map->size, 20.0f) * 0.5f * k;
    const float margin = 16 * k;
    // corner counts 0 top left, 1 top right, 2 bottom left, 3 bottom right: odd is right, 2 and up
    // is bottom.
    const bool right = map->corner == 1 || map->corner == 3, bottom = map->corner >= 2;
    const Vec2 c(right ? window_.x - margin - radius : margin + radius,
                 bottom ? window_.y - margin - radius : margin + radius);
    // The disc and its rings: one picture, drawn as a quad.
    RoundPicture& base = minimapBase_;
    const Vec4 bg = map->background;
    // Whatever the picture depends on. While these values hold, the same texture is drawn again; a
    // resize, a move or a new colour makes a new one. A new input to the rings below must be added
    // here too, or the old picture would stay.
    std::vector<float> key{c.x, c.y, radius, k, bg.x, bg.y, bg.z, bg.w, pictureScale()};
    if (key != base.key) {
        if (base.texture) gl::DeleteTextures(1, &base.texture);
        // Starts from a fresh picture with just the key set, so the deleted texture's id is not
        // kept if the bitmap comes back empty.
        base = RoundPicture{key};
        const float fb = pictureScale(), r = radius * fb, kf = k * fb;
        // Made in framebuffer pixels around the disc's true centre: the filled disc, a rim and a
        // ring at half range. With radius 100 and k and fb at 1, the rim runs from 99 to 101 and
        // the inner ring from 49.5 to 50.5.
        const RgbaBitmap b = rasteriseRings(c.x * fb, c.y * fb, {{0, r, unitToByte(bg.x), unitToByte(bg.y), unitToByte(bg.z), unitToByte(bg.w)},
                                                                 {r - kf, r + kf, 220, 230, 240, 160},
                                                                 {r * 0.5f - 0.5f * kf, r * 0.5f + 0.5f * kf, 220, 230, 240, 50}});
        if (!b.rgba.empty()) {
            base.texture = uploadPicture(b.rgba.data(), b.width, b.height);
            base.at = Vec2(float(b.x), float(b.y)) / fb;
            base.size = Vec2(float(b.width), float(b.height)) / fb;
        }
    }
    if (base.texture)
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(base.texture)), iv(base.at),
                     iv(base.at + base.size));

    // Map units to window pixels: x right, y ahead (up on screen).
    auto at = [&](const Vec2& offset) { return c + Vec2(offset.x, -offset.y) * radius; };
    // North, where world +Z lies in the map's frame.
    const float h = glm::radians(map->heading());
    // North turns against the heading: at 90 degrees the vector is (-1, 0), so the N stands on the
    // left. 0.86 keeps it inside the rim.
    const Vec2 north = at(Vec2(-std::sin(h), std::cos(h)) * 0.86f);
    drawText(dl, 16 * k, north - Vec2(10 * k), north + Vec2(10 * k), IM_COL32(230, 235, 245, 200), "N",
             static_cast<int>(TextAlign::Center));

    for (const MinimapBlip& b : map->blips()) {
        // Offsets are in units of the radius, 1 being the rim. A clamped blip is pulled in to 0.94
        // of its offset so that its arrow has room.
        const Vec2 p = at(b.offset * (b.clamped ? 0.94f : 1.0f));
        const float s = 5 * k * std::max(b.size, 0.2f);
        const ImU32 col = rgba(b.color);
        if (b.clamped) {
            // On the rim, a small arrow pointing the blip's way.
            const Vec2 dir = glm::length(b.offset) > 0 ? glm::normalize(Vec2(b.offset.x, -b.offset.y)) : Vec2(0, -1);
            // A quarter turn of dir, which gives the arrow's two back corners.
            const Vec2 side(-dir.y, dir.x);
            dl->AddTriangleFilled(iv(p + dir * s * 1.4f), iv(p - dir * s + side * s), iv(p - dir * s - side * s), col);
        } else if (b.kind == "Vehicle") {
            dl->AddRectFilled(iv(p - Vec2(s)), iv(p + Vec2(s)), col);
        } else if (b.kind == "Objective") {
            dl->AddQuadFilled(ImVec2(p.x, p.y - s * 1.3f), ImVec2(p.x + s * 1.3f, p.y), ImVec2(p.x, p.y + s * 1.3f),
                              ImVec2(p.x - s * 1.3f, p.y), col);
        } else if (b.kind != "Player") {
            // Other kinds become dots. An unclamped Player blip gets no mark here.
            dl->AddCircleFilled(iv(p), s, col, 12);
        }
    }
    // The target itself: an arrow in the centre along its heading.
    const Vec3 f = map->target()->transform().forward();
    // On a map that turns with the target, ahead is up and the arrow stays upright. Otherwise the
    // angle runs clockwise from world +Z: a forward of (1, 0, 0) gives 90 degrees and fwd (1, 0),
    // pointing right.
    const float turn = map->rotateWithTarget ? 0.0f : std::atan2(f.x, f.z);
    const Vec2 fwd(std::sin(turn), -std::cos(turn)), side(-fwd.y, fwd.x);
    const float a = 8 * k;
    dl->AddTriangleFilled(iv(c + fwd * a * 1.3f), iv(c - fwd * a * 0.8f + side * a * 0.8f),
                          iv(c - fwd * a * 0.8f - side * a * 0.8f), IM_COL32(250, 250, 255, 255));
}

void UiDrawer::drawBanners(ImDrawList* dl) {
    using ads_sdk::display::AdPosition;
    const Vec2 ref = Canvas::referenceSize();
    const Vec2 k(window_.x / ref.x, window_.y / ref.y);
    for (auto& b : ads_sdk::display::visibleBanners()) {
        const auto sz = b->size();
        // In reference units: the full width by 60, or the banner's own size with 320 by 50 for a
        // side that is not positive. Each axis is then scaled by itself, so a full-width banner
        // spans the window exactly.
        Vec2 size = sz.fullWidth ? Vec2(ref.x, 60) : Vec2(sz.width > 0 ? sz.width : 320, sz.height > 0 ? sz.height : 50);
        size *= k;
        Vec2 pos;
        // An anchored banner is placed from its scaled size in window pixels; one without an
        // anchor uses its own x and y as its top left corner, in reference units with y downwards.
        if (auto anchor = b->anchor()) {
            const float midX = (window_.x - size.x) * 0.5f;
            switch (*anchor) {
                case AdPosition::Top: pos = {midX, 0}; break;
                case AdPosition::Bottom: pos = {midX, window_.y - size.y}; break;
                case AdPosition::TopLeft: pos = {0, 0}; break;
                case AdPosition::TopRight: pos = {window_.x - size.x, 0}; break;
                case AdPosition::BottomLeft: pos = {0, window_.y - size.y}; break;
                case AdPosition::BottomRight: pos = {window_.x - size.x, window_.y - size.y}; break;
                case AdPosition::Center: pos = (window_ - size) * 0.5f; break;
            }
        } else {
            pos = Vec2(b->x(), b->y()) * k;
        }
        dl->AddRectFilled(iv(pos), iv(pos + size), IM_COL32(236, 236, 240, 240));
        dl->AddRect(iv(pos), iv(pos + size), IM_COL32(90, 90, 110, 255), 0, 0, 2);
        // The text takes 0.36 of the banner's height, at most 22 units: 18 for a height of 50 and
        // 21.6 for 60.
        drawText(dl, std::min(size.y * 0.36f, 22 * k.y), pos, pos + size, IM_COL32(40, 40, 60, 255),
                 "Test banner  " + b->adUnitId(), static_cast<int>(TextAlign::Center));
    }
}

// Draws the showing ad over the whole window and leaves its Close rectangle in adCloseMin_ and
// adCloseMax_ for the pointer methods, which accept the area drawn last.
void UiDrawer::drawAd(ImDrawList* dl) {
    const auto ad = ads_sdk::showing();
    if (!ad) {
        // Cleared so that the next ad cannot be closed through the old rectangle before it has
        // been drawn itself.
        adCloseMin_ = adCloseMax_ = Vec2(0);
        return;
    }
    const float k = window_.y / Canvas::referenceSize().y;
    const ImU32 white = IM_COL32(240, 242, 248, 255), dim = IM_COL32(160, 168, 190, 255);
    dl->AddRectFilled(ImVec2(0, 0), iv(window_), IM_COL32(10, 12, 20, 255));  // it covers the game
    const float cx = window_.x * 0.5f;
    // y and size are in reference units from the top. The box is 1.2 times the size high and as
    // wide as the window, so a short line is centred across it.
    auto line = [&](float y, float size, ImU32 col, const std::string& s) {
        drawText(dl, size * k, Vec2(0, y * k), Vec2(window_.x, (y + size * 1.2f) * k), col, s,
                 static_cast<int>(TextAlign::Center));
    };
    const bool rewarded = ad->kind == ads_sdk::AdKind::Rewarded;
    line(150, 64, white, "TEST AD");
    line(240, 28, dim, std::string("network: ") + ads_sdk::toString(ad->network) + "    kind: " + ads_sdk::toString(ad->kind));
    if (!ad->unit.empty()) line(280, 22, dim, "unit: " + ad->unit);
    char buf[96];
    if (ad->secondsLeft > 0)
        std::snprintf(buf, sizeof buf, "ends in %d s", static_cast<int>(std::ceil(ad->secondsLeft)));
    else
        std::snprintf(buf, sizeof buf, "finished");
    line(360, 40, white, buf);
    if (rewarded)
        line(420, 24, dim, ad->secondsLeft > 0 ? "close now and there is no reward" : "close to collect the reward");

    // Progress through the show.
    const float done = ad->seconds > 0 ? static_cast<float>(1 - ad->secondsLeft / ad->seconds) : 1.0f;
    const Vec2 barLo(cx - 300 * k, 480 * k), barHi(cx + 300 * k, 492 * k);
    dl->AddRectFilled(iv(barLo), iv(barHi), IM_COL32(50, 56, 76, 255), 6 * k);
    // done is the share already played: with 5 of 20 seconds left it is 0.75, so 450 of the bar's
    // 600 units are filled. An ad without a length counts as done.
    dl->AddRectFilled(iv(barLo), ImVec2(barLo.x + (barHi.x - barLo.x) * std::clamp(done, 0.0f, 1.0f), barHi.y),
                      IM_COL32(255, 200, 80, 255), 6 * k);

    // Close, top right.
    adCloseMin_ = Vec2(window_.x - 190 * k, 20 * k);
    adCloseMax_ = Vec2(window_.x - 20 * k, 76 * k);
    const bool over = pointer_.x >= adCloseMin_.x && pointer_.x <= adCloseMax_.x && pointer_.y >= adCloseMin_.y &&
                      pointer_.y <= adCloseMax_.y;
    dl->AddRectFilled(iv(adCloseMin_), iv(adCloseMax_), over ? IM_COL32(90, 100, 130, 255) : IM_COL32(60, 66, 90, 255),
                      8 * k);
    drawText(dl, 26 * k, adCloseMin_, adCloseMax_, white, "Close  X", static_cast<int>(TextAlign::Center));
}

// ---- pointer -------------------------------------------------------------------------------------------

void UiDrawer::pointerMoved(Engine& e, const Vec2& px) {
    pointer_ = px;
    // A drag goes on wherever the pointer moves, even off the track; dragSlider holds the value at
    // the ends.
    if (auto* s = dragging_.get()) dragSlider(*s, px);
    if (auto* b = pressed_.get()) {
        // Held only while the pointer stays on it: sliding off lets a hold button go.
        auto hits = buttonsAt(e, toReference(px));
        // Coming back onto the button presses it again, as pressed_ is kept until release. Being
        // under another button counts as off it.
        b->pressed = !hits.empty() && hits.front() == b;
    }
}

// True means the interface took the press and the game should not act on it. An ad takes each
// press, on Close or not; otherwise buttons are tried before sliders.
bool UiDrawer::pointerDown(Engine& e, const Vec2& px) {
    pointer_ = px;
    if (adShowing()) {
        // Remembers whether the press began on Close. pointerUp closes the ad just when the
        // release is there too.
        adPress_ = px.x >= adCloseMin_.x && px.x <= adCloseMax_.x && px.y >= adCloseMin_.y && px.y <= adCloseMax_.y;
        return true;
    }
    const Vec2 ref = toReference(px);
    auto hits = buttonsAt(e, ref);
    if (!hits.empty()) {
        pressed_ = hits.front();
        hits.front()->pressed = true;
        return true;
    }
    for (auto* s : e.findObjectsOfType<UISlider>()) {
        auto* r = s->getComponent<UIRect>();
        if (!s->interactable || !r || !canvasesEnabled(s->object())) continue;
        UIRect::Rect rect = r->rect();
        // Half the track's height is added on each side, so a track 20 high can be grabbed 10
        // units outside it, also beyond its ends where the handle sticks out.
        const float slack = rect.size().y * 0.5f;  // the handle stands out of a thin track
        rect.min -= Vec2(slack);
        rect.max += Vec2(slack);
        if (!rect.contains(ref)) continue;
        dragging_ = s;
        // The handle jumps to the press at once, without waiting for a move.
        dragSlider(*s, px);
        return true;
    }
    return false;
}

void UiDrawer::pointerUp(Engine& e, const Vec2& px) {
    pointer_ = px;
    if (adPress_) {
        adPress_ = false;
        const bool inside =
            px.x >= adCloseMin_.x && px.x <= adCloseMax_.x && px.y >= adCloseMin_.y && px.y <= adCloseMax_.y;
        // Asked again, because the ad may have ended between press and release.
        if (auto ad = ads_sdk::showing(); ad && inside) {
            // Closing before the end forfeits a reward; after it, the ad counts as watched.
            if (ad->secondsLeft > 0)
                ads_sdk::closeShowing();
            else
                ads_sdk::finishShowing();
        }
    }
    if (auto* b = pressed_.get()) {
        // A click is a press and a release on the same button.
        auto hits = buttonsAt(e, toReference(px));
        // Let go before click() runs, so its handlers find the button released. An ad that came up
        // during the press suppresses the click.
        b->pressed = false;
        if (!hits.empty() && hits.front() == b && !adShowing()) b->click();
    }
    // Both are let go whatever happened above, so no later move acts on an old press.
    pressed_.reset();
    dragging_.reset();
}

// Sets the value from the pointer's place along the track. On a track from 100 to 300, an x of 150
// gives t = 0.25, and a range of 0 to 10 the value 2.5. It checks interactable itself, since that
// can change during a drag.
void UiDrawer::dragSlider(UISlider& s, const Vec2& px) {
    auto* r = s.getComponent<UIRect>();
    if (!r || !s.interactable) return;
    const UIRect::Rect rect = r->rect();
    const Vec2 ref = toReference(px);
    const float w = rect.size().x;
    const float t = w > 0 ? std::clamp((ref.x - rect.min.x) / w, 0.0f, 1.0f) : 0.0f;
    // Compared with the value after setValue, not with the one asked for, so slid_ is called just
    // when the slider really changed.
    const float before = s.value;
    s.setValue(s.minValue + t * (s.maxValue - s.minValue));
    if (s.value != before && slid_) slid_(s);
}

// ---- textures ------------------------------------------------------------------------------------------

namespace {
// Expects rgba to hold w * h * 4 bytes, as GL reads that many. Filters linearly, since images and
// sprites are drawn at sizes other than their own.
unsigned upload(const image::Image& img) {
    GLuint id = 0;
    gl::GenTextures(1, &id);
    gl::BindTexture(GL_TEXTURE_2D, id);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.w, img.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    gl::BindTexture(GL_TEXTURE_2D, 0);
    return id;
}
}  // namespace

unsigned UiDrawer::texture(const std::shared_ptr<const image::Image>& img) {
    // A buffer of another size than the dimensions say is refused; GL would read past the end of
    // one that is too short.
    if (!img || img->w <= 0 || img->h <= 0 || img->rgba.size() != size_t(img->w) * img->h * 4) return 0;
    // Keyed by address with a weak reference beside it, so the cache does not keep an image alive.
    // The address alone is not enough: a freed image's address can be given to a new one, which
    // the lock() comparison finds out.
    auto& t = textures_[img.get()];
    if (t.id && t.image.lock() == img) return t.id;
    if (t.id) gl::DeleteTextures(1, &t.id);  // the same address, a new picture
    t.image = img;
    t.id = upload(*img);
    return t.id;
}

unsigned UiDrawer::sprite(const std::string& name) {
    if (auto it = sprites_.find(name); it != sprites_.end()) return it->second;
    unsigned id = 0;
    // Sprite names come from scene data: only plain names, looked up in assets/sprites/.
    const bool plain = name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
                       name != "..";
    if (plain)
        if (auto bytes = readFile(assetsDir_ + "/sprites/" + name + ".png"))
            if (auto img = image::decode(*bytes)) id = upload(*img);
    // A failure is stored as 0 too, so a missing or unreadable picture is looked for once, not on
    // each frame. A file added later is not picked up by this drawer.
    sprites_[name] = id;
    return id;
}

}  // namespace ms::shell

namespace ms::shell {

// Sends ImGui's finished draw data to GL in place of the backend's renderer. Programs and buffers
// are made on the first call; if a program fails to build, renderFailed_ stops further tries and
// the message is printed once.
void UiDrawer::render(const ImDrawData* data) {
    if (!data || renderFailed_) return;
    const ImVec2 scale = data->FramebufferScale;
    const int fbW = static_cast<int>(data->DisplaySize.x * scale.x), fbH = static_cast<int>(data->DisplaySize.y * scale.y);
    // A minimised window has no area, so there is nothing to draw.
    if (fbW <= 0 || fbH <= 0) return;
    if (!textured_) {
        std::string error;
        textured_ = gl::buildProgram(shaders::kUiVertex, shaders::kUiFragment, error);
        // Each program is built only if the one before succeeded, so error holds the message of
        // the first failure.
        solid_ = textured_ ? gl::buildProgram(shaders::kUiVertex, shaders::kUiFragment, error, "#define SOLID\n") : 0;
        even_ = solid_ ? gl::buildProgram(shaders::kUiVertex, shaders::kUiFragment, error, "#define SOLID\n#define EVEN\n") : 0;
        if (!textured_ || !solid_ || !even_) {
            std::fprintf(stderr, "mechshift: the HUD cannot be drawn: %s\n", error.c_str());
            renderFailed_ = true;
            return;
        }
        gl::GenVertexArrays(1, &vao_);
        gl::GenBuffers(1, &vbo_);
        gl::GenBuffers(1, &ebo_);
        for (unsigned p : {textured_, solid_, even_}) {
            gl::UseProgram(p);
            gl::Uniform1i(gl::GetUniformLocation(p, "uTexture"), 0);
        }
    }
    gl::Enable(GL_BLEND);
    gl::BlendEquation(GL_FUNC_ADD);
    // Alpha is blended apart from colour, so coverage adds up in the target: 0.5 drawn over 0.5
    // leaves 0.5 + 0.5 * 0.5 = 0.75.
    gl::BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl::Disable(GL_CULL_FACE);
    gl::Disable(GL_DEPTH_TEST);
    gl::Enable(GL_SCISSOR_TEST);
    gl::Viewport(0, 0, fbW, fbH);
    const float l = data->DisplayPos.x, r = l + data->DisplaySize.x, t = data->DisplayPos.y, b = t + data->DisplaySize.y;
    // Column by column, an orthographic projection with y turned over: in an 800 by 600 display at
    // (0, 0), the point (0, 0) goes to (-1, 1) and (800, 600) to (1, -1).
    const float proj[16] = {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -1, 0, (r + l) / (l - r), (t + b) / (b - t), 0, 1};
    for (unsigned p : {textured_, solid_, even_}) {
        gl::UseProgram(p);
        // Uniforms belong to a program, so each of the three needs its own copy.
        gl::UniformMatrix4fv(gl::GetUniformLocation(p, "uProj"), 1, GL_FALSE, proj);
    }
    gl::ActiveTexture(GL_TEXTURE0);
    // The vertex array comes first, because the index buffer's binding and the attributes set
    // below are recorded in it.
    gl::BindVertexArray(vao_);
    gl::BindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    for (GLuint a = 0; a < 3; ++a) gl::EnableVertexAttribArray(a);
    // Points position, texture coordinates and colour at a given first vertex of the bound buffer.
    // The colour's bytes are normalised, so 255 arrives as 1.0.
    auto pointAt = [](size_t firstVertex) {
        const size_t base = firstVertex * sizeof(ImDrawVert);
        gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(base + offsetof(ImDrawVert, pos)));
        gl::VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(base + offsetof(ImDrawVert, uv)));
        gl::VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), reinterpret_cast<void*>(base + offsetof(ImDrawVert, col)));
    };
    const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    constexpr GLenum kIndex = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* verts = list->VtxBuffer.Data;
        const ImDrawIdx* idx = list->IdxBuffer.Data;
        gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(list->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)), verts, GL_STREAM_DRAW);
        gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)), idx, GL_STREAM_DRAW);
        // Matches no real offset, so the first command drawn from each list sets the attributes.
        unsigned boundOffset = ~0u;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                // The reset marker is a special value, not a function, and must not be called.
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                continue;
            }
            const float x0 = (cmd.ClipRect.x - l) * scale.x, y0 = (cmd.ClipRect.y - t) * scale.y;
            const float x1 = (cmd.ClipRect.z - l) * scale.x, y1 = (cmd.ClipRect.w - t) * scale.y;
            if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
            // Scissor rectangles count from the bottom: on a framebuffer 900 high, a clip that
            // ends at y1 = 300 starts at 600. The empty ones skipped above could have a negative
            // size, which GL rejects.
            gl::Scissor(GLint(x0), GLint(fbH - y1), GLsizei(x1 - x0), GLsizei(y1 - y0));
            gl::BindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<intptr_t>(cmd.TextureId)));
            if (cmd.VtxOffset != boundOffset) {
                pointAt(cmd.VtxOffset);  // WebGL has no base vertex: the attributes start there instead
                boundOffset = cmd.VtxOffset;
            }
            // Runs of whole triangles in their order (blending needs it): textured, or solid — then of one
            // colour at its three corners (nothing to interpolate per pixel) or not, and without any see-through
            // corner (no blending: a software rasteriser then only writes the pixel) or not.
            enum Kind { Textured = 0, Solid = 1, Even = 2, Opaque = 4 };
            const bool fontAtlas = cmd.TextureId == atlas;
            auto kind = [&](unsigned tri) {
                // Other textures, such as images and text lines, need sampling, so their triangles
                // are not examined.
                if (!fontAtlas) return int(Textured);
                // Starts with the three bits set and clears what a corner disproves: an opaque
                // triangle of one colour is 7, a see-through one of one colour 3, a see-through
                // gradient 1. Solid means that each corner samples the atlas's white pixel.
                int k = Solid | Even | Opaque;
                const ImU32 first = verts[cmd.VtxOffset + idx[cmd.IdxOffset + tri * 3]].col;
                for (unsigned c = 0; c < 3; ++c) {
                    const ImDrawVert& v = verts[cmd.VtxOffset + idx[cmd.IdxOffset + tri * 3 + c]];
                    if (v.uv.x != white.x || v.uv.y != white.y) return int(Textured);
                    if (((v.col >> IM_COL32_A_SHIFT) & 0xFF) != 0xFF) k &= ~Opaque;
                    if (v.col != first) k &= ~Even;
                }
                return k;
            };
            const unsigned tris = cmd.ElemCount / 3;
            // Neighbouring triangles of one kind share a draw call. Kinds 7, 7, 0, 0, 7 take three
            // calls: joining the last with the first two would change what lies on top.
            for (unsigned first = 0; first < tris;) {
                const int k = kind(first);
                unsigned end = first + 1;
                while (end < tris && kind(end) == k) ++end;
                gl::UseProgram(k == Textured ? textured_ : k & Even ? even_ : solid_);
                // Switched back on right after the run, since the next one may need blending.
                if (k & Opaque) gl::Disable(GL_BLEND);
                // The offset is in bytes into the index buffer, so it is multiplied by the size of
                // an index.
                gl::DrawElements(GL_TRIANGLES, GLsizei((end - first) * 3), kIndex,
                                 reinterpret_cast<void*>(size_t(cmd.IdxOffset + first * 3) * sizeof(ImDrawIdx)));
                if (k & Opaque) gl::Enable(GL_BLEND);
                first = end;
            }
        }
    }
    gl::Disable(GL_SCISSOR_TEST);
    gl::Disable(GL_BLEND);
    gl::BindVertexArray(0);
    gl::BindTexture(GL_TEXTURE_2D, 0);
    gl::UseProgram(0);
    if (!whiteAtlas_) {
        // The atlas's pixels and the backend's texture of them go (this frame's draws keep the texture until
        // they are done); the atlas can be rebuilt from the font if ever needed again.
        ImGui::GetIO().Fonts->ClearTexData();
        // Runs once, after the first frame drawn. The white pixel's coordinates stay as they were
        // and sample this single texel, so solid shapes keep working; a text drawn with ImGui's
        // own call would now come out as filled boxes. makeLine still has its copy of the
        // coverage.
        const std::uint8_t white[4] = {255, 255, 255, 255};
        whiteAtlas_ = uploadPicture(white, 1, 1);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        // Later frames' commands carry this id, which render reads back as atlas, so solid
        // triangles are still recognised.
        ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(whiteAtlas_)));
    }
}

}  // namespace ms::shell
