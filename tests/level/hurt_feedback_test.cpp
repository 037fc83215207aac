// The hurt feedback of the play scene: the screen's edge toward the attacker flashes, every form sounds a
// hit, and a low health warns until the form is healed or falls.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.h"
#include "frontend/ui_manager.h"
#include "io/store.h"
#include "level/game_manager.h"
#include "packages/character.h"
#include "player/hurt_indicator.h"
#include "presentation/audio.h"
#include "presentation/camera.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

class HurtFeedbackTest : public EngineTest {
protected:
    // Level 3 (no opening shot, no instruction) in play, the robot alone at its start.
    HurtIndicator& play() {
        store().setInt("CurrentLevel", 3);
        engine().scenes().loadNow("MainScene");
        engine().runFrames(3);
        EXPECT_FALSE(GameManager::ins->timeStop);
        // Its enemies sent away: the hits here are the test's own.
        GameManager::ins->levels[2].item->transform().find("Forces")->object().setActive(false);
        auto indicators = engine().findObjectsOfType<HurtIndicator>();
        EXPECT_EQ(indicators.size(), 1u);
        return *indicators.front();
    }
    Health& robotHealth() { return *engine().find("Robot")->getComponent<Health>(); }
};

// A shot lands from one side of the view: that side's edge flashes most, the opposite one not at all, and
// the flash fades out.
TEST_F(HurtFeedbackTest, TheEdgeTowardTheShooterFlashes) {
    HurtIndicator& hurt = play();
    struct Case {
        float bearing;  // of the shooter, from the camera's view: 0 ahead, 90 right
        int edge;       // 0 top, 1 right, 2 bottom, 3 left
    };
    const Case cases[] = {{0, 0}, {90, 1}, {180, 2}, {-90, 3}, {45, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("bearing " + std::to_string(c.bearing));
        const Vec3 at = engine().find("Robot")->transform().position();
        Vec3 fwd = Camera::main()->transform().forward();
        fwd.y = 0;
        fwd = glm::normalize(fwd);
        const Vec3 right(fwd.z, 0, -fwd.x);
        const float b = glm::radians(c.bearing);
        const Vec3 toShooter = std::cos(b) * fwd + std::sin(b) * right;
        // The shot just before it lands: a step out from the robot, flying from its shooter.
        SceneObject* shot = engine().instantiate("EnemyBullet", at + toShooter * 1.5f + Vec3(0, 1, 0),
                                                 lookRotation(-toShooter));
        ASSERT_NE(shot, nullptr);
        robotHealth().TakeDamage(4);
        engine().destroy(shot);
        EXPECT_NEAR(hurt.lastBearing(), c.bearing == 180 ? std::copysign(180.0f, hurt.lastBearing()) : c.bearing, 1.0f);
        engine().step();
        for (int i = 0; i < 4; ++i)
            if (i != c.edge) {
                EXPECT_LE(hurt.edge(i), hurt.edge(c.edge) + 1e-4f) << "edge " << i;
            }
        EXPECT_GT(hurt.edge(c.edge), 0.5f);
        EXPECT_NEAR(hurt.edge((c.edge + 2) % 4), 0, 1e-4f);
        runGameSeconds(hurt.flashSeconds + 0.1);
        EXPECT_EQ(hurt.edge(c.edge), 0);
    }
}

// Below the low mark the warning shows and beeps again and again; healed, it goes.
TEST_F(HurtFeedbackTest, LowHealthWarns) {
    HurtIndicator& hurt = play();
    auto& audio = engine().service<AudioOutput>();
    SceneObject* warning = hurt.lowHealth.get();
    ASSERT_NE(warning, nullptr);
    const int hits = audio.countPlayed("Hit");
    robotHealth().TakeDamage(robotHealth().maxHealth * 0.5f);
    engine().step();
    EXPECT_GT(audio.countPlayed("Hit"), hits) << "the hit is heard";
    EXPECT_FALSE(hurt.warning());
    EXPECT_FALSE(warning->activeSelf());
    robotHealth().TakeDamage(robotHealth().maxHealth * 0.3f);
    engine().step();
    EXPECT_TRUE(hurt.warning());
    EXPECT_TRUE(warning->activeSelf());
    const int beeps = audio.countPlayed(hurt.warningSound);
    EXPECT_GE(beeps, 1);
    runGameSeconds(hurt.warningPeriod * 2 + 0.1);
    EXPECT_GE(audio.countPlayed(hurt.warningSound), beeps + 2);
    robotHealth().Heal(robotHealth().maxHealth);
    engine().step();
    EXPECT_FALSE(hurt.warning());
    EXPECT_FALSE(warning->activeSelf());
}

}  // namespace
}  // namespace ms::test
