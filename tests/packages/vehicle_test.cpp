/*
 * Runs a car through the engine's own loop and judges it by what the game would see: position,
 * heading, forward speed and wheels in contact. Each test starts from the same car, loaded from
 * JSON and left to settle near z = 0, facing +Z. Input goes in through the engine's axes or
 * through setInput, and nothing changes until runGameSeconds lets the steps run.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "physics/physics.h"
#include "packages/vehicle.h"
#include "support/engine_fixture.h"

namespace ms {
namespace {

class CarTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The ground's top is at y = -0.5 + 0.5 = 0. The car's box starts with its underside at
        // 1.2 + 0.3 - 0.4 = 1.1, so the car drops before it settles.
        loadSceneJson("Track", R"({"objects": [
            {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [400, 1, 400]}]},
            {"name": "Car", "position": [0, 1.2, 0], "components": [
                {"type": "BoxCollider", "size": [1.8, 0.8, 4], "center": [0, 0.3, 0]},
                {"type": "RigidBody", "mass": 900},
                {"type": "CarController"}],
             "children": [{"name": "WheelFL"}, {"name": "WheelFR"}, {"name": "WheelRL"}, {"name": "WheelRR"}]}]})");
        car = engine().scenes().active()->find("Car");
        ctl = car->getComponent<CarController>();
        // The order here fixes the indices used by the tests: wheels[0] is WheelFL and wheels[2]
        // is WheelRL.
        for (const char* w : {"WheelFL", "WheelFR", "WheelRL", "WheelRR"})
            ctl->wheels.emplace_back(engine().scenes().active()->find(std::string("Car/") + w));
        runGameSeconds(1.5);  // settle on the suspension
    }
    SceneObject* car = nullptr;
    CarController* ctl = nullptr;
};

TEST_F(CarTest, StandsOnItsWheels) {
    EXPECT_EQ(ctl->wheelsOnGround(), 4);
    const float y = car->transform().position().y;
    runGameSeconds(1);
    EXPECT_NEAR(car->transform().position().y, y, 0.02f);
    EXPECT_NEAR(car->transform().position().z, 0, 0.05f);
    EXPECT_GT(glm::dot(car->transform().up(), Vec3(0, 1, 0)), 0.99f);
    // Wheel objects follow their wheels: the front ones ahead of the rear ones, all near the ground.
    auto* fl = ctl->wheels[0].get();
    auto* rl = ctl->wheels[2].get();
    EXPECT_GT(fl->transform().position().z, rl->transform().position().z + 2);
    // On ground at y = 0, the centre of a standing wheel is one radius up.
    EXPECT_NEAR(fl->transform().position().y, ctl->wheelRadius, 0.1f);
}

TEST_F(CarTest, DrivesForwardAndSteersRight) {
    engine().input().setAxis("Vertical", 1);
    runGameSeconds(3);
    EXPECT_GT(ctl->forwardSpeed(), 5);
    EXPECT_GT(car->transform().position().z, 8);
    EXPECT_NEAR(car->transform().position().x, 0, 0.5f);
    engine().input().setAxis("Horizontal", 1);
    runGameSeconds(1.5);
    EXPECT_GT(car->transform().position().x, 1);  // toward the car's right
    EXPECT_GT(glm::dot(car->transform().forward(), Vec3(1, 0, 0)), 0.2f);
    // Reverse input brakes first.
    engine().input().setAxis("Horizontal", 0);
    engine().input().setAxis("Vertical", -1);
    const float before = ctl->forwardSpeed();
    runGameSeconds(0.5);
    EXPECT_LT(ctl->forwardSpeed(), before);
}

TEST_F(CarTest, WithoutTheControlFlagItTakesNoInput) {
    ctl->canControl = false;
    engine().input().setAxis("Vertical", 1);
    engine().input().setAxis("Horizontal", 1);
    // Input is offered both ways, by axis and by direct call, and neither may get through.
    ctl->setInput(1, 1, false);
    runGameSeconds(3);
    EXPECT_NEAR(ctl->forwardSpeed(), 0, 0.05f);
    EXPECT_NEAR(car->transform().position().z, 0, 0.1f);
    EXPECT_NEAR(ctl->steering(), 0, 1e-3f);
    // Given back: it drives.
    ctl->canControl = true;
    // Both axes still hold 1 from above, so returning control is enough to set the car moving.
    runGameSeconds(2);
    EXPECT_GT(car->transform().position().z, 3);
}

TEST_F(CarTest, LosingItsBodyDoesNotBreakTheStep) {
    // Only the body goes; the controller stays enabled and has to step without it, then drive
    // again once it is back.
    car->getComponent<RigidBody>()->setEnabled(false);
    runGameSeconds(0.5);
    car->getComponent<RigidBody>()->setEnabled(true);
    engine().input().setAxis("Vertical", 1);
    runGameSeconds(2);
    EXPECT_GT(car->transform().position().z, 2);
}

}  // namespace
}  // namespace ms
