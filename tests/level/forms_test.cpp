/*
 * Checks how the level controller changes the player between robot, car and dragonfly, along with
 * the cameras, controls, transition models and sounds. SetUp() builds a scene with all the forms
 * and wires the controller's fields by object name. A change runs in stages that the tests call by
 * hand in order: one shows the transition model, a later one hides it and brings in the new form.
 * The active player handle is checked after the swap, since it moves only when a placement is
 * given.
 */
#include <gtest/gtest.h>

#include "level/game_manager.h"
#include "level/level_test_support.h"
#include "presentation/animation.h"
#include "presentation/camera.h"

namespace ms::test {
namespace {

using nlohmann::json;

class GameManagerFormsTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        json scene = playScene({{.robots = 1}});
        auto& objs = scene["objects"];
        auto add = [&](json o) { objs.push_back(std::move(o)); };
        // Car and dragonfly parts start hidden and the robot's controls shown, matching the robot
        // as the starting form.
        add({{"name", "Car"}, {"active", false}});
        add({{"name", "CarCam"}, {"active", false}});
        add({{"name", "CarPedals"}, {"active", false}});
        add({{"name", "Fly"}, {"active", false}});
        add({{"name", "FlyCam"}, {"active", false}});
        add({{"name", "FlyStick"}, {"active", false}});
        add({{"name", "RobotStick"}, {"active", true}});
        add({{"name", "RobotPunch"}, {"active", true}});
        // The two camera points differ in x, so the virtual camera's position tells which one was
        // used.
        add({{"name", "RobotCamPoint"}, {"position", {3, 2, 1}}, {"rotation", {10, 20, 0}}});
        add({{"name", "CarCamPoint"}, {"position", {-3, 2, 1}}});
        add({{"name", "VCam"}, {"active", false}, {"components", json::array({{{"type", "VirtualCamera"}}})}});
        // The Animator sits on a child, not on the model itself, so the controller has to search
        // below the model to play the transition.
        for (const char* m : {"RobotToCarModel", "CarToRobotModel", "RobotToFlyModel", "FlyToRobotModel"})
            add({{"name", m},
                 {"active", false},
                 {"children",
                  json::array({{{"name", "Figure"},
                                {"components",
                                 json::array({{{"type", "Animator"},
                                               {"states", json::array({{{"name", "Idle"}, {"length", 1}},
                                                                       {{"name", "RobotToCar"}, {"length", 1}}})},
                                               {"defaultState", "Idle"}}})}}})}});
        // Adds the four transition sounds to the first component of the scene's Audio object, so
        // that sfxPlayed() can count them by name.
        for (auto& o : objs)
            if (o["name"] == "Audio")
                for (const char* s : {"RobotToCar", "CarToRobot", "RobotToFly", "FlyToRobot"})
                    o["components"][0]["sounds"].push_back({{"name", s}});
        for (auto& o : objs)
            if (o["name"] == "GM") {
                // Relies on the controller being GM's first component. The values set below are
                // object names, so each must match an object in the scene.
                auto& g = o["components"][0];
                g["robot"] = {{"player", "Robot"},
                              {"camera", "RobotCam"},
                              {"controls", {"RobotStick", "RobotPunch"}},
                              {"vCamPoint", "RobotCamPoint"}};
                g["vehicle"] = {{"player", "Car"}, {"camera", "CarCam"}, {"controls", {"CarPedals"}}, {"vCamPoint", "CarCamPoint"}};
                // Unlike the other two forms, this one has no vCamPoint.
                g["dragonFly"] = {{"player", "Fly"}, {"camera", "FlyCam"}, {"controls", {"FlyStick"}}};
                g["vCam"] = "VCam";
                g["robotToCar"] = "RobotToCarModel";
                g["carToRobot"] = "CarToRobotModel";
                g["robotToFly"] = "RobotToFlyModel";
                g["flyToRobot"] = "FlyToRobotModel";
            }
        // The scene is loaded only once the JSON is complete; later edits to it would not reach
        // the engine.
        engine().scenes().loadNow("MainScene", scene, "MainScene.json");
        engine().step();
    }
    // Searches all objects, hidden ones included, which the tests need because most forms are
    // hidden at some point. An unknown name records a failure and returns the first object, so
    // that the test can go on with a valid reference.
    SceneObject& o(const std::string& n) const {
        for (auto* x : engine_->allObjects())
            if (x->name() == n) return *x;
        ADD_FAILURE() << n;
        return *engine_->allObjects().front();
    }
    // Reads the object's own flag, whatever the state of its parents.
    bool shown(const std::string& n) const { return o(n).activeSelf(); }
    static void expectNear(const Vec3& a, const Vec3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-4);
        EXPECT_NEAR(a.y, b.y, 1e-4);
        EXPECT_NEAR(a.z, b.z, 1e-4);
    }
};

