/*
 * Turns contacts with a detection sphere into calls on the robot or vehicle that owns it, and
 * supplies the aiming, spawning and alive check that enemy shots share. The detector hands over
 * the transform of the player's root, not of the collider that was touched. A vehicle keeps that
 * object as its target and uses the helpers from its own frame update until the exit report
 * arrives.
 */
#include "enemies/enemy_attack.h"

#include "enemies/ai_controller.h"
#include "enemies/enemy_ship_attack.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "packages/character.h"
#include "physics/physics.h"
#include "presentation/render.h"

namespace ms {

// ---- detector ----------------------------------------------------------------------------------------

void EnemyDetector::onStart() {
    myCollider = getComponent<SphereCollider>();
    SphereCollider* sphere = myCollider.get();
    if (!sphere) {
        log::error("EnemyDetector on " + object().path() + " has no SphereCollider");
        return;
    }
    // With both owners set the vehicle's range wins, as it is written last: ranges of 50 and 80
    // leave a radius of 80. With neither, the sphere keeps its own radius.
    if (auto* ai = AI.get()) sphere->radius = ai->DetectRange;
    if (auto* esa = ESA.get()) sphere->radius = esa->DetectRange;
}

SceneObject* EnemyDetector::playerRootOrIgnore(Collider& other) {
    SceneObject* root = other.object().root();
    if (root && root->compareTag("Player")) return root;
    if (auto* own = myCollider.get()) physics().ignoreCollision(*own, other);
    return nullptr;
}

void EnemyDetector::onTriggerEnter(Collider& other) {
    SceneObject* player = playerRootOrIgnore(other);
    if (!player) return;
    // A player may enter with several colliders; once the owner has set isEnemyDetected, the
    // further ones report nothing to it.
    if (auto* ai = AI.get(); ai && !ai->isEnemyDetected) {
        log::info("FPS detected");
        ai->PassTransform(&player->transform());
    }
    if (auto* esa = ESA.get(); esa && !esa->isEnemyDetected) {
        log::info("FPS detected");
        esa->PassTransform(&player->transform());
    }
}

void EnemyDetector::onTriggerExit(Collider& other) {
    SceneObject* player = playerRootOrIgnore(other);
    if (!player) return;
    log::info("FPS exit");
    if (auto* ai = AI.get()) ai->ExitCollider(&player->transform());
    if (auto* esa = ESA.get()) esa->ExitCollider(&player->transform());
}

// ---- shots -------------------------------------------------------------------------------------------

namespace enemy_attack {

Vec3 aimPoint(SceneObject& target) {
    if (auto* r = target.getComponentInChildren<MeshRenderer>()) return r->bounds().center;
    return target.transform().position();
}

bool release(Engine& engine, const EnemyProjectiles& attack, const Vec3* aimAt) {
    TemplateData* tpl = attack.prefab.empty() ? nullptr : engine.assets().templateNamed(attack.prefab);
    if (!tpl) return false;
    // Written into the template itself, so every copy made from now on hurts the player.
    ContactDamage::setTargetTag(*tpl, "Player");
    for (const Ref<SceneObject>& point : attack.spawnPoints) {
        SceneObject* p = point.get();
        if (!p) continue;
        // Turned before the copy is made, since the copy takes its rotation from the point.
        if (aimAt) p->transform().lookAt(*aimAt);
        engine.instantiate(tpl, p->transform().position(), p->transform().rotation());
    }
    // True means the template was found: with no live spawn points nothing is spawned, yet the
    // result is the same.
    return true;
}

bool targetDead(SceneObject& target, bool* hasHealth) {
    if (auto* c = target.getComponent<ThirdPersonController>()) {
        if (hasHealth) *hasHealth = true;
        return c->isDead();
    }
    if (auto* h = target.getComponent<Health>()) {
        if (hasHealth) *hasHealth = true;
        return h->isDead();
    }
    if (hasHealth) *hasHealth = false;
    return false;
}

}  // namespace enemy_attack

}  // namespace ms
