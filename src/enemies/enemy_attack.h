#pragma once
// One attack of an enemy (what it fires, from where, how long it rests after), the detection sphere shared
// by the robots and the vehicles, and the few steps every enemy shot takes.
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class AIController;
class EnemyShipAttack;
class SphereCollider;

struct EnemyProjectiles {
    std::string prefab;                         // template name; it must carry a ContactDamage
    std::vector<Ref<SceneObject>> spawnPoints;  // one copy at each, with its position and rotation
    float attackDelay = 0;                      // rest after this attack before the next
};

// The detection sphere, on the enemy or one of its children next to a trigger SphereCollider. Tells its
// owners (robot, vehicle or both) when the player's root comes and goes. Anything else that touches the
// sphere is told to ignore it for good, so a crowd of bodies costs one report each.
class EnemyDetector : public Component {
public:
    Ref<AIController> AI;
    Ref<EnemyShipAttack> ESA;
    Ref<SphereCollider> myCollider;

    void onStart() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;

private:
    // The player's root, or null after telling the physics to ignore the collider.
    SceneObject* playerRootOrIgnore(Collider& other);
};

namespace enemy_attack {
// Where enemies aim on a target: the centre of the box of the first renderer on it or its children;
// its position when it draws nothing.
Vec3 aimPoint(SceneObject& target);
// Makes the attack's template hurt the player, then spawns one copy per spawn point. With `aimAt`, each
// spawn point is first turned to look at that point. False when the attack has no template.
bool release(Engine& engine, const EnemyProjectiles& attack, const Vec3* aimAt);
// Whether the player behind `target` is dead: its character controller's flag, else its health's.
// `hasHealth` tells whether it has either.
bool targetDead(SceneObject& target, bool* hasHealth = nullptr);
}  // namespace enemy_attack

}  // namespace ms
