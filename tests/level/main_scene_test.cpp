#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "frontend/ui_manager.h"
#include "level/game_manager.h"
#include "packages/character.h"
#include "packages/minimap.h"
#include "physics/navigation.h"
#include "physics/physics.h"
#include "presentation/audio.h"
#include "engine/log.h"
#include "io/store.h"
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

// The campaign as designed: one row per level of the play scene's table (levels 1-3 are the originals).
struct LevelRow {
    int robots;
    bool cutScene;
    bool instruction;
    Ambush ambush{};
};
const LevelRow kCampaign[] = {
    {3, true, false},  {4, false, true},  {2, false, false, {"EnemyRobot1", {-10, 1, 96.5f}, "Building7"}},
    {5, false, false}, {6, false, true},  {7, true, false},  {8, false, true},  {9, false, false},
    {10, false, true}, {11, true, false},
};
constexpr int kLevels = static_cast<int>(std::size(kCampaign));

// The enemy robots of a level's content root.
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
        if (std::abs(p.x - c.x) < h.x && std::abs(p.z - c.z) < h.z) return true;
    }
    return false;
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
        // Where the level places its robots, before their agents put them on the navigation mesh.
        std::vector<Vec3> placed;
        if (SceneObject* root = GameManager::ins->levels[n - 1].item.get())
            for (MeleeAICharacter* e : enemiesOf(*root)) placed.push_back(e->transform().position());
        engine().step();  // the start step
        GameManager& gm = *GameManager::ins;
        ASSERT_EQ(static_cast<int>(gm.levels.size()), kLevels);
        EXPECT_TRUE(navigation().hasMesh());
        EXPECT_EQ(GameManager::levelNo, n - 1);
        const auto& lv = gm.levels[n - 1];

        // The table: robots only, as designed; the content root is the one shown.
        EXPECT_EQ(lv.targetRobots, row.robots);
        EXPECT_EQ(lv.targetCars, 0);
        EXPECT_EQ(lv.targetJets, 0);
        EXPECT_EQ(lv.hasPreCutScene, row.cutScene);
        EXPECT_EQ(lv.hasIns && !lv.instruction.empty(), row.instruction);
        const std::string rootName = "Level" + std::to_string(n);
        ASSERT_NE(lv.item.get(), nullptr);
        EXPECT_EQ(lv.item->name(), rootName);
        EXPECT_TRUE(lv.item->activeInHierarchy());
        EXPECT_TRUE(lv.item->compareTag("Enemy"));  // contact damage tests the topmost root's tag
        for (int other = 1; other <= kLevels; ++other)
            if (other != n) {
                EXPECT_EQ(engine().find("Level" + std::to_string(other)), nullptr) << other;
            }

        // The robot stands at the level's start point.
        ASSERT_NE(lv.playerPos.get(), nullptr);
        const Vec3 start = lv.playerPos->transform().position();
        const Vec3 robot = engine().find("Robot")->transform().position();
        EXPECT_NEAR(robot.x, start.x, 1e-3);
        EXPECT_NEAR(robot.z, start.z, 1e-3);
        EXPECT_NEAR(robot.y, start.y, 0.1);
        EXPECT_EQ(gm.actvPlayer.get(), engine().find("Robot"));
        EXPECT_FALSE(insideWorldBox(engine(), start, engine().find("Robot")->getComponent<CharacterMover>()->radius));
        // The camera rig looks over the robot's shoulder the way the start point faces.
        const Vec3 facing = lv.playerPos->transform().forward();
        const Vec3 camToRobot = robot - engine().find("RobotCamera")->transform().position();
        EXPECT_GT(glm::dot(glm::normalize(Vec2(camToRobot.x, camToRobot.z)), Vec2(facing.x, facing.z)), 0.95f);

        // The HUD counters show the entry's targets; the countdown is drawn from the level's range.
        EXPECT_EQ(gm.txtRobots->text, std::to_string(lv.targetRobots));
        EXPECT_EQ(gm.txtCars->text, "0");
        EXPECT_EQ(gm.txtJets->text, "0");
        const Vec2 range = lv.timeMinMax.y > 0 ? lv.timeMinMax : gm.timeMinMax;
        EXPECT_LE(range.x, range.y);
        EXPECT_GE(gm.myTimer, range.x - 0.1f);
        EXPECT_LE(gm.myTimer, range.y);

        // Every target is there to be destroyed: enough robots, on the ground, clear of the buildings, and
        // none close enough to the start to charge the robot at once. Each walks the navigation mesh from
        // where it was placed (an agent placed in a wall would have been pushed out, or sunk into the ground
        // by a wrong offset).
        const auto enemies = enemiesOf(*lv.item);
        EXPECT_GE(static_cast<int>(enemies.size()), lv.targetRobots);
        ASSERT_EQ(enemies.size(), placed.size());
        for (size_t i = 0; i < enemies.size(); ++i) {
            MeleeAICharacter* e = enemies[i];
            const Vec3 p = e->transform().position();
            SCOPED_TRACE(e->object().path());
            EXPECT_TRUE(e->object().compareTag("Enemy"));
            EXPECT_NE(e->getComponent<Health>(), nullptr);
            EXPECT_LT(std::abs(p.x), 110);
            EXPECT_LT(std::abs(p.z), 110);
            auto* agent = e->getComponent<NavAgent>();
            ASSERT_NE(agent, nullptr);
            EXPECT_TRUE(agent->isOnNavMesh());
            EXPECT_FALSE(insideWorldBox(engine(), placed[i], agent->radius));
            EXPECT_LT(flatDistance(p, placed[i]), 0.05f);
            EXPECT_NEAR(p.y, placed[i].y, 0.15f);
            EXPECT_GT(flatDistance(p, start), e->detectRange);
        }

        // The corner map follows the robot and shows every enemy of the level.
        ASSERT_NE(Minimap::main(), nullptr);
        EXPECT_EQ(Minimap::main()->target(), engine().find("Robot"));
        EXPECT_EQ(gm.map.get(), Minimap::main());
        EXPECT_EQ(enemyBlips(), static_cast<int>(enemies.size()));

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
        engine().runFrames(10);
        EXPECT_TRUE(log::contains("onGameStart"));
        EXPECT_FALSE(gm.timeStop);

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

