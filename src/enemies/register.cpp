/*
 * Makes the enemy types known to the engine's registry by name, with the fields and operations
 * that can be reached through it. One function does it in a single pass: the vehicle enumeration
 * and the attack record first, then the components, each as a chain of calls on what the registry
 * returns for it. Nothing is created or run here; member pointers tie each string to its C++
 * member.
 */
#include "game/register.h"

#include "enemies/ai_controller.h"
#include "enemies/enemy_attack.h"
#include "enemies/enemy_ship_attack.h"
#include "enemies/spawning.h"
#include "enemies/world_behaviours.h"
#include "engine/registry.h"
#include "physics/navigation.h"
#include "physics/physics.h"
#include "presentation/animation.h"
#include "presentation/audio.h"
#include "presentation/render.h"
#include "presentation/ui.h"

namespace ms {

// The compiler checks the member pointers but not the strings. Renaming a C++ member breaks the
// build until its pointer is updated, while a changed string compiles and quietly changes the name
// the registry knows. A new member stays unknown to the registry until it gets its own line here.
void registerEnemiesComponents(Registry& r) {
    // These numbers repeat the values of VehicleType in its header and must be kept in step with
    // them; a new kind of vehicle needs an entry in both places.
    r.enumeration<VehicleType>("VehicleType", {{"NPC", 0}, {"Car", 1}, {"Tank", 2}, {"Jet", 3}});

    // A record rather than a component: it has no object of its own and lives inside the Attacks
    // lists of AIController and EnemyShipAttack, both registered below.
    r.record<EnemyProjectiles>("EnemyProjectiles")
        .field("prefab", &EnemyProjectiles::prefab)
        .field("spawnPoints", &EnemyProjectiles::spawnPoints)
        .field("attackDelay", &EnemyProjectiles::attackDelay);

    // Among the members left out are the object references agent, anim, Player and AS, and the
    // counter tempStoppingDist. RandomNavmeshLocation and IsDestinationReachable, which return
    // values, are not operations either. The field state is a plain int whose named values are 0,
    // 1 and 3, so no names are registered for it.
    r.component<AIController>("AIController")
        .field("moveFreely", &AIController::moveFreely)
        .field("StayIdle", &AIController::StayIdle)
        .field("Aggressive", &AIController::Aggressive)
        .field("walkTime", &AIController::walkTime)
        .field("idleTime", &AIController::idleTime)
        .field("MoveRadius", &AIController::MoveRadius)
        .field("DetectRange", &AIController::DetectRange)
        .field("LostSightDistance", &AIController::LostSightDistance)
        .field("AttackDistance", &AIController::AttackDistance)
        .field("destPos", &AIController::destPos)
        .field("walkSpeed", &AIController::walkSpeed)
        .field("runSpeed", &AIController::runSpeed)
        .field("DeathSoundClip", &AIController::DeathSoundClip)
        .field("HurtSound", &AIController::HurtSound)
        .field("isEnemyDetected", &AIController::isEnemyDetected)
        .field("leftCollider", &AIController::leftCollider)
        .field("state", &AIController::state)
        .field("c_time", &AIController::c_time)
        .field("FreezeAll", &AIController::FreezeAll)
        .field("isAttacking", &AIController::isAttacking)
        .field("PlayerDied", &AIController::PlayerDied)
        .field("Attacks", &AIController::Attacks)
        .field("isDead", &AIController::isDead)
        .field("RoboSounds", &AIController::RoboSounds)
        .op("ChangeState", &AIController::ChangeState)
        .op("GoIdle", &AIController::GoIdle)
        .op("StartWalkingFreely", &AIController::StartWalkingFreely)
        .op("StartFollowingPlayer", &AIController::StartFollowingPlayer)
        .op("PrepareToAttack", &AIController::PrepareToAttack)
        .op("OnAttack", &AIController::OnAttack)
        .op("CanAttackAgain", &AIController::CanAttackAgain)
        .op("PassTransform", &AIController::PassTransform)
        .op("ExitCollider", &AIController::ExitCollider)
        .op("HurtEnemy", &AIController::HurtEnemy)
        .op("Kill_Enemy", &AIController::Kill_Enemy);

    // The agent and AS references are left out because onStart looks them up, and Player because
    // PassTransform fills it. Take care with isEnemyDetected: if it is set to true from outside,
    // PassTransform returns early, Player stays null and the vehicle does not fire.
    r.component<EnemyShipAttack>("EnemyShipAttack")
        .field("Vehicle", &EnemyShipAttack::Vehicle)
        .field("DetectRange", &EnemyShipAttack::DetectRange)
        .field("isEnemyDetected", &EnemyShipAttack::isEnemyDetected)
        .field("leftCollider", &EnemyShipAttack::leftCollider)
        .field("isAttacking", &EnemyShipAttack::isAttacking)
        .field("isDead", &EnemyShipAttack::isDead)
        .field("Attacks", &EnemyShipAttack::Attacks)
        .field("c_time", &EnemyShipAttack::c_time)
        .field("Shooter", &EnemyShipAttack::Shooter)
        .field("TargetArrow", &EnemyShipAttack::TargetArrow)
        .field("RoboSounds", &EnemyShipAttack::RoboSounds)
        .op("PassTransform", &EnemyShipAttack::PassTransform)
        .op("ExitCollider", &EnemyShipAttack::ExitCollider)
        .op("LaunchAttack", &EnemyShipAttack::LaunchAttack)
        .op("KillEnemy", &EnemyShipAttack::KillEnemy);

    // There is no radius or collider to set here: onStart finds the sphere and copies DetectRange
    // from whichever of these two owners is set.
    r.component<EnemyDetector>("EnemyDetector")
        .field("AI", &EnemyDetector::AI)
        .field("ESA", &EnemyDetector::ESA);

    // The two operations differ in how often they act. ExplodeVehicle works once, guarded by a
    // private flag that is not registered, while provideForce has no such guard and pushes the
    // bodies again on each call. RB is found at start and so is not a field.
    r.component<ExplodeAndDestroy>("ExplodeAndDestroy")
        .field("ExplossionEffect", &ExplodeAndDestroy::ExplossionEffect)
        .field("Force", &ExplodeAndDestroy::Force)
        .field("DestroyTime", &ExplodeAndDestroy::DestroyTime)
        .field("DestroyedMat", &ExplodeAndDestroy::DestroyedMat)
        .op("ExplodeVehicle", &ExplodeAndDestroy::ExplodeVehicle)
        .op("provideForce", &ExplodeAndDestroy::provideForce);

    r.component<EnemySpawn>("EnemySpawn").field("prefabToSpawn", &EnemySpawn::prefabToSpawn);
    r.component<Spawner>("Spawner")
        .field("prefabToSpawn", &Spawner::prefabToSpawn)
        .field("spawnFrequency", &Spawner::spawnFrequency)
        .field("spawnOnStart", &Spawner::spawnOnStart)
        .field("moveAmount", &Spawner::moveAmount)
        .field("turnAmount", &Spawner::turnAmount)
        .field("spawnTimer", &Spawner::spawnTimer)
        .op("Spawn", &Spawner::Spawn);
    // Spawn is an operation here and on Spawner as well; operations are chained to their own
    // component, so the two do not clash.
    r.component<ActiveEnemyAfterTime>("ActiveEnemyAfterTime")
        .field("Activetime", &ActiveEnemyAfterTime::Activetime)
        .field("RandomEnemy", &ActiveEnemyAfterTime::RandomEnemy)
        .field("Enemy", &ActiveEnemyAfterTime::Enemy)
        .op("Spawn", &ActiveEnemyAfterTime::Spawn)
        .op("RandomSpawn", &ActiveEnemyAfterTime::RandomSpawn);
    r.component<NPC_Enabler>("NPC_Enabler")
        .field("AI", &NPC_Enabler::AI)
        .field("HideRadius", &NPC_Enabler::HideRadius)
        .op("HideNPC", &NPC_Enabler::HideNPC);
    // Registered by name alone, with no fields or operations. This is a component type, unrelated
    // to the operations called Spawn above.
    r.component<Spawn>("Spawn");

    // Enter, Exit and Stay are registered as fields, so they are data held by the component, not
    // operations to call on it.
    r.component<TriggerEventHandler>("TriggerEventHandler")
        .field("tagToCompare", &TriggerEventHandler::tagToCompare)
        .field("Enter", &TriggerEventHandler::Enter)
        .field("Exit", &TriggerEventHandler::Exit)
        .field("Stay", &TriggerEventHandler::Stay);
    r.component<OnDisableEvent>("OnDisableEvent")
        .field("EventOnDisable", &OnDisableEvent::EventOnDisable)
        .op("ResetTransform", &OnDisableEvent::ResetTransform);
    r.component<MaterialChanger>("MaterialChanger")
        .field("Rend", &MaterialChanger::Rend)
        .field("materials", &MaterialChanger::materials);
    // A component type, not to be confused with the engine's destroy call that the vehicles use
    // for their wrecks.
    r.component<Destroy>("Destroy").field("lifetime", &Destroy::lifetime);
    r.component<TransformGameObject>("TransformGameObject")
        .field("pos", &TransformGameObject::pos)
        .op("ChangePosition", &TransformGameObject::ChangePosition);
    // Fields and operations here differ by the case of one letter, such as rightPunch and
    // RightPunch, so the exact case has to be kept.
    r.component<HitSounds>("HitSounds")
        .field("rightPunch", &HitSounds::rightPunch)
        .field("leftPunch", &HitSounds::leftPunch)
        .field("kick", &HitSounds::kick)
        .op("RightPunch", &HitSounds::RightPunch)
        .op("LeftPunch", &HitSounds::LeftPunch)
        .op("Kick", &HitSounds::Kick);
    r.component<vTranslateObject>("vTranslateObject")
        .field("followTransform", &vTranslateObject::followTransform)
        .field("tempTransform", &vTranslateObject::tempTransform)
        .field("speed", &vTranslateObject::speed);
    // The class sits in the nested namespace world, but its registered name is the bare "test",
    // without the qualifier.
    r.component<world::test>("test").op("Scene", &world::test::Scene).op("Scene1", &world::test::Scene1);
    r.component<DisableGameObject>("DisableGameObject")
        .field("wait", &DisableGameObject::wait)
        .op("DisableAfterTime", &DisableGameObject::DisableAfterTime);
    r.component<MoveTowards>("MoveTowards")
        .field("target", &MoveTowards::target)
        .field("speed", &MoveTowards::speed)
        .field("Trig", &MoveTowards::Trig);
    // The registered string matches the class name letter for letter; changing its spelling would
    // change the name under which the registry knows the type.
    r.component<ContainerWiddth>("ContainerWiddth").field("Child", &ContainerWiddth::Child);
}

}  // namespace ms
