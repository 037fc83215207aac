// The edges of the play scene: walls the robot cannot pass, and a floor under the world that ends a fall.
#include <gtest/gtest.h>

#include "engine/log.h"
#include "level/character_link.h"
#include "level/game_manager.h"
#include "physics/physics.h"
#include "presentation/ui.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

class WorldEdgeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine().scenes().loadNow("MainScene");
        runGameSeconds(5);  // past the opening
        gm = GameManager::ins.get();
        ASSERT_TRUE(gm);
        ASSERT_TRUE(gm->actvPlayer);
        ASSERT_FALSE(gm->timeStop);
    }
    SceneObject& form() { return *gm->actvPlayer; }
    GameManager* gm = nullptr;
};

TEST_F(WorldEdgeTest, AFormBelowTheWorldIsDestroyedAtOnce) {
    // Off the edge of the ground and falling: the form is put under the floor line.
    form().transform().setPosition(Vec3(0, -12, 0));
    engine().step();
    engine().step();
    Health* h = character::healthOf(form());
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->isDead());
    EXPECT_TRUE(gm->endingStarted());
    EXPECT_TRUE(gm->timeStop);  // the clock stopped with time on it: a loss by destruction
    EXPECT_GT(gm->myTimer, 0);
    runGameSeconds(5);
    auto* panel = engine().scenes().persistent().find("UIManager/Gameplay/LevelFailedPanel");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->activeInHierarchy());
    auto* cause = engine().scenes().persistent().find("UIManager/Gameplay/LevelFailedPanel/Card/Cause");
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->getComponent<UIText>()->text, "YOU WERE DESTROYED");
}

// The car and the flying form fall the same way; so does a shown form the controller does not name yet
// (the swap that keeps the old one as the active form).
struct FormFall {
    const char* name;
    GameManager::Player GameManager::*form;
    bool named;
};

class FormFallTest : public WorldEdgeTest, public ::testing::WithParamInterface<FormFall> {};

TEST_P(FormFallTest, FallsBelowTheWorldAndTheLevelIsLost) {
    const FormFall& c = GetParam();
    GameManager::Player& f = gm->*c.form;
    ASSERT_TRUE(f.player);
    if (c.named)
        gm->ActivePlayer(gm->robot, f, &gm->robot.player->transform());
    else
        gm->ActivePlayer(gm->robot, f);
    engine().step();
    ASSERT_TRUE(f.player->activeInHierarchy());
    f.player->transform().setPosition(Vec3(30, -15, 30));
    engine().step();
    engine().step();
    EXPECT_TRUE(gm->endingStarted());
    if (Health* h = character::healthOf(*f.player)) {
        EXPECT_TRUE(h->isDead());
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FormFallTest,
                         ::testing::Values(FormFall{"Car", &GameManager::vehicle, true},
                                           FormFall{"FlyingForm", &GameManager::dragonFly, true},
                                           FormFall{"CarNotYetNamed", &GameManager::vehicle, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldEdgeTest, StandingOnTheGroundOrHighAboveItIsNoFall) {
    form().transform().setPosition(Vec3(10, 30, 10));
    runGameSeconds(1);
    EXPECT_FALSE(gm->endingStarted());
    EXPECT_FALSE(character::healthOf(form())->isDead());
}

// Walking at a wall for a long while: the robot stays inside the ground's square, on it.
TEST_F(WorldEdgeTest, TheWallsKeepTheRobotOnTheGround) {
    // Turned to face each way by its start: the robot walks "Vertical" forward. Put it near each edge
    // facing out and hold forward.
    for (float yaw : {0.0f, 90.0f, 180.0f, 270.0f}) {
        SCOPED_TRACE(yaw);
        const float rad = glm::radians(yaw);
        const Vec3 out(std::sin(rad), 0, std::cos(rad));
        form().transform().setPosition(out * 112.0f + Vec3(0, 1, 0));
        form().transform().setRotation(glm::angleAxis(rad, Vec3(0, 1, 0)));
        character::headCameraAlong(*gm->robot.camera, yaw);
        engine().input().setAxis("Vertical", 1);
        runGameSeconds(6);
        engine().input().setAxis("Vertical", 0);
        engine().step();
        const Vec3 p = form().transform().position();
        EXPECT_LT(std::abs(p.x), 120.5f) << p.x;
        EXPECT_LT(std::abs(p.z), 120.5f) << p.z;
        EXPECT_GT(glm::dot(p, out), 117.0f) << "it walked up to the wall";
        EXPECT_GT(p.y, 0.0f);
        EXPECT_FALSE(gm->endingStarted());
    }
}

// From every level's start, straight out in each direction and straight up, the way ends at the bounds.
TEST_F(WorldEdgeTest, EveryStartIsClosedInOnAllSidesAndAbove) {
    const Vec3 ways[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0.7f, 0.7f, 0}};
    for (int n = 1; n <= static_cast<int>(gm->levels.size()); ++n) {
        SceneObject* start = gm->levels[n - 1].playerPos.get();
        ASSERT_TRUE(start) << "level " << n;
        for (const Vec3& way : ways) {
            bool bounded = false;
            for (const RaycastHit& h : physics().raycastAll(start->transform().position() + Vec3(0, 2, 0),
                                                            glm::normalize(way), 400))
                if (h.object && h.object->path().rfind("WorldBounds/", 0) == 0) bounded = true;
            EXPECT_TRUE(bounded) << "level " << n << " toward " << way.x << "," << way.y << "," << way.z;
        }
    }
}

}  // namespace
}  // namespace ms::test
