#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "frontend/ui_manager.h"
#include "level/game_manager.h"
#include "enemies/ai_controller.h"
#include "enemies/enemy_ship_attack.h"
#include "enemies/spawning.h"
#include "packages/character.h"
#include "packages/minimap.h"
#include "packages/vehicle.h"
#include "physics/navigation.h"
#include "physics/physics.h"
#include "player/flight.h"
#include "player/projectile.h"
#include "presentation/audio.h"
#include "engine/log.h"
#include "io/store.h"
#include "presentation/render.h"
#include "presentation/ui.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

class LevelMainSceneTest : public EngineTest {};

TEST_F(LevelMainSceneTest, FirstLevelOpensWithCutSceneThenStarts) {
    engine().scenes().loadNow("MainScene");
    ASSERT_NE(GameManager::ins.get(), nullptr);
    ASSERT_NE(UIManager::ins.get(), nullptr);  // made from the resource template
    engine().runFrames(600);
    EXPECT_TRUE(log::contains("Player : 1"));
    EXPECT_TRUE(log::contains("Cut Scene Ended"));
    EXPECT_TRUE(log::contains("onGameStart"));
    GameManager& gm = *GameManager::ins;
    ASSERT_GE(gm.levels.size(), 3u);
    EXPECT_FALSE(gm.timeStop);
    EXPECT_EQ(gm.txtRobots->text, std::to_string(gm.levels[0].targetRobots));
    EXPECT_FALSE(gm.txtTime->text.empty());
    ASSERT_NE(gm.CanvasHUD.get(), nullptr);
    EXPECT_TRUE(gm.CanvasHUD->enabled());
    EXPECT_NE(SoundPlayer::instance(), nullptr);
    EXPECT_TRUE(engine().find("Music")->getComponent<AudioSource>()->isPlaying());
}

// An enemy that must walk around a building to reach the robot put behind it, in reach of its eyes.
struct Ambush {
    const char* enemy;
    Vec3 robotAt;
    const char* building;
};

// The campaign as designed: one row per level of the play scene's table.
struct LevelRow {
    int robots, cars, jets;
    bool cutScene;
    bool instruction;
    const char* form;      // the form the level asks for, named at the end of its label
    bool flyOnly = false;  // some target stands where no walkable way leads
    Ambush ambush{};
    bool carOnly = false;  // the targets are too far for the countdown on foot
};
const LevelRow kCampaign[] = {
    {3, 0, 0, true, false, "on foot"},
    {2, 1, 0, false, true, "car", false, {}, true},
    {4, 0, 0, false, false, "on foot"},
    {3, 0, 2, false, true, "flying form"},
    {3, 2, 0, false, true, "car", false, {}, true},
    {3, 0, 2, true, true, "flying form", true},
    {6, 0, 0, false, false, "on foot", false, {"Forces/EnemyRobot3", {-4, 1, 85}, "Building7"}},
    {5, 2, 0, false, false, "on foot"},
    {5, 0, 3, false, true, "flying form"},
    {8, 2, 2, true, true, "every form"},
};
constexpr int kLevels = static_cast<int>(std::size(kCampaign));

// The enemy robots of a level's content root (walkers of both kinds, asleep ones too).
std::vector<SceneObject*> robotsOf(SceneObject& root) {
    std::vector<SceneObject*> out;
    for (MeleeAICharacter* e : root.getComponentsInChildren<MeleeAICharacter>(true)) out.push_back(&e->object());
    for (AIController* e : root.getComponentsInChildren<AIController>(true)) out.push_back(&e->object());
    return out;
}
std::vector<EnemyShipAttack*> vehiclesOf(SceneObject& root, VehicleType kind) {
    std::vector<EnemyShipAttack*> out;
    for (EnemyShipAttack* v : root.getComponentsInChildren<EnemyShipAttack>(true))
        if (v->Vehicle == kind) out.push_back(v);
    return out;
}
std::vector<MeleeAICharacter*> enemiesOf(SceneObject& root) { return root.getComponentsInChildren<MeleeAICharacter>(true); }