TEST_F(GameManagerFormsTest, RobotToCarAndBack) {
    SceneObject& robot = o("Robot");
    robot.transform().setPosition({5, 1, 7});
    robot.transform().setEulerAngles({0, 30, 0});
    const Vec3 start = robot.transform().position();

    // Brings up the virtual camera at the robot's camera point and turns it on the robot, which
    // stays the active player until the swap.
    gm().StartTransformation();
    EXPECT_TRUE(shown("VCam"));
    expectNear(o("VCam").transform().position(), {3, 2, 1});
    EXPECT_EQ(o("VCam").getComponent<VirtualCamera>()->lookAt.get(), &robot);
    EXPECT_EQ(gm().t.get(), &robot);

    gm().RobotToCar();
    EXPECT_TRUE(shown("RobotToCarModel"));
    EXPECT_TRUE(shown("Robot"));
    // The model stands 1.5 below the robot: y = 1 - 1.5 = -0.5. The robot itself stays visible
    // until VehicleActive().
    expectNear(o("RobotToCarModel").transform().position(), start + Vec3(0, -1.5f, 0));
    EXPECT_EQ(sfxPlayed("RobotToCar"), 1);
    auto* anim = o("RobotToCarModel").getComponentInChildren<Animator>(true);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->currentState(), "RobotToCar");

    gm().VehicleActive();
    EXPECT_FALSE(shown("VCam"));
    EXPECT_FALSE(shown("RobotToCarModel"));
    for (const char* n : {"Robot", "RobotCam", "RobotStick", "RobotPunch"}) EXPECT_FALSE(shown(n)) << n;
    for (const char* n : {"Car", "CarCam", "CarPedals"}) EXPECT_TRUE(shown(n)) << n;
    // The car takes the robot's place 0.666 higher, at (5, 1.666, 7), and keeps its heading of 30
    // degrees.
    expectNear(o("Car").transform().position(), start + Vec3(0, 0.666f, 0));
    EXPECT_NEAR(o("Car").transform().eulerAngles().y, 30, 1e-3);
    EXPECT_EQ(gm().actvPlayer.get(), &o("Car"));

    // Back: the robot stands where the car was, 0.666 lower, with the car's heading.
    o("Car").transform().setPosition({20, 1.666f, -4});
    o("Car").transform().setEulerAngles({0, 75, 0});
    // First stage of the way back: the car goes at once, but its camera stays until
    // ChangeCarToRobot() brings the robot's camera in.
    gm().CarToRobot();
    EXPECT_FALSE(shown("Car"));
    EXPECT_TRUE(shown("CarCam"));
    EXPECT_TRUE(shown("CarToRobotModel"));
    expectNear(o("CarToRobotModel").transform().position(), {20, 1.666f - 0.65f, -4});
    expectNear(o("VCam").transform().position(), {-3, 2, 1});
    gm().ChangeCarToRobot();
    for (const char* n : {"Robot", "RobotCam", "RobotStick", "RobotPunch"}) EXPECT_TRUE(shown(n)) << n;
    for (const char* n : {"Car", "CarCam", "CarPedals", "CarToRobotModel", "VCam"}) EXPECT_FALSE(shown(n)) << n;
    // 1.666 - 0.666 = 1, so a trip to the car and back does not change the robot's height.
    expectNear(robot.transform().position(), {20, 1, -4});
    EXPECT_NEAR(robot.transform().eulerAngles().y, 75, 1e-3);
    EXPECT_EQ(gm().actvPlayer.get(), &robot);
}

