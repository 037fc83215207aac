// The forms as the play scene wires them: on-screen controls and their keys, the change sequences and
// the transformation figures' animation events, slow motion against the pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/engine.h"
#include "frontend/ui_manager.h"
#include "level/form_steps.h"
#include "level/game_manager.h"
#include "packages/character.h"
#include "packages/minimap.h"
#include "player/aim_assist.h"
#include "player/flight.h"
#include "presentation/animation.h"
#include "presentation/audio.h"
#include "presentation/ui.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

class PlaySceneFormsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine().scenes().loadNow("MainScene");
        runGameSeconds(3.5);  // the opening cutscene
    }
    SceneObject& o(const std::string& path) { return *engine().scenes().active()->find(path); }
    bool shown(const std::string& path) { return o(path).activeInHierarchy(); }
    GameManager& gm() { return *GameManager::ins; }
    int sfx(const std::string& clip) { return engine().service<AudioOutput>().countPlayed(clip); }
    void key(KeyCode k) {
        engine().input().press(k);
        engine().step();
        engine().input().release(k);
    }
    int count(const std::string& name) {
        int n = 0;
        for (auto* x : engine().allObjects()) n += x->name() == name && !x->destroyed();
        return n;
    }
    bool click(const std::string& path) { return o(path).getComponent<UIButton>()->click(); }
};

TEST_F(PlaySceneFormsTest, EveryChangeRunsOnceAndASecondPressMeanwhileStartsNothing) {
    struct Change {
        const char* what;
        std::function<void()> press;
        const char* sound;
        const char* form;  // active when done
    };
    const Change changes[] = {
        {"robot to car by key", [&] { key(KeyCode::T); }, "RobotToCar", "PlayerCar"},
        {"car to robot by key", [&] { key(KeyCode::T); }, "CarToRobot", "Robot"},
        {"robot to flying form by button", [&] { click("FormControls/Robot/ToFlyButton"); }, "RobotToFly", "DragonFlyForm"},
        {"flying form to robot by F", [&] { key(KeyCode::F); }, "FlyToRobot", "Robot"},
        {"robot to flying form by key", [&] { key(KeyCode::G); }, "RobotToFly", "DragonFlyForm"},
        {"flying form to robot by button", [&] { click("FormControls/Fly/ToRobotButton"); }, "FlyToRobot", "Robot"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const int before = sfx(c.sound);
        c.press();
        runGameSeconds(0.4);
        c.press();  // mid-change
        runGameSeconds(0.6);
        c.press();
        runGameSeconds(2.5);
        EXPECT_EQ(sfx(c.sound), before + 1);
        EXPECT_EQ(gm().actvPlayer.get(), &o(c.form));
        EXPECT_FALSE(o("FormChanges").getComponent<FormSteps>()->changeUnderWay());
        runGameSeconds(1.0);  // the robot lands before it flies again
    }
    // No leftover change started afterwards.
    EXPECT_EQ(gm().actvPlayer.get(), &o("Robot"));
}

// The play scene from its first frame: the opening shot still to run.
class PlaySceneOpeningTest : public PlaySceneFormsTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine().scenes().loadNow("MainScene");
    }
};

// Before the level starts (its opening shot) and while it is paused, the form keys and buttons start
// nothing: the start used to bring the robot back beside a car already made, both of them live.
TEST_F(PlaySceneOpeningTest, NoFormChangeBeforeTheStartOrWhilePaused) {
    auto controlsUp = [&] { return o("FormControls").getComponent<Canvas>()->enabled(); };
    auto crosshairUp = [&] { return o("AimCanvas").getComponent<Canvas>()->enabled(); };
    runGameSeconds(0.5);
    ASSERT_TRUE(gm().timeStop);
    EXPECT_FALSE(controlsUp());
    EXPECT_FALSE(crosshairUp());
    key(KeyCode::T);
    click("FormControls/Robot/ToCarButton");
    runGameSeconds(0.5);
    key(KeyCode::G);
    runGameSeconds(3.0);
    ASSERT_FALSE(gm().timeStop);
    EXPECT_TRUE(controlsUp());
    EXPECT_TRUE(crosshairUp());
    EXPECT_EQ(gm().actvPlayer.get(), &o("Robot"));
    EXPECT_TRUE(shown("Robot"));
    EXPECT_FALSE(shown("PlayerCar"));
    EXPECT_FALSE(shown("DragonFlyForm"));
    EXPECT_EQ(sfx("RobotToCar"), 0);

    gm().onPause();
    EXPECT_FALSE(controlsUp());
    key(KeyCode::T);
    gm().onResume();
    runGameSeconds(3.0);
    EXPECT_EQ(gm().actvPlayer.get(), &o("Robot"));
    EXPECT_FALSE(shown("PlayerCar"));

    key(KeyCode::T);  // playing: it changes
    runGameSeconds(3.0);
    EXPECT_EQ(gm().actvPlayer.get(), &o("PlayerCar"));
    EXPECT_FALSE(shown("Robot"));
}

