/*
 * Runs a ground robot as a small state machine. Each frame onFrame counts c_time down and switches
 * between idling and wandering; for an aggressive robot it also decides when to attack, resume the
 * chase or give up. PassTransform starts the chase. An attack takes two steps: PrepareToAttack
 * stops the robot and sets a trigger, and a later call of OnAttack fires and restarts the rest.
 * Idling, walking and resting share c_time, so a new wait overwrites the one before. Kill_Enemy
 * shuts the machine down through FreezeAll.
 */
#include "enemies/ai_controller.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/random.h"
#include "level/game_manager.h"
#include "packages/minimap.h"
#include "physics/navigation.h"
#include "physics/physics.h"
#include "presentation/animation.h"
#include "presentation/audio.h"

#include "player/aim_assist.h"

namespace ms {

// ---- small helpers -----------------------------------------------------------------------------------

template <class F>
void AIController::forEachAnimator(F&& f) {
    Animator* root = anim.get();
    if (root) f(*root);
    for (const Ref<Animator>& r : animators_)
        if (Animator* a = r.get(); a && a != root) f(*a);
}

// Walk and Follow are remembered so that the biped bools can be worked out from both.
// StartFollowingPlayer sets Follow true and then Walk false: IsWalking stays true as false ||
// true, and IsRunning is true.
void AIController::setAnimBool(const char* name, bool v) {
    const std::string key = name;
    forEachAnimator([&](Animator& a) { a.setBool(key, v); });
    // The model's biped controller walks and runs on the character kit's names.
    if (key == "Walk") walking_ = v;
    if (key == "Follow") following_ = v;
    // Idle leaves IsWalking and IsRunning as they are, so Walk and Follow have to be cleared for
    // the model to stand still.
    if (key != "Walk" && key != "Follow") return;
    forEachAnimator([&](Animator& a) {
        a.setBool("IsWalking", walking_ || following_);
        a.setBool("IsRunning", following_);
    });
}

void AIController::setAnimTrigger(const std::string& name) {
    forEachAnimator([&](Animator& a) { a.setTrigger(name); });
    // Every attack of the table is a shot: the model plays its firing clip.
    if (name.rfind("Attack", 0) == 0) forEachAnimator([](Animator& a) { a.setTrigger("Shoot"); });
}

void AIController::clearMoveBools() {
    setAnimBool("Follow", false);
    setAnimBool("Walk", false);
    setAnimBool("Idle", false);
}

void AIController::playOnce(const std::string& clip, bool stopFirst) {
    AudioSource* src = AS.get();
    // Returns before the stop, so a sound that is not set up does not cut off the one playing.
    if (!src || clip.empty()) return;
    if (stopFirst) src->stop();
    src->clip = clip;
    src->play();
}

// ---- states ------------------------------------------------------------------------------------------

void AIController::onStart() {
    agent = getComponent<NavAgent>();
    anim = getComponent<Animator>();
    // The root's controller carries the attack events; a model below it carries the clips. Both play.
    animators_.clear();
    for (Animator* a : object().getComponentsInChildren<Animator>(true)) animators_.emplace_back(a);
    forEachAnimator([](Animator& a) { a.setBool("IsGrounded", true); });
    AS = getComponent<AudioSource>();
    ChangeState(kIdle);
}

// kChasing is not handled here: StartFollowingPlayer sets that state itself. kWandering is only a
// request, since StartWalkingFreely leaves state alone when its point is refused.
void AIController::ChangeState(int x) {
    clearMoveBools();
    if (x == kIdle)
        GoIdle();
    else if (x == kWandering && moveFreely)
        StartWalkingFreely();
}

void AIController::GoIdle() {
    startMove = false;
    if (!StayIdle) c_time = idleTime;
    state = kIdle;
    if (auto* a = agent.get()) {
        a->speed = 0;
        a->isStopped = true;
    }
    setAnimBool("Idle", true);
}

void AIController::StartWalkingFreely() {
    // One random point is tried per call. When it is refused, state stays kIdle with c_time run
    // out, so onFrame tries again on the next frame.
    destPos = RandomNavmeshLocation();
    if (IsDestinationReachable(destPos)) {
        c_time = walkTime;
        state = kWandering;
        startMove = true;
        setAnimBool("Walk", true);
        if (auto* a = agent.get()) {
            a->isStopped = false;
            a->speed = walkSpeed;
            a->setDestination(destPos);
        }
        return;
    }
    // Not reset by a success: the fallback comes at the tenth failure since the last one.
    tempStoppingDist += 1;
    // Ten refusals bring the count from 0 to 10. Going idle then refills c_time with idleTime, so
    // the search pauses instead of asking for a path every frame.
    if (tempStoppingDist >= 10) {
        tempStoppingDist = 0;
        ChangeState(kIdle);
    }
}

Vec3 AIController::RandomNavmeshLocation() {
    const Vec3 candidate = random().insideUnitSphere() * MoveRadius + transform().position();
    NavMeshHit hit;
    if (navigation().samplePosition(candidate, hit, MoveRadius, kWalkableAreaMask) && hit.hit) return hit.position;
    return Vec3(0);
}

bool AIController::IsDestinationReachable(Vec3 TargetPos) {
    NavAgent* a = agent.get();
    // Without an agent every point passes, so the wander state and its animation still run.
    if (!a) return true;
    NavPath path;
    a->calculatePath(TargetPos, path);
    // Complete and invalid paths both count: only a partial one is refused.
    return path.status != NavPathStatus::Partial;
}

void AIController::StartFollowingPlayer() {
    if (AS) {
        const int i = random().below(static_cast<int>(RoboSounds.size()));
        if (!RoboSounds.empty() && !AS->isPlaying()) playOnce(RoboSounds[static_cast<size_t>(i)], false);
    }
    log::info("following");
    c_time = 0;
    // Losing the player in mid-attack leaves isAttacking set, because onFrame clears it only while
    // the player is detected. Cleared here, it cannot block the first attack of a new chase.
    isAttacking = false;
    state = kChasing;
    if (SceneObject* p = Player.get()) destPos = p->transform().position();
    if (auto* a = agent.get()) {
        a->isStopped = false;
        a->speed = runSpeed;
        a->setDestination(destPos);
    }
    setAnimBool("Follow", true);
    setAnimBool("Walk", false);
    setAnimBool("Idle", false);
}

// ---- detection ---------------------------------------------------------------------------------------

void AIController::PassTransform(Transform* t) {
    if (!t) return;
    log::info(t->object().name());
    if (!t->object().compareTag("Player") || isEnemyDetected || FreezeAll) return;
    // Set before the call below, which reads Player for its destination. Clearing leftCollider
    // disarms a lose-sight test left from an earlier exit.
    Player = &t->object();
    isEnemyDetected = true;
    leftCollider = false;
    StartFollowingPlayer();
}

void AIController::ExitCollider(Transform* t) {
    if (!t) return;
    log::info(t->object().name());
    // Leaving the sphere only arms the lose-sight check; the chase goes on.
    if (t->object().compareTag("Player") && !leftCollider) leftCollider = true;
}

// ---- every frame -------------------------------------------------------------------------------------

void AIController::onFrame() {
    const float dt = engine().time().deltaTime;
    if (c_time > 0 && !FreezeAll) c_time -= dt;

    // Comes before the Aggressive test below, so a peaceful robot still wanders. Chasing is
    // neither of these states, so c_time running out does not end it.
    if (!StayIdle) {
        if (state == kWandering && c_time <= 0)
            ChangeState(kIdle);
        else if (state == kIdle && c_time <= 0)
            ChangeState(kWandering);
    }

    if (FreezeAll || PlayerDied || !Aggressive) return;

    // Ends a walk within 10 units of its goal instead of waiting for walkTime to run out.
    if (NavAgent* a = agent.get())
        if (!a->isStopped && a->speed > 0 && startMove && !isEnemyDetected && a->remainingDistance() <= 10) {
            startMove = false;
            ChangeState(kIdle);
        }

    SceneObject* target = Player.get();
    if (target && isEnemyDetected && state == kChasing) {
        // The 5 units of slack keep the robot from flickering between attack and chase. With
        // AttackDistance 20 it attacks at 20 or less and runs again beyond 25; in between, a
        // stopped robot stays where it is.
        const float d = glm::distance(target->transform().position(), transform().position());
        if (d <= AttackDistance && !isAttacking) {
            // No attack table: nothing to fire, the robot just stands its ground.
            if (!Attacks.empty()) {
                isAttacking = true;
                PrepareToAttack(random().below(static_cast<int>(Attacks.size())));
            }
        } else if (d > AttackDistance + 5 && !isAttacking) {
            NavAgent* a = agent.get();
            if (a && a->isStopped) StartFollowingPlayer();
        }
    }

    // With an attackDelay of 2 and a release 0.5 seconds into the animation, OnAttack restarts the
    // count, so the next attack can start about 2.5 seconds after the first.
    if (isAttacking && isEnemyDetected && c_time <= 0) isAttacking = false;

    target = Player.get();
    if (leftCollider && target && isEnemyDetected &&
        glm::distance(target->transform().position(), transform().position()) >= LostSightDistance) {
        isEnemyDetected = false;
        leftCollider = false;
        ChangeState(kIdle);
    }
}

// ---- the attack cycle --------------------------------------------------------------------------------

void AIController::PrepareToAttack(int x) {
    log::info("Preparing -- " + std::to_string(x));
    if (auto* a = agent.get()) a->isStopped = true;
    c_time = validAttack(x) ? Attacks[static_cast<size_t>(x)].attackDelay : 0;
    clearMoveBools();
    if (SceneObject* p = Player.get()) transform().lookAt(p->transform().position());
    setAnimTrigger("Attack" + std::to_string(x));
}

void AIController::OnAttack(int x) {
    log::info("AICotroller attack");
    // A robot killed while its attack animation runs does not fire from the grave.
    if (isDead) return;
    if (!validAttack(x)) {
        log::error("AIController on " + object().name() + " has no attack " + std::to_string(x));
        return;
    }
    SceneObject* p = Player.get();
    // Aimed at the moment of release, so a player who has moved since PrepareToAttack is still the
    // target. With no player, the null pointer leaves the spawn points facing as they are.
    const Vec3 aim = p ? enemy_attack::aimPoint(*p) : Vec3(0);
    enemy_attack::release(engine(), Attacks[static_cast<size_t>(x)], p ? &aim : nullptr);
    CanAttackAgain(x);
}

void AIController::CanAttackAgain(int x) {
    if (SceneObject* p = Player.get(); p && enemy_attack::targetDead(*p)) {
        // From now on onFrame skips attacks and the lose-sight test, but not wandering. The
        // idleTime set by ChangeState is replaced below by attackDelay, which becomes the wait
        // before the next walk.
        PlayerDied = true;
        ChangeState(kIdle);
    }
    if (auto* a = agent.get()) a->isStopped = true;
    c_time = validAttack(x) ? Attacks[static_cast<size_t>(x)].attackDelay : 0;
    setAnimBool("Follow", false);
    setAnimBool("Walk", false);
    setAnimBool("Idle", true);
}

// ---- hurt and death ----------------------------------------------------------------------------------

void AIController::HurtEnemy() {
    if (isDead) return;
    playOnce(HurtSound, true);
    log::info("Enemy Hurt");
    setAnimTrigger("Hit");
}

void AIController::Kill_Enemy() {
    // Keeps repeated death calls from reporting more than one kill.
    if (isDead) return;
    playOnce(DeathSoundClip, true);
    log::info("Enemy Dead");
    isDead = true;
    clearMoveBools();
    startMove = false;
    state = kIdle;
    // FreezeAll stops the countdown, so a positive value here never runs out and the idle state
    // cannot turn into a walk during the death animation.
    c_time = idleTime;
    if (auto* a = agent.get()) {
        a->speed = 0;
        a->isStopped = true;
    }
    FreezeAll = true;
    if (auto* ts = object().getComponentInChildren<TargetScript>(true)) {
        ts->RemoveTarget();
        ts->setEnabled(false);
    }
    if (auto* det = object().getComponentInChildren<EnemyDetector>(true)) {
        Collider* sphere = det->myCollider.get();
        if (!sphere) sphere = det->getComponent<SphereCollider>();
        if (sphere) sphere->setEnabled(false);
    }
    setAnimTrigger("Dead");
    if (auto* m = getComponent<MinimapMarker>()) {
        m->isActive = false;
        m->Hide();
    }
    if (auto* g = GameManager::ins.get()) g->OnEnemyRobotKill();
    engine().destroy(&object(), 5);
}

}  // namespace ms