// Whether a body of that radius at p reaches into the footprint of one of the world's box colliders
// (buildings, crates); only the named one when given.
bool insideWorldBox(Engine& e, const Vec3& p, float radius = 0, const std::string& only = "") {
    SceneObject* world = e.find("World");
    if (!world) return false;
    for (SceneObject* o : world->children()) {
        auto* box = o->getComponent<BoxCollider>();
        if (!box || o->name() == "Ground" || (!only.empty() && o->name() != only)) continue;
        const Vec3 c = o->transform().position(), h = box->size * 0.5f + radius;
        if (p.y > c.y + box->size.y * 0.5f) continue;  // standing on top of it (the mesa)
        if (std::abs(p.x - c.x) < h.x && std::abs(p.z - c.z) < h.z) return true;
    }
    return false;
}

// Runs the level's opening to its game start, pressing the instruction's OK once it is typed.
void playToGameStart(Engine& e, GameManager& gm) {
    for (int f = 0; f < 60 * 30 && gm.timeStop; ++f) {
        e.step();
        if (gm.timeStop && !gm.Message.empty()) UIManager::ins->Ok();
    }
    e.step();
}

float flatDistance(const Vec3& a, const Vec3& b) { return glm::length(Vec2(a.x - b.x, a.z - b.z)); }

// Markers the minimap shows as enemies.
int enemyBlips() {
    int n = 0;
    for (const MinimapBlip& b : Minimap::main()->blips()) n += b.kind == "Enemy";
    return n;
}

