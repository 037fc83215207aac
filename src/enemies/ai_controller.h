#pragma once
// An enemy robot on the navigation mesh: idles and wanders, chases the player its detector reports,
// attacks from a distance with its attack table, gives up when the player gets far enough away, and on
// death reports one robot kill and goes five seconds later.
//
// Animator parameters: bools "Idle", "Walk", "Follow"; triggers "Attack<index>", "Hit", "Dead". Each attack
// animation calls OnAttack(index) at the moment of release; the robot's Health calls HurtEnemy and
// Kill_Enemy (both bound in scene data). Every Animator of the robot's hierarchy (found at start: the root's
// event track and a model's clips) gets the same parameters, and the biped model's own: bools "IsWalking"
// (walking or following), "IsRunning" (following), "IsGrounded"; trigger "Shoot" with every attack.
#include <string>
#include <vector>

#include "enemies/enemy_attack.h"
#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class NavAgent;
class Animator;
class AudioSource;

class AIController : public Component {
public:
    enum : int { kIdle = 0, kWandering = 1, kChasing = 3 };

    bool moveFreely = false;
    bool StayIdle = false;
    bool Aggressive = false;
    float walkTime = 4;
    float idleTime = 2;
    float MoveRadius = 75;
    float DetectRange = 50;
    float LostSightDistance = 75;
    float AttackDistance = 0;
    Vec3 destPos{0};
    float walkSpeed = 0;
    float runSpeed = 0;
    std::string DeathSoundClip;
    std::string HurtSound;
    Ref<NavAgent> agent;
    Ref<Animator> anim;
    bool isEnemyDetected = false;
    bool leftCollider = false;
    int state = kIdle;
    float tempStoppingDist = 0;  // failed wander attempts since the last fallback to idle
    float c_time = 0;            // the one countdown: idle, walk and attack rest
    bool FreezeAll = false;
    bool startMove = false;
    bool isAttacking = false;
    bool PlayerDied = false;
    Ref<SceneObject> Player;
    std::vector<EnemyProjectiles> Attacks;
    bool isDead = false;
    std::vector<std::string> RoboSounds;
    Ref<AudioSource> AS;

    void ChangeState(int x);
    void GoIdle();
    void StartWalkingFreely();
    void StartFollowingPlayer();
    Vec3 RandomNavmeshLocation();
    bool IsDestinationReachable(Vec3 TargetPos);
    void PrepareToAttack(int x);
    void OnAttack(int x);
    void CanAttackAgain(int x);
    void PassTransform(Transform* playerTransform);
    void ExitCollider(Transform* playerTransform);
    void HurtEnemy();
    void Kill_Enemy();

    void onStart() override;
    void onFrame() override;

private:
    template <class F>
    void forEachAnimator(F&& f);
    void setAnimBool(const char* name, bool v);
    void setAnimTrigger(const std::string& name);
    void clearMoveBools();
    void playOnce(const std::string& clip, bool stopFirst);
    std::vector<Ref<Animator>> animators_;  // found once at start
    bool walking_ = false, following_ = false;
    bool validAttack(int x) const { return x >= 0 && x < static_cast<int>(Attacks.size()); }
};

}  // namespace ms
