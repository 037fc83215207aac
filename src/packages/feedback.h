#pragma once
// What a player sees and hears when something is hurt: its meshes flash white, sparks fly where it was
// hit, a hit sound plays there, the view shakes (for the player's robot), a small health bar shows over
// it (enemies); at death an effect and a sound. Listens to the Health of its object (or an ancestor).
#include <string>

#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class Health;

class DamageFeedback : public Component {
public:
    std::string sparks = "Fx_ImpactSparks";  // template copied at the hit ("" = none)
    std::string sound = "Hit";               // sound effect played at the hit ("" = none)
    std::string deathEffect;                 // template copied at death ("" = none)
    std::string deathSound;                  // sound effect at death ("" = none)
    float hitHeight = 1.2f;    // of the hit point above the object's origin
    float flashSeconds = 0.12f;
    float shake = 0;           // view shake (world units) when hurt; 0 = none
    bool healthBar = true;
    Vec3 barOffset{0, 2.5f, 0};

    void onEnable() override;
    void onDisable() override;
    // What a damage notification runs (also callable from scene events).
    void Hurt(float amount);
    void Died();

private:
    Vec3 hitPoint() const;
    Ref<Health> health_;
    int damageListener_ = 0, deathListener_ = 0;
};

}  // namespace ms
