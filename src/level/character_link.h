#pragma once
// What the level controller needs of the character and minimap packages, in one place.
#include "platform/object.h"

#if __has_include("platform/character.h")
#include "platform/character.h"
#else
namespace ms {
class Health : public Component {};
class ThirdPersonController : public Component {};
class Minimap : public Component {};
}  // namespace ms
#endif

namespace ms {

namespace character {
Health* healthOf(SceneObject& form);
ThirdPersonController* controllerOf(SceneObject& form);
float healthFraction(const Health& h);                 // current ÷ maximum
float staminaFraction(const ThirdPersonController& c);  // current ÷ maximum stamina of its motor
void setMinimapTarget(Minimap& m, Transform* target);
// Routes the packages' death steps into the level controller (once per character).
void wireDeathReports();
}  // namespace character

}  // namespace ms
