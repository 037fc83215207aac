// The shipped enemy templates with their models: the robots' models play what the AI does while the root's
// event track still fires, and every spawn point and turret the code uses is a part of the model.
#include <gtest/gtest.h>

#include "enemies/ai_controller.h"
#include "enemies/enemy_attack.h"
#include "enemies/enemy_ship_attack.h"
#include "enemies/enemy_test_support.h"
#include "engine/engine.h"
#include "engine/scenes.h"
#include "packages/character.h"
#include "physics/physics.h"
#include "presentation/animation.h"
#include "presentation/audio.h"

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

        const int booms = engine().service<AudioOutput>().countPlayed("Explosion");
        obj("Bot").getComponent<Health>()->TakeDamage(1000);
        runGameSeconds(0.3);
        EXPECT_EQ(model("Bot").currentState(), "Death");
        EXPECT_EQ(engine().service<AudioOutput>().countPlayed("Explosion"), booms + 1);  // one explosion heard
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

// The detectors are masked to the player's layer, so a crowd of enemies never pairs its spheres with one
// another or with shots. Every form of every scene with a player must sit on that layer, or it would go
// unseen.
TEST_F(EnemyTemplateTest, EveryDetectorSensesEveryPlayerFormAndNoEnemy) {
    std::vector<std::pair<std::string, int>> detectors;  // template, mask
    engine().scenes().loadNow("Empty", {{"name", "Empty"}, {"objects", json::array()}}, "Empty.json");
    for (const char* tpl : {"Enemy_RobotLight", "Enemy_RobotHeavy", "Enemy_Car", "Enemy_Tank", "Enemy_Jet"}) {
        SceneObject* e = engine().instantiate(tpl, Vec3(0), Quat(1, 0, 0, 0));
        ASSERT_NE(e, nullptr) << tpl;
        auto* d = e->getComponentInChildren<EnemyDetector>();
        ASSERT_NE(d, nullptr) << tpl;
        const int mask = d->object().getComponent<SphereCollider>()->collisionMask;
        EXPECT_EQ(mask & (1 << e->layer()), 0) << tpl << " senses its own kind";
        detectors.emplace_back(tpl, mask);
    }
    for (const char* scene : {"MainScene", "Playground"}) {
        engine().scenes().loadNow(scene);
        int forms = 0;
        for (SceneObject* o : engine().allObjects()) {
            if (o->parent() || !o->compareTag("Player")) continue;
            ++forms;
            for (const auto& [tpl, mask] : detectors)
                EXPECT_NE(mask & (1 << o->layer()), 0) << scene << ": " << tpl << " cannot see " << o->name();
        }
        EXPECT_GT(forms, 0) << scene;
    }
}

}  // namespace
}  // namespace ms::test