TEST_F(LevelMainSceneTest, EveryLevelOfTheTableStarts) {
    for (int n = 1; n <= kLevels; ++n) {
        SCOPED_TRACE("level " + std::to_string(n));
        const LevelRow& row = kCampaign[n - 1];
        store().setInt("CurrentLevel", n);
        log::clear();
        engine().scenes().loadNow("MainScene");
        ASSERT_NE(GameManager::ins.get(), nullptr);
        ASSERT_GE(static_cast<int>(GameManager::ins->levels.size()), n);
        // Where the level places its brawlers, before their agents put them on the navigation mesh.
        std::vector<Vec3> placed;
        if (SceneObject* root = GameManager::ins->levels[n - 1].item.get())
            for (MeleeAICharacter* e : enemiesOf(*root)) placed.push_back(e->transform().position());
        engine().step();  // the start step
        GameManager& gm = *GameManager::ins;
        ASSERT_EQ(static_cast<int>(gm.levels.size()), kLevels);
        EXPECT_EQ(GameManager::levelNo, n - 1);
        const auto& lv = gm.levels[n - 1];

        // The table as designed; the content root is the one shown.
        EXPECT_EQ(lv.targetRobots, row.robots);
        EXPECT_EQ(lv.targetCars, row.cars);
        EXPECT_EQ(lv.targetJets, row.jets);
        EXPECT_EQ(lv.hasPreCutScene, row.cutScene);
        EXPECT_EQ(lv.hasIns && !lv.instruction.empty(), row.instruction);
        const std::string rootName = "Level" + std::to_string(n);
        ASSERT_NE(lv.item.get(), nullptr);
        EXPECT_EQ(lv.item->name(), rootName);
        EXPECT_TRUE(lv.item->activeInHierarchy());
        EXPECT_TRUE(lv.item->compareTag("Enemy"));  // contact damage tests the topmost root's tag
        EXPECT_NE(lv.item->getComponent<Environment>(), nullptr) << "each level brings its own look";
        for (int other = 1; other <= kLevels; ++other)
            if (other != n) {
                EXPECT_EQ(engine().find("Level" + std::to_string(other)), nullptr) << other;
            }

        // The robot stands at the level's start point, on the navigation mesh.
        ASSERT_NE(lv.playerPos.get(), nullptr);
        const Vec3 start = lv.playerPos->transform().position();
        const Vec3 robot = engine().find("Robot")->transform().position();
        EXPECT_NEAR(robot.x, start.x, 1e-3);
        EXPECT_NEAR(robot.z, start.z, 1e-3);
        EXPECT_NEAR(robot.y, start.y, 0.1);
        EXPECT_EQ(gm.actvPlayer.get(), engine().find("Robot"));
        EXPECT_FALSE(insideWorldBox(engine(), start, engine().find("Robot")->getComponent<CharacterMover>()->radius));
        NavMeshHit onMesh;
        EXPECT_TRUE(navigation().samplePosition(start, onMesh, 1.5f));
        // The camera rig looks over the robot's shoulder the way the start point faces.
        const Vec3 facing = lv.playerPos->transform().forward();
        const Vec3 camToRobot = robot - engine().find("RobotCamera")->transform().position();
        EXPECT_GT(glm::dot(glm::normalize(Vec2(camToRobot.x, camToRobot.z)), Vec2(facing.x, facing.z)), 0.95f);

        // The HUD counters show the entry's targets; the countdown is drawn from the level's range.
        EXPECT_EQ(gm.txtRobots->text, std::to_string(lv.targetRobots));
        EXPECT_EQ(gm.txtCars->text, std::to_string(lv.targetCars));
        EXPECT_EQ(gm.txtJets->text, std::to_string(lv.targetJets));
        const Vec2 range = lv.timeMinMax.y > 0 ? lv.timeMinMax : gm.timeMinMax;
        EXPECT_LE(range.x, range.y);
        EXPECT_GE(gm.myTimer, range.x - 0.1f);
        EXPECT_LE(gm.myTimer, range.y);

        // Every target is there to be destroyed: enough of each kind, placed or sleeping in the level, or a
        // factory that makes more. Each stands on the navigation mesh (jets fly over it), inside the map.
        const auto robots = robotsOf(*lv.item);
        const bool factory = !lv.item->getComponentsInChildren<Spawner>(true).empty();
        EXPECT_TRUE(static_cast<int>(robots.size()) >= lv.targetRobots || factory);
        EXPECT_GE(static_cast<int>(vehiclesOf(*lv.item, VehicleType::Car).size()), lv.targetCars);
        EXPECT_GE(static_cast<int>(vehiclesOf(*lv.item, VehicleType::Jet).size()), lv.targetJets);
        for (SceneObject* e : robots) {
            SCOPED_TRACE(e->path());
            EXPECT_TRUE(e->compareTag("Enemy"));
            EXPECT_NE(e->getComponent<Health>(), nullptr);
            const Vec3 p = e->transform().position();
            EXPECT_LT(std::abs(p.x), 115);
            EXPECT_LT(std::abs(p.z), 115);
            NavMeshHit hit;
            EXPECT_TRUE(navigation().samplePosition(p, hit, 2.5f));
            EXPECT_GT(flatDistance(p, start), 14) << "no enemy charges the robot at once";
        }
        for (EnemyShipAttack* v : lv.item->getComponentsInChildren<EnemyShipAttack>(true)) {
            SCOPED_TRACE(v->object().path());
            NavMeshHit hit;
            const Vec3 p = v->transform().position();
            if (v->Vehicle == VehicleType::Jet) {
                EXPECT_GT(p.y, 5) << "flies";
            }
            // A jet flies its agent's height over the mesh.
            const Vec3 below = v->Vehicle == VehicleType::Jet ? Vec3(p.x, 0, p.z) : p;
            EXPECT_TRUE(navigation().samplePosition(below, hit, 2.5f));
        }
        // Reachable: from the start a walkable way leads to every robot, except on the level that is
        // flown, where some robot can only be reached by air.
        int unreachable = 0;
        for (SceneObject* e : robots) {
            NavPath path;
            NavMeshHit from;
            ASSERT_TRUE(navigation().samplePosition(start, from, 1.5f));
            unreachable += !(navigation().calculatePath(from.position, e->transform().position(), kAllAreas, path) &&
                             path.status == NavPathStatus::Complete);
        }
        if (row.flyOnly)
            EXPECT_GT(unreachable, 0);
        else
            EXPECT_EQ(unreachable, 0);

        // The label names the form the level asks for; an instruction that asks for the car or the wings
        // says so too.
        const std::string named = std::string("(form: ") + row.form + ")";
        EXPECT_TRUE(lv.levelDesc.size() > named.size() &&
                    lv.levelDesc.compare(lv.levelDesc.size() - named.size(), named.size(), named) == 0)
            << lv.levelDesc;

        // From level 2 on, cover stands between the start and every target (buildings, walls, the mesa):
        // the aim assist, which sees through walls, cannot clear the level from the start point. A vehicle
        // of a kind the level does not count (the raider circling high over the start) is no target.
        if (n >= 2) {
            std::vector<SceneObject*> targets = robots;
            for (auto [kind, counted] : {std::pair{VehicleType::Car, lv.targetCars}, std::pair{VehicleType::Jet, lv.targetJets}})
                for (EnemyShipAttack* v : vehiclesOf(*lv.item, kind))
                    if (counted > 0) targets.push_back(&v->object());
            const Vec3 eye = start + Vec3(0, 1.5f, 0);
            for (SceneObject* e : targets) {
                RaycastHit hit;
                const bool blocked = physics().linecast(eye, e->transform().position(), &hit);
                EXPECT_TRUE(blocked && hit.object && hit.object->transform().isChildOf(engine().find("World")->transform()))
                    << e->path() << " is in sight of the start";
            }
        }

        // The car's level: on foot, running while the stamina lasts and walking while it refills, the
        // robot reaches no target before the longest countdown; the car at two thirds of its top speed does,
        // with a third of the shortest countdown left to fight.
        if (row.carOnly) {
            auto* legs = engine().find("Robot")->getComponent<ThirdPersonController>();
            auto* car = gm.vehicle.player ? gm.vehicle.player->getComponent<CarController>() : nullptr;  // hidden until used
            ASSERT_NE(legs, nullptr);
            ASSERT_NE(car, nullptr);
            const float running = legs->maxStamina / legs->sprintStaminaCost;
            const float resting = legs->staminaRecoveryDelay + legs->maxStamina / legs->staminaRecovery;
            const float onFoot = (running * legs->runSpeed + resting * legs->walkSpeed) / (running + resting);
            // The level is won with the last of them down: the farthest decides.
            float farthest = 0;
            NavMeshHit from;
            ASSERT_TRUE(navigation().samplePosition(start, from, 1.5f));
            for (SceneObject* e : robots) {
                NavPath path;
                if (navigation().calculatePath(from.position, e->transform().position(), kAllAreas, path))
                    farthest = std::max(farthest, path.length());
            }
            EXPECT_GT(farthest / onFoot, lv.timeMinMax.y);
            EXPECT_LT(farthest / (car->maxSpeed * 2 / 3), lv.timeMinMax.x * 2 / 3);
        }

        // The opening runs to the game start (the instruction waits for the player's OK).
        engine().runFrames(300);
        if (lv.hasIns) {
            EXPECT_TRUE(gm.timeStop);
            EXPECT_FALSE(gm.Message.empty());
            EXPECT_NE(gm.Message, lv.instruction) << "the term has a translation";
            UIManager::ins->Ok();
        }
        if (lv.hasPreCutScene) {
            EXPECT_TRUE(log::contains("Cut Scene Ended"));
        }
        engine().runFrames(9);
        EXPECT_TRUE(log::contains("onGameStart"));
        EXPECT_FALSE(gm.timeStop);
        engine().step();  // the enemies woke at the game start: their first frame
        EXPECT_TRUE(navigation().hasMesh());

        // The brawlers walk the mesh from where they were placed (an agent placed in a wall would have been
        // pushed out, or sunk into the ground by a wrong offset); those that do not see the start wait there,
        // the brawler posted behind the cover near it has come for the robot.
        const auto enemies = enemiesOf(*lv.item);
        ASSERT_EQ(enemies.size(), placed.size());
        int chargers = 0;
        for (size_t i = 0; i < enemies.size(); ++i) {
            MeleeAICharacter* e = enemies[i];
            const Vec3 p = e->transform().position();
            SCOPED_TRACE(e->object().path());
            auto* agent = e->getComponent<NavAgent>();
            ASSERT_NE(agent, nullptr);
            EXPECT_TRUE(agent->isOnNavMesh());
            EXPECT_FALSE(insideWorldBox(engine(), placed[i], agent->radius));
            if (flatDistance(placed[i], start) > e->detectRange) {
                EXPECT_LT(flatDistance(p, placed[i]), 0.3f);
                EXPECT_NEAR(p.y, placed[i].y, 0.15f);
            } else {
                ++chargers;
                EXPECT_TRUE(e->isChasing() || e->getComponent<Health>()->isDead());
            }
        }
        EXPECT_LE(chargers, 1);
        // The corner map follows the robot.
        ASSERT_NE(Minimap::main(), nullptr);
        EXPECT_EQ(Minimap::main()->target(), engine().find("Robot"));
        EXPECT_EQ(gm.map.get(), Minimap::main());
        EXPECT_GE(enemyBlips(), static_cast<int>(enemies.size()));


        // Put behind a building, the robot is reached by the way around it, never through it.
        if (const Ambush& am = row.ambush; am.enemy) {
            SCOPED_TRACE(am.enemy);
            SceneObject* robot = engine().find("Robot");
            Transform* at = lv.item->transform().find(am.enemy);
            ASSERT_NE(at, nullptr);
            SceneObject* obj = &at->object();
            auto* chaser = obj->getComponent<MeleeAICharacter>();
            auto* agent = obj->getComponent<NavAgent>();
            robot->transform().setPosition(am.robotAt);
            ASSERT_LT(flatDistance(am.robotAt, obj->transform().position()), chaser->detectRange);
            bool reached = false, entered = false;
            for (int f = 0; f < 60 * 20 && !reached; ++f) {
                engine().step();
                entered |= insideWorldBox(engine(), obj->transform().position(), 0, am.building);
                reached = flatDistance(robot->transform().position(), obj->transform().position()) <= chaser->attackRange;
            }
            EXPECT_TRUE(reached);
            EXPECT_FALSE(entered);
            EXPECT_TRUE(chaser->isChasing());
            EXPECT_EQ(agent->pathStatus(), NavPathStatus::Complete);
        }
    }
}

