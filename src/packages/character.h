#pragma once
// The third-person character package: health, contact damage, the player robot's controller (a motor with
// stamina, steered by the input layer relative to the camera), its follow camera, melee AI characters and
// a rotating component.
//
// Animation parameters the package drives on the Animators of the character's hierarchy (the player
// robot: all of them; melee AI: the first) — each optional:
//   bools "IsWalking", "IsRunning", "IsGrounded"; triggers "Jump", "Attack", "Kick" (the player robot),
//   "Hit", "Dead".
#include <functional>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/math.h"
#include "engine/object.h"
#include "physics/physics.h"
#include "engine/routine.h"

namespace ms {

class Animator;
class CharacterMover;
class NavAgent;
struct TemplateData;

// Current and maximum health. Damage is notified on every hit while alive, death once.
class Health : public Component {
public:
    float maxHealth = 100;
    float currentHealth = -1;  // below 0 in data: starts full
    SceneEvent onDamage;       // argument: the damage taken
    SceneEvent onDeath;

    bool isDead() const { return dead_; }
    float fraction() const {
        if (currentHealth < 0) return maxHealth > 0 ? 1 : 0;  // not yet settled: full
        return maxHealth > 0 ? std::min(currentHealth, maxHealth) / maxHealth : 0;
    }
    // Ignored once dead, and for amounts that are not positive.
    void TakeDamage(float amount);
    void Heal(float amount);
    // Full health, alive again.
    void ResetHealth();

    void onStart() override;

private:
    void settle();
    bool dead_ = false;
};

// Hurts the health of what it touches — by trigger overlap or by collision — when the touched object's
// root carries one of `tags`. A health is hurt at most once per physics step by one damage component.
class ContactDamage : public Component {
public:
    float damage = 10;
    std::vector<std::string> tags;

    // Writes the first entry of the tag list (adding it when the list is empty).
    void setTargetTag(const std::string& tag);
    // The same, on every ContactDamage of a template's data (its root and children), so that the copies
    // made from it afterwards carry the tag. False when the template has none.
    static bool setTargetTag(TemplateData& tpl, const std::string& tag);
    bool targets(const SceneObject& other) const;

    void onTriggerEnter(Collider& other) override;
    void onCollision(const Contact& contact) override;

private:
    void hurt(SceneObject& other);
    double lastStep_ = -1;
    std::vector<Ref<Health>> hitThisStep_;
};

// Moves a character with a CharacterMover (or its transform when it has none): gravity, jumps, turning
// to face its motion, and a stamina reserve that running and jumping spend and rest refills.
class ThirdPersonMotor : public Component {
public:
    float walkSpeed = 3;
    float runSpeed = 6;
    float rotationSpeed = 720;  // degrees per second
    float jumpHeight = 1.2f;
    float gravity = 20;
    float maxStamina = 100;
    float currentStamina = -1;  // below 0 in data: starts full
    float staminaRecovery = 25;   // per second at rest
    float staminaRecoveryDelay = 0.5f;  // rest before it refills
    float sprintStaminaCost = 20;       // per second of running
    float jumpStaminaCost = 10;
    float attackStaminaCost = 5;
    std::string jumpSound = "Jump";  // sound effect at the take-off ("" = none)

    bool isDead() const;
    bool isGrounded() const { return grounded_; }
    bool isRunning() const { return running_; }
    // Moves toward `direction` (world, horizontal, length up to 1) this frame; running when asked and
    // stamina allows.
    void moveInput(const Vec3& direction, bool run);
    void Jump();

    void onCreate() override;
    void onStart() override;

protected:
    void settle();
    // One frame of motion with the input given by moveInput (cleared after).
    void stepMotion(float dt);
    bool spendStamina(float amount);  // false (and nothing spent) when short
    std::vector<Ref<Animator>> animators_;  // found once at start
    CharacterMover* mover_ = nullptr;
    Vec3 wish_{0};
    bool wantRun_ = false;
    bool wantJump_ = false;
    bool grounded_ = false;
    bool running_ = false;
    bool exhausted_ = false;
    float verticalSpeed_ = 0;
    float restTime_ = 0;
};

// The player robot: "Horizontal" / "Vertical" steer relative to the camera, LeftShift runs, Space jumps,
// Mouse0 or J punches and Mouse1 or K kicks (melee hits in front, on colliders whose root carries one of
// `attackTags`). The kick is the slower, stronger blow with the longer reach; the two share one cooldown.
class ThirdPersonController : public ThirdPersonMotor {
public:
    Ref<SceneObject> cameraTransform;  // steering reference; the main camera when empty
    float attackRange = 1.6f;
    float attackRadius = 0.9f;
    float attackDamage = 25;
    float attackCooldown = 0.6f;
    float attackHitDelay = 0.25f;  // from the punch to the hit
    std::vector<std::string> attackTags{"Enemy"};
    std::string attackSound = "Swing";                            // as the punch starts ("" = none)
    std::vector<std::string> hitSounds{"RightPunch", "LeftPunch"};  // in turn, when a punch or kick lands
    float kickRange = 2.2f;
    float kickRadius = 1.0f;
    float kickDamage = 45;
    float kickCooldown = 1.0f;
    float kickHitDelay = 0.28f;  // the leg's full stretch
    float kickStaminaCost = 12;
    // A blow turns the robot to the nearest target within this many degrees of its facing (and in reach),
    // so a punch thrown at an enemy slightly to the side still lands; 0 turns never.
    float attackTurnAssist = 50;

