/*
 * Flies the dragonfly form through a scene assembled as JSON, with a ground slab at a chosen
 * depth, a following camera and a back-to-robot button. Tests call start() first, and table-driven
 * ones call it again for each case to get a fresh scene. They feed keys and axes into the engine's
 * input, run frames or game seconds, and read back stamina, lens, tilt, position and camera pose.
 * Speeds are measured as the movement of one frame times 60. Only the angle-clamping test needs no
 * scene.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "level/game_manager.h"
#include "level/level_test_support.h"
#include "physics/physics.h"
#include "player/flight.h"
#include "player/projectile.h"
#include "presentation/animation.h"
#include "presentation/camera.h"

namespace ms::test {
namespace {

using nlohmann::json;

// The flying form high above a ground slab, its camera, its back-to-robot button.
class FlightTest : public LevelTest {
protected:
    // groundBelow is the gap from the form at y = 50 to the top of the slab. The slab is 1 thick,
    // so its centre lies another 0.5 lower: a gap of 100 puts the centre at -50.5 and the top at
    // -50. The fly object overrides fields of the flight controller.
    void start(float groundBelow = 100, json fly = json::object()) {
        json scene = playScene({{.robots = 1}});
        auto& objs = scene["objects"];
        objs.push_back({{"name", "Ground"},
                        {"position", {0, 50 - groundBelow - 0.5, 0}},
                        {"components", json::array({{{"type", "BoxCollider"}, {"size", {200, 1, 200}}}})}});
        // Starts hidden, so the button can only be seen active if something in the scene showed
        // it.
        objs.push_back({{"name", "Button"}, {"active", false}});
        json flyComps = json::array({{{"type", "CharacterMover"}, {"radius", 0.4}, {"height", 1}},
                                     {{"type", "FlyControllerC"}, {"Cam", "FlyCam:ARPGcameraC"}},
                                     {{"type", "DragonFly"},
                                      {"btnTransform", "Button"},
                                      {"raycastPoint", "Fly/Probe"},
                                      {"dist", 20}},
                                     {{"type", "Animator"},
                                      {"states", json::array({{{"name", "Fly"}, {"loop", true}}})},
                                      {"boolParameters", {"Glide"}}}});
        // Index 1 is the FlyControllerC entry in the array above. Reordering the components would
        // send the overrides to another one.
        for (auto& [k, v] : fly.items()) flyComps[1][k] = v;
        // The probe child is turned 90 degrees about X, so its forward axis points straight down
        // at the slab.
        objs.push_back({{"name", "Fly"},
                        {"tag", "Player"},
                        {"position", {0, 50, 0}},
                        {"components", flyComps},
                        {"children", json::array({{{"name", "Probe"}, {"rotation", {90, 0, 0}}}})}});
        objs.push_back({{"name", "FlyCam"},
                        {"tag", "MainCamera"},
                        {"components", json::array({{{"type", "Camera"}}, {{"type", "ARPGcameraC"}, {"target", "Fly"}, {"lookAngle", 10}}})}});
        engine().scenes().loadNow("MainScene", scene, "MainScene.json");
        engine().step();
    }
    SceneObject& fly() { return *engine().scenes().active()->find("Fly"); }
    FlyControllerC& ctl() { return *fly().getComponent<FlyControllerC>(); }
    ARPGcameraC& cam() { return *engine().find("FlyCam")->getComponent<ARPGcameraC>(); }
};

// The scene sets none of these values, so the expected numbers come from the components
// themselves.
TEST_F(FlightTest, StartTakesSpeedStaminaAndTheCameraLens) {
    start();
    EXPECT_FLOAT_EQ(ctl().currentSpeed(), 2);
    EXPECT_FLOAT_EQ(ctl().maxStamina(), 100);
    EXPECT_FLOAT_EQ(cam().TurnSpeed, 5);
    EXPECT_FLOAT_EQ(engine().find("FlyCam")->getComponent<Camera>()->fieldOfView, 50);
}

TEST_F(FlightTest, BoostDrainsStaminaAndAlternatesWithRecoveryAroundTen) {
    // Boosting costs about 1 stamina per second, or 0.017 per frame. From 10.01 one frame leads to
    // about 9.993, which is under the limit of 10, so the next frame recovers instead. Recovery is
    // capped at the starting 10.01, and the pattern repeats every two frames.
    start(100, {{"Stamina", 10.01}});
    engine().input().press(KeyCode::L);
    std::vector<bool> boost;
    for (int i = 0; i < 6; ++i) {
        engine().step();
        boost.push_back(ctl().inBoost());
    }
    // Boosting takes it to 10 or less, one recovery frame lifts it above 10 again.
    EXPECT_EQ(boost, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_FLOAT_EQ(ctl().Stamina, 10.01f);  // recovery stops at the start value
}

TEST_F(FlightTest, BoostWidensTheLensAndReleasingNarrowsItAgain) {
    start();
    engine().input().press(KeyCode::L);
    runGameSeconds(1);
    EXPECT_TRUE(ctl().inBoost());
    EXPECT_FLOAT_EQ(ctl().currentSpeed(), 10);
    // One second of boost uses about one point of the 100.
    EXPECT_NEAR(ctl().Stamina, 99, 0.05);
    EXPECT_GT(ctl().fieldOfView(), 65);
    const float wide = ctl().fieldOfView();
    engine().input().release(KeyCode::L);
    engine().step();
    EXPECT_FALSE(ctl().inBoost());
    EXPECT_FLOAT_EQ(ctl().currentSpeed(), 2);
    // Far longer than the refill takes, so stamina is certain to be full and the lens has stopped
    // moving when it is checked.
    runGameSeconds(3);
    // The lens narrows only while stamina refills (half a second here), then stays where it got to.
    EXPECT_LT(ctl().fieldOfView(), wide - 3);
    EXPECT_GT(ctl().fieldOfView(), 50);
    EXPECT_FLOAT_EQ(ctl().Stamina, 100);
}

TEST_F(FlightTest, BoostCarriesOnWhileFlyingBackwardAtBackSpeed) {
    start(1000);
    // Sets the camera heading to 0, so the direction of flight does not depend on earlier camera
    // movement.
    cam().x = 0;
    engine().input().press(KeyCode::L);
    engine().input().setAxis("Vertical", -1);
    runGameSeconds(1);
    EXPECT_TRUE(ctl().inBoost());
    EXPECT_NEAR(ctl().Stamina, 99, 0.05);
    EXPECT_GT(ctl().fieldOfView(), 65);
    const Vec3 before = fly().transform().position();
    engine().step();
    EXPECT_NEAR(glm::length(fly().transform().position() - before) * 60, 10, 0.5);  // BackSpeed, not BoostSpeed
}

TEST_F(FlightTest, MovesAlongTheHeadingBackwardAtBackSpeedAndClimbsOrDives) {
    struct Case {
        const char* what;
        float vertical;
        std::vector<KeyCode> keys;
        float goUp;
        Vec3 perSecond;  // roughly, at heading 0 and level
    };
    // Vertical movement uses the normalised direction times the speed. With goUp at 2 and speed 2
    // the form climbs 2 per second; without normalising it would be 4.
    const Case cases[] = {
        {"forward", 1, {}, 0, Vec3(0, 0, 2)},
        {"backward", -1, {}, 0, Vec3(0, 0, -10)},
        {"climb", 0, {KeyCode::U}, 2, Vec3(0, 2, 0)},  // (0, 2, 0) normalised: one unit per unit of speed
        {"dive", 0, {KeyCode::I}, -2, Vec3(0, -2, 0)},
        {"both keys: U climbs", 0, {KeyCode::U, KeyCode::I}, 2, Vec3(0, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(1000);
        cam().x = 0;
        // Quat takes w first, so this is the identity: the form starts level and facing heading 0.
        fly().transform().setRotation(Quat(1, 0, 0, 0));
        engine().input().setAxis("Vertical", c.vertical);
        for (auto k : c.keys) engine().input().press(k);
        // The first frame lets the input take effect. The movement is measured over the second
        // one.
        engine().step();
        EXPECT_FLOAT_EQ(ctl().goUp(), c.goUp);
        const Vec3 before = fly().transform().position();
        engine().step();
        const Vec3 moved = (fly().transform().position() - before) * 60.0f;
        EXPECT_NEAR(moved.y, c.perSecond.y, 0.3f);
        EXPECT_NEAR(std::abs(moved.z), std::abs(c.perSecond.z), 0.5f);
        // start() loads a new scene but does not reset the input itself, so keys and axes have to
        // be let go before the next case.
        engine().input().releaseAll();
        engine().step();
    }
}

TEST_F(FlightTest, PitchAndRollFollowTheKeysAndReturnToLevel) {
    struct Case {
        const char* what;
        std::vector<KeyCode> keys;
        float vertical, horizontal;
        float pitch, roll;  // where they settle, degrees 0..360 for the pitch
    };
    const Case cases[] = {
        {"dive noses down", {KeyCode::I}, 0, 0, 35, 0},
        {"climb noses up to 325", {KeyCode::U}, 0, 0, 325, 0},
        {"both keys: I wins the pitch", {KeyCode::U, KeyCode::I}, 0, 0, 35, 0},
        {"forward tips 10", {}, 1, 0, 10, 0},
        {"backward lifts 15", {}, -1, 0, 345, 0},
        {"right rolls -35", {}, 0, 1, 0, -35},
        {"left rolls 35", {}, 0, -1, 0, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The deep ground leaves room for the cases that dive for six seconds.
        start(1000);
        for (auto k : c.keys) engine().input().press(k);
        engine().input().setAxis("Vertical", c.vertical);
        engine().input().setAxis("Horizontal", c.horizontal);
        runGameSeconds(6);
        // deltaAngle takes the shortest way round, so a pitch of 359.5 counts as half a degree
        // from level, and 325 is the same as -35.
        EXPECT_NEAR(std::abs(deltaAngle(ctl().pitch(), c.pitch)), 0, 1.0) << ctl().pitch();
        EXPECT_NEAR(std::abs(deltaAngle(ctl().roll(), c.roll)), 0, 1.5) << ctl().roll();
        // Checks that the pitch reaches the form's transform and is not just a number kept in the
        // controller.
        EXPECT_NEAR(deltaAngle(fly().transform().eulerAngles().x, c.pitch), 0, 1.0);
        engine().input().releaseAll();
        runGameSeconds(4);  // idle: both come back to level
        EXPECT_NEAR(std::abs(deltaAngle(fly().transform().eulerAngles().x, 0)), 0, 0.5);
        EXPECT_NEAR(std::abs(deltaAngle(ctl().roll(), 0)), 0, 1.0);
    }
}

TEST_F(FlightTest, BackToRobotButtonShowsOnlyWhileTheGroundIsBetweenFourAndEightBelow) {
    struct Case {
        float below;
        bool shown;
    };
    // Both limits are excluded: exactly 4 and exactly 8 hide the button. The case of 30 puts the
    // ground beyond the 20 given as dist in start().
    for (const Case& c : {Case{3.9f, false}, Case{4.0f, false}, Case{4.1f, true}, Case{7.9f, true},
                          Case{8.0f, false}, Case{30, false}}) {
        SCOPED_TRACE(c.below);
        start(c.below);
        // Brings the physics side up to date with the slab just loaded, before the frame whose
        // result is checked.
        physics().syncTransforms();
        engine().step();
        EXPECT_EQ(engine().scenes().active()->find("Button")->activeSelf(), c.shown);
    }
}

TEST_F(FlightTest, FReturnsToTheRobotAndVFiresAtTheRate) {
    start();
    // The change back to the robot goes through the game manager, which has to know this object in
    // order to hide it at the end of the test.
    gm().dragonFly.player = &fly();
    engine().assets().defineTemplate("Bolt", {{"name", "Bolt"}});
    auto* pc = fly().addComponent<ProjectileController>();
    pc->projectiles.push_back({"Bolt", {Ref<SceneObject>(&fly())}, ""});
    engine().input().press(KeyCode::V);
    // The run ends between the first shot at 2 s and the next one due at 4 s, so exactly one bolt
    // is expected.
    runGameSeconds(2.5);  // fireRate 2: one shot at 2 s
    int bolts = 0;
    for (auto* o : engine().allObjects()) bolts += o->name() == "Bolt";
    EXPECT_EQ(bolts, 1);
    engine().input().release(KeyCode::V);
    engine().input().press(KeyCode::L);
    engine().step();
    // The boost key also drives the animator's Glide flag, which start() declares among the bool
    // parameters.
    EXPECT_TRUE(fly().getComponent<Animator>()->getBool("Glide"));
    engine().input().press(KeyCode::F);
    engine().step();
    EXPECT_FALSE(fly().activeSelf());  // StartFly2Robot hid it
}

TEST_F(FlightTest, CameraHeadingTurnsPerFrameEvenWhilePaused) {
    start();
    // At this scale, a turn that used scaled time would be about a thousandth of the expected one,
    // so the checks below would fail.
    engine().time().timeScale = 0.00099f;
    const float x0 = cam().x;
    engine().input().addAxisDelta("Mouse X", 1);
    engine().step();
    EXPECT_NEAR(cam().x - x0, 20 * 0.04f, 1e-4);
    engine().input().setAxis("Horizontal", 1);
    const float x1 = cam().x;
    engine().step();
    // The step is 0.5 from the horizontal axis alone. The mouse movement of the frame before must
    // not count again, or it would add another 0.8.
    EXPECT_NEAR(cam().x - x1, 5 * 0.1f, 1e-4);
}

TEST_F(FlightTest, CameraStandsBehindAndAboveTheTargetAtItsDistance) {
    start();
    // Gives the camera time to settle behind the form before its pose is measured.
    runGameSeconds(3);
    // The camera keeps its distance of 4 from a point 1.2 above the form's origin, not from the
    // origin itself. The 10 degrees checked below is the lookAngle set in start().
    const Vec3 look = fly().transform().position() + Vec3(0, 1.2f, 0);
    EXPECT_NEAR(glm::distance(engine().find("FlyCam")->transform().position(), look), 4, 1e-3);
    EXPECT_NEAR(engine().find("FlyCam")->transform().eulerAngles().x, 10, 1e-3);
}

TEST_F(FlightTest, ClampAngleWrapsOnceThenClamps) {
    struct Case {
        float in, min, max, out;
    };
    // A single turn is added or removed before clamping: -400 becomes -40 and 400 becomes 40. The
    // last case shows it happens just once: -720 becomes -360, which is within its limits and
    // stays, where repeated wrapping would reach 0.
    for (const Case& c : {Case{-400, -90, 90, -40}, Case{400, -90, 90, 40}, Case{100, -90, 90, 90},
                          Case{-100, -90, 90, -90}, Case{-720, -360, 360, -360}})
        EXPECT_FLOAT_EQ(ARPGcameraC::ClampAngle(c.in, c.min, c.max), c.out) << c.in;
}

}  // namespace
}  // namespace ms::test