// Until a level's game start (through the opening shot and the typed instruction, however long the player
// takes to press OK) its enemies hold: none is awake, nothing is fired, the player loses no health. They
// wake at the game start, and the reinforcements' clocks start with it.
TEST_F(LevelMainSceneTest, EnemiesHoldUntilTheGameStart) {
    for (int n = 1; n <= kLevels; ++n) {
        SCOPED_TRACE("level " + std::to_string(n));
        store().setInt("CurrentLevel", n);
        engine().scenes().loadNow("MainScene");
        GameManager& gm = *GameManager::ins;
        const auto& lv = gm.levels[n - 1];
        Transform* forces = lv.item->transform().find("Forces");
        ASSERT_NE(forces, nullptr);
        EXPECT_EQ(robotsOf(forces->object()).size(), robotsOf(*lv.item).size()) << "every robot waits in it";
        Health* health = engine().find("Robot")->getComponent<Health>();
        int held = 0;
        for (int f = 0; f < 60 * 20 && gm.timeStop; ++f, ++held) {
            engine().step();
            if (!gm.timeStop) break;
            ASSERT_FALSE(forces->object().activeSelf()) << "frame " << f;
            ASSERT_TRUE(engine().findObjectsOfType<Projectile>().empty()) << "frame " << f;
            ASSERT_FLOAT_EQ(health->fraction(), 1.0f) << "frame " << f;
        }
        if (lv.hasPreCutScene || lv.hasIns) {
            EXPECT_GT(held, 0);
        }
        EXPECT_EQ(gm.timeStop, lv.hasIns) << "an instruction waits for OK";
        if (lv.hasIns) UIManager::ins->Ok();
        engine().step();
        EXPECT_FALSE(gm.timeStop);
        EXPECT_TRUE(forces->object().activeInHierarchy());
    }
}

