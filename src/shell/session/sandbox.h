#pragma once
// Small components of the Sandbox scene: enough behaviour to see the frame loop, routines, scene data,
// UI and input at work. Registered by the shell, not by the game.
#include <string>

#include "engine/object.h"
#include "engine/routine.h"

namespace ms {
class Registry;
class UIImage;
class UIText;
}  // namespace ms

namespace ms::shell {

void registerShellComponents(Registry& r);

// Travels between two local points and back, resting at each end; spins while it goes.
class SandboxMover : public Component {
public:
    Vec3 pointA{-3, 0.5f, 0};
    Vec3 pointB{3, 0.5f, 0};
    float speed = 2;   // units per second
    float rest = 0.5f; // seconds at each end
    float spin = 90;   // degrees per second about the up axis
    int legs() const { return legs_; }  // finished trips from one end to the other

    void onEnable() override;

private:
    Routine travel();
    int legs_ = 0;
};

// Walks on the Horizontal/Vertical axes, hops on Space, punches on J or Mouse0; writes what it reads to a text.
class SandboxSteer : public Component {
public:
    float speed = 4;
    float hopHeight = 1.2f;
    float hopTime = 0.5f;
    std::string hopSound;   // effect of the sound player, "" for none
    std::string punchSound;
    Ref<UIText> status;
    int hops() const { return hops_; }
    int punches() const { return punches_; }

    void onStart() override;
    void onFrame() override;

private:
    float groundY_ = 0;
    float hopT_ = -1;     // seconds into the hop, < 0 on the ground
    float punchT_ = -1;
    Vec3 baseScale_{1, 1, 1};
    int hops_ = 0;
    int punches_ = 0;
};

// Drives a fill bar and a clock text from game time.
class SandboxClock : public Component {
public:
    Ref<UIImage> fill;
    Ref<UIText> label;
    float period = 5;  // seconds for the bar to fill

    void onFrame() override;
};

// A button's target: shows or hides an object and names the next action on a text.
class SandboxToggle : public Component {
public:
    Ref<SceneObject> target;
    Ref<UIText> label;
    std::string showText = "Show";
    std::string hideText = "Hide";
    int toggles = 0;

    void onStart() override;
    void toggle();

private:
    void refresh();
};

}  // namespace ms::shell
