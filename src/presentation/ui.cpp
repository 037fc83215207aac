/*
 * Computes where interface elements sit, shows and changes settings, animates elements and finds
 * the buttons under a point. Rectangles are worked out from parent to child on each call and are
 * not cached. buttonsAt() combines them with the canvas state and the drawing order, while click()
 * makes its own checks on a button before it runs the handlers. Settings live as integers in the
 * store, and the widgets read them back from there to show them.
 */
#include "presentation/ui.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/engine.h"
#include "io/store.h"

namespace ms {

// ---- layout ------------------------------------------------------------------------------------------

UIRect::Rect UIRect::rect() const {
    Rect parent{{0, 0}, Canvas::referenceSize()};
    // A canvas covers the whole reference screen; anything else sits in its nearest laid-out ancestor.
    if (object().getComponent<Canvas>()) return parent;
    for (SceneObject* p = object().parent(); p; p = p->parent())
        if (auto* r = p->getComponent<UIRect>()) {
            parent = r->rect();
            break;
        }
    const Vec2 ps = parent.size();
    const Vec2 aMin = parent.min + anchorMin * ps;
    const Vec2 aMax = parent.min + anchorMax * ps;
    const Vec2 size = (aMax - aMin) + sizeDelta;
    // On one axis, in a parent from 0 to 800, anchors and pivot of 0.5 with a sizeDelta of 200 put
    // the pivot at 400 and the rectangle at 300 to 500.
    const Vec2 pivotAt = aMin + (aMax - aMin) * pivot + anchoredPosition;
    Rect r;
    r.min = pivotAt - size * pivot;
    r.max = r.min + size;
    return r;
}

Canvas* UIRect::canvas() const { return object().getComponentInParent<Canvas>(); }

// One disabled canvas anywhere up the chain hides the object, so the walk goes on past the nearest
// canvas to the root.
bool canvasesEnabled(SceneObject& o) {
    for (SceneObject* p = &o; p; p = p->parent())
        for (auto* c : p->getComponents<Canvas>())
            if (!c->enabled()) return false;
    return true;
}

// Builds the path of sibling indices from the root down. Paths compare element by element, and a
// parent's path is a prefix of its child's, so {2} sorts before {2, 0} and that before {2, 1}.
std::vector<int> hierarchyOrder(Engine& e, SceneObject& o) {
    std::vector<int> k;
    SceneObject* cur = &o;
    for (; cur->parent(); cur = cur->parent()) k.push_back(cur->transform().siblingIndex());
    // Stays this large when the root is in neither scene, which sorts the object after those that
    // were found.
    int rootIndex = 1 << 30;
    auto findRoot = [&](Scene* s, int offset) {
        if (!s) return false;
        auto roots = s->rootObjects();
        auto it = std::find(roots.begin(), roots.end(), cur);
        if (it == roots.end()) return false;
        rootIndex = offset + static_cast<int>(it - roots.begin());
        return true;
    };
    // The offset puts persistent roots after those of the active scene: the third one gets
    // 1048578.
    if (!findRoot(e.scenes().active(), 0)) findRoot(&e.scenes().persistent(), 1 << 20);
    k.push_back(rootIndex);
    std::reverse(k.begin(), k.end());
    return k;
}

// ---- buttons and sliders -----------------------------------------------------------------------------

void StoreValueText::refresh() {
    auto* t = getComponent<UIText>();
    if (!t) return;
    std::string s = format;
    const std::string n = std::to_string(store().getInt(key, 0));
    if (auto at = s.find("{}"); at != std::string::npos)
        s.replace(at, 2, n);
    else
        s += n;
    t->text = s;
}

// The stored integer is a percentage: 150 reads as 1.5. Clamping on read keeps an out-of-range
// stored value within 0.1 to 4.
float MouseLookSettings::sensitivity() { return std::clamp(store().getInt(kMouseSensitivityKey, 100), 10, 400) / 100.0f; }
bool MouseLookSettings::invertY() { return store().getInt(kInvertYKey, 0) != 0; }

void MouseLookSettings::onEnable() { show(); }

void MouseLookSettings::SetSensitivity(float factor) {
    // Clamping would pass NaN through, and it has no integer to round to.
    if (!std::isfinite(factor)) return;
    store().setInt(kMouseSensitivityKey, static_cast<int>(std::lround(std::clamp(factor, 0.25f, 3.0f) * 100)));
}

void MouseLookSettings::ToggleInvertY() {
    store().setInt(kInvertYKey, invertY() ? 0 : 1);
    show();
}

void MouseLookSettings::show() {
    // Set without notifying, as a handler on the slider could write the value straight back to the
    // store.
    if (auto* s = slider.get()) s->setValueWithoutNotify(sensitivity());
    if (auto* t = invertLabel.get()) t->text = invertY() ? "INVERT Y: ON" : "INVERT Y: OFF";
}

int QualitySetting::quality() { return std::clamp(store().getInt(kGraphicsQualityKey, 0), 0, 2); }

void QualitySetting::CycleQuality() {
    store().setInt(kGraphicsQualityKey, (quality() + 1) % 3);
    show();
}

void QualitySetting::show() {
    static const char* names[] = {"QUALITY: AUTO", "QUALITY: LOW", "QUALITY: HIGH"};
    if (auto* t = label.get()) t->text = names[quality()];
}

bool UIButton::click() {
    if (destroyed() || !object().activeInHierarchy() || !enabled() || !interactable) return false;
    if (!canvasesEnabled(object())) return false;
    if (clickObserver()) clickObserver()(*this);  // before the handlers: the path as it was clicked
    onClick.invoke();
    return true;
}

std::function<void(UIButton&)>& UIButton::clickObserver() {
    static std::function<void(UIButton&)> observer;
    return observer;
}

void UISlider::setValue(float v) {
    const float before = value;
    setValueWithoutNotify(v);
    if (value != before) onValueChanged.invoke(Value::num(value));
}

void UISlider::setValueWithoutNotify(float v) {
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    // NaN is caught first because std::clamp would let it through, and since NaN never equals
    // itself setValue would then notify on each call.
    value = std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

float UISlider::normalizedValue() const {
    if (maxValue == minValue) return 0;
    return clamp01((value - minValue) / (maxValue - minValue));
}

// ---- decoration --------------------------------------------------------------------------------------

float ButtonShine::phase() const {
    if (period <= 0) return 0;
    // At 2.5 seconds with a period of 2 this is 0.5 / 2 = 0.25.
    return std::fmod(t_, period) / period;
}

// Decoration runs on real time, so it keeps moving on a paused screen.
void ButtonShine::onFrame() { t_ += engine().time().unscaledDeltaTime; }

void Tween::restart() {
    // The resting value is read once and kept. Reading it on each restart would take a
    // half-animated value as the new rest, and the element would drift.
    if (!haveBase_) {
        switch (kind) {
            case TweenKind::Scale:
            case TweenKind::Punch: base_ = transform().localScale(); break;
            case TweenKind::Move: base_ = transform().localPosition(); break;
            case TweenKind::Fade: {
                float alpha = 1;
                if (auto* img = getComponent<UIImage>())
                    alpha = img->color.w;
                else if (auto* txt = getComponent<UIText>())
                    alpha = txt->color.w;
                base_ = Vec3(alpha, 0, 0);
                break;
            }
        }
        haveBase_ = true;
    }
    playing_ = true;
    t_ = 0;
    apply(0);
}

void Tween::apply(float p) {
    switch (kind) {
        case TweenKind::Scale: transform().setLocalScale(glm::mix(amount, base_, p)); break;
        case TweenKind::Punch:
            // The sine is 0 at the start, 1 at p = 0.5 and back to about 0 at the end, so the
            // scale swells by amount and returns.
            transform().setLocalScale(base_ + amount * std::sin(std::numbers::pi_v<float> * p));
            break;
        case TweenKind::Move: transform().setLocalPosition(base_ + amount * (1 - p)); break;
        case TweenKind::Fade: {
            const float a = amount.x + (base_.x - amount.x) * p;
            if (auto* img = getComponent<UIImage>()) img->color.w = a;
            if (auto* txt = getComponent<UIText>()) txt->color.w = a;
            break;
        }
    }
}

void Tween::onEnable() {
    if (playOnEnable) restart();
}

void Tween::onFrame() {
    if (!playing_) return;
    t_ += ignoreTimeScale ? engine().time().unscaledDeltaTime : engine().time().deltaTime;
    if (duration <= 0 || t_ >= duration) {
        apply(1);
        playing_ = false;
        return;
    }
    apply(t_ / duration);
}

void Tween::onDisable() {
    if (!playing_) return;
    // Finishing here leaves the element at rest instead of stuck midway while it is disabled.
    apply(1);
    playing_ = false;
}

// ---- hit testing -------------------------------------------------------------------------------------

namespace {
// Position in drawing order: canvas sort order, then the hierarchy walk (roots of the active scene, then
// kept ones; each object before its children, siblings in order).
struct DrawKey {
    int sortOrder = 0;
    std::vector<int> path;
    bool operator<(const DrawKey& o) const {
        if (sortOrder != o.sortOrder) return sortOrder < o.sortOrder;
        return path < o.path;
    }
};

DrawKey drawKey(Engine& e, SceneObject& o) {
    DrawKey k;
    if (auto* c = o.getComponentInParent<Canvas>()) k.sortOrder = c->sortOrder;
    k.path = hierarchyOrder(e, o);
    return k;
}

bool shownAt(SceneObject& o, const Vec2& point) {
    auto* r = o.getComponent<UIRect>();
    return r && r->rect().contains(point) && canvasesEnabled(o);
}
}  // namespace

std::vector<UIButton*> buttonsAt(Engine& e, const Vec2& point) {
    struct Hit {
        DrawKey key;
        UIButton* button;  // null: a blocking image
    };
    std::vector<Hit> hits;
    for (auto* b : e.findObjectsOfType<UIButton>())
        if (shownAt(b->object(), point)) hits.push_back({drawKey(e, b->object()), b});
    for (auto* img : e.findObjectsOfType<UIImage>()) {
        // A button's child image is drawn after the button, so without this test it would sort
        // above the button and block it.
        if (!img->raycastTarget || img->object().getComponentInParent<UIButton>()) continue;
        if (shownAt(img->object(), point)) hits.push_back({drawKey(e, img->object()), nullptr});
    }
    // The operands are swapped to put the topmost hit first.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return b.key < a.key; });
    std::vector<UIButton*> out;
    for (auto& h : hits) {
        // The first blocking image covers what lies beneath it, so only buttons above it are
        // returned.
        if (!h.button) break;
        out.push_back(h.button);
    }
    return out;
}

}  // namespace ms
