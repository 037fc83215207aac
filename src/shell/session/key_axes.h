#pragma once
// WASD and the arrow keys as the "Horizontal" and "Vertical" axes, the way the keyboard gives them. The
// window and input scripts share it, so a scripted W walks exactly as a pressed one does.
#include <set>

#include "engine/input.h"
#include "engine/math.h"

namespace ms::shell {

class KeyAxes {
public:
    static bool isAxisKey(KeyCode k);
    void set(KeyCode k, bool down);
    void clear() { held_.clear(); }
    float horizontal() const;
    float vertical() const;
    // Sets both axes, with `extra` (a gamepad stick) added and the sums kept within -1..1.
    void apply(Input& in, const Vec2& extra = Vec2(0)) const;
    // Sets only the axis that key moves (scripts: an "axis" line for the other one stays).
    void applyFor(Input& in, KeyCode k) const;

private:
    std::set<KeyCode> held_;
};

}  // namespace ms::shell
