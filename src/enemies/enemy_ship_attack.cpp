/*
 * Fights with an armed vehicle and then wrecks it. PassTransform interrupts the patrol and marks
 * the player as detected; onFrame then picks random attacks and keeps the Shooter turned to the
 * player between them, until ExitCollider resets the patrol. isAttacking and c_time together form
 * the rest after a shot. KillEnemy stops the fight, reports the kill and calls ExplodeVehicle,
 * which also works alone on objects without an EnemyShipAttack.
 */
#include "enemies/enemy_ship_attack.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/random.h"
#include "level/game_manager.h"
#include "packages/character.h"
#include "packages/minimap.h"
#include "packages/patrol.h"
#include "physics/navigation.h"
#include "physics/physics.h"
#include "presentation/audio.h"
#include "presentation/render.h"

#include "player/aim_assist.h"

namespace ms {

// ---- EnemyShipAttack ---------------------------------------------------------------------------------

WaypointPatrol* EnemyShipAttack::patrol() const { return getComponent<WaypointPatrol>(); }

void EnemyShipAttack::onStart() {
    agent = getComponent<NavAgent>();
    AS = getComponent<AudioSource>();
    if (Vehicle != VehicleType::NPC)
        if (auto* arrow = TargetArrow.get()) arrow->setActive(true);
    // Only logged: the other methods test for the route, so the vehicle still detects and shoots
    // without one.
    if (!patrol()) log::error("EnemyShipAttack on " + object().path() + " has no WaypointPatrol");
}

void EnemyShipAttack::PassTransform(Transform* t) {
    if (isDead || !t) return;
    log::info(t->object().name());
    if (!t->object().compareTag("Player") || isEnemyDetected) return;
    if (auto* p = patrol()) p->Interrupt();
    Player = &t->object();
    isEnemyDetected = true;
    leftCollider = false;
    if (auto* src = AS.get()) {
        const int i = random().below(static_cast<int>(RoboSounds.size()));
        if (!RoboSounds.empty() && !src->isPlaying()) {
            src->clip = RoboSounds[static_cast<size_t>(i)];
            src->play();
        }
    }
}

// A rest in progress runs on after this, and the Shooter follows the player until it ends, since
// that part of onFrame does not ask for isEnemyDetected.
void EnemyShipAttack::ExitCollider(Transform* t) {
    if (isDead || !t || !t->object().compareTag("Player") || !isEnemyDetected) return;
    // No lose-sight distance here: leaving the sphere ends the shooting at once.
    isEnemyDetected = false;
    leftCollider = true;
    if (auto* p = patrol()) p->Reset();
    log::info("Left Collider");
}

void EnemyShipAttack::aimShooter(bool yawOnly) {
    SceneObject* target = Player.get();
    SceneObject* shooter = Shooter.get();
    if (!target || !shooter) return;
    shooter->transform().lookAt(enemy_attack::aimPoint(*target));
    if (yawOnly) {
        // Ground turrets turn about the vertical only.
        const Vec3 e = shooter->transform().localEulerAngles();
        // Local angles keep the turret level with its parent: (-20, 35, 0) becomes (0, 35, 0).
        shooter->transform().setLocalEulerAngles(Vec3(0, e.y, 0));
    }
}

void EnemyShipAttack::LaunchAttack(int x) {
    if (x < 0 || x >= static_cast<int>(Attacks.size())) {
        log::error("EnemyShipAttack on " + object().name() + " has no attack " + std::to_string(x));
        return;
    }
    // The full aim, pitch included, has to come before the release, because the shots take their
    // direction from the Shooter's children. During the rest onFrame levels ground turrets again.
    aimShooter(false);
    const EnemyProjectiles& attack = Attacks[static_cast<size_t>(x)];
    isAttacking = true;
    c_time = attack.attackDelay;
    // The spawn points are not aimed themselves: they follow the Shooter as its children.
    enemy_attack::release(engine(), attack, nullptr);
}

void EnemyShipAttack::onFrame() {
    const float dt = engine().time().deltaTime;
    NavAgent* a = agent.get();

    // A wreck with a base offset of 20 sinks for 2 seconds and is set to go 2.5 seconds after
    // touching down. Testing for an offset above 0 makes the landing step run once.
    if (isDead && a && a->baseOffset > 0 && Vehicle == VehicleType::Jet) {
        a->baseOffset += dt * -kWreckSinkSpeed;
        if (a->baseOffset <= 0) {
            landed_ = true;
            if (auto* spin = object().getComponentInChildren<Rotating>(true)) spin->setEnabled(false);
            engine().destroy(&object(), kWreckRemoveDelay);
        }
    }

    // Counted down before the choice below, so the next attack can start in the same frame in
    // which the rest ends.
    if (c_time > 0 && isAttacking) {
        aimShooter(Vehicle != VehicleType::Jet);
        c_time -= dt;
        if (c_time <= 0) isAttacking = false;
    }

    SceneObject* target = Player.get();
    if (target && isEnemyDetected && c_time <= 0 && !isAttacking && !Attacks.empty()) {
        bool hasHealth = false;
        const bool dead = enemy_attack::targetDead(*target, &hasHealth);
        // A target with neither a character controller nor health is not shot at.
        if (hasHealth && !dead) {
            isAttacking = true;
            LaunchAttack(random().below(static_cast<int>(Attacks.size())));
        }
    }

    // Needed for an attackDelay of 0: the countdown above is then skipped, and without this line
    // the vehicle would fire once and stay in its attack.
    if (isAttacking && isEnemyDetected && c_time <= 0) isAttacking = false;
}

void EnemyShipAttack::KillEnemy() {
    // With isAttacking and isEnemyDetected both down, onFrame neither aims nor fires; only the
    // sinking of a jet is left.
    isAttacking = false;
    isDead = true;
    isEnemyDetected = false;
    leftCollider = true;
    if (auto* sphere = object().getComponentInChildren<SphereCollider>(true)) sphere->setEnabled(false);
    if (auto* p = patrol()) {
        p->Interrupt();
        p->setEnabled(false);
    }
    if (auto* spin = object().getComponentInChildren<Rotating>(true)) spin->setEnabled(true);
    if (auto* m = getComponent<MinimapMarker>()) {
        m->isActive = false;
        m->Hide();
    }
    if (GameManager* g = GameManager::ins.get()) {
        if (Vehicle == VehicleType::Jet)
            g->OnEnemyJetKill();
        else if (Vehicle == VehicleType::Car)
            g->OnEnemyCarKill();
    }
    if (auto* arrow = TargetArrow.get()) arrow->setActive(false);
    // As with the robots: a wreck is no target, or the player's homing shots chase it until it goes.
    if (auto* ts = object().getComponentInChildren<TargetScript>(true)) {
        ts->RemoveTarget();
        ts->setEnabled(false);
    }
    if (auto* boom = getComponent<ExplodeAndDestroy>()) boom->ExplodeVehicle();
}

// ---- ExplodeAndDestroy -------------------------------------------------------------------------------

void ExplodeAndDestroy::onStart() { RB = getComponent<RigidBody>(); }

void ExplodeAndDestroy::ExplodeVehicle() {
    // Bound to a death notification and also called by KillEnemy: one wreck, one score, whatever the wiring.
    if (exploded_) return;
    exploded_ = true;
    // KillEnemy has already done this for its vehicle, but an object without EnemyShipAttack comes
    // straight here.
    if (auto* p = getComponent<WaypointPatrol>()) {
        p->Interrupt();
        p->setEnabled(false);
    }
    EnemyShipAttack* esa = getComponent<EnemyShipAttack>();
    if (auto* fx = ExplossionEffect.get()) {
        fx->setActive(true);
        // Cars and plain objects are thrown by physics; a jet is brought down through its base
        // offset instead.
        if (!esa || esa->Vehicle == VehicleType::Car) provideForce();
    }
    if (!DestroyedMat.empty()) {
        // The wreck is burnt, not its fire: the effect's own meshes keep their colours.
        SceneObject* fx = ExplossionEffect.get();
        for (MeshRenderer* r : object().getComponentsInChildren<MeshRenderer>(true)) {
            Transform& t = r->transform();
            if (fx && (&t == &fx->transform() || t.isChildOf(fx->transform()))) continue;
            r->setMaterial(DestroyedMat);
        }
    }
    // Random score is for plain objects only; an EnemyShipAttack reports to GameManager in
    // KillEnemy.
    if (!esa) GameManager::levelScore += random().range(50, 100);
    engine().destroy(&object(), DestroyTime);
}

void ExplodeAndDestroy::provideForce() {
    SceneObject* fx = ExplossionEffect.get();
    if (!fx) return;
    const Vec3 centre = fx->transform().position();
    if (auto* rb = RB.get()) {
        // A kinematic body ignores forces, so it has to be released before the push.
        rb->setKinematic(false);
        rb->addExplosionForce(Force, centre, kBlastRadius);
    }
    // The own body is in this list too and so takes the blast twice, as the wreck always has.
    for (RigidBody* rb : object().getComponentsInChildren<RigidBody>(true)) {
        rb->setKinematic(false);
        rb->addExplosionForce(Force, centre, kBlastRadius);
    }
}

}  // namespace ms
