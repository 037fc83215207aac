#include "level/character_link.h"

#include "level/game_manager.h"
#include "platform/object.h"

namespace ms {

namespace character {
Health* healthOf(SceneObject& form) { (void)form; return nullptr; }
ThirdPersonController* controllerOf(SceneObject& form) { (void)form; return nullptr; }
float healthFraction(const Health&) { return 1; }
float staminaFraction(const ThirdPersonController&) { return 1; }
void setMinimapTarget(Minimap&, Transform*) {}
void wireDeathReports() {}
}  // namespace character

}  // namespace ms
