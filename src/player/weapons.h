#pragma once
// The trigger components of the player's guns: each decides when to fire through the ProjectileController
// of its own object. V fires the robot's gun, the car's gun and the flying form's gun; K and H the flying
// form's primary and missile attacks.
#include <string>
#include <vector>

#include "engine/object.h"

namespace ms {

class Engine;
class MeshRenderer;
class ProjectileController;
class Tween;
class UIImage;

// A gun's trigger, once a frame: counts the time since its last shot and says whether V fires it now (held,
// and fireRate seconds since the last shot). Never on the pause screen, where the shot would go off on
// resuming.
bool gunFires(Engine& e, float& sinceShot, float fireRate);

// A hand-held gun with a recoil tween, fired by V at most once per fireRate seconds.
class PlayerShooting : public Component {
public:
    float fireRate = 0.4f;
    Ref<Tween> anim;  // restarted on every shot

    void Shoot();
    void onStart() override;
    void onFrame() override;

private:
    float timeToFire_ = 0;
    Ref<ProjectileController> controller_;
};

// The car's gun (V), and the car's destruction when its health runs out (bound to its death in data).
class CarShooting : public Component {
public:
    float fireRate = 0.4f;
    std::string Explosion;  // template name
    std::string destroyMat;  // material the wreck is drawn with
    std::vector<Ref<MeshRenderer>> meshes;

    void Shoot();
    void DestroyCar();
    void onStart() override;
    void onFrame() override;

private:
    float timeToFire_ = 0;
    Ref<ProjectileController> controller_;
};

// Primary (K, weapon 0, cooldown resetAtk) and missile (H, weapon 1, a one-second fill of MissileImage)
// attacks. With isShip false only the cooldowns and the image run.
class ShootingController : public Component {
public:
    float resetAtk = 0.5f;
    bool isShip = false;
    Ref<UIImage> MissileImage;

    // What K and H start, for on-screen buttons: nothing while that attack is cooling down.
    void PrimaryAttack();
    void MissileAttack();
    bool inAttack() const { return inAttack_; }
    bool inMissileAttack() const { return inMissileAttack_; }
    void onStart() override;
    void onFrame() override;

private:
    bool inAttack_ = false;
    bool inMissileAttack_ = false;
    float AtkTime_ = 0;
    Ref<ProjectileController> controller_;
};

// One copy of a template at a spawn point, bound in scene data.
class RangeAttackController : public Component {
public:
    Ref<SceneObject> spawnPoint;
    std::string projectilePrefab;  // template name
    void RangeAttack();
};

}  // namespace ms
