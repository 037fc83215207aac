#pragma once
// The car: an arcade raycast vehicle on the physics world. It needs a RigidBody and a BoxCollider (the
// chassis) on its object. "Vertical" drives and brakes, "Horizontal" steers, Space holds the handbrake —
// while `canControl` is set; without it the car takes no input at all and stands on its brakes.
#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace ms {

struct CarImpl;

class CarController : public Component {
public:
    bool canControl = true;  // the control flag
    float motorForce = 2500;     // per driven (rear) wheel, newtons
    float brakeForce = 60;
    float handbrakeForce = 120;
    float parkingBrake = 20;     // held while nothing drives the car
    float maxSteerAngle = 30;    // degrees
    float steerSpeed = 120;      // degrees per second the wheels turn toward the input
    float maxSpeed = 30;         // units per second, forward
    float maxReverseSpeed = 8;
    float wheelRadius = 0.4f;
    float suspensionRestLength = 0.35f;
    float suspensionStiffness = 30;
    float suspensionDamping = 2.3f;
    float suspensionCompression = 4.4f;
    float frictionSlip = 2.5f;
    float rollInfluence = 0.1f;
    // Chassis-local wheel mounts: front left, front right, rear left, rear right. Empty: the corners of the
    // chassis box.
    std::vector<Vec3> wheelPositions;
    // Objects that show the wheels (same order); each gets its wheel's pose.
    std::vector<Ref<SceneObject>> wheels;

    CarController();
    ~CarController() override;

    // Input from code (a driver AI, tests), used while canControl is set and nothing comes from the axes.
    void setInput(float throttle, float steer, bool handbrake);
    float forwardSpeed() const;  // units per second along the car's forward, negative in reverse
    float steering() const;      // current wheel angle, degrees
    int wheelsOnGround() const;
    void SetControl(bool on) { canControl = on; }

    void onDisable() override;
    void onPhysicsStep() override;
    void onLateFrame() override;

private:
    bool build();
    std::unique_ptr<CarImpl> impl_;
    float codeThrottle_ = 0, codeSteer_ = 0;
    bool codeHandbrake_ = false;
    float steer_ = 0;
};

}  // namespace ms
