#include "player/form_controls.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "presentation/ui.h"

namespace ms {

void KeyButton::onStart() {
    if (!button) button = getComponent<UIButton>();
    code_ = static_cast<int>(keyCodeFromName(key));
    if (code_ == 0) log::error("KeyButton on " + object().name() + ": unknown key '" + key + "'");
}

void KeyButton::onFrame() {
    if (code_ == 0) return;
    if (!engine().input().getKeyDown(static_cast<KeyCode>(code_))) return;
    if (auto* b = button.get()) b->click();
}

}  // namespace ms
