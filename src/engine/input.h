#pragma once
// The input layer: virtual keys by code and axes by name, fed by the keyboard, mouse, gamepad, on-screen
// buttons, input scripts or the bot. The game cannot tell which.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ms {

enum class KeyCode {
    None = 0,
    A = 'a', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0 = '0', Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    Space = 256, Return, Escape, Tab, Backspace, LeftShift, RightShift, LeftControl, RightControl, LeftAlt,
    UpArrow, DownArrow, LeftArrow, RightArrow,
    Mouse0, Mouse1, Mouse2,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    JoystickButton0, JoystickButton1, JoystickButton2, JoystickButton3, JoystickButton4, JoystickButton5,
    JoystickButton6, JoystickButton7,
};

KeyCode keyCodeFromName(std::string_view name);  // "Space", "F", "Alpha1", "LeftShift" …; None if unknown
std::string keyCodeName(KeyCode k);

class Input {
public:
    // Queries (this frame).
    bool getKey(KeyCode k) const { return held_.count(k) > 0; }
    bool getKeyDown(KeyCode k) const { return down_.count(k) > 0; }
    bool getKeyUp(KeyCode k) const { return up_.count(k) > 0; }
    float getAxis(std::string_view name) const;
    bool anyKey() const { return !held_.empty(); }
    // Names of the axes set or moved so far (a recorder compares them frame by frame).
    std::vector<std::string> axisNames() const;
    // The plain keyboard (as distinct from virtual on-screen keys), for the few places that read one key.
    bool keyboardKeyDown(KeyCode k) const { return keyboardDown_.count(k) > 0; }
    bool keyboardKey(KeyCode k) const { return keyboardHeld_.count(k) > 0; }  // held, pressed on the keyboard

    // Feeding (any time during a frame; takes effect at the next frame's input step).
    void press(KeyCode k, bool fromKeyboard = true);
    void release(KeyCode k);
    void setAxis(const std::string& name, float value);  // held until changed
    void addAxisDelta(const std::string& name, float delta);  // one frame only (mouse motion, wheel)
    void releaseAll();

    // Frame loop: latch what was fed since the last frame.
    void beginFrame();

private:
    std::set<KeyCode> held_, down_, up_, keyboardDown_, keyboardHeld_;
    std::set<KeyCode> pendingPress_, pendingRelease_, pendingKeyboard_;
    std::map<std::string, float, std::less<>> axes_, pendingAxes_, deltas_, pendingDeltas_;
};

}  // namespace ms
