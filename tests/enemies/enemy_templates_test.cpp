// The shipped enemy templates with their models: the robots' models play what the AI does while the root's
// event track still fires, and every spawn point and turret the code uses is a part of the model.
#include <gtest/gtest.h>

#include "enemies/ai_controller.h"
#include "enemies/enemy_ship_attack.h"
#include "enemies/enemy_test_support.h"
#include "engine/engine.h"
#include "engine/scenes.h"
#include "packages/character.h"
#include "presentation/animation.h"

namespace ms::test {
namespace {

using nlohmann::json;

class EnemyTemplateTest : public EnemyTest {
protected:
    static json placed(const std::string& tpl, const std::string& name, const Vec3& at) {
        return {{"template", tpl}, {"name", name}, {"position", json::array({at.x, at.y, at.z})}};
    }
    Animator& model(const std::string& name) { return *obj(name + "/Model").getComponent<Animator>(); }
    bool underModel(SceneObject* o, const std::string& name) {
        return o && o->transform().isChildOf(obj(name + "/Model").transform());
    }
};

TEST_F(EnemyTemplateTest, RobotModelsRunShootAndDieWhileTheRootTrackFires) {
    for (const char* tpl : {"Enemy_RobotLight", "Enemy_RobotHeavy"}) {
        SCOPED_TRACE(tpl);
        SetUp();
        // Detected beyond the attack distance: the chase runs on the model's legs.
        start(json::array({placed(tpl, "Bot", Vec3(0))}), Vec3(22, 0, 0));
        runGameSeconds(0.4);
        ASSERT_EQ(ai("Bot").state, AIController::kChasing);
        EXPECT_EQ(model("Bot").currentState(), "Run");

        // Close in: the model fires, and the root's event releases the shot from the model's gun.
        placePlayer(Vec3(6, 0, 0));
        const int released = logCount("AICotroller attack");
        bool shot = false;
        for (int i = 0; i < 120 && logCount("AICotroller attack") == released; ++i) {
            runGameSeconds(1.0 / 60);
            shot |= model("Bot").currentState() == "Shoot";
        }
        EXPECT_TRUE(shot);
        EXPECT_GT(logCount("AICotroller attack"), released);
        for (const EnemyProjectiles& a : ai("Bot").Attacks)
            for (const Ref<SceneObject>& p : a.spawnPoints) EXPECT_TRUE(underModel(p.get(), "Bot"));

        obj("Bot").getComponent<Health>()->TakeDamage(1000);
        runGameSeconds(0.3);
        EXPECT_EQ(model("Bot").currentState(), "Death");
        TearDown();
    }
}

TEST_F(EnemyTemplateTest, VehicleTurretsAndMuzzlesArePartsOfTheirModels) {
    start(json::array({placed("Enemy_Tank", "Tank", Vec3(0)), placed("Enemy_Car", "Car", Vec3(0, 0, -40)),
                       placed("Enemy_Jet", "Jet", Vec3(40, 10, 0))}),
          Vec3(12, 0, 0));
    for (const char* name : {"Tank", "Car"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(esa(name).Shooter.get(), &obj(std::string(name) + "/Model/Turret"));
        for (const EnemyProjectiles& a : esa(name).Attacks)
            for (const Ref<SceneObject>& p : a.spawnPoints) EXPECT_TRUE(underModel(p.get(), name));
    }
    for (const EnemyProjectiles& a : esa("Jet").Attacks)
        for (const Ref<SceneObject>& p : a.spawnPoints) ASSERT_NE(p.get(), nullptr);
    EXPECT_TRUE(obj("Jet/Airframe/Model").activeInHierarchy());

    // The tank's turret follows the player round, about the vertical only.
    runGameSeconds(0.5);
    const Vec3 fwd = obj("Tank/Model/Turret").transform().forward();
    EXPECT_NEAR(fwd.y, 0, 1e-3);
    EXPECT_GT(glm::dot(glm::normalize(Vec3(fwd.x, 0, fwd.z)), Vec3(1, 0, 0)), 0.99f);
}

}  // namespace
}  // namespace ms::test
