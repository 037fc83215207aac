#pragma once
// Draws the UI model with Dear ImGui's draw lists — canvases by sort order, images (plain, filled,
// sprites, pictures), texts, buttons with their states, sliders — plus test banners and the full-screen
// test ad, the corner minimap, and routes the pointer to buttons, sliders and the ad's close button.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/math.h"
#include "engine/ref.h"

struct ImFont;
struct ImDrawList;
struct ImDrawData;

namespace ms {
class Engine;
class SceneObject;
class UIButton;
class UISlider;
namespace image {
struct Image;
}
}  // namespace ms

namespace ms::shell {

class UiDrawer {
public:
    UiDrawer() = default;
    ~UiDrawer();
    UiDrawer(const UiDrawer&) = delete;

    // After the ImGui context exists and before its first frame: loads the fonts.
    void init(const std::string& assetsDir);
    // Inside an ImGui frame. `window` is the window size in pixels.
    void draw(Engine& e, const Vec2& window);
    // After ImGui::Render: the frame's draw lists into the current framebuffer. Runs of triangles that only
    // take the font atlas's white texel (panels, bars, buttons) are drawn without sampling it.
    void render(const ImDrawData* data);

    // The pointer, in window pixels (origin top-left). pointerDown is true when the UI takes the press —
    // a button, a slider or the ad on screen — so it does not reach the game as Mouse0.
    void pointerMoved(Engine& e, const Vec2& px);
    bool pointerDown(Engine& e, const Vec2& px);
    void pointerUp(Engine& e, const Vec2& px);
    void pointerLeft() { pointer_ = Vec2(-1); }  // out of the window: nothing is highlighted
    // While a full-screen ad shows, the game gets no pointer input.
    static bool adShowing();
    // Told of every slider value the pointer sets (the recorder of --record).
    void setSliderObserver(std::function<void(UISlider&)> slid) { slid_ = std::move(slid); }

private:
    struct Map;  // reference-space → window mapping of a subtree (its drawing scale)
    Vec2 toReference(const Vec2& px) const;
    void drawObject(Engine& e, ImDrawList* dl, SceneObject& o, const Map& parent, bool root);
    void drawText(ImDrawList* dl, float size, const Vec2& min, const Vec2& max, unsigned color,
                  const std::string& text, int align);
    void drawLine(ImDrawList* dl, float size, const Vec2& at, unsigned color, const char* begin, const char* end);
    struct TextLine;
    TextLine makeLine(const char* begin, const char* end, float size);
    void dropUnusedLines();
    unsigned uploadPicture(const std::uint8_t* rgba, int width, int height);  // a HUD picture drawn pixel for pixel
    static float pictureScale();
    static void filterPicture(bool stretched);
    void drawBanners(ImDrawList* dl);
    void drawMinimap(ImDrawList* dl);
    void drawHealthBars(Engine& e, ImDrawList* dl);
    void drawKeyHint(Engine& e, ImDrawList* dl);
    void drawAd(ImDrawList* dl);
    void dragSlider(UISlider& s, const Vec2& px);
    unsigned texture(const std::shared_ptr<const image::Image>& img);
    unsigned sprite(const std::string& name);

    std::string assetsDir_;
    ImFont* font_ = nullptr;
    Vec2 window_{1280, 720};
    Vec2 pointer_{-1, -1};
    Ref<UIButton> pressed_;
    Ref<UISlider> dragging_;
    bool adPress_ = false;
    double hintSince_ = -1;
    Vec2 adCloseMin_{0}, adCloseMax_{0};
    struct Texture {
        std::weak_ptr<const image::Image> image;
        unsigned id = 0;
    };
    std::map<const image::Image*, Texture> textures_;
    std::map<std::string, unsigned> sprites_;  // 0: no such file
    struct TextLine {
        unsigned texture = 0;  // 0: nothing to draw (blanks)
        Vec2 offset{0}, size{0};  // its rectangle, from the line's origin
        unsigned used = 0;        // the frame that last drew it
        bool stretched = false;   // its filter: smoothing while drawn at a size not its own
    };
    struct TextSizes {
        std::map<int, TextLine> bySize;  // in quarter pixels
        std::map<int, unsigned> asked;   // sizes none was made for yet: the frame each was last asked for
    };
    std::map<std::string, TextSizes, std::less<>> lines_;
    std::vector<unsigned char> atlasAlpha_;  // the font atlas's coverage, kept for laying out lines
    int atlasWidth_ = 0, atlasHeight_ = 0;
    unsigned frame_ = 0;
    unsigned whiteAtlas_ = 0;  // the font atlas's texture from the second frame on
    struct RoundPicture {  // the minimap's disc and rings, made again when they change
        std::vector<float> key;
        unsigned texture = 0;
        Vec2 at{0}, size{0};
    } minimapBase_;
    std::function<void(UISlider&)> slid_;
    unsigned textured_ = 0, solid_ = 0, even_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0;  // render()'s, made on first use
    bool renderFailed_ = false;
};

}  // namespace ms::shell
