#pragma once
// Small behaviours levels are assembled from: trigger volumes raising scene events, an event on switching
// off, a random material, self-destruct and self-hide timers, snapping to a marker, named hit sounds for
// the fighting animations, a forward mover, a walker that stops at the first enemy, a container that
// sizes itself after its child, and two scene switches.
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/object.h"
#include "engine/routine.h"

namespace ms {

class MeshRenderer;
class UIRect;
class Animator;

class TriggerEventHandler : public Component {
public:
    std::string tagToCompare = "Player";
    SceneEvent Enter, Exit, Stay;

    void onTriggerEnter(Collider& other) override;
    void onTriggerStay(Collider& other) override;
    void onTriggerExit(Collider& other) override;

private:
    bool matches(const Collider& other) const;
};

class OnDisableEvent : public Component {
public:
    SceneEvent EventOnDisable;
    void ResetTransform(Transform* t);
    void onDisable() override;
};

// At start, every renderer of `Rend` (its whole hierarchy when empty) takes one material drawn at random.
class MaterialChanger : public Component {
public:
    std::vector<Ref<MeshRenderer>> Rend;
    std::vector<std::string> materials;
    void onStart() override;
};

class Destroy : public Component {
public:
    float lifetime = 2;
    void onCreate() override;
};

class TransformGameObject : public Component {
public:
    Ref<SceneObject> pos;
    void ChangePosition();
};

// Called by events of the fighting animations.
class HitSounds : public Component {
public:
    std::string rightPunch = "RightPunch";
    std::string leftPunch = "LeftPunch";
    std::string kick = "Kick";
    void RightPunch();
    void LeftPunch();
    void Kick();
};

class vTranslateObject : public Component {
public:
    Ref<SceneObject> followTransform;  // carried for the scene; the motion does not use them
    Ref<SceneObject> tempTransform;
    float speed = 0;
    void onFrame() override;
};

// Buttons that load build index 0 or 1. Registered as "test"; the C++ class sits in its own namespace so
// that it does not clash with the tests' namespace of the same name.
namespace world {
class test : public Component {
public:
    void Scene();
    void Scene1();
};
}  // namespace world

class DisableGameObject : public Component {
public:
    float wait = 3;
    void DisableAfterTime();
    void onEnable() override;
};

// Walks straight to `target` playing "walk" until an enemy-tagged collider touches its trigger; from then
// on it stands, playing "idle".
class MoveTowards : public Component {
public:
    Ref<SceneObject> target;
    float speed = 0;
    Ref<Animator> anim;  // the object's animation component, taken at start
    bool Trig = false;

    void onStart() override;
    void onFrame() override;
    void onTriggerEnter(Collider& other) override;

private:
    void playByName(const std::string& state);
};

class ContainerWiddth : public Component {
public:
    Ref<UIRect> Child;
    Ref<UIRect> rect;
    void onStart() override;

private:
    Routine sizeAfterChild();
};

}  // namespace ms
