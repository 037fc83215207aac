#pragma once
// Scene glue for the form changes. The controller's steps check nothing (each relies on being called at
// its place), so the scene starts a change only through Begin, which plays the change's state on this
// object's animator — whose events call the first steps — and refuses while any change is under way.
// The transformation models carry one too: the events of their own animations call the last steps.
#include <string>

#include "engine/object.h"

namespace ms {

class FormSteps : public Component {
public:
    std::string idleState = "Idle";
    Ref<SceneObject> landing;  // where the robot reappears after flight; the own object when empty

    // Starts the change whose animation state is `change` ("RobotToCar", "CarToRobot", "RobotToFly",
    // "FlyToRobot"). False, and nothing starts, while a change is under way or the level's clock is stopped
    // (before it starts, paused, after its end).
    bool Begin(std::string change);
    void BeginChange(std::string change) { Begin(std::move(change)); }
    // A sequence state is playing, a transformation model or the cinematic camera is shown.
    bool changeUnderWay() const;

    // The controller's steps, for animation events on this object.
    void StartTransformation();
    void RobotToCar();
    void VehicleActive();
    void CarToRobot();
    void ChangeCarToRobot();
    void RobotFlyFX();
    void RobotToDragonfly();
    void FlyActive();
    void StartFly2Robot();
    void Fly2Robot();
};

}  // namespace ms
