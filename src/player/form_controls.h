#pragma once
// A keyboard way to press an on-screen control: the key clicks the button of its object as a tap would,
// so a key works exactly while its button is shown and interactable.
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

}  // namespace ms
