// The playground played headless through the session runner with an input script: every kind of enemy
// finds the robot and fires at it, the robot shoots down the car and the jet, the level controller counts
// both kills on the HUD, and the jet's wreck sinks to the ground and goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "enemies/ai_controller.h"
#include "enemies/enemy_ship_attack.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "io/files.h"
#include "level/game_manager.h"
#include "packages/character.h"
#include "physics/navigation.h"
#include "shell/session/session.h"
#include "support/run_fixture.h"

namespace ms::shell {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class PlaygroundFight : public test::ShellRunTest {
protected:
    static std::string uiText(const Json& dump, const std::string& path) { return test::dumpedText(dump, path); }
};

TEST_F(PlaygroundFight, EveryEnemyFiresAndTheRobotDownsACarAndAJet) {
    Options o = headlessOptions("Playground");
    o.seed = 1;
    o.inputFile = std::string(MS_FIXTURES_DIR) + "/enemies/playground_fight.txt";
    Session s(o);
    ASSERT_EQ(s.start(), 0);
    Engine& e = s.engine();

    // Who fired at the robot: a vehicle's shot restarts its rest; the robot logs its release.
    const char* vehicles[] = {"EnemyCar", "EnemyTank", "EnemyJet"};
    std::map<std::string, float> rest;
    std::map<std::string, int> shots;
    double jetKilledAt = -1, jetLandedAt = -1, jetGoneAt = -1, carGoneAt = -1;
    float lastJetHeight = 1e9f;
    bool jetOnlySank = true;
    while (s.step()) {
        for (const char* name : vehicles) {
            SceneObject* v = e.scenes().active()->find(name);
            if (!v) continue;
            auto* esa = v->getComponent<EnemyShipAttack>();
            if (esa->c_time > rest[name] && esa->isEnemyDetected) ++shots[name];
            rest[name] = esa->c_time;
        }
        const double now = e.time().time;
        SceneObject* jet = e.scenes().active()->find("EnemyJet");
        if (jet && jet->getComponent<EnemyShipAttack>()->isDead) {
            if (jetKilledAt < 0) jetKilledAt = now;
            const float h = jet->getComponent<NavAgent>()->baseOffset;
            jetOnlySank &= h <= lastJetHeight;
            lastJetHeight = h;
            if (jetLandedAt < 0 && jet->getComponent<EnemyShipAttack>()->wreckLanded()) jetLandedAt = now;
        }
        if (!jet && jetGoneAt < 0) jetGoneAt = now;
        if (!e.scenes().active()->find("EnemyCar") && carGoneAt < 0) carGoneAt = now;
    }
    ASSERT_EQ(s.finish(), 0);

    const std::string logText = readText(o.logFile);
    auto logCount = [&](const std::string& line) {
        int n = 0;
        std::istringstream in(logText);
        for (std::string l; std::getline(in, l);) n += l.size() >= line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0;
        return n;
    };
    // Detected by the shooting robot and the three vehicles (the heavy robot stands far off).
    EXPECT_GE(logCount("FPS detected"), 4) << logText.substr(0, 3000);
    EXPECT_GE(logCount("AICotroller attack"), 2);
    for (const char* name : vehicles) EXPECT_GE(shots[name], 1) << name;
    EXPECT_GE(shots["EnemyTank"], 3);  // it lives on and keeps firing

    // The car and the jet are down, once each, and the HUD says so.
    const Json d = Json::parse(readText(o.dumpFile));
    EXPECT_EQ(uiText(d, "UIManager/Gameplay/HUD/Cars/Count"), "0");
    EXPECT_EQ(uiText(d, "UIManager/Gameplay/HUD/Jets/Count"), "0");
    ASSERT_TRUE(GameManager::ins);
    EXPECT_EQ(GameManager::ins->countRemainingCars, 0);
    EXPECT_EQ(GameManager::ins->countRemainingJets, 0);
    EXPECT_FALSE(GameManager::ins->endingStarted());  // robots are still to be beaten

    // The jet's wreck sank 10 units a second from 10 up, then went 2.5 s after touching down.
    ASSERT_GT(jetKilledAt, 0);
    EXPECT_TRUE(jetOnlySank);
    EXPECT_NEAR(jetLandedAt - jetKilledAt, 1.0, 0.1);
    EXPECT_NEAR(jetGoneAt - jetLandedAt, 2.5, 0.1);
    EXPECT_GT(carGoneAt, 0);
}

}  // namespace
}  // namespace ms::shell
