/*
 * Runs the aim assist headless in small generated play scenes and checks which enemies it lists,
 * which one it picks and where the crosshair lands. A test places enemies through start, which
 * loads the scene and steps one frame; the test then steps the engine itself and reads the shared
 * AimAssist instance and the scene objects. Registration, choice and crosshair can settle on
 * different frames, so the number of steps before a check matters. The last two tests load the
 * same scene without enemies to exercise slow motion and the orbiting camera.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "level/game_manager.h"
#include "level/level_test_support.h"
#include "packages/character.h"
#include "player/aim_assist.h"
#include "presentation/camera.h"
#include "presentation/render.h"
#include "presentation/ui.h"

namespace ms::test {
namespace {

using nlohmann::json;

// The play scene's robot starts at (0, 0, 5); a main camera stands at the origin looking along +Z.
class AimAssistTest : public LevelTest {
protected:
    // Enemies are named E0, E1 and so on by their position in the list, and the tests look them up
    // by those names. The step at the end is the scene's first frame, so a component added to an
    // object afterwards has missed it.
    void start(const std::vector<Vec3>& enemies) {
        json scene = playScene({{.robots = 1}});
        auto& objs = scene["objects"];
        objs.push_back({{"name", "Cam"}, {"tag", "MainCamera"}, {"components", json::array({{{"type", "Camera"}}})}});
        objs.push_back({{"name", "Canvas"},
                        {"components", json::array({{{"type", "Canvas"}}})},
                        {"children",
                         json::array({{{"name", "Crosshair"},
                                       {"active", false},
                                       {"components", json::array({{{"type", "UIRect"}}, {{"type", "UIImage"}}})}}})}});
        // The crosshair is bound by path and component type, so this string has to match the
        // Canvas and Crosshair names given above.
        objs.push_back({{"name", "Aim"},
                        {"components", json::array({{{"type", "AimAssist"}, {"aimCrosshair", "Canvas/Crosshair:UIImage"}}})}});
        for (size_t i = 0; i < enemies.size(); ++i)
            objs.push_back({{"name", std::string("E").append(std::to_string(i))},
                            {"tag", "Enemy"},
                            {"position", {enemies[i].x, enemies[i].y, enemies[i].z}},
                            {"components", json::array({{{"type", "TargetScript"}}})}});
        engine().scenes().loadNow("MainScene", scene, "MainScene.json");
        engine().step();
    }
    AimAssist& aim() { return *AimAssist::ins; }
    // The result of find is dereferenced unchecked, so the name or path must exist in the active
    // scene. Inactive objects such as the hidden crosshair are looked up this way too.
    SceneObject& obj(const std::string& n) { return *engine().scenes().active()->find(n); }
    bool listed(const std::string& n) {
        for (auto& r : aim().screenTargets)
            if (r.get() == &obj(n)) return true;
        return false;
    }
    // Gives a point on the ground plane at an angle from the camera's +Z axis, measured from the
    // origin and not from the robot: offAxis(30.09, 30) is about (15.04, 0, 25.96).
    static Vec3 offAxis(float degrees, float dist) {
        const float r = glm::radians(degrees);
        return Vec3(std::sin(r) * dist, 0, std::cos(r) * dist);
    }
};

// The range is measured from the robot at z = 5, the cone from the camera at the origin. An enemy
// at z = 104.9 is 99.9 from the robot and gets in, while one at z = 105 is exactly 100 away and
// stays out.
TEST_F(AimAssistTest, RegistersOnlyInsideRangeAndConeBothBoundsExcluded) {
    struct Case {
        const char* what;
        Vec3 at;
        bool in;
    };
    const Case cases[] = {
        {"in front, near", Vec3(0, 0, 20), true},
        {"at the range exactly", Vec3(0, 0, 105), false},  // 100 from the robot
        {"just inside the range", Vec3(0, 0, 104.9f), true},
        {"just inside the cone", offAxis(30.09f, 30), true},
        {"just outside the cone", offAxis(30.11f, 30), false},
        {"between camera and robot", Vec3(0, 0, 2), true},  // behind the robot, in front of the camera
        {"behind the camera", Vec3(0, 0, -3), false},
    };
    std::vector<Vec3> at;
    for (auto& c : cases) at.push_back(c.at);
    start(at);
    engine().step();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(listed(std::string("E").append(std::to_string(i))), cases[i].in) << cases[i].what;
}

TEST_F(AimAssistTest, ChoosesTheEntryNearestTheCentreAndTheLaterOneOnATie) {
    start({Vec3(8, 0, 30), Vec3(1, 0, 30), Vec3(1, 0, 30)});
    engine().step();
    ASSERT_EQ(aim().screenTargets.size(), 3u);
    EXPECT_EQ(aim().targetIndex(), 2);  // E1 and E2 share a spot: the later registration wins
    EXPECT_EQ(aim().target.get(), aim().screenTargets[2].get());
}

TEST_F(AimAssistTest, EntriesComeAndGoInAnyOrderEachListedOnceWhileInView) {
    start({Vec3(0, 0, 20), Vec3(2, 0, 25), Vec3(-2, 0, 30), Vec3(1, 0, 35)});
    engine().step();
    ASSERT_EQ(aim().screenTargets.size(), 4u);
    // Counts entries instead of stopping at the first match as listed does, so a double
    // registration shows up as 2.
    auto count = [&](const std::string& n) {
        int k = 0;
        for (auto& r : aim().screenTargets) k += r.get() == &obj(n);
        return k;
    };
    // The earlier entries leave (the later ones move down the list), one comes back at the end.
    for (const char* n : {"E0", "E2"}) obj(n).transform().setPosition(Vec3(0, 0, -10));
    for (int i = 0; i < 3; ++i) engine().step();
    obj("E0").transform().setPosition(Vec3(0, 0, 22));
    for (int i = 0; i < 3; ++i) engine().step();
    // E1 and E3 stayed and E0 came back, while E2 is still behind the camera at z = -10.
    EXPECT_EQ(aim().screenTargets.size(), 3u);
    for (auto [n, want] : {std::pair{"E0", 1}, {"E1", 1}, {"E2", 0}, {"E3", 1}}) EXPECT_EQ(count(n), want) << n;
    // A list emptied from outside is filled again, without doubles.
    aim().screenTargets.clear();
    for (int i = 0; i < 2; ++i) engine().step();
    for (auto [n, want] : {std::pair{"E0", 1}, {"E1", 1}, {"E2", 0}, {"E3", 1}}) EXPECT_EQ(count(n), want) << n;
}

TEST_F(AimAssistTest, ScreenCentreIsHalvedInWholePixels) {
    // An odd size drops its half pixel: 1081 / 2 gives 540, and 721 / 2 gives 360.
    EXPECT_EQ(AimAssist::screenCentre({1081, 720}), Vec2(540, 360));
    EXPECT_EQ(AimAssist::screenCentre({1280, 721}), Vec2(640, 360));
}

TEST_F(AimAssistTest, CrosshairFollowsTheTargetAndHidesWithoutOne) {
    start({Vec3(5, 2, 30)});
    SceneObject& cross = obj("Canvas/Crosshair");
    EXPECT_FALSE(cross.activeSelf());
    engine().step();  // registered and chosen
    engine().step();  // the crosshair shows last frame's choice
    ASSERT_TRUE(cross.activeSelf());
    const Vec3 s = Camera::main()->worldToScreenPoint(Vec3(5, 2, 30));
    const Vec2 p = cross.getComponent<UIRect>()->anchoredPosition;
    // The anchored position is an offset from the screen centre, so half of the 1280 x 720 screen
    // is taken off the projected point.
    EXPECT_NEAR(p.x, s.x - 640, 0.01);
    EXPECT_NEAR(p.y, s.y - 360, 0.01);
    EXPECT_GT(p.x, 0);

    obj("E0").setActive(false);  // leaving removes it and clears the target
    // Checked before any step: deactivating the enemy must clear the list and the target at once,
    // while the crosshair is hidden only by the next frame.
    EXPECT_TRUE(aim().screenTargets.empty());
    EXPECT_FALSE(aim().target);
    engine().step();
    EXPECT_FALSE(cross.activeSelf());
    EXPECT_EQ(cross.getComponent<UIRect>()->anchoredPosition, Vec2(0, 0));
}

// A target that the player's own model hides from the camera is marked just above the model, never on
// it; one in front of the model, or beside it, is marked where it is.
TEST_F(AimAssistTest, TheCrosshairIsNeverDrawnOverThePlayersOwnModel) {
    struct Case {
        const char* what;
        Vec3 at;
        bool lifted;
    };
    const Case cases[] = {
        {"behind the model", Vec3(0, 0.2f, 30), true},
        {"between camera and model", Vec3(0, 0.2f, 2.5f), false},
        {"beside the model", Vec3(12, 0.2f, 30), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest has already called SetUp once for this test; calling it again lets every case load
        // its own scene. Objects are therefore looked up anew inside the loop and not kept from
        // one case to the next.
        SetUp();
        start({c.at});
        SceneObject& robot = obj("Robot");
        robot.addComponent<MeshRenderer>()->size = Vec3(2, 3, 1);
        obj("Canvas/Crosshair").getComponent<UIRect>()->sizeDelta = Vec2(56, 56);
        engine().runFrames(3);
        SceneObject& cross = obj("Canvas/Crosshair");
        ASSERT_TRUE(cross.activeSelf());
        const Camera& cam = *Camera::main();
        const Vec3 s = cam.worldToScreenPoint(c.at);
        const Bounds b = robot.getComponent<MeshRenderer>()->bounds();
        // Projects the top edge of the bounds on the side facing the camera, which looks along +Z,
        // hence the minus on the z extent.
        const float top = cam.worldToScreenPoint(b.center + Vec3(0, b.extents.y, -b.extents.z)).y;
        const Vec2 p = cross.getComponent<UIRect>()->anchoredPosition + Vec2(640, 360);
        EXPECT_NEAR(p.x, s.x, 0.01);
        if (c.lifted) {
            // 28 is half of the crosshair's height of 56, which turns its centre into its lower
            // edge. Only the height is lifted; x must still match the target in all cases.
            EXPECT_NEAR(p.y - 28, top, 0.5);  // its lower edge on the model's top
        } else {
            EXPECT_NEAR(p.y, s.y, 0.01);
        }
    }
}

TEST_F(AimAssistTest, AFallenEnemyLeavesTheRegistry) {
    start({Vec3(0, 0, 20)});
    auto* h = obj("E0").addComponent<Health>();
    obj("E0").getComponent<TargetScript>()->onStart();  // takes the health it now has
    engine().step();
    EXPECT_TRUE(listed("E0"));
    h->TakeDamage(1000);
    engine().step();
    EXPECT_FALSE(listed("E0"));
}

// The enemy never moves. It is 55 from the robot, but 140 from the car at z = 200, so making the
// car the active player puts it beyond the range of 100 and also drops it as the target.
TEST_F(AimAssistTest, DistanceIsMeasuredFromTheFormThatIsActiveNow) {
    start({Vec3(0, 0, 60)});
    engine().step();
    EXPECT_TRUE(listed("E0"));
    SceneObject* car = engine().createObject("Car");
    car->transform().setPosition({0, 0, 200});
    gm().actvPlayer = car;
    engine().step();
    EXPECT_FALSE(listed("E0"));
    EXPECT_FALSE(aim().target);
}

// While enabled, the component writes the time scale each frame, so the pause value is replaced by
// 1, or by 0.25 while Q is held on the keyboard. The fixed step shrinks with it: 0.02 * 0.25 =
// 0.005.
TEST_F(AimAssistTest, SlowMotionOverridesAPauseValueEveryFrame) {
    start({});
    auto* slow = obj("Aim").addComponent<SlowMotion>();
    Time& t = engine().time();
    t.timeScale = 0.00099f;  // a pause
    engine().step();
    EXPECT_FLOAT_EQ(t.timeScale, 1);
    EXPECT_FLOAT_EQ(t.fixedDeltaTime, 0.02f);
    engine().input().press(KeyCode::Q);
    engine().step();
    EXPECT_FLOAT_EQ(t.timeScale, 0.25f);
    EXPECT_FLOAT_EQ(t.fixedDeltaTime, 0.005f);
    engine().input().release(KeyCode::Q);
    engine().step();
    EXPECT_FLOAT_EQ(t.timeScale, 1);
    engine().input().press(KeyCode::Q, false);  // an on-screen key is not the keyboard
    engine().step();
    EXPECT_FLOAT_EQ(t.timeScale, 1);
    // Once disabled, it must leave a time scale set by others alone.
    slow->enableSloMo = false;
    t.timeScale = 0.00099f;
    engine().step();
    EXPECT_FLOAT_EQ(t.timeScale, 0.00099f);

    t.timeScale = 1;
    slow->enableSloMo = true;
    // The on-screen Q is still down here, so it is released for a frame before the keyboard press.
    engine().input().release(KeyCode::Q);
    engine().step();
    engine().input().press(KeyCode::Q);
    engine().step();
    ASSERT_FLOAT_EQ(t.fixedDeltaTime, 0.005f);
    // The shortened fixed step must not outlive the component, so destroying its object has to put
    // back 0.02.
    engine().destroy(&obj("Aim"));  // leaving the scene with Q still down
    engine().step();
    EXPECT_FLOAT_EQ(t.fixedDeltaTime, 0.02f);
}

TEST_F(AimAssistTest, OrbitCameraCirclesItsPointWhileLookingAtIt) {
    start({});
    SceneObject* centre = engine().createObject("Centre");
    centre->transform().setPosition({0, 0, 0});
    SceneObject* cam = engine().createObject("Orbit");
    cam->transform().setPosition({10, 3, 0});
    auto* orbit = cam->addComponent<RotateCameraAround>();
    orbit->ObjectLookAt = centre;
    runGameSeconds(1.0);
    const Vec3 p = cam->transform().position();
    // The orbit keeps its horizontal radius of 10 and its height of 3.
    EXPECT_NEAR(glm::length(Vec2(p.x, p.z)), 10, 1e-3);
    EXPECT_NEAR(p.y, 3, 1e-4);
    // The camera starts on the +X axis, at angle 0, so this is the whole turn: about 10 degrees in
    // one second. Taking the absolute z accepts either direction of travel.
    const float turned = glm::degrees(std::atan2(std::abs(p.z), p.x));
    EXPECT_NEAR(turned, 10, 0.4);
    // The centre is at the origin, so the direction towards it is simply -p.
    const Vec3 toCentre = glm::normalize(-p);
    EXPECT_GT(glm::dot(cam->transform().forward(), toCentre), 0.999f);
}

}  // namespace
}  // namespace ms::test
