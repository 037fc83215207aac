#pragma once
// Enemy jets, cars and tanks (and armed vehicles that count for nothing): they patrol their route, halt and
// shoot while the player is inside their detection sphere, and on death report their kind of kill and
// hand the wreck to ExplodeAndDestroy. A jet's wreck falls to the mesh before it goes.
#include <cstdint>
#include <string>
#include <vector>

#include "enemies/enemy_attack.h"
#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class NavAgent;
class AudioSource;
class RigidBody;
class WaypointPatrol;

enum class VehicleType : std::int32_t { NPC = 0, Car = 1, Tank = 2, Jet = 3 };

class EnemyShipAttack : public Component {
public:
    static constexpr float kWreckSinkSpeed = 10;   // units per second of base offset
    static constexpr float kWreckRemoveDelay = 2.5f;

    VehicleType Vehicle = VehicleType::NPC;
    float DetectRange = 50;
    bool isEnemyDetected = false;
    bool leftCollider = false;
    Ref<SceneObject> Player;
    bool isAttacking = false;
    bool isDead = false;
    std::vector<EnemyProjectiles> Attacks;
    float c_time = 0;
    Ref<NavAgent> agent;
    Ref<SceneObject> Shooter;
    Ref<SceneObject> TargetArrow;
    std::vector<std::string> RoboSounds;
    Ref<AudioSource> AS;

    void PassTransform(Transform* playerTransform);
    void ExitCollider(Transform* playerTransform);
    void LaunchAttack(int x);
    void KillEnemy();
    bool wreckLanded() const { return landed_; }

    void onStart() override;
    void onFrame() override;

private:
    WaypointPatrol* patrol() const;
    void aimShooter(bool yawOnly);
    bool landed_ = false;
};

class ExplodeAndDestroy : public Component {
public:
    static constexpr float kBlastRadius = 20;

    Ref<SceneObject> ExplossionEffect;
    float Force = 0;
    float DestroyTime = 5;
    Ref<RigidBody> RB;
    std::string DestroyedMat;  // material name

    void ExplodeVehicle();
    void provideForce();
    bool exploded() const { return exploded_; }

    void onStart() override;

private:
    bool exploded_ = false;
};

}  // namespace ms
