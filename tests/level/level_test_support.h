#pragma once
// A small play scene for the level controller: a UI manager with the HUD widgets and hooks, a HUD canvas,
// the music object, a sound player, the robot with its camera, level content roots and start points.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/engine_fixture.h"

namespace ms {
class GameManager;
class UIText;
class Canvas;
}  // namespace ms

namespace ms::test {

struct LevelSpec {
    int robots = 0, cars = 0, jets = 0;
    bool hasIns = false;
    std::string instruction;
    bool cutScene = false;  // a 1-second timeline plays first
};

class LevelTest : public EngineTest {
protected:
    // Levels are named "Level1".. and start at "Start1"..; the controller sits on "GM".
    nlohmann::json playScene(const std::vector<LevelSpec>& levels, float timer = 100) const;
    void loadPlay(const std::vector<LevelSpec>& levels, float timer = 100);
    // Loads, then runs the first frame (the start step).
    void startPlay(const std::vector<LevelSpec>& levels, float timer = 100);

    GameManager& gm() const;
    UIText& text(const std::string& path) const;  // "UI/Robots" …
    Canvas& hud() const;
    int hookRaised(const std::string& hook);
    int sfxPlayed(const std::string& clip);
    void kill(const std::string& kind, int n = 1);  // "robot", "car", "jet"
};

}  // namespace ms::test
