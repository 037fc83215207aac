#pragma once
// The UI model. Canvases hold rectangles laid out by anchors in a 1280×720 reference space; the shell
// draws them scaled to the window and routes clicks to buttons. Headless runs click through the same calls.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/math.h"
#include "engine/object.h"

namespace ms {

namespace image {
struct Image;  // io/image.h
}

class Canvas : public Component {
public:
    int sortOrder = 0;  // higher draws on top and takes clicks first
    // Its buttons do not take the pointer away from play (the HUD): the mouse stays captured for looking
    // around while only such buttons are up. Any other shown button frees it.
    bool keepsPointer = false;
    static Vec2 referenceSize() { return {1280, 720}; }
};

// Layout of a UI object relative to its parent rectangle (the canvas: the whole screen). The object's
// scale is drawing only (tweens): layout and clicks use the unscaled rectangle.
class UIRect : public Component {
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{0, 0};
    Vec2 sizeDelta{100, 30};

    struct Rect {
        Vec2 min, max;  // reference pixels, origin bottom-left
        bool contains(const Vec2& p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
        Vec2 size() const { return max - min; }
    };
    Rect rect() const;  // resolved through parent UIRects up to the canvas
    Canvas* canvas() const;
};

enum class TextAlign { Left, Center, Right };

class UIText : public Component {
public:
    std::string text;
    float fontSize = 24;
    Vec4 color{1, 1, 1, 1};
    TextAlign alignment = TextAlign::Center;
};

// Shows an integer of the key-value store (the coin balance) in the UIText of its object, kept current:
// `format` with "{}" replaced by the number.
class StoreValueText : public Component {
public:
    std::string key = "coins";
    std::string format = "{}";
    void onEnable() override { refresh(); }
    void onFrame() override { refresh(); }
    void refresh();
};

enum class FillMethod { Horizontal, Vertical, Radial };

class UIImage : public Component {
public:
    Vec4 color{1, 1, 1, 1};
    std::string sprite;  // named sprite (assets/sprites/…) or empty: a plain coloured rectangle
    bool filled = false;
    FillMethod fillMethod = FillMethod::Horizontal;
    float fillAmount = 1;
    bool raycastTarget = false;  // blocks clicks beneath it

    // A sprite made from a decoded image (promo pictures).
    void setTexture(std::shared_ptr<const image::Image> image) { texture_ = std::move(image); }
    const std::shared_ptr<const image::Image>& texture() const { return texture_; }

private:
    std::shared_ptr<const image::Image> texture_;
};

class UIButton : public Component {
public:
    SceneEvent onClick;
    bool interactable = true;
    bool highlighted = false;  // the shell sets it while the pointer is over the button
    bool pressed = false;      // the shell sets it while the pointer (mouse or finger) is held down on it
    Vec4 normalColor{1, 1, 1, 1};
    Vec4 disabledColor{0.6f, 0.6f, 0.6f, 0.6f};

    // A click as the player makes it: ignored unless the button is shown, enabled and interactable and
    // its canvases are enabled. True when onClick ran.
    bool click();
    // Told of every click that runs, whoever makes it (window, input script, bot, or game code such as a
    // key that presses an on-screen button): the recorder of a run (--record) sets it.
    static std::function<void(UIButton&)>& clickObserver();
    int addClickHandler(std::function<void()> fn) { return onClick.addListener(std::move(fn)); }
};

class UISlider : public Component {
public:
    float minValue = 0;
    float maxValue = 1;
    float value = 0;
    bool interactable = true;   // the shell drags only interactable sliders; code may always set the value
    SceneEvent onValueChanged;  // dynamic argument: the new value

    void setValue(float v);  // clamps; notifies when it changed
    void setValueWithoutNotify(float v);
    float normalizedValue() const;
};

// Mouse look in the settings panel: sensitivity (store "MouseSensitivity", percent) and invert-Y (store
// "InvertY", 0 or 1). The shell reads the same keys.
inline constexpr const char* kMouseSensitivityKey = "MouseSensitivity";
inline constexpr const char* kInvertYKey = "InvertY";
class MouseLookSettings : public Component {
public:
    Ref<UISlider> slider;       // shows the sensitivity; its changes call SetSensitivity
    Ref<UIText> invertLabel;    // "INVERT Y: ON" / "OFF"
    void onEnable() override;
    void SetSensitivity(float factor);  // 0.25 .. 3
    void ToggleInvertY();
    static float sensitivity();
    static bool invertY();

private:
    void show();
};

// The drawing quality in the settings panel (store "GraphicsQuality": 0 auto — low on a software
// rasteriser —, 1 low, 2 high). The shell reads the same key.
inline constexpr const char* kGraphicsQualityKey = "GraphicsQuality";
class QualitySetting : public Component {
public:
    Ref<UIText> label;  // "QUALITY: AUTO" / "LOW" / "HIGH"
    void onEnable() override { show(); }
    void CycleQuality();  // auto → low → high → auto
    static int quality();

private:
    void show();
};

// A sweep of light across a button, looping while enabled (decoration only).
class ButtonShine : public Component {
public:
    float period = 2.0f;
    float phase() const;  // 0..1 through the current sweep
    void onFrame() override;

private:
    float t_ = 0;
};

enum class TweenKind { Scale, Punch, Fade, Move };

// A short restartable animation of a UI object (pop on a button, punch on a counter). Over `duration`:
//   Scale: the scale grows from `amount` to the object's own scale (a pop);
//   Punch: the scale swells by `amount` and settles back;
//   Fade:  the alpha of the object's image and text rises from amount.x to their own alpha;
//   Move:  the local position slides from own position + `amount` to the own position.
class Tween : public Component {
public:
    TweenKind kind = TweenKind::Punch;
    float duration = 0.3f;
    Vec3 amount{0.2f, 0.2f, 0.2f};
    bool playOnEnable = true;
    bool ignoreTimeScale = true;

    void restart();
    bool playing() const { return playing_; }
    void onEnable() override;
    void onFrame() override;
    void onDisable() override;  // a tween cut short leaves the object as it was

private:
    void apply(float progress);
    bool playing_ = false;
    float t_ = 0;
    Vec3 base_{1, 1, 1};  // scale (Scale, Punch), local position (Move) or x = alpha (Fade)
    bool haveBase_ = false;
};

// Buttons under a point (reference pixels), topmost first: higher canvas sortOrder, then drawn later
// (later siblings, children over parents). A raycast-target image that is not part of a button hides
// the buttons beneath it. The shell and input scripts click the first one.
class Engine;
std::vector<UIButton*> buttonsAt(Engine& e, const Vec2& point);

// Every canvas above the object must be enabled for it to show.
bool canvasesEnabled(SceneObject& o);
// Drawing order among equal canvas sort orders: the hierarchy walk (active scene first, then the objects
// kept across scenes; parents before children, siblings in order). Compare the vectors.
std::vector<int> hierarchyOrder(Engine& e, SceneObject& o);

}  // namespace ms
