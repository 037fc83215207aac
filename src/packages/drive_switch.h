#pragma once
// Switching control between the player robot and a car (the playground's E key, the gamepad's B button).
//
// On foot: the robot's ThirdPersonController steers, the car's CarController has its control flag cleared
// (it stands on its brakes), the follow camera and the minimap follow the robot.
// Driving: the robot's controller is switched off and the robot hidden, the car's control flag is set,
// the camera and the minimap follow the car, and the camera swings round behind the car as it turns.
// Getting out: the robot reappears beside the car (on its left, else its right, else behind it — the
// first place that is free) and everything goes back.
#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class Registry;

class DriveSwitch : public Component {
public:
    Ref<SceneObject> robot;    // carries the ThirdPersonController
    Ref<SceneObject> car;      // carries the CarController
    Ref<SceneObject> camera;   // carries the FollowCamera; the main camera when empty
    Ref<SceneObject> minimap;  // carries the Minimap; the first live minimap when empty
    float exitDistance = 2.6f;     // from the car's centre line to where the robot reappears
    float carCameraDistance = 9;   // the follow camera's distance while driving (0: unchanged)
    float cameraAlignSpeed = 120;  // degrees per second the camera swings behind the car (0: never)
    bool startDriving = false;

    bool driving() const { return driving_; }
    // The E key does these; code (tests, scripts) may call them too. Each does nothing when already there
    // or when the robot or the car is missing; a dead robot does not get in.
    void Toggle();
    void Enter();
    void Exit();

    void onStart() override;
    void onFrame() override;

private:
    void apply(bool drive, bool placeRobot);
    Vec3 exitPoint() const;
    bool driving_ = false;
    float robotCameraDistance_ = -1;
};

}  // namespace ms
