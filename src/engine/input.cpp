/*
 * Collects key and axis changes as they are fed and turns them into one steady state per frame.
 * The feeding methods write only to the pending sets, and beginFrame moves these into the sets and
 * maps that the queries read, so answers do not change in the middle of a frame. The key name
 * functions at the top are separate and convert between codes and text.
 */
#include "engine/input.h"

#include <cctype>

namespace ms {

namespace {
struct Named {
    const char* name;
    KeyCode key;
};
// Holds only the keys whose names cannot be computed from the code; letters and digits are handled
// in the two functions below. Matching is case-sensitive.
const Named kNames[] = {
    {"Space", KeyCode::Space},           {"Return", KeyCode::Return},         {"Escape", KeyCode::Escape},
    {"Tab", KeyCode::Tab},               {"Backspace", KeyCode::Backspace},   {"LeftShift", KeyCode::LeftShift},
    {"RightShift", KeyCode::RightShift}, {"LeftControl", KeyCode::LeftControl},
    {"RightControl", KeyCode::RightControl}, {"LeftAlt", KeyCode::LeftAlt},   {"UpArrow", KeyCode::UpArrow},
    {"DownArrow", KeyCode::DownArrow},   {"LeftArrow", KeyCode::LeftArrow},   {"RightArrow", KeyCode::RightArrow},
    {"Mouse0", KeyCode::Mouse0},         {"Mouse1", KeyCode::Mouse1},         {"Mouse2", KeyCode::Mouse2},
    {"F1", KeyCode::F1},                 {"F2", KeyCode::F2},                 {"F3", KeyCode::F3},
    {"F4", KeyCode::F4},                 {"F5", KeyCode::F5},                 {"F6", KeyCode::F6},
    {"F7", KeyCode::F7},                 {"F8", KeyCode::F8},                 {"F9", KeyCode::F9},
    {"F10", KeyCode::F10},               {"F11", KeyCode::F11},               {"F12", KeyCode::F12},
    {"JoystickButton0", KeyCode::JoystickButton0}, {"JoystickButton1", KeyCode::JoystickButton1},
    {"JoystickButton2", KeyCode::JoystickButton2}, {"JoystickButton3", KeyCode::JoystickButton3},
    {"JoystickButton4", KeyCode::JoystickButton4}, {"JoystickButton5", KeyCode::JoystickButton5},
    {"JoystickButton6", KeyCode::JoystickButton6}, {"JoystickButton7", KeyCode::JoystickButton7},
};
}  // namespace

// Letters work in either case because their codes are the lower-case characters: "F" and "f" both
// give 'f', while "F1" falls through to the table.
KeyCode keyCodeFromName(std::string_view name) {
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])))
        return static_cast<KeyCode>(std::tolower(static_cast<unsigned char>(name[0])));
    // Digit codes are the characters themselves, so "Alpha7" gives '7'. A bare "7" is not a name
    // and ends as None.
    if (name.size() == 6 && name.substr(0, 5) == "Alpha" && std::isdigit(static_cast<unsigned char>(name[5])))
        return static_cast<KeyCode>(name[5]);
    for (auto& n : kNames)
        if (name == n.name) return n.key;
    return KeyCode::None;
}

std::string keyCodeName(KeyCode k) {
    const int v = static_cast<int>(k);
    if (v >= 'a' && v <= 'z') return std::string(1, static_cast<char>(std::toupper(v)));
    if (v >= '0' && v <= '9') return std::string("Alpha") + static_cast<char>(v);
    for (auto& n : kNames)
        if (n.key == k) return n.name;
    return "None";
}

// A held axis at 0.5 and a motion of 0.25 this frame read as 0.75; an unknown name reads as 0.
float Input::getAxis(std::string_view name) const {
    float v = 0;
    if (auto it = axes_.find(name); it != axes_.end()) v += it->second;
    if (auto it = deltas_.find(name); it != deltas_.end()) v += it->second;
    return v;
}

std::vector<std::string> Input::axisNames() const {
    std::set<std::string> names;
    for (auto& [n, v] : axes_) names.insert(n);
    for (auto& [n, v] : deltas_) names.insert(n);
    return {names.begin(), names.end()};
}

// Cancels a release still waiting, so a held key that is released and pressed again between two
// frames simply stays held, with no new down or up.
void Input::press(KeyCode k, bool fromKeyboard) {
    pendingPress_.insert(k);
    pendingRelease_.erase(k);
    if (fromKeyboard) pendingKeyboard_.insert(k);
}
void Input::release(KeyCode k) { pendingRelease_.insert(k); }
void Input::setAxis(const std::string& name, float value) { pendingAxes_[name] = value; }
void Input::addAxisDelta(const std::string& name, float d) { pendingDeltas_[name] += d; }
// Works through the pending state like the other feeders, so keys and axes keep their values until
// the next beginFrame.
void Input::releaseAll() {
    for (auto k : held_) pendingRelease_.insert(k);
    pendingPress_.clear();
    for (auto& [n, v] : axes_) pendingAxes_[n] = 0;
}

void Input::beginFrame() {
    down_.clear();
    up_.clear();
    keyboardDown_.clear();
    // Presses go before releases because the release loop needs the finished down_ set. Pressing a
    // key that is already held, as key repeat does, gives no second down.
    for (auto k : pendingPress_)
        if (!held_.count(k)) {
            held_.insert(k);
            down_.insert(k);
            if (pendingKeyboard_.count(k)) {
                keyboardDown_.insert(k);
                keyboardHeld_.insert(k);
            }
        }
    // A press and release fed in the same frame still counts as a press this frame; the release lands next.
    std::set<KeyCode> lateRelease;
    // Space pressed and released before frame 1 is down and held in frame 1; its release is kept
    // back and gives up in frame 2.
    for (auto k : pendingRelease_) {
        if (down_.count(k)) {
            lateRelease.insert(k);
            continue;
        }
        // Releasing a key that was not held gives no up.
        if (held_.erase(k)) up_.insert(k);
        keyboardHeld_.erase(k);
    }
    pendingPress_.clear();
    pendingKeyboard_.clear();
    pendingRelease_ = std::move(lateRelease);
    // Axes are merged, so one that was not fed keeps its value, whereas deltas are replaced whole
    // and last a single frame.
    for (auto& [n, v] : pendingAxes_) axes_[n] = v;
    pendingAxes_.clear();
    deltas_ = std::move(pendingDeltas_);
    pendingDeltas_.clear();
}

}  // namespace ms
