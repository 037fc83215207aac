#pragma once
// What the window needs to know of the game in play: whether play owns the pointer (relative mouse), and
// the pause key.
namespace ms {
class Engine;
}

namespace ms::shell {

// Play has the pointer while an object tagged "Player" is shown, the clock runs (not paused), no
// full-screen ad is up, no cut-scene (timeline) plays, and every shown, interactable button sits in a
// canvas that keeps the pointer (the HUD). A panel, the pause screen, a cut-scene or an ad frees it.
bool playWantsPointer(Engine& e);

// The pause key: presses the shown resume button of the pause panel ("ResumeButton"), else the HUD's
// pause button ("PauseButton"). False when neither is shown.
bool togglePause(Engine& e);
// Pauses when play is running and a pause button is shown (the window lost focus); false otherwise.
bool pauseIfPlaying(Engine& e);

// Mouse look from the settings panel: the store's "MouseSensitivity" (percent, default 100) and
// "InvertY" (0 or 1).
struct LookSettings {
    float sensitivity = 1;
    bool invertY = false;
    static LookSettings read();
};

}  // namespace ms::shell
