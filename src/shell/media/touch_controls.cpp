/*
 * Splits fingers between two roles by where they land: left of kStickArea a finger becomes the
 * virtual stick, elsewhere it becomes the look drag. A role is a flag plus a finger id, and the id
 * counts only while its flag is set, so up and clear reset just the flags. moved feeds the knob
 * that stick() later turns into a deflection.
 */
#include "shell/media/touch_controls.h"

#include <algorithm>

namespace ms::shell {

bool TouchControls::down(std::int64_t finger, Vec2 at, Vec2 size) {
    if (owns(finger)) return true;
    if (at.x < size.x * kStickArea) {
        if (stickOn_) return false;
        stickOn_ = true;
        stickFinger_ = finger;
        radius_ = std::max(8.0f, size.y * kStickRadius);
        base_ = knob_ = at;
        return true;
    }
    if (lookOn_) return false;
    lookOn_ = true;
    lookFinger_ = finger;
    lookAt_ = at;
    return true;
}

Vec2 TouchControls::moved(std::int64_t finger, Vec2 at) {
    if (stickOn_ && finger == stickFinger_) {
        Vec2 d = at - base_;
        const float len = glm::length(d);
        // With radius_ 100, a drag of (300, 400) has length 500 and becomes (60, 80).
        if (len > radius_) d *= radius_ / len;
        knob_ = base_ + d;
        return Vec2(0);
    }
    if (lookOn_ && finger == lookFinger_) {
        const Vec2 d = at - lookAt_;
        lookAt_ = at;
        return d;
    }
    return Vec2(0);
}

bool TouchControls::up(std::int64_t finger) {
    if (stickOn_ && finger == stickFinger_) {
        stickOn_ = false;
        knob_ = base_;
        return true;
    }
    if (lookOn_ && finger == lookFinger_) {
        lookOn_ = false;
        return true;
    }
    return false;
}

void TouchControls::clear() { stickOn_ = lookOn_ = false; }

bool TouchControls::owns(std::int64_t finger) const {
    return (stickOn_ && finger == stickFinger_) || (lookOn_ && finger == lookFinger_);
}

Vec2 TouchControls::stick() const {
    if (!stickOn_) return Vec2(0);
    Vec2 v = (knob_ - base_) / radius_;
    v.y = -v.y;  // the screen's y grows downwards
    const float len = glm::length(v);
    if (len <= kDeadZone) return Vec2(0);
    // Rescaled to start from 0 at the dead zone's edge: length 0.575 gives (0.575 - 0.15) / 0.85 =
    // 0.5.
    return v * ((std::min(len, 1.0f) - kDeadZone) / (1 - kDeadZone) / len);
}

}  // namespace ms::shell
