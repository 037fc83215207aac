// Scene-data names of the player's control and weapons: projectiles and guns, flight, aim assist.
#include "game/register.h"

#include "engine/engine.h"
#include "engine/registry.h"
#include "level/form_steps.h"
#include "player/aim_assist.h"
#include "player/effects.h"
#include "player/flight.h"
#include "player/form_controls.h"
#include "player/projectile.h"
#include "player/weapons.h"
#include "presentation/render.h"
#include "presentation/ui.h"

namespace ms {

namespace {

// Scene data and animation events find these members by string: Animator::fire looks an event's
// operation up in the registry, so renaming an entry here cuts off the data that uses it. Several
// types share an op name on purpose of their own: an event "Shoot" runs on each component of the
// animated object that has it, so an object with both a ProjectileController and a PlayerShooting
// receives it twice.
void registerWeapons(Registry& r) {
    // The numbers repeat the values of the enum in projectile.h and must change together with it.
    r.enumeration<ProjectileType>("ProjectileType", {{"Standard", 0}, {"Seeker", 1}, {"ClusterBomb", 2}});
    // Timers, the cached body and exploded_ are left out because they are the running state of one
    // shot. The multiply ops compound: MultiplyDamage with 2 and then 1.5 turns the default damage
    // of 100 into 300. A zero initialForce stays zero however it is multiplied.
    r.component<Projectile>("Projectile")
        .field("projectileType", &Projectile::projectileType)
        .field("damage", &Projectile::damage)
        .field("speed", &Projectile::speed)
        .field("initialForce", &Projectile::initialForce)
        .field("lifetime", &Projectile::lifetime)
        .field("seekRate", &Projectile::seekRate)
        .field("seekTag", &Projectile::seekTag)
        .field("explosion", &Projectile::explosion)
        .field("targetListUpdateRate", &Projectile::targetListUpdateRate)
        .field("clusterBomb", &Projectile::clusterBomb)
        .field("clusterBombNum", &Projectile::clusterBombNum)
        .field("FollowSpecific", &Projectile::FollowSpecific)
        .field("SpecifitTarget", &Projectile::SpecifitTarget)
        .op("UpdateEnemyList", &Projectile::UpdateEnemyList)
        .op("MultiplyDamage", &Projectile::MultiplyDamage)
        .op("MultiplyInitialForce", &Projectile::MultiplyInitialForce);
    // Element type of ProjectileController::projectiles. An entry's position in that list is the
    // weapon index given to Shoot, so reordering entries in data changes which gun an attack
    // fires.
    r.record<ProjectileController::MyProjectile>("ProjectileController.MyProjectile")
        .field("prefab", &ProjectileController::MyProjectile::prefab)
        .field("spawnPoints", &ProjectileController::MyProjectile::spawnPoints)
        .field("sfx", &ProjectileController::MyProjectile::sfx);
    // "Shoot" is bound to ShootWeapon, the void form, which drops the list of copies that the C++
    // callers of Shoot get back.
    r.component<ProjectileController>("ProjectileController")
        .field("projectiles", &ProjectileController::projectiles)
        .field("ShooterTag", &ProjectileController::ShooterTag)
        .op("Shoot", &ProjectileController::ShootWeapon);
    r.component<PlayerShooting>("PlayerShooting")
        .field("fireRate", &PlayerShooting::fireRate)
        .field("anim", &PlayerShooting::anim)
        .op("Shoot", &PlayerShooting::Shoot);
    // DestroyCar has no caller among the keys: the car's death reaches it from data through this
    // name.
    r.component<CarShooting>("CarShooting")
        .field("fireRate", &CarShooting::fireRate)
        .field("Explosion", &CarShooting::Explosion)
        .field("destroyMat", &CarShooting::destroyMat)
        .field("meshes", &CarShooting::meshes)
        .op("Shoot", &CarShooting::Shoot)
        .op("DestroyCar", &CarShooting::DestroyCar);
    // The ops start the same attacks as K and H, so a button bound to them does nothing while that
    // attack cools down.
    r.component<ShootingController>("ShootingController")
        .field("resetAtk", &ShootingController::resetAtk)
        .field("isShip", &ShootingController::isShip)
        .field("MissileImage", &ShootingController::MissileImage)
        .op("PrimaryAttack", &ShootingController::PrimaryAttack)
        .op("MissileAttack", &ShootingController::MissileAttack);
    r.component<RangeAttackController>("RangeAttackController")
        .field("spawnPoint", &RangeAttackController::spawnPoint)
        .field("projectilePrefab", &RangeAttackController::projectilePrefab)
        .op("RangeAttack", &RangeAttackController::RangeAttack);
}

void registerFlight(Registry& r) {
    r.component<ARPGcameraC>("ARPGcameraC")
        .field("target", &ARPGcameraC::target)
        .field("targetHeight", &ARPGcameraC::targetHeight)
        .field("distance", &ARPGcameraC::distance)
        .field("maxDistance", &ARPGcameraC::maxDistance)
        .field("minDistance", &ARPGcameraC::minDistance)
        .field("xSpeed", &ARPGcameraC::xSpeed)
        .field("zoomRate", &ARPGcameraC::zoomRate)
        .field("rotationDampening", &ARPGcameraC::rotationDampening)
        .field("TurnSpeed", &ARPGcameraC::TurnSpeed)
        .field("x", &ARPGcameraC::x)
        .field("lookAngle", &ARPGcameraC::lookAngle);
    r.component<FlyControllerC>("FlyControllerC")
        .field("mainModel", &FlyControllerC::mainModel)
        .field("Stamina", &FlyControllerC::Stamina)
        .field("normalSpeed", &FlyControllerC::normalSpeed)
        .field("BoostSpeed", &FlyControllerC::BoostSpeed)
        .field("BackSpeed", &FlyControllerC::BackSpeed)
        .field("TurnSpeed", &FlyControllerC::TurnSpeed)
        .field("Cam", &FlyControllerC::Cam)
        .field("SpeedParticles", &FlyControllerC::SpeedParticles);
    r.component<DragonFly>("DragonFly")
        .field("fireRate", &DragonFly::fireRate)
        .field("btnTransform", &DragonFly::btnTransform)
        .field("raycastPoint", &DragonFly::raycastPoint)
        .field("dist", &DragonFly::dist)
        .field("layerMask", &DragonFly::layerMask)
        .field("formChanges", &DragonFly::formChanges)
        .op("Shoot", &DragonFly::Shoot)
        .op("ChangeToRobot", &DragonFly::ChangeToRobot);
    r.component<RemoveAfter>("RemoveAfter").field("seconds", &RemoveAfter::seconds);
    r.component<KeyButton>("KeyButton").field("key", &KeyButton::key).field("button", &KeyButton::button);
    r.component<HoldKeyButton>("HoldKeyButton")
        .field("key", &HoldKeyButton::key)
        .field("button", &HoldKeyButton::button)
        .field("heldScale", &HoldKeyButton::heldScale);
}

// AimAssist::ins is static and therefore no field; it is cleared by the reset added in
// registerPlayerComponents.
void registerAim(Registry& r) {
    r.component<AimAssist>("AimAssist")
        .field("screenTargets", &AimAssist::screenTargets)
        .field("target", &AimAssist::target)
        .field("aimCrosshair", &AimAssist::aimCrosshair)
        .field("uiOffset", &AimAssist::uiOffset)
        .field("assistRange", &AimAssist::assistRange)
        .op("Aim", &AimAssist::Aim);
    r.component<TargetScript>("TargetScript")
        .field("player", &TargetScript::player)
        .op("AddTarget", &TargetScript::AddTarget)
        .op("RemoveTarget", &TargetScript::RemoveTarget);
    r.component<SlowMotion>("SlowMotion")
        .field("enableSloMo", &SlowMotion::enableSloMo)
        .op("SetSlowMotion", &SlowMotion::SetSlowMotion);
    r.component<RotateCameraAround>("RotateCameraAround")
        .field("ObjectLookAt", &RotateCameraAround::ObjectLookAt)
        .field("speed", &RotateCameraAround::speed);
}

}  // namespace

// The helpers above have internal linkage, so a new group of components reaches a registry only if
// it is called from here.
void registerPlayerComponents(Registry& r) {
    // A function-local static is initialised once per process. Two calls with two registries fill
    // both of them but add the reset a single time.
    static const bool resetsAdded = [] {
        // Clears state that belongs to no component and so outlives the objects it was about. The
        // lambda captures nothing, so it can be kept after this call returns.
        Engine::addStaticReset([] {
            AimAssist::ins.reset();
            Projectile::resetStatics();
        });
        // The value carries no meaning; it only gives the static something to be initialised with.
        return true;
    }();
    (void)resetsAdded;
    registerWeapons(r);
    registerFlight(r);
    registerAim(r);
}

}  // namespace ms