// The pause runs game time at a crawl: what is pressed on its screen starts no shot, blow or jump that
// would go off on resuming. Playing again, the same keys act.
TEST_F(PlaySceneFormsTest, ThePauseScreenTakesNoShotsBlowsOrJumps) {
    auto acts = [&] {
        for (KeyCode k : {KeyCode::V, KeyCode::J, KeyCode::K, KeyCode::Space}) {
            engine().input().press(k);
            runGameSeconds(0.3);
            engine().input().release(k);
            engine().step();
        }
    };
    const float y = o("Robot").transform().position().y;
    UIManager::ins->Pause();
    acts();
    UIManager::ins->Resume();
    runGameSeconds(1.0);
    EXPECT_EQ(sfx("Shoot"), 0);
    EXPECT_EQ(sfx("Swing"), 0);
    EXPECT_EQ(count("Player_Bullet"), 0);
    EXPECT_NEAR(o("Robot").transform().position().y, y, 0.05f);
    acts();
    EXPECT_GT(sfx("Shoot"), 0);
    EXPECT_GT(sfx("Swing"), 0);
}

TEST_F(PlaySceneFormsTest, CarIsTheActiveFormUntilItTurnsBackWhereItStands) {
    SceneObject& robot = o("Robot");
    const Vec3 start = robot.transform().position();
    key(KeyCode::T);
    runGameSeconds(0.3);
    EXPECT_EQ(count("FormFx_CarRobot"), 1);  // the burst, which removes itself
    runGameSeconds(2.3);
    EXPECT_EQ(count("FormFx_CarRobot"), 0);
    SceneObject& car = o("PlayerCar");
    ASSERT_EQ(gm().actvPlayer.get(), &car);
    EXPECT_NEAR(car.transform().position().x, start.x, 0.05);
    EXPECT_NEAR(car.transform().position().z, start.z, 0.05);
    EXPECT_EQ(o("Minimap").getComponent<Minimap>()->playerTarget.get(), &car);
    EXPECT_EQ(gm().actvPlayerHealth.get(), car.getComponent<Health>());
    EXPECT_TRUE(shown("CarCamera"));
    EXPECT_FALSE(shown("RobotCamera"));
    EXPECT_TRUE(shown("FormControls/Car"));
    EXPECT_FALSE(shown("FormControls/Robot"));
    // The health bar follows the car, the stamina bar stays on the robot.
    car.getComponent<Health>()->TakeDamage(150);
    auto* robotMotor = robot.getComponent<ThirdPersonController>();
    robotMotor->currentStamina = 40;
    runGameSeconds(4);
    EXPECT_NEAR(gm().imgHealthBar->fillAmount, 0.5f, 0.02f);
    EXPECT_NEAR(gm().imgStaminaBar->fillAmount, 0.4f, 0.02f);

    const Vec3 carAt = car.transform().position();
    const float heading = car.transform().eulerAngles().y;
    key(KeyCode::T);
    runGameSeconds(2);
    ASSERT_EQ(gm().actvPlayer.get(), &robot);
    EXPECT_EQ(o("Minimap").getComponent<Minimap>()->playerTarget.get(), &robot);
    EXPECT_NEAR(robot.transform().position().x, carAt.x, 0.1);
    EXPECT_NEAR(robot.transform().position().z, carAt.z, 0.1);
    EXPECT_NEAR(std::abs(deltaAngle(robot.transform().eulerAngles().y, heading)), 0, 1);
    // The car stood still: the robot is back at its start point.
    EXPECT_NEAR(robot.transform().position().x, start.x, 0.1);
    EXPECT_NEAR(robot.transform().position().z, start.z, 0.1);
}

