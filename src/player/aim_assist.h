#pragma once
// Aim assist: enemies register themselves (TargetScript) while they are near the active form and inside
// the camera's view cone; the one AimAssist picks the registered enemy nearest the screen centre as the
// target the player's guns home on, and keeps a crosshair over it. Also slow motion and an orbit camera.
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class Camera;
class Health;
class UIImage;

class AimAssist : public Component {
public:
    static inline Ref<AimAssist> ins;

    std::vector<Ref<SceneObject>> screenTargets;  // registration order
    Ref<SceneObject> target;
    Ref<UIImage> aimCrosshair;
    Vec2 uiOffset{0, 0};
    float assistRange = 100;

    // Index in screenTargets of the entry nearest the screen centre (the later one on a tie); −1 when
    // there is none or no main camera.
    int targetIndex() const;
    void Aim();
    // The screen centre as the selector measures it: each half in whole pixels.
    static Vec2 screenCentre(const Vec2& screen);

    void onCreate() override;
    void onStart() override;
    void onFrame() override;
    void onDestroy() override;

private:
    // The crosshair's screen point `s` (its half size `half`), moved off the player's own model when the
    // target sits behind it.
    Vec3 clearOfPlayer(const Camera& cam, Vec3 s, const Vec2& half) const;
};

class TargetScript : public Component {
public:
    Ref<SceneObject> player;  // the active form

    void AddTarget();
    void RemoveTarget();
    bool isInRange() const { return isInRange_; }
    float distance() const { return dist_; }
    float angle() const { return angle_; }

    void onStart() override;
    void onFrame() override;
    void onDisable() override;

    static constexpr float kConeDegrees = 30.1f;

private:
    bool listed();
    Ref<AimAssist> aim_;
    bool listed_ = false;  // added by this script and not removed since
    size_t slot_ = 0;      // where it was last seen in the list
    Ref<Health> health_;  // a fallen enemy is no target, though its body stays a while
    float dist_ = 0;
    float angle_ = 0;
    bool isInRange_ = false;
};

// Time scale 0.25 while the keyboard's Q is held, 1 otherwise, written every frame while enabled; the
// physics step follows (time scale × 0.02).
class SlowMotion : public Component {
public:
    bool enableSloMo = true;
    void SetSlowMotion(bool on) { enableSloMo = on; }
    void onFrame() override;
    void onDestroy() override;  // the next scene gets the normal physics step back
};

// Circles ObjectLookAt about the world up axis while looking at it.
class RotateCameraAround : public Component {
public:
    Ref<SceneObject> ObjectLookAt;
    float speed = 10;  // degrees per second
    void onStart() override;
    void onFrame() override;
};

}  // namespace ms
