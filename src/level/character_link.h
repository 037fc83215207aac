#pragma once
// What the level controller needs of the character and minimap packages, in one place.
#include "packages/character.h"
#include "engine/object.h"

#include "packages/minimap.h"

namespace ms {

namespace character {
Health* healthOf(SceneObject& form);
ThirdPersonController* controllerOf(SceneObject& form);
float healthFraction(const Health& h);                 // current ÷ maximum
float staminaFraction(const ThirdPersonController& c);  // current ÷ maximum stamina of its motor
// A follow camera on `camera` looks along `yaw` from now on (the form was turned by a start point).
void headCameraAlong(SceneObject& camera, float yaw);
void setMinimapTarget(Minimap& m, Transform* target);
// Routes the packages' death steps into the level controller (each package reports once per character).
void wireDeathReports();
}  // namespace character

}  // namespace ms