TEST_F(PlaySceneFormsTest, FlyingCameraStartsWithTheRobotCamerasPose) {
    key(KeyCode::G);
    // The swap comes from the figure's animation event, after the robot camera's last move; the flying
    // camera's own follow starts the frame after.
    Vec3 robotCamPos;
    Quat robotCamRot;
    for (int i = 0; i < 300 && !shown("FlyCamera"); ++i) {
        robotCamPos = o("RobotCamera").transform().position();
        robotCamRot = o("RobotCamera").transform().rotation();
        engine().step();
    }
    ASSERT_TRUE(shown("FlyCamera"));
    EXPECT_EQ(o("FlyCamera").transform().position(), robotCamPos);
    EXPECT_NEAR(std::abs(glm::dot(o("FlyCamera").transform().rotation(), robotCamRot)), 1, 1e-6);
    EXPECT_EQ(gm().actvPlayer.get(), &o("DragonFlyForm"));
}

// F lands through the same gate as the LAND button: not while paused, nor once the level has ended.
TEST_F(PlaySceneFormsTest, FLandsOnlyWhileTheLevelRuns) {
    key(KeyCode::G);
    runGameSeconds(3);
    ASSERT_EQ(gm().actvPlayer.get(), &o("DragonFlyForm"));
    auto pressFAndWait = [&] {
        key(KeyCode::F);
        for (int i = 0; i < 30; ++i) engine().step();
    };
    gm().onPause();
    pressFAndWait();
    EXPECT_EQ(sfx("FlyToRobot"), 0);
    EXPECT_TRUE(shown("DragonFlyForm"));
    gm().onResume();

    gm().LevelUP(100);
    pressFAndWait();
    EXPECT_EQ(sfx("FlyToRobot"), 0);
    EXPECT_TRUE(shown("DragonFlyForm"));
    EXPECT_EQ(gm().actvPlayer.get(), &o("DragonFlyForm"));
}

// Landed from a climbing, banking flight, the robot stands upright with the flight's heading.
TEST_F(PlaySceneFormsTest, TheRobotStandsUprightAfterLanding) {
    key(KeyCode::G);
    runGameSeconds(3);
    ASSERT_EQ(gm().actvPlayer.get(), &o("DragonFlyForm"));
    Input& in = engine().input();
    in.press(KeyCode::U);
    in.setAxis("Horizontal", 1);
    runGameSeconds(0.6);
    auto* flight = o("DragonFlyForm").getComponent<FlyControllerC>();
    ASSERT_GT(std::abs(flight->pitch()) + std::abs(flight->roll()), 10);
    const Vec3 heading = o("DragonFlyForm").transform().forward();
    key(KeyCode::F);
    in.release(KeyCode::U);
    in.setAxis("Horizontal", 0);
    runGameSeconds(3);
    ASSERT_EQ(gm().actvPlayer.get(), &o("Robot"));
    const Transform& robot = o("Robot").transform();
    EXPECT_GT(glm::dot(robot.up(), kUp), 0.999f);
    Vec3 flat = heading;
    flat.y = 0;
    EXPECT_GT(glm::dot(robot.forward(), glm::normalize(flat)), 0.95f);  // it turned a little while landing
}

TEST_F(PlaySceneFormsTest, ASecondFlightKeepsTheRobotsHeading) {
    SceneObject& robot = o("Robot");
    for (float heading : {0.0f, 90.0f}) {
        SCOPED_TRACE(heading);
        robot.transform().setEulerAngles({0, heading, 0});
        key(KeyCode::G);
        runGameSeconds(2.5);
        ASSERT_EQ(gm().actvPlayer.get(), &o("DragonFlyForm"));
        EXPECT_NEAR(std::abs(deltaAngle(o("DragonFlyForm").transform().eulerAngles().y, heading)), 0, 2);
        key(KeyCode::F);
        runGameSeconds(3);
        ASSERT_EQ(gm().actvPlayer.get(), &robot);
    }
}