    // Runs once, the first time the player character is dead (the game reports the loss through it).
    static std::function<void(ThirdPersonController&)> onPlayerDead;

    void Attack();
    void Kick();
    bool isAttacking() const { return attackTimer_ > 0; }

    void onEnable() override;
    void onDisable() override;
    void onFrame() override;

private:
    void deathStep();
    struct Blow {
        float range, radius, damage, hitDelay;
    };
    bool startBlow(float cooldown, float staminaCost, const char* trigger, float reach);
    void faceNearestTarget(float reach);
    Routine strike(Blow blow);
    Vec3 cameraForward() const;
    float attackTimer_ = 0;
    size_t punches_ = 0;
    bool deathDone_ = false;
    int deathListener_ = 0;
    Ref<Health> listenedHealth_;
};

// Keeps the camera behind and above its target; "Mouse X" orbits it, "Mouse Y" tilts it within limits.
// It follows the target's height more slowly than its ground position, so a jump does not bob the view,
// and a probe pulls it in front of walls (also on its first frame).
class FollowCamera : public Component {
public:
    Ref<SceneObject> target;  // the object tagged "Player" when empty
    float distance = 6;
    float lookHeight = 1.4f;
    float pitch = 15;  // degrees, looking down
    float minPitch = -10, maxPitch = 60;
    float orbitSpeed = 3;  // degrees per unit of "Mouse X" / "Mouse Y"
    float followSpeed = 10;
    float heightFollowSpeed = 4;  // of the look point's height
    float probeRadius = 0.3f;     // the camera keeps this far from walls
    int wallMask = kDefaultRaycastLayers;
    float yaw = 0;  // current heading

    void onStart() override;
    void onLateFrame() override;

private:
    bool placed_ = false;
    float lookY_ = 0;
};

// Chases the target within detectRange and punches it within attackRange; gives up beyond loseRange.
// Walks with its NavAgent when it has one, else straight toward the target. Needs a Health of its own.
class MeleeAICharacter : public Component {
public:
    Ref<SceneObject> target;  // the root of the object tagged "Player" when empty
    float detectRange = 15;
    float loseRange = 25;
    float attackRange = 1.8f;
    float attackDamage = 10;
    float attackCooldown = 1.5f;
    float attackHitDelay = 0.4f;
    float walkSpeed = 1.5f;
    float chaseSpeed = 3.5f;
    float destroyDelay = 5;  // after death; 0 keeps the body
    std::string attackSound = "Swing";   // as the punch starts ("" = none)
    std::string hitSound = "LeftPunch";  // when it lands ("" = none)

    // Runs once per character, the first time a character tagged "Enemy" dies.
    static std::function<void(MeleeAICharacter&)> onEnemyKilled;

    bool isDead() const { return deathDone_; }
    bool isChasing() const { return chasing_; }

    void onEnable() override;
    void onDisable() override;
    void onStart() override;
    void onFrame() override;

private:
    void deathStep();
    Routine punch(Ref<SceneObject> victim);
    void halt();
    void lookUp();
    Health* targetHealth(SceneObject& t);
    bool chasing_ = false;
    bool deathDone_ = false;
    float cooldown_ = 0;
    float repath_ = 0;
    Vec3 pathedTo_{0};  // the target's position at the last destination given
    bool pathed_ = false;
    int deathListener_ = 0, damageListener_ = 0;
    Ref<Health> listenedHealth_;
    // The object's own parts, looked up once after each enable (again when one goes).
    bool looked_ = false;
    Ref<Health> own_;
    Ref<NavAgent> agent_;
    Ref<CharacterMover> mover_;
    Ref<Animator> animator_;
    Ref<SceneObject> healthOf_;  // the target whose health targetHealth_ is
    Ref<Health> targetHealth_;
};

// Spins its object while enabled.
class Rotating : public Component {
public:
    Vec3 speed{0, 90, 0};  // degrees per second about each axis
    bool worldSpace = false;
    void onFrame() override;
};

// The health of an object: on itself or the nearest ancestor.
Health* healthOf(SceneObject& o);

}  // namespace ms
