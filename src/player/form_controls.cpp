#include "player/form_controls.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "presentation/ui.h"

namespace ms {

namespace {

// The button (the own one when none is named) and the key code of a key control; 0 for an unknown key.
int setUpKeyControl(Component& c, const char* kind, const std::string& key, Ref<UIButton>& button) {
    if (!button) button = c.getComponent<UIButton>();
    const int code = static_cast<int>(keyCodeFromName(key));
    if (code == 0) log::error(std::string(kind) + " on " + c.object().name() + ": unknown key '" + key + "'");
    return code;
}

}  // namespace

void KeyButton::onStart() { code_ = setUpKeyControl(*this, "KeyButton", key, button); }

void KeyButton::onFrame() {
    if (code_ == 0) return;
    if (!engine().input().getKeyDown(static_cast<KeyCode>(code_))) return;
    if (auto* b = button.get()) b->click();
}

void HoldKeyButton::onStart() { code_ = setUpKeyControl(*this, "HoldKeyButton", key, button); }

void HoldKeyButton::onFrame() {
    if (code_ == 0) return;
    UIButton* b = button.get();
    const bool down = b && b->pressed && b->enabled() && b->interactable && b->object().activeInHierarchy() &&
                      canvasesEnabled(b->object());
    if (down && !holding_) {
        engine().input().press(static_cast<KeyCode>(code_), false);
        holding_ = true;
    } else if (!down && holding_) {
        letGo();
    }
    showDown(engine().input().getKey(static_cast<KeyCode>(code_)));
}

void HoldKeyButton::onDisable() {
    if (holding_) letGo();
    showDown(false);
}

void HoldKeyButton::showDown(bool down) {
    if (down == shownDown_) return;  // only on a change: the button's own tweens own its scale otherwise
    shownDown_ = down;
    transform().setLocalScale(Vec3(down ? heldScale : 1.0f));
}

void HoldKeyButton::letGo() {
    holding_ = false;
    // The same key held on the keyboard stays down.
    Input& in = engine().input();
    if (!in.keyboardKey(static_cast<KeyCode>(code_))) in.release(static_cast<KeyCode>(code_));
}

}  // namespace ms