TEST_F(PlaySceneFormsTest, FlyingHoldButtonsHoldTheirKeysWhileThePointerIsDownOnThem) {
    Input& in = engine().input();
    auto button = [&](const std::string& name) { return o("FormControls/Fly/" + name).getComponent<UIButton>(); };
    // Hidden with the flying controls while the robot walks: a press there holds nothing.
    button("BoostButton")->pressed = true;
    runGameSeconds(0.2);
    EXPECT_FALSE(in.getKey(KeyCode::L));
    button("BoostButton")->pressed = false;

    key(KeyCode::G);
    runGameSeconds(3);
    ASSERT_EQ(gm().actvPlayer.get(), &o("DragonFlyForm"));
    SceneObject& fly = o("DragonFlyForm");
    auto* flight = fly.getComponent<FlyControllerC>();
    struct Hold {
        const char* button;
        KeyCode key;
        float climb;  // sign of the height change while held
    };
    for (const Hold& h : {Hold{"BoostButton", KeyCode::L, 0}, Hold{"ClimbButton", KeyCode::U, 1},
                          Hold{"DiveButton", KeyCode::I, -1}}) {
        SCOPED_TRACE(h.button);
        const float y0 = fly.transform().position().y;
        button(h.button)->pressed = true;
        runGameSeconds(1);
        EXPECT_TRUE(in.getKey(h.key));
        if (h.key == KeyCode::L) {
            EXPECT_TRUE(flight->inBoost());
        } else {
            EXPECT_GT((fly.transform().position().y - y0) * h.climb, 0.5f);
        }
        button(h.button)->pressed = false;
        runGameSeconds(0.1);
        EXPECT_FALSE(in.getKey(h.key));
    }

    // The same key held on the keyboard outlasts the button; the button looks held down either way.
    in.press(KeyCode::L);
    runGameSeconds(0.1);
    EXPECT_LT(o("FormControls/Fly/BoostButton").transform().localScale().x, 1);
    button("BoostButton")->pressed = true;
    runGameSeconds(0.2);
    button("BoostButton")->pressed = false;
    runGameSeconds(0.2);
    EXPECT_TRUE(in.getKey(KeyCode::L));
    in.release(KeyCode::L);
    runGameSeconds(0.1);
    EXPECT_EQ(o("FormControls/Fly/BoostButton").transform().localScale().x, 1);

    // Held as the flying controls go away (the form changes): the key goes up with them.
    button("ClimbButton")->pressed = true;
    runGameSeconds(0.2);
    ASSERT_TRUE(in.getKey(KeyCode::U));
    o("FormControls/Fly").setActive(false);
    runGameSeconds(0.1);
    EXPECT_FALSE(in.getKey(KeyCode::U));
}

TEST_F(PlaySceneFormsTest, TheRobotsKickSoundsWithItsAnimationAndAJumpMakesNone) {
    key(KeyCode::Space);
    runGameSeconds(1);
    EXPECT_EQ(sfx("Kick"), 0);
    key(KeyCode::K);
    EXPECT_EQ(o("Robot/Model").getComponentInChildren<Animator>()->currentState(), "Kick");
    runGameSeconds(0.5);
    EXPECT_EQ(sfx("Kick"), 1);
}

TEST_F(PlaySceneFormsTest, APanelCoversTheFormControlsAndTakesTheirTaps) {
    runGameSeconds(0.5);  // the HUD is up
    UIButton* fire = o("FormControls/Robot/FireButton").getComponent<UIButton>();
    const UIRect::Rect r = fire->getComponent<UIRect>()->rect();
    const Vec2 at = (r.min + r.max) * 0.5f;
    ASSERT_FALSE(buttonsAt(engine(), at).empty());
    EXPECT_EQ(buttonsAt(engine(), at).front(), fire) << "in play a tap fires";
    SceneObject* pause = engine().find("UIManager/Gameplay/HUD/PauseButton");  // kept across scenes
    ASSERT_TRUE(pause && pause->getComponent<UIButton>()->click());
    ASSERT_TRUE(engine().find("UIManager/Gameplay/PausePanel"));
    const auto hits = buttonsAt(engine(), at);
    EXPECT_TRUE(std::find(hits.begin(), hits.end(), fire) == hits.end()) << "the pause screen's dim is on top";
}

TEST_F(PlaySceneFormsTest, PauseHoldsThoughSlowMotionWritesTheTimeScale) {
    Time& t = engine().time();
    engine().input().press(KeyCode::Q);
    engine().step();
    EXPECT_FLOAT_EQ(t.timeScale, 0.25f);
    engine().input().release(KeyCode::Q);
    engine().step();
    EXPECT_FLOAT_EQ(t.timeScale, 1);
    UIManager::ins->Pause();
    engine().runFrames(10);
    EXPECT_FLOAT_EQ(t.timeScale, 0.00099f);
    UIManager::ins->Resume();
    engine().input().press(KeyCode::Q);
    engine().step();
    EXPECT_FLOAT_EQ(t.timeScale, 0.25f);
}

}  // namespace
}  // namespace ms::test
