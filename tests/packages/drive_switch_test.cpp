#include "packages/drive_switch.h"

#include <gtest/gtest.h>

#include <string>

#include "packages/character.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "packages/minimap.h"
#include "physics/physics.h"
#include "packages/vehicle.h"
#include "support/engine_fixture.h"

namespace ms {
namespace {

// A robot on foot beside a car that (in its data) would take input; the switch settles who drives.
const char* kYard = R"({"objects": [
    {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [200, 1, 200]}]},
    {"name": "Cam", "tag": "MainCamera", "position": [0, 4, -8], "components": [
        {"type": "Camera"}, {"type": "FollowCamera", "target": "Robot", "distance": 6}]},
    {"name": "Robot", "tag": "Player", "position": [-4, 0, 0], "components": [
        {"type": "CharacterMover", "center": [0, 1, 0]}, {"type": "Health"},
        {"type": "ThirdPersonController", "cameraTransform": "Cam"}]},
    {"name": "Car", "position": [0, 1.2, 0], "components": [
        {"type": "BoxCollider", "size": [1.8, 0.8, 4], "center": [0, 0.3, 0]},
        {"type": "RigidBody", "mass": 900},
        {"type": "CarController", "canControl": true}]},
    {"name": "Map", "components": [{"type": "Minimap", "playerTarget": "Robot"}]},
    {"name": "Switch", "components": [
        {"type": "DriveSwitch", "robot": "Robot", "car": "Car", "camera": "Cam", "minimap": "Map",
         "carCameraDistance": 9}]})";

class DriveSwitchTest : public test::EngineTest {
protected:
    // `extra`: more objects for the yard, as JSON text after a comma.
    void start(const std::string& extra = "") {
        loadSceneJson("Yard", std::string(kYard) + extra + "]}");
        robot = find("Robot");
        car = find("Car");
        ctl = robot->getComponent<ThirdPersonController>();
        carCtl = car->getComponent<CarController>();
        cam = find("Cam")->getComponent<FollowCamera>();
        map = find("Map")->getComponent<Minimap>();
        sw = find("Switch")->getComponent<DriveSwitch>();
        runGameSeconds(1.5);  // the car settles on its suspension
    }
    SceneObject* find(const std::string& path) { return engine().scenes().active()->find(path); }
    void tapE() {
        engine().input().press(KeyCode::E);
        engine().step();
        engine().input().release(KeyCode::E);
        engine().step();
    }
    void expectOnFoot() {
        EXPECT_FALSE(sw->driving());
        EXPECT_TRUE(robot->activeInHierarchy());
        EXPECT_TRUE(ctl->enabled());
        EXPECT_FALSE(carCtl->canControl);
        EXPECT_EQ(cam->target.get(), robot);
        EXPECT_FLOAT_EQ(cam->distance, 6);
        EXPECT_EQ(map->target(), robot);
    }
    SceneObject* robot = nullptr;
    SceneObject* car = nullptr;
    ThirdPersonController* ctl = nullptr;
    CarController* carCtl = nullptr;
    FollowCamera* cam = nullptr;
    Minimap* map = nullptr;
    DriveSwitch* sw = nullptr;
};

TEST_F(DriveSwitchTest, EHandsControlToTheCarAndBack) {
    start();
    // On foot: steering walks the robot and leaves the car standing.
    expectOnFoot();
    engine().input().setAxis("Vertical", 1);
    runGameSeconds(1);
    EXPECT_GT(robot->transform().position().z, 2);
    EXPECT_NEAR(car->transform().position().z, 0, 0.05f);
    engine().input().setAxis("Vertical", 0);

    tapE();
    EXPECT_TRUE(sw->driving());
    EXPECT_FALSE(robot->activeInHierarchy());
    EXPECT_FALSE(ctl->enabled());
    EXPECT_TRUE(carCtl->canControl);
    EXPECT_EQ(cam->target.get(), car);
    EXPECT_FLOAT_EQ(cam->distance, 9);
    EXPECT_EQ(map->target(), car);

    // Driving: the same input moves the car, and the camera swings round behind it as it turns.
    const Vec3 robotWas = robot->transform().position();
    engine().input().setAxis("Vertical", 1);
    engine().input().setAxis("Horizontal", 1);
    runGameSeconds(3);
    EXPECT_GT(glm::length(car->transform().position() - Vec3(0, 0, 0)), 6);
    EXPECT_EQ(robot->transform().position(), robotWas);
    const Vec3 f = car->transform().forward();
    EXPECT_LT(std::fabs(deltaAngle(cam->yaw, glm::degrees(std::atan2(f.x, f.z)))), 30);
    // Brake to a stop.
    engine().input().setAxis("Horizontal", 0);
    engine().input().setAxis("Vertical", -1);
    for (int i = 0; i < 600 && carCtl->forwardSpeed() > 0.3f; ++i) engine().step();
    engine().input().setAxis("Vertical", 0);
    runGameSeconds(0.5);

    tapE();
    expectOnFoot();
    // Out beside the car, on the ground, clear of it.
    const Vec3 carPos = car->transform().position(), p = robot->transform().position();
    const float flatDist = glm::length(Vec2(p.x - carPos.x, p.z - carPos.z));
    EXPECT_NEAR(flatDist, sw->exitDistance, 0.3f);
    EXPECT_LT(glm::dot(p - carPos, car->transform().right()), 0);  // its left side
    runGameSeconds(0.5);
    EXPECT_NEAR(robot->transform().position().y, 0, 0.1f);
    EXPECT_TRUE(robot->getComponent<CharacterMover>()->isGrounded());
    // The car no longer listens.
    const Vec3 parked = car->transform().position();
    engine().input().setAxis("Vertical", 1);
    runGameSeconds(1);
    EXPECT_LT(glm::length(car->transform().position() - parked), 0.1f);
}

TEST_F(DriveSwitchTest, GetsOutOnTheFreeSide) {
    // A wall along the car's left: the robot comes out on the right.
    start(R"(, {"name": "Wall", "position": [-2.6, 1, 0], "components": [{"type": "BoxCollider", "size": [0.6, 2, 6]}]})");
    sw->Enter();
    engine().step();
    sw->Exit();
    const Vec3 p = robot->transform().position(), carPos = car->transform().position();
    EXPECT_GT(glm::dot(p - carPos, car->transform().right()), 2);
    EXPECT_TRUE(robot->activeInHierarchy());
    // A dead robot does not get back in.
    robot->getComponent<Health>()->TakeDamage(1000);
    tapE();
    EXPECT_FALSE(sw->driving());
    EXPECT_TRUE(robot->activeInHierarchy());
    EXPECT_FALSE(carCtl->canControl);
}

}  // namespace
}  // namespace ms