TEST_F(GameManagerFormsTest, RobotToFlyKeepsCameraPose) {
    SceneObject& robot = o("Robot");
    robot.transform().setPosition({1, 1, 1});
    o("RobotCam").transform().setPosition({1, 4, -6});
    o("RobotCam").transform().setEulerAngles({12, 5, 0});
    // The pose is copied before the change, to compare with the dragonfly camera afterwards.
    const Vec3 camPos = o("RobotCam").transform().position();
    const Quat camRot = o("RobotCam").transform().rotation();

    gm().RobotFlyFX();
    gm().RobotToDragonfly();
    EXPECT_FALSE(shown("Robot"));
    // Only the robot's body is hidden at this stage; its camera and stick stay until FlyActive().
    EXPECT_TRUE(shown("RobotCam"));
    EXPECT_TRUE(shown("RobotStick"));
    EXPECT_TRUE(shown("RobotToFlyModel"));
    EXPECT_EQ(sfxPlayed("RobotToFly"), 1);
    gm().FlyActive();
    EXPECT_FALSE(shown("RobotToFlyModel"));
    // The dragonfly starts above the robot by 2.4 + 1.7, so y = 1 + 4.1 = 5.1.
    expectNear(o("Fly").transform().position(), {1, 1 + 2.4f + 1.7f, 1});
    expectNear(o("FlyCam").transform().position(), camPos);
    const Quat q = o("FlyCam").transform().rotation();
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared with 1.
    EXPECT_NEAR(std::abs(glm::dot(q, camRot)), 1, 1e-5);
    for (const char* n : {"Fly", "FlyCam", "FlyStick"}) EXPECT_TRUE(shown(n)) << n;
    for (const char* n : {"RobotCam", "RobotStick", "RobotPunch"}) EXPECT_FALSE(shown(n)) << n;
    EXPECT_EQ(gm().actvPlayer.get(), &o("Fly"));

    gm().StartFly2Robot();
    EXPECT_FALSE(shown("Fly"));
    EXPECT_TRUE(shown("FlyToRobotModel"));
    EXPECT_EQ(sfxPlayed("FlyToRobot"), 1);
    o("CarCamPoint").transform().setPosition({9, 0, 9});
    // The robot lands exactly on the transform passed in, with no height offset. The car's camera
    // point serves here just as a marker, moved to a place no other object uses.
    gm().Fly2Robot(&o("CarCamPoint").transform());
    EXPECT_FALSE(shown("FlyToRobotModel"));
    expectNear(robot.transform().position(), {9, 0, 9});
    EXPECT_EQ(gm().actvPlayer.get(), &robot);
}

TEST_F(GameManagerFormsTest, SwapWithoutPlacementKeepsActiveForm) {
    SceneObject& robot = o("Robot");
    // Without a transform the objects are still swapped, but the active player handle stays on the
    // robot, which is now hidden.
    gm().ActivePlayer(gm().robot, gm().vehicle);
    EXPECT_TRUE(shown("Car"));
    EXPECT_FALSE(shown("Robot"));
    EXPECT_EQ(gm().actvPlayer.get(), &robot);
}

TEST_F(GameManagerFormsTest, FormWithoutControlsSwapsObjectAndCamera) {
    // An empty control list must not stop the swap. CarPedals was hidden from the start and is no
    // longer listed, so it stays hidden, while the robot's own controls are still switched off.
    gm().vehicle.controls.clear();
    gm().ActivePlayer(gm().robot, gm().vehicle, &o("Robot").transform());
    EXPECT_TRUE(shown("Car"));
    EXPECT_TRUE(shown("CarCam"));
    EXPECT_FALSE(shown("CarPedals"));
    EXPECT_FALSE(shown("RobotStick"));
}

}  // namespace
}  // namespace ms::test
