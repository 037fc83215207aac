/*
 * Keeps the set of axis keys that are down and turns it into axis values of -1, 0 or 1, which
 * apply() and applyFor() write to the input layer; set() alone writes nothing there.
 */
#include "shell/session/key_axes.h"

#include <algorithm>

namespace ms::shell {

bool KeyAxes::isAxisKey(KeyCode k) {
    switch (k) {
        case KeyCode::W:
        case KeyCode::A:
        case KeyCode::S:
        case KeyCode::D:
        case KeyCode::UpArrow:
        case KeyCode::DownArrow:
        case KeyCode::LeftArrow:
        case KeyCode::RightArrow: return true;
        default: return false;
    }
}

void KeyAxes::set(KeyCode k, bool down) {
    if (!isAxisKey(k)) return;
    if (down)
        held_.insert(k);
    else
        held_.erase(k);
}

float KeyAxes::horizontal() const {
    const bool right = held_.count(KeyCode::D) || held_.count(KeyCode::RightArrow);
    const bool left = held_.count(KeyCode::A) || held_.count(KeyCode::LeftArrow);
    // Opposite keys cancel: D with A gives 1 - 1 = 0. D with RightArrow still gives 1, and letting
    // one of them go keeps it.
    return float(right) - float(left);
}

float KeyAxes::vertical() const {
    const bool up = held_.count(KeyCode::W) || held_.count(KeyCode::UpArrow);
    const bool down = held_.count(KeyCode::S) || held_.count(KeyCode::DownArrow);
    return float(up) - float(down);
}

void KeyAxes::apply(Input& in, const Vec2& extra) const {
    // With D held and a stick at 0.4 the sum 1.4 becomes 1; with A held it is -0.6.
    in.setAxis("Horizontal", std::clamp(horizontal() + extra.x, -1.0f, 1.0f));
    in.setAxis("Vertical", std::clamp(vertical() + extra.y, -1.0f, 1.0f));
}

void KeyAxes::applyFor(Input& in, KeyCode k) const {
    if (k == KeyCode::A || k == KeyCode::D || k == KeyCode::LeftArrow || k == KeyCode::RightArrow)
        in.setAxis("Horizontal", horizontal());
    else if (isAxisKey(k))
        in.setAxis("Vertical", vertical());
}

}  // namespace ms::shell
