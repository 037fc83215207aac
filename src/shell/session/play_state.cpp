/*
 * Answers questions about play from the live scene and clock on each call, keeping no state
 * between calls. Buttons are found by object name among those shown, and pausing goes through
 * their own click(), so the time scale is only read here.
 */
#include "shell/session/play_state.h"

#include <algorithm>

#include "engine/engine.h"
#include "io/store.h"
#include "presentation/timeline.h"
#include "presentation/ui.h"
#include "sdk/ads_sdk.h"

namespace ms::shell {

namespace {

constexpr float kPausedScale = 0.01f;  // the game pauses at 0.00099; slow motion (0.25) is still play

bool shown(UIButton& b) {
    return !b.destroyed() && b.object().activeInHierarchy() && b.enabled() && b.interactable &&
           canvasesEnabled(b.object());
}

// The nearest canvas up the parents decides, even when an outer one says otherwise. A button under
// no canvas does not keep the pointer, so showing it frees the pointer.
bool keepsPointer(SceneObject& o) {
    for (SceneObject* x = &o; x; x = x->parent())
        if (auto* c = x->getComponent<Canvas>()) return c->keepsPointer;
    return false;
}

UIButton* shownButton(Engine& e, const char* name) {
    for (auto* b : e.findObjectsOfType<UIButton>())
        if (b->object().name() == name && shown(*b)) return b;
    return nullptr;
}

}  // namespace

bool playWantsPointer(Engine& e) {
    if (ads_sdk::showing()) return false;
    if (e.time().timeScale < kPausedScale) return false;
    for (auto* t : e.findObjectsOfType<TimelineDirector>())
        if (t->playing()) return false;  // a cut-scene: nothing to look around with
    SceneObject* player = e.findWithTag("Player");
    if (!player || !player->activeInHierarchy()) return false;
    for (auto* b : e.findObjectsOfType<UIButton>())
        if (shown(*b) && !keepsPointer(b->object())) return false;
    return true;
}

LookSettings LookSettings::read() {
    LookSettings l;
    l.sensitivity = MouseLookSettings::sensitivity();
    l.invertY = MouseLookSettings::invertY();
    return l;
}

bool togglePause(Engine& e) {
    // Resume is tried first, so a pause button still shown behind the panel is not pressed
    // instead.
    if (UIButton* resume = shownButton(e, "ResumeButton")) return resume->click();
    if (UIButton* pause = shownButton(e, "PauseButton")) return pause->click();
    return false;
}

bool pauseIfPlaying(Engine& e) {
    // Once paused this does nothing, and it never presses resume, so repeated calls cannot
    // unpause.
    if (e.time().timeScale < kPausedScale) return false;
    UIButton* pause = shownButton(e, "PauseButton");
    return pause && pause->click();
}

}  // namespace ms::shell
