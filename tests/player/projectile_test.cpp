/*
 * Builds a small shooting range from JSON templates and scene data, then checks how shots are
 * aimed, steered, exploded and counted as damage. A shot starts at the gun's controller, which
 * writes the aiming result into the shared bullet template and then creates one copy per spawn
 * point, so what one shot writes there is still present when the next begins. The seeker and
 * cluster tests skip the gun and set up bare projectiles by hand. Templates have to be defined
 * before a gun fires, and objects from one table case are destroyed and a frame is run before the
 * next case, because seekers and counts look at the whole engine.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "packages/character.h"
#include "physics/physics.h"
#include "player/aim_assist.h"
#include "player/projectile.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

using nlohmann::json;

// The numbers here are the ones the tests calculate with: 30 damage leaves 70 of a target's 100
// health, and speed 20 over a lifetime of 3 covers 60 metres. The order of the list matters too,
// since one test swaps entries 2 and 3 to put Projectile ahead of ContactDamage.
json bulletTemplate(const std::string& type = "Standard", float initialForce = 0) {
    return {{"name", "Bullet"},
            {"components",
             json::array({{{"type", "SphereCollider"}, {"radius", 0.1}},
                          {{"type", "RigidBody"}, {"useGravity", false}, {"mass", 0.1}},
                          {{"type", "ContactDamage"}, {"damage", 30}, {"tags", {"Enemy"}}},
                          {{"type", "Projectile"},
                           {"projectileType", type},
                           {"speed", 20},
                           {"initialForce", initialForce},
                           {"lifetime", 3},
                           {"explosion", "Boom"}}})}};
}

class ProjectileTest : public EngineTest {
protected:
    // The base set-up comes first because the engine used below must exist. Boom and Bomblet have
    // no components, so they stay where they are created and can be counted or found by name.
    void SetUp() override {
        EngineTest::SetUp();
        engine().assets().defineTemplate("Bullet", bulletTemplate());
        engine().assets().defineTemplate("Boom", {{"name", "Boom"}});
        engine().assets().defineTemplate("Bomblet", {{"name", "Bomblet"}});
    }
    // A shooter at the origin facing +Z with two spawn points, and an aim assist.
    void loadRange(const std::string& shooterTag, json extra = json::array()) {
        // L and R are children of Gun at x -1 and +1, one metre ahead. The controller refers to
        // them by the paths Gun/L and Gun/R, so renaming any of the three objects breaks the spawn
        // points.
        json objects = json::array(
            {{{"name", "Aim"}, {"components", json::array({{{"type", "AimAssist"}}})}},
             {{"name", "Gun"},
              {"components",
               json::array({{{"type", "ProjectileController"},
                             {"ShooterTag", shooterTag},
                             {"projectiles", json::array({{{"prefab", "Bullet"}, {"spawnPoints", {"Gun/L", "Gun/R"}}}})}}})},
              {"children",
               json::array({{{"name", "L"}, {"position", {-1, 0, 1}}}, {{"name", "R"}, {"position", {1, 0, 1}}}})}}});
        for (auto& o : extra) objects.push_back(o);
        engine().scenes().loadNow("Range", {{"name", "Range"}, {"objects", objects}}, "Range.json");
        engine().step();
    }
    ProjectileController& gun() { return *engine().find("Gun")->getComponent<ProjectileController>(); }
    // The player's range with an enemy "Target" of 100 health, 8 m ahead.
    void loadRangeWithTarget() {
        // The target stands at x -1, straight ahead of the left spawn point, so tests that cut the
        // spawn points down to the first one hit it without aiming. Its box is 0.5 deep, which
        // puts the near face at z 7.75.
        loadRange("Player",
                  json::array({{{"name", "Target"},
                                {"tag", "Enemy"},
                                {"position", {-1, 0, 8}},
                                {"components",
                                 json::array({{{"type", "BoxCollider"}, {"size", {2, 2, 0.5}}},
                                              {{"type", "Health"}, {"maxHealth", 100}}})}}}));
    }
    SceneObject& obj(const std::string& path) { return *engine().scenes().active()->find(path); }
    // Returns a reference into the stored template, not a copy, so a test sees exactly what the
    // last Shoot wrote there. If there is no Projectile entry it falls back to the root object,
    // where the fields the tests compare would be absent.
    json& templateProjectile() {
        for (auto& c : engine().assets().templateNamed("Bullet")->root["components"])
            if (c["type"] == "Projectile") return c;
        return engine().assets().templateNamed("Bullet")->root;
    }
};

TEST_F(ProjectileTest, PlayerShotWithTargetSeeksItAndTheNextShotWithoutResetsTheTemplate) {
    loadRange("Player", json::array({{{"name", "Enemy1"}, {"tag", "Enemy"}, {"position", {10, 0, 20}}}}));
    SceneObject& enemy = obj("Enemy1");
    AimAssist::ins->target = &enemy;

    auto shot = gun().Shoot(0);
    ASSERT_EQ(shot.size(), 2u);
    for (const char* sp : {"Gun/L", "Gun/R"}) {
        // The direction is worked out per spawn point, since the two differ: from L at (-1, 0, 1)
        // to the enemy it is (11, 0, 19), from R it is (9, 0, 19). One shared direction for both
        // would miss the 0.9999 limit for at least one of them.
        const Vec3 want = glm::normalize(enemy.transform().position() - obj(sp).transform().position());
        EXPECT_GT(glm::dot(obj(sp).transform().forward(), want), 0.9999f) << sp;
    }
    for (auto* c : shot) {
        auto* p = c->getComponent<Projectile>();
        EXPECT_EQ(p->projectileType, ProjectileType::Seeker);
        EXPECT_TRUE(p->FollowSpecific);
        EXPECT_EQ(p->SpecifitTarget.get(), &enemy);
    }
    // The settings stay in the template until the next shot.
    EXPECT_EQ(templateProjectile()["projectileType"], 1);
    // The template keeps the type as a number. The 1 here goes with Seeker on the copies, and the
    // 0 checked after the next shot goes with Standard.
    EXPECT_EQ(templateProjectile()["FollowSpecific"], true);

    // With no target, Shoot has to write the plain settings back and turn the spawn points
    // straight again. Otherwise this shot would inherit Seeker and the old enemy from the
    // template.
    AimAssist::ins->target.reset();
    shot = gun().Shoot(0);
    ASSERT_EQ(shot.size(), 2u);
    EXPECT_EQ(obj("Gun/L").transform().localRotation(), Quat(1, 0, 0, 0));
    EXPECT_EQ(shot[0]->getComponent<Projectile>()->projectileType, ProjectileType::Standard);
    EXPECT_FALSE(shot[0]->getComponent<Projectile>()->FollowSpecific);
    EXPECT_EQ(templateProjectile()["projectileType"], 0);
}

TEST_F(ProjectileTest, EnemyShotAimsAtThePlayerAndHurtsOnlyThePlayer) {
    loadRange("Enemy", json::array({{{"name", "Hero"}, {"tag", "Player"}, {"position", {0, 5, 10}}}}));
    auto shot = gun().Shoot(0);
    ASSERT_EQ(shot.size(), 2u);
    // From R at (1, 0, 1) this is the direction (-1, 5, 9), so the aim has to include height and
    // not just turn about the vertical.
    const Vec3 want = glm::normalize(Vec3(0, 5, 10) - obj("Gun/R").transform().position());
    EXPECT_GT(glm::dot(obj("Gun/R").transform().forward(), want), 0.9999f);
    // The template lists Enemy as the tag to hurt. The controller replaces that for an enemy
    // shooter, or the shot would damage its own side.
    EXPECT_EQ(shot[0]->getComponent<ContactDamage>()->tags, std::vector<std::string>{"Player"});

    obj("Hero").setActive(false);
    EXPECT_TRUE(gun().Shoot(0).empty());  // nobody to shoot at
}

TEST_F(ProjectileTest, NoShotForABadIndexOrAMissingTemplate) {
    loadRange("Other");
    // The gun has a single entry, so index 1 is the first one past the end and -1 is the first one
    // below the start.
    EXPECT_TRUE(gun().Shoot(1).empty());
    EXPECT_TRUE(gun().Shoot(-1).empty());
    gun().projectiles[0].prefab = "NoSuchTemplate";
    EXPECT_TRUE(gun().Shoot(0).empty());
    gun().projectiles[0].prefab = "Bullet";
    EXPECT_EQ(gun().Shoot(0).size(), 2u);  // any other tag fires without aiming
}

// The release count is inclusive: 6 gives 7 bomblets, 0 still gives 1, and -1 gives none. A
// Standard projectile ignores the number, yet explodes like the others.
TEST_F(ProjectileTest, ClusterBombReleasesCountPlusOneAndNoneBelowZero) {
    struct Case {
        std::string type;
        int num;
        int expected;
    };
    for (const Case& c : {Case{"ClusterBomb", 6, 7}, Case{"ClusterBomb", 0, 1}, Case{"ClusterBomb", -1, 0},
                          Case{"Standard", 6, 0}}) {
        SCOPED_TRACE(c.type + " " + std::to_string(c.num));
        SceneObject* o = engine().createObject("Bomb");
        auto* p = o->addComponent<Projectile>();
        p->projectileType = c.type == "ClusterBomb" ? ProjectileType::ClusterBomb : ProjectileType::Standard;
        p->clusterBomb = "Bomblet";
        p->clusterBombNum = c.num;
        p->explosion = "Boom";
        p->Explode(Vec3(1, 2, 3), nullptr);
        p->Explode(Vec3(1, 2, 3), nullptr);  // a second call does nothing
        int bomblets = 0, booms = 0;
        // Objects marked destroyed may still be in the list until a frame has run, so they are
        // left out of both counts. A second explosion that got through would show up as two booms.
        for (auto* x : engine().allObjects()) {
            if (x->name() == "Bomblet" && !x->destroyed()) ++bomblets;
            if (x->name() == "Boom" && !x->destroyed()) ++booms;
        }
        EXPECT_EQ(bomblets, c.expected);
        EXPECT_EQ(booms, 1);
        EXPECT_TRUE(o->destroyed());
        // Everything goes before the next case, because the counts cover the whole engine and
        // would otherwise include this case's bomblets.
        for (auto* x : engine().allObjects()) engine().destroy(x);
        engine().step();
    }
}

TEST_F(ProjectileTest, SeekerTurnsTowardTheBestCandidateButNeverOneBehind) {
    engine().scenes().loadNow("Empty", {{"name", "Empty"}, {"objects", json::array()}}, "Empty.json");
    struct Case {
        std::vector<Vec3> enemies;
        Vec3 expectAim;  // where the nose must turn toward
    };
    const Vec3 start(0, 0, 0);
    // The choice depends on angle, not on distance. In the last row (-20, 0, 20) is 45 degrees off
    // the nose and (5, 0, 20) about 14, so the second wins. In the third row the enemy at (20, 0,
    // 5) is about 76 degrees off but still ahead, which beats one directly behind.
    for (const Case& c : {
             Case{{}, Vec3(0, 0, 1000)},                          // no candidates: forward · 1000
             Case{{Vec3(0, 0, -20)}, Vec3(0, 0, 1000)},          // straight behind: never chosen
             Case{{Vec3(0, 0, -20), Vec3(20, 0, 5)}, Vec3(20, 0, 5)},
             Case{{Vec3(-20, 0, 20), Vec3(5, 0, 20)}, Vec3(5, 0, 20)},  // the one most ahead
         }) {
        std::vector<SceneObject*> made;
        for (const Vec3& e : c.enemies) {
            SceneObject* o = engine().createObject("E");
            o->setTag("Enemy");
            o->transform().setPosition(e);
            made.push_back(o);
        }
        SceneObject* s = engine().createObject("Seeker");
        s->transform().setPosition(start);
        auto* p = s->addComponent<Projectile>();
        p->projectileType = ProjectileType::Seeker;
        // The default force is 1000, as the multiplier test shows, so it is cleared here to keep a
        // launch push out of a test about turning.
        p->initialForce = 0;
        p->seekRate = 100;  // turns all the way within a frame
        engine().step();
        // Measured from where the shot is after the frame, since it may have moved while turning.
        const Vec3 want = glm::normalize(c.expectAim - s->transform().position());
        EXPECT_GT(glm::dot(s->transform().forward(), want), 0.999f);
        engine().destroy(s);
        for (auto* o : made) engine().destroy(o);
        engine().step();
    }
}

// The best candidate is taken anew on every frame: when the one it turned to falls behind another, or
// goes, the shot turns to the other in the very next frame.
TEST_F(ProjectileTest, SeekerTakesTheBestCandidateOnEveryFrame) {
    engine().scenes().loadNow("Empty", {{"name", "Empty"}, {"objects", json::array()}}, "Empty.json");
    auto enemy = [&](const Vec3& at) {
        SceneObject* o = engine().createObject("E");
        o->setTag("Enemy");
        o->transform().setPosition(at);
        return o;
    };
    // Seen from the origin, the first enemy is about 3 degrees off the nose and the second 45
    // degrees, so the first is the clear choice to begin with.
    SceneObject* first = enemy(Vec3(2, 0, 40));
    SceneObject* second = enemy(Vec3(-30, 0, 30));
    SceneObject* s = engine().createObject("Seeker");
    auto* p = s->addComponent<Projectile>();
    p->projectileType = ProjectileType::Seeker;
    p->initialForce = 0;
    p->seekRate = 100;
    auto facing = [&](SceneObject* o) {
        const Vec3 to = glm::normalize(o->transform().position() - s->transform().position());
        return glm::dot(s->transform().forward(), to) > 0.999f;
    };
    engine().step();
    EXPECT_TRUE(facing(first));
    // The chosen one moves off to the side, behind the other in the nose's view.
    first->transform().setPosition(Vec3(30, 0, -5));
    engine().step();
    EXPECT_TRUE(facing(second));
    // It comes back ahead of the other: the shot turns back at once.
    first->transform().setPosition(s->transform().position() + s->transform().forward() * 20.0f + Vec3(0.5f, 0, 0));
    engine().step();
    EXPECT_TRUE(facing(first));
    engine().destroy(first);
    engine().step();
    EXPECT_TRUE(facing(second));
}

// Seekers of one frame share what they read of the candidates; one destroyed between two seekers' turns
// is passed over by the later one, which takes the next best.
TEST_F(ProjectileTest, ACandidateDestroyedMidFrameIsPassedOverByLaterSeekers) {
    engine().scenes().loadNow("Empty", {{"name", "Empty"}, {"objects", json::array()}}, "Empty.json");
    // Destroys its victim during its own turn in the frame. The reference yields null once the
    // victim is gone, so later frames do nothing.
    struct Killer : Component {
        Ref<SceneObject> victim;
        void onFrame() override {
            if (SceneObject* v = victim.get()) engine().destroy(v);
        }
    };
    auto enemy = [&](const Vec3& at) {
        SceneObject* o = engine().createObject("E");
        o->setTag("Enemy");
        o->transform().setPosition(at);
        return o;
    };
    auto seeker = [&] {
        SceneObject* s = engine().createObject("Seeker");
        auto* p = s->addComponent<Projectile>();
        p->projectileType = ProjectileType::Seeker;
        p->initialForce = 0;
        p->seekRate = 100;
        return s;
    };
    SceneObject* best = enemy(Vec3(1, 0, 40));
    SceneObject* next = enemy(Vec3(-20, 0, 20));
    SceneObject* early = seeker();
    // Creation order is the point here: the early seeker, then the killer, then the late seeker
    // take their turns in that order within one frame. Creating them in another order would change
    // what each seeker sees.
    engine().createObject("Killer")->addComponent<Killer>()->victim = best;
    SceneObject* late = seeker();
    // Copied before the frame, because the object is destroyed during it and must not be read
    // afterwards.
    const Vec3 bestAt = best->transform().position();
    engine().step();
    auto facing = [](SceneObject* s, const Vec3& at) {
        return glm::dot(s->transform().forward(), glm::normalize(at - s->transform().position())) > 0.999f;
    };
    EXPECT_TRUE(facing(early, bestAt)) << "turned before it went";
    EXPECT_TRUE(facing(late, next->transform().position()));
}

TEST_F(ProjectileTest, AShotFliesHitsAndHurtsThroughItsContactDamage) {
    loadRangeWithTarget();
    gun().projectiles[0].spawnPoints.resize(1);
    auto shot = gun().Shoot(0);
    ASSERT_EQ(shot.size(), 1u);
    Ref<SceneObject> bullet(shot[0]);
    // The gap from z 1 to 7.75 takes about a third of a second at speed 20. The limit of 120
    // frames is two seconds, less than the lifetime of three, so a shot that misses cannot end the
    // loop by expiring and look like a hit.
    for (int i = 0; i < 120 && bullet && !bullet->destroyed(); ++i) engine().step();
    EXPECT_TRUE(!bullet || bullet->destroyed());
    EXPECT_FLOAT_EQ(obj("Target").getComponent<Health>()->currentHealth, 70);
    SceneObject* boom = engine().find("Target/Boom");  // the explosion rides on what was hit
    ASSERT_NE(boom, nullptr);
    EXPECT_NEAR(boom->transform().position().z, 7.75f, 0.3f);
}

TEST_F(ProjectileTest, DamageLandsWhateverTheOrderOfTheShotsComponents) {
    json shot = bulletTemplate();
    auto& comps = shot["components"];
    // Both components react to the same hit, and Projectile explodes and removes the shot. With it
    // listed first, the damage must still be dealt, and dealt a single time: 100 - 30 = 70, not
    // 40.
    std::swap(comps[2], comps[3]);  // Projectile before ContactDamage
    engine().assets().defineTemplate("Bullet", shot);
    loadRangeWithTarget();
    gun().projectiles[0].spawnPoints.resize(1);
    gun().Shoot(0);
    runGameSeconds(1);
    EXPECT_FLOAT_EQ(obj("Target").getComponent<Health>()->currentHealth, 70);  // once, not twice
}

TEST_F(ProjectileTest, LifetimeRunsOutWithAnExplosionWhereItFlew) {
    loadRange("Other");
    gun().projectiles[0].spawnPoints.resize(1);
    Ref<SceneObject> bullet(gun().Shoot(0)[0]);
    runGameSeconds(3.2);
    EXPECT_FALSE(bullet && !bullet->destroyed());
    // Found at the top level, unlike the explosion of a hit, which becomes a child of the object
    // that was struck.
    SceneObject* boom = engine().find("Boom");
    ASSERT_NE(boom, nullptr);
    EXPECT_NEAR(boom->transform().position().z, 1 + 20 * 3, 1.5f);  // speed 20 for 3 seconds
}

TEST_F(ProjectileTest, MultipliersScaleDamageAndForce) {
    SceneObject* o = engine().createObject("P");
    auto* p = o->addComponent<Projectile>();
    // Shows the defaults as well as the scaling: 150 means a starting damage of 100, and 500 means
    // a starting force of 1000.
    p->MultiplyDamage(1.5f);
    p->MultiplyInitialForce(0.5f);
    EXPECT_FLOAT_EQ(p->damage, 150);
    EXPECT_FLOAT_EQ(p->initialForce, 500);
}

}  // namespace
}  // namespace ms::test
