#pragma once
// The flying form: FlyControllerC moves its capsule (no gravity) and tilts and rolls the model, with
// boost, stamina and the camera's field of view; DragonFly glides, fires and offers the way back to the
// robot when the ground is in reach; ARPGcameraC follows it, its heading steering the flight.
#include <string>

#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class Animator;
class Camera;
class CharacterMover;
class FormSteps;
class ProjectileController;

class ARPGcameraC : public Component {
public:
    Ref<SceneObject> target;  // the object tagged "Player" when empty
    float targetHeight = 1.2f;
    float distance = 4;
    float maxDistance = 6;
    float minDistance = 1;
    float xSpeed = 20;
    float zoomRate = 80;
    float rotationDampening = 3;
    float TurnSpeed = 30;
    float x = 20;  // the heading
    float lookAngle = 0;

    static float ClampAngle(float angle, float min, float max);
    void onStart() override;
    void onEnable() override;  // shown again for a later flight: the heading starts from the target's
    void onLateFrame() override;

private:
    bool reheading_ = false;  // take the target's yaw at the next late step, once the form is placed
};

class FlyControllerC : public Component {
public:
    Ref<SceneObject> mainModel;  // the own object when empty
    float Stamina = 100;
    float normalSpeed = 2;
    float BoostSpeed = 10;
    float BackSpeed = 10;
    float TurnSpeed = 5;
    Ref<ARPGcameraC> Cam;
    Ref<SceneObject> SpeedParticles;

    bool inBoost() const { return inBoost_; }
    float maxStamina() const { return maxStamina_; }
    float currentSpeed() const { return c_Speed_; }
    float fieldOfView() const { return fov_; }
    float pitch() const { return xRotation_; }
    float roll() const { return Turn_; }
    float goUp() const { return GoUp_; }
    Vec3 directionVector() const { return directionVector_; }

    void onStart() override;
    void onFrame() override;

private:
    float maxStamina_ = 100;
    float GoUp_ = 0;
    float Turn_ = 0;
    float xRotation_ = 0;
    bool GotoIdleX_ = false;
    bool GotoIdleZ_ = false;
    CharacterMover* controller_ = nullptr;
    float c_Speed_ = 2;
    bool inBoost_ = false;
    Vec3 directionVector_{0};
    float fov_ = 50;
    Ref<Camera> MyCam_;
};

class DragonFly : public Component {
public:
    float fireRate = 2;
    Ref<SceneObject> btnTransform;
    Ref<SceneObject> raycastPoint;
    float dist = 10;
    int layerMask = -1;
    // The scene's form-change gate: F goes through it like every other change (not before the level
    // starts, paused, after its end, nor during another change). A scene without one changes directly.
    Ref<FormSteps> formChanges;

    void Shoot();
    void ChangeToRobot();
    bool btnToggle() const { return btnToggle_; }

    void onStart() override;
    void onFrame() override;

private:
    float timeToFire_ = 0;
    bool btnToggle_ = false;
    Ref<Animator> anim_;
    Ref<ProjectileController> controller_;
};

// Along the shorter arc, by the fraction t clamped to [0, 1].
float lerpAngle(float a, float b, float t);

}  // namespace ms
