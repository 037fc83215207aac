#pragma once
// On-screen controls and their keys. A KeyButton lets a key click the button of its object as a tap
// would, so a key works exactly while its button is shown and interactable; a HoldKeyButton is the other
// way round, a button that holds a key down.
#include <string>

#include "engine/object.h"

namespace ms {

class UIButton;

class KeyButton : public Component {
public:
    std::string key;        // virtual key name: "T", "Y", "R", "F" …
    Ref<UIButton> button;   // the own button when empty

    void onStart() override;
    void onFrame() override;

private:
    int code_ = 0;
};

// An on-screen control that holds a key: the key is down while the pointer is held on the button (and
// the button is shown and interactable), as if the player held it on the keyboard.
class HoldKeyButton : public Component {
public:
    std::string key;       // virtual key name: "L", "U", "I" …
    Ref<UIButton> button;  // the own button when empty
    float heldScale = 0.92f;  // the button's look while its key is down, however it is held

    bool holding() const { return holding_; }

    void onStart() override;
    void onFrame() override;
    void onDisable() override;  // hidden with its controls: the key goes up

private:
    void letGo();
    void showDown(bool down);
    int code_ = 0;
    bool holding_ = false;
    bool shownDown_ = false;
};

}  // namespace ms
