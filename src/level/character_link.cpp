/*
 * Finds the health, controller and camera parts of scene objects for the level code, and connects
 * the static death handlers to the GameManager.
 */
#include "level/character_link.h"

#include <algorithm>

#include "engine/log.h"
#include "level/game_manager.h"

namespace ms::character {

// The object's own component wins over one in its children; null when neither has any.
Health* healthOf(SceneObject& form) {
    if (auto* h = form.getComponent<Health>()) return h;
    return form.getComponentInChildren<Health>(true);
}

ThirdPersonController* controllerOf(SceneObject& form) {
    if (auto* c = form.getComponent<ThirdPersonController>()) return c;
    return form.getComponentInChildren<ThirdPersonController>(true);
}

float healthFraction(const Health& h) { return h.fraction(); }

void headCameraAlong(SceneObject& camera, float yaw) {
    if (auto* f = camera.getComponent<FollowCamera>()) f->yaw = yaw;
}

// Negative stamina counts as 0, but there is no upper limit: 25 of 100 gives 0.25, 120 of 100
// gives 1.2. A maximum of 0 gives 0 instead of a division by zero.
float staminaFraction(const ThirdPersonController& c) {
    return c.maxStamina > 0 ? std::max(c.currentStamina, 0.0f) / c.maxStamina : 0;
}

void setMinimapTarget(Minimap& m, Transform* target) {
    m.setPlayerTarget(target);
}

// The handlers look up the GameManager at each death, so the wiring holds no pointer to it, and a
// death without one is not counted.
void wireDeathReports() {
    ThirdPersonController::onPlayerDead = [](ThirdPersonController&) {
        if (auto* g = GameManager::ins.get()) g->OnPlayerDead();
    };
    MeleeAICharacter::onEnemyKilled = [](MeleeAICharacter& enemy) {
        log::info("Enemy Dead");
        // The body lies there a while before it goes: off the map at once, it is no target any more.
        for (MinimapMarker* m : enemy.object().getComponentsInChildren<MinimapMarker>(true)) m->Hide();
        if (auto* g = GameManager::ins.get()) g->OnEnemyRobotKill();
    };
}

}  // namespace ms::character