TEST_F(LevelMainSceneTest, CampaignRampsUp) {
    engine().scenes().loadNow("MainScene");
    GameManager& gm = *GameManager::ins;
    ASSERT_EQ(static_cast<int>(gm.levels.size()), kLevels);
    for (int i = 3; i < kLevels; ++i) {
        const auto &prev = gm.levels[i - 1], &lv = gm.levels[i];
        EXPECT_GT(lv.targetRobots, prev.targetRobots) << i + 1;
        EXPECT_FALSE(lv.levelDesc.empty()) << i + 1;
        EXPECT_NE(lv.playerPos.get(), prev.playerPos.get()) << i + 1;
    }
}

// Destroying the robots of a level, one health at a time, wins it: the targets are the robots placed.
TEST_F(LevelMainSceneTest, EveryLevelIsWonByDestroyingItsRobots) {
    for (int n = 1; n <= kLevels; ++n) {
        SCOPED_TRACE("level " + std::to_string(n));
        store().setInt("CurrentLevel", n);
        const int up = engine().hooks().get("EventLevelUp").raisedCount();
        const int rate = engine().hooks().get("EventLevelUpRate").raisedCount();
        engine().scenes().loadNow("MainScene");
        engine().step();
        GameManager& gm = *GameManager::ins;
        auto enemies = enemiesOf(*gm.levels[n - 1].item);
        // A fallen robot leaves the map at once, though its body stays a while.
        ASSERT_FALSE(enemies.empty());
        EXPECT_EQ(enemyBlips(), static_cast<int>(enemies.size()));
        enemies[0]->getComponent<Health>()->TakeDamage(1e6f);
        engine().step();
        EXPECT_FALSE(enemies[0]->object().destroyed());
        EXPECT_EQ(enemyBlips(), static_cast<int>(enemies.size()) - 1);
        for (MeleeAICharacter* e : enemies) e->getComponent<Health>()->TakeDamage(1e6f);
        runGameSeconds(4);
        EXPECT_EQ(enemyBlips(), 0);
        EXPECT_EQ(gm.countRemainingRobots, 0);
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