// A zone on the way in wakes a held-back group when the player enters it, not before: the group sleeps
// through the game start and while the player stays at the start point.
TEST_F(LevelMainSceneTest, AmbushZonesWakeTheirGroupWhenEntered) {
    int zones = 0;
    for (int n = 1; n <= kLevels; ++n) {
        SCOPED_TRACE("level " + std::to_string(n));
        store().setInt("CurrentLevel", n);
        engine().scenes().loadNow("MainScene");
        engine().step();
        GameManager& gm = *GameManager::ins;
        Transform* zone = gm.levels[n - 1].item->transform().find("Forces/AmbushZone");
        if (!zone) continue;
        ++zones;
        playToGameStart(engine(), gm);
        Transform* ambush = gm.levels[n - 1].item->transform().find("Forces/Ambush");
        ASSERT_NE(ambush, nullptr);
        EXPECT_FALSE(robotsOf(ambush->object()).empty());
        SceneObject* robot = engine().find("Robot");
        for (int f = 0; f < 30; ++f) engine().step();
        EXPECT_FALSE(ambush->object().activeSelf()) << "woken with the rest at the game start";
        robot->transform().setPosition(zone->position());
        for (int f = 0; f < 10 && !ambush->object().activeSelf(); ++f) engine().step();
        EXPECT_TRUE(ambush->object().activeInHierarchy()) << "the player in the zone wakes it";
    }
    EXPECT_GE(zones, 2);
}

