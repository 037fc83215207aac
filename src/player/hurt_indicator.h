#pragma once
// What tells the player they are hurt and from where: the edge of the screen toward the attacker flashes
// red, and while the active form's health is low a warning shows and beeps. It follows the level
// controller's active form, so the car and the flying form warn as the robot does. (The hit sound itself is
// each form's DamageFeedback.)
#include <array>
#include <string>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/ref.h"

namespace ms {

class Health;
class UIImage;

class HurtIndicator : public Component {
public:
    // The edges' images, in screen order: ahead (top), right, behind (bottom), left.
    Ref<UIImage> top, right, bottom, left;
    Ref<SceneObject> lowHealth;      // shown while the health is low (its images pulse)
    float flashSeconds = 0.9f;
    float flashAlpha = 0.7f;         // of an edge right at the attacker's side
    float lowFraction = 0.3f;        // of the maximum health
    std::string warningSound = "LowHealth";
    float warningPeriod = 1.6f;      // seconds between two warnings

    // The attacker's bearing on the screen in degrees at the last hit: 0 ahead, 90 right, ±180 behind.
    float lastBearing() const { return bearing_; }
    // How strongly an edge shows now (0..1 of flashAlpha): 0 top, 1 right, 2 bottom, 3 left.
    float edge(int i) const { return edges_[static_cast<size_t>(i)]; }
    bool warning() const { return warning_; }

    void onDisable() override;
    void onFrame() override;

private:
    void follow(Health* h);
    void hurt();
    // Where the hit came from: the enemy shot that landed (it travels from its shooter), else the nearest
    // enemy; nothing when neither is found.
    bool attackerDirection(const Vec3& at, Vec3& out) const;

    Ref<Health> health_;
    int listener_ = 0;
    float bearing_ = 0;
    float flash_ = 0;
    std::array<float, 4> edges_{};
    std::array<float, 4> weights_{};
    bool warning_ = false;
    float warningIn_ = 0;
    float pulse_ = 0;
};

}  // namespace ms
