/*
 * Turns held keys into shots: the frame handlers call the same public methods that buttons or
 * events can call directly. Those methods pass a weapon index to the ProjectileController of their
 * own object. The robot and car guns test their rate in the frame handler, while
 * ShootingController tests its cooldowns inside the attack methods, so a direct call obeys them
 * too.
 */
#include "player/weapons.h"

#include "engine/engine.h"
#include "level/game_manager.h"
#include "packages/vehicle.h"
#include "player/projectile.h"
#include "presentation/render.h"
#include "presentation/ui.h"

namespace ms {

namespace {
constexpr KeyCode kFire = KeyCode::V;
constexpr KeyCode kPrimary = KeyCode::K;
constexpr KeyCode kMissile = KeyCode::H;

// An object without a controller simply does not fire; the caller still resets its timer or starts
// its cooldown.
void shootWith(const Ref<ProjectileController>& c, int index) {
    if (auto* p = c.get()) p->Shoot(index);
}
}  // namespace

// The time also grows while V is up, so a press after a long pause fires at once. The caller must
// zero sinceShot after firing. With fireRate 0.4 and frames of 0.25 s, the shot comes at 0.5, and
// the extra 0.1 is dropped.
bool gunFires(Engine& e, float& sinceShot, float fireRate) {
    if (e.time().standsStill()) return false;
    sinceShot += e.time().deltaTime;
    return e.input().getKey(kFire) && sinceShot >= fireRate;
}

// ---- robot gun ---------------------------------------------------------------------------------------

void PlayerShooting::onStart() { controller_ = getComponent<ProjectileController>(); }

void PlayerShooting::onFrame() {
    if (gunFires(engine(), timeToFire_, fireRate)) Shoot();
}

void PlayerShooting::Shoot() {
    if (auto* a = anim.get()) a->restart();
    // Looks again when the controller was absent at start or has gone since.
    if (!controller_) controller_ = getComponent<ProjectileController>();
    shootWith(controller_, 0);
    timeToFire_ = 0;
}

// ---- car gun and wreck -------------------------------------------------------------------------------

void CarShooting::onStart() { controller_ = getComponent<ProjectileController>(); }

void CarShooting::onFrame() {
    if (gunFires(engine(), timeToFire_, fireRate)) Shoot();
}

void CarShooting::Shoot() {
    if (!controller_) controller_ = getComponent<ProjectileController>();
    shootWith(controller_, 0);
    timeToFire_ = 0;
}

void CarShooting::DestroyCar() {
    if (auto* car = getComponent<CarController>()) car->canControl = false;
    if (!Explosion.empty()) engine().instantiate(Explosion, transform().position(), Quat(1, 0, 0, 0));
    for (auto& m : meshes)
        if (auto* r = m.get()) r->setMaterial(destroyMat);
    if (auto* gm = GameManager::ins.get()) gm->OnPlayerDead();
}

// ---- primary and missile attacks ---------------------------------------------------------------------

void ShootingController::onStart() { controller_ = getComponent<ProjectileController>(); }

// Keys come before timers, so the frame that starts an attack already counts towards its cooldown.
// With resetAtk 0.5 and frames of 0.25 s, a held K attacks on frames 1, 3 and 5.
void ShootingController::onFrame() {
    if (engine().time().standsStill()) return;  // no attack started on the pause screen
    const Input& in = engine().input();
    const float dt = engine().time().deltaTime;
    if (in.getKey(kPrimary)) PrimaryAttack();
    if (in.getKey(kMissile)) MissileAttack();
    UIImage* img = MissileImage.get();
    if (inAttack_ && AtkTime_ <= resetAtk) {
        AtkTime_ += dt;
        if (AtkTime_ >= resetAtk) inAttack_ = false;
    }
    // The image's fillAmount is itself the reload timer, so anything else that writes it changes
    // the reload.
    if (inMissileAttack_ && img) {
        img->fillAmount = std::min(1.0f, img->fillAmount + dt);
        if (img->fillAmount >= 1) inMissileAttack_ = false;
    }
}

void ShootingController::PrimaryAttack() {
    if (inAttack_) return;
    AtkTime_ = 0;
    inAttack_ = true;
    if (isShip) shootWith(controller_, 0);
}

void ShootingController::MissileAttack() {
    UIImage* img = MissileImage.get();
    // Without an image nothing could end the reload, so the attack does not start.
    if (inMissileAttack_ || !img) return;
    inMissileAttack_ = true;
    img->fillAmount = 0;
    if (isShip) shootWith(controller_, 1);
}

// ---- single spawn ------------------------------------------------------------------------------------

void RangeAttackController::RangeAttack() {
    SceneObject* p = spawnPoint.get();
    if (!p || projectilePrefab.empty()) return;
    engine().instantiate(projectilePrefab, p->transform().position(), p->transform().rotation());
}

}  // namespace ms
