#pragma once
// Play on a touch screen: a virtual stick where the left thumb lands (it moves the player as the arrow
// keys or a gamepad's left stick do) and a drag anywhere on the right to look around (as the mouse does).
// The on-screen buttons take their fingers first; these get the fingers that no control took.
#include <cstdint>

#include "engine/math.h"

namespace ms::shell {

class TouchControls {
public:
    // A new finger at `at` (pixels) on a screen of `size`: true when it became the stick or the look
    // finger (one of each at a time).
    bool down(std::int64_t finger, Vec2 at, Vec2 size);
    // A finger moved: the look drag in pixels since its last position (zero for the stick or a finger
    // that is not ours).
    Vec2 moved(std::int64_t finger, Vec2 at);
    // True when the finger was ours.
    bool up(std::int64_t finger);
    void clear();
    bool owns(std::int64_t finger) const;
    bool any() const { return stickOn_ || lookOn_; }

    // The stick's deflection: each axis -1..1, up positive, within the unit circle; a dead zone in the middle.
    Vec2 stick() const;

    // For drawing: the base where the thumb landed, the knob, the radius (pixels).
    bool stickShown() const { return stickOn_; }
    Vec2 base() const { return base_; }
    Vec2 knob() const { return knob_; }
    float radius() const { return radius_; }

    // The share of the screen's width, from the left, where a finger becomes the stick.
    static constexpr float kStickArea = 0.45f;
    // Radius of the stick, as a share of the screen's height.
    static constexpr float kStickRadius = 0.11f;
    static constexpr float kDeadZone = 0.15f;

private:
    bool stickOn_ = false, lookOn_ = false;
    std::int64_t stickFinger_ = 0, lookFinger_ = 0;
    Vec2 base_{0}, knob_{0}, lookAt_{0};
    float radius_ = 1;
};

}  // namespace ms::shell