// Backed up against a building, every form's camera stays out of it: the probe pulls it in front (the
// flying form's camera too).
TEST_F(LevelMainSceneTest, CamerasStayOutOfBuildingsAndCrates) {
    store().setInt("CurrentLevel", 1);
    engine().scenes().loadNow("MainScene");
    engine().runFrames(2);
    GameManager& gm = *GameManager::ins;
    const GameManager::Player* forms[] = {&gm.robot, &gm.vehicle, &gm.dragonFly};
    struct Case {
        int form;  // robot, car, flying form
        Vec3 at;   // facing east: the obstacle lies to its west
    };
    const Case cases[] = {
        {0, {-10.5f, 1, 20}},      // Building1 behind it
        {1, {-10, 1.2f, 20}},
        {2, {-10.5f, 3, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("form " + std::to_string(c.form) + " at " + std::to_string(c.at.x));
        for (const GameManager::Player* p : forms) {
            p->player->setActive(p == forms[c.form]);
            p->camera->setActive(p == forms[c.form]);
        }
        SceneObject* form = forms[c.form]->player.get();
        SceneObject* cam = forms[c.form]->camera.get();
        form->transform().setPosition(c.at);
        form->transform().setEulerAngles({0, 90, 0});
        if (auto* fly = cam->getComponent<ARPGcameraC>()) fly->x = 90;
        if (auto* follow = cam->getComponent<FollowCamera>()) follow->yaw = 90;
        for (int f = 0; f < 30; ++f) {
            form->transform().setPosition(c.at);  // held there against gravity and its own motor
            engine().step();
        }
        EXPECT_FALSE(insideWorldBox(engine(), cam->transform().position(), 0.1f))
            << cam->transform().position().x << "," << cam->transform().position().y << "," << cam->transform().position().z;
    }
}

// Level 1 is easy and level 10 is hard: more targets level by level, less time for each at the end.
TEST_F(LevelMainSceneTest, CampaignRampsUp) {
    engine().scenes().loadNow("MainScene");
    GameManager& gm = *GameManager::ins;
    ASSERT_EQ(static_cast<int>(gm.levels.size()), kLevels);
    auto total = [](const GameManager::Levels& l) { return l.targetRobots + l.targetCars + l.targetJets; };
    for (int i = 1; i < kLevels; ++i) {
        const auto &prev = gm.levels[i - 1], &lv = gm.levels[i];
        EXPECT_GE(total(lv), total(prev)) << i + 1;
        EXPECT_FALSE(lv.levelDesc.empty()) << i + 1;
        EXPECT_NE(lv.playerPos.get(), prev.playerPos.get()) << i + 1;
    }
    const auto &first = gm.levels.front(), &last = gm.levels.back();
    EXPECT_GT(total(last), 3 * total(first));
    EXPECT_LT(last.timeMinMax.y / total(last), first.timeMinMax.x / total(first));
    // Every enemy kind is somewhere in the campaign; the long road gives less than a minute.
    int kinds[4] = {};
    bool shortClock = false;
    for (auto& lv : gm.levels) {
        for (EnemyShipAttack* v : lv.item->getComponentsInChildren<EnemyShipAttack>(true)) ++kinds[static_cast<int>(v->Vehicle)];
        shortClock |= lv.timeMinMax.y > 0 && lv.timeMinMax.y < 60;
    }
    EXPECT_GT(kinds[static_cast<int>(VehicleType::Car)], 0);
    EXPECT_GT(kinds[static_cast<int>(VehicleType::Tank)], 0);
    EXPECT_GT(kinds[static_cast<int>(VehicleType::Jet)], 0);
    EXPECT_TRUE(shortClock);
}

// Destroying the targets of a level, one health at a time, wins it.
TEST_F(LevelMainSceneTest, EveryLevelIsWonByDestroyingItsTargets) {
    for (int n = 1; n <= kLevels; ++n) {
        SCOPED_TRACE("level " + std::to_string(n));
        store().setInt("CurrentLevel", n);
        const int up = engine().hooks().get("EventLevelUp").raisedCount();
        const int rate = engine().hooks().get("EventLevelUpRate").raisedCount();
        engine().scenes().loadNow("MainScene");
        engine().step();
        GameManager& gm = *GameManager::ins;
        playToGameStart(engine(), gm);
        SceneObject& root = *gm.levels[n - 1].item;
        auto enemies = enemiesOf(root);
        // A fallen brawler leaves the map at once, though its body stays a while.
        ASSERT_FALSE(enemies.empty());
        const int blips = enemyBlips();
        enemies[0]->getComponent<Health>()->TakeDamage(1e6f);
        engine().step();
        EXPECT_FALSE(enemies[0]->object().destroyed());
        EXPECT_EQ(enemyBlips(), blips - 1);
        for (SceneObject* e : robotsOf(root))
            if (e->activeInHierarchy()) e->getComponent<Health>()->TakeDamage(1e6f);
        for (EnemyShipAttack* v : root.getComponentsInChildren<EnemyShipAttack>())
            if (v->Vehicle != VehicleType::Tank) v->getComponent<Health>()->TakeDamage(1e6f);
        runGameSeconds(4);
        EXPECT_EQ(gm.countRemainingRobots, 0);
        EXPECT_EQ(gm.countRemainingCars, 0);
        EXPECT_EQ(gm.countRemainingJets, 0);
        EXPECT_TRUE(GameManager::levelUpInProgress);
        EXPECT_FALSE(GameManager::levelFailInProgress);
        const int raised = engine().hooks().get("EventLevelUp").raisedCount() - up +
                           engine().hooks().get("EventLevelUpRate").raisedCount() - rate;
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(gm.txtSuccessTotalCash->text, std::to_string(100 * gm.levels[n - 1].targetRobots));
    }
}

}  // namespace
}  // namespace ms::test
