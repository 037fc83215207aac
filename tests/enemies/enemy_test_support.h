#pragma once
// A play scene with a floor, the player robot standing still (a capsule mover, a health, a body to aim at)
// and whatever enemies a test adds; the level controller counts their kills.
#include <string>

#include <nlohmann/json.hpp>

#include "level/level_test_support.h"

namespace ms {
class AIController;
class EnemyShipAttack;
class SceneObject;
}  // namespace ms

namespace ms::test {

// The layer of the player's forms in the play scenes; enemy detectors sense nothing else.
inline constexpr int kPlayerLayer = 8;

class EnemyTest : public LevelTest {
protected:
    // An enemy robot at `pos` with a detector child, a "Muzzle" spawn point, an attack animation that calls
    // OnAttack(0) 0.2 s in, and its health bound to HurtEnemy / Kill_Enemy. `ai` overrides AIController fields.
    static nlohmann::json robot(const std::string& name, const Vec3& pos, const nlohmann::json& ai = {});
    // A vehicle with patrol, detector, "Turret" shooter with a "Muzzle", health bound to KillEnemy, an
    // inactive "Fx" explosion child and an ExplodeAndDestroy. `esa` overrides EnemyShipAttack fields.
    static nlohmann::json vehicle(const std::string& name, const std::string& kind, const Vec3& pos,
                                  const nlohmann::json& esa = {}, float baseOffset = 0);
    // Loads the play scene with `extra` objects and runs its first frame; the player stands at `playerAt`.
    void start(const nlohmann::json& extra, const Vec3& playerAt = Vec3(0));
    SceneObject& obj(const std::string& path) const;
    AIController& ai(const std::string& name) const;
    EnemyShipAttack& esa(const std::string& name) const;
    void placePlayer(const Vec3& p);
    int logCount(const std::string& line) const;
    int bullets() const;  // live copies of the bullet template
};

}  // namespace ms::test
