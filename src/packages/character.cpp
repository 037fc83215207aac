/*
 * Runs melee combat between a steered character and AI chasers, with health as the meeting point:
 * blows and touches end in Health::TakeDamage, whose events drive animation, the death steps and
 * the static hooks. Each frame the controller turns input into a wish that stepMotion consumes,
 * while the AI chooses between standing, chasing and punching by the flat distance to its target.
 * Both start a blow at once and land it later in a routine, so conditions are checked again after
 * the wait. A death arrives through the event or a check in onFrame, whichever is first, and a
 * flag lets the death step run once.
 */
#include "packages/character.h"

#include <algorithm>
#include <cmath>

#include "presentation/animation.h"
#include "presentation/audio.h"
#include "presentation/camera.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "physics/navigation.h"
#include "engine/scenes.h"

namespace ms {

// One hook serves all characters: assigning it replaces the former one, and an empty hook is
// skipped.
std::function<void(ThirdPersonController&)> ThirdPersonController::onPlayerDead;
std::function<void(MeleeAICharacter&)> MeleeAICharacter::onEnemyKilled;

namespace {

// An object without a parent is its own root. The result is const, so callers that store it as a
// target cast that away.
const SceneObject& rootOf(const SceneObject& o) {
    const SceneObject* r = &o;
    while (r->parent()) r = r->parent();
    return *r;
}

bool listed(const std::vector<std::string>& tags, const std::string& tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Turns t toward the horizontal direction dir by at most maxDegrees.
void turnToward(Transform& t, const Vec3& dir, float maxDegrees) {
    const Vec3 f = flatXZ(dir);
    // A zero or purely vertical direction has no heading, and normalizing it would divide by zero;
    // the facing stays as it is.
    if (glm::length(f) < 1e-4f) return;
    const Quat want = lookRotation(glm::normalize(f));
    const Quat have = t.rotation();
    const float angle = angleBetween(have * kForward, want * kForward);
    // Slerp takes the share of the angle that is allowed: at 720 degrees per second and a 1/60 s
    // frame maxDegrees is 12, so with 90 degrees to go it turns 12/90 of the way. Small remainders
    // snap to the goal.
    if (angle <= maxDegrees || angle < 1e-3f)
        t.setRotation(want);
    else
        t.setRotation(glm::slerp(have, want, maxDegrees / angle));
}

// Animators are optional, so a null one is passed over here and callers need no test.
void setBool(Animator* a, const char* name, bool v) {
    if (a) a->setBool(name, v);
}
void trigger(Animator* a, const char* name) {
    if (a) a->setTrigger(name);
}
void setBool(const std::vector<Ref<Animator>>& all, const char* name, bool v) {
    for (auto& a : all) setBool(a.get(), name, v);
}
void trigger(const std::vector<Ref<Animator>>& all, const char* name) {
    for (auto& a : all) trigger(a.get(), name);
}

}  // namespace

// Walking upward lets a collider on a limb lead to the health of the body above it. A health on a
// child or sibling is not found, and the result is null when the chain has none.
Health* healthOf(SceneObject& o) {
    for (SceneObject* x = &o; x; x = x->parent())
        if (auto* h = x->getComponent<Health>()) return h;
    return nullptr;
}

// ---- Health --------------------------------------------------------------------------------------------

// Scene data has set the fields by creation, code only afterwards: "full" is settled at the start step
// or at the first use, whichever comes first.
void Health::settle() {
    // With a maximum of 100, both -1 and 150 become 100, while 40 stays. 0 is a real value, so a
    // dead character is not refilled here.
    if (currentHealth < 0 || currentHealth > maxHealth) currentHealth = maxHealth;
}

void Health::onStart() { settle(); }

void Health::TakeDamage(float amount) {
    settle();
    // Written as a negated comparison so that NaN is rejected too; it would otherwise stick in
    // currentHealth.
    if (dead_ || !(amount > 0)) return;
    currentHealth -= amount;
    const bool dies = currentHealth <= 0;
    if (dies) {
        currentHealth = 0;
        dead_ = true;  // before the notifications, so a listener that hits again does not die twice
    }
    // A listener of onDamage may destroy this component; the Ref tells, and onDeath is then left
    // alone.
    Ref<Health> self(this);
    // Listeners get the full amount, not what was left to lose: a hit of 25 on 10 health reports
    // 25.
    onDamage.invoke(Value::num(amount));
    if (dies && self) onDeath.invoke();
}

void Health::Heal(float amount) {
    // Settled first, or healing would count up from the -1 that stands for full.
    settle();
    if (dead_ || !(amount > 0)) return;
    currentHealth = std::min(maxHealth, currentHealth + amount);
}

void Health::ResetHealth() {
    // Sends no event; listeners of onDeath do not learn of the revival.
    dead_ = false;
    currentHealth = maxHealth;
}

// ---- ContactDamage -------------------------------------------------------------------------------------

void ContactDamage::setTargetTag(const std::string& tag) {
    if (tags.empty())
        tags.push_back(tag);
    else
        tags[0] = tag;
}

bool ContactDamage::setTargetTag(TemplateData& tpl, const std::string& tag) {
    bool found = false;
    // A std::function, since the visitor calls itself for the children and a plain lambda has no
    // name to call.
    std::function<void(nlohmann::json&)> visit = [&](nlohmann::json& o) {
        if (!o.is_object()) return;
        if (auto it = o.find("components"); it != o.end() && it->is_array())
            for (auto& c : *it)
                if (c.is_object() && c.value("type", std::string()) == "ContactDamage") {
                    // Indexing creates a null entry when the component has no tag list, and the
                    // test below turns that into a list of one. Later entries stay: A, B with the
                    // new tag C becomes C, B.
                    auto& t = c["tags"];
                    if (!t.is_array() || t.empty())
                        t = nlohmann::json::array({tag});
                    else
                        t[0] = tag;
                    found = true;
                }
        if (auto it = o.find("children"); it != o.end() && it->is_array())
            for (auto& ch : *it) visit(ch);
    };
    visit(tpl.root);
    return found;
}

// Only the root's tag counts, so the parts of a character need no tags of their own. An empty list
// matches nothing.
bool ContactDamage::targets(const SceneObject& other) const { return listed(tags, rootOf(other).tag()); }

void ContactDamage::hurt(SceneObject& other) {
    if (!targets(other)) return;
    Health* h = healthOf(other);
    if (!h || h->isDead()) return;
    const double step = engine().time().fixedTime;
    // fixedTime is the same for all callbacks of one physics step, so the list of hurt healths
    // lasts exactly that long. A body touched with three colliders in one step is hurt once, and a
    // touch reported in a later step hurts again.
    if (step != lastStep_) {
        lastStep_ = step;
        hitThisStep_.clear();
    }
    for (auto& r : hitThisStep_)
        if (r.get() == h) return;
    // Listed before the damage is dealt, so a listener that leads back here finds the health
    // already counted.
    hitThisStep_.emplace_back(h);
    h->TakeDamage(damage);
}

// Entering someone else's trigger volume (a detection sphere) is not a touch.
void ContactDamage::onTriggerEnter(Collider& other) {
    if (!other.isTrigger) hurt(other.object());
}

void ContactDamage::onCollision(const Contact& contact) {
    if (contact.object) hurt(*contact.object);
}

// ---- ThirdPersonMotor ----------------------------------------------------------------------------------

void ThirdPersonMotor::onCreate() { mover_ = getComponent<CharacterMover>(); }

void ThirdPersonMotor::settle() {
    if (currentStamina < 0 || currentStamina > maxStamina) currentStamina = maxStamina;
}

void ThirdPersonMotor::onStart() {
    settle();
    // Looked up again because a mover added after this component's creation was not there for
    // onCreate to find.
    mover_ = getComponent<CharacterMover>();
    // A robot may carry several: the model's clips and, on the root, a track of sound events.
    for (auto* a : object().getComponentsInChildren<Animator>(true)) animators_.emplace_back(a);
}

bool ThirdPersonMotor::isDead() const {
    // Without a Health on the object or above it, the character counts as alive for good.
    Health* h = healthOf(object());
    return h && h->isDead();
}

void ThirdPersonMotor::moveInput(const Vec3& direction, bool run) {
    wish_ = flatXZ(direction);
    // Only longer input is cut: forward and sideways together, length 1.41, is no faster than one
    // alone, while an input of 0.5 keeps half the speed.
    if (glm::length(wish_) > 1) wish_ = glm::normalize(wish_);
    wantRun_ = run;
}

// Only a request: the next stepMotion uses or drops it, so a jump asked for in the air is not
// saved for the landing.
void ThirdPersonMotor::Jump() { wantJump_ = true; }

bool ThirdPersonMotor::spendStamina(float amount) {
    settle();
    // A reserve equal to the cost is enough. Success also restarts the rest time, which puts off
    // the refill.
    if (currentStamina < amount) return false;
    currentStamina -= amount;
    restTime_ = 0;
    return true;
}

void ThirdPersonMotor::stepMotion(float dt) {
    const Vec3 wish = wish_;
    const bool wantRun = wantRun_, wantJump = wantJump_;
    // Cleared before the test of dt, so a frame of zero length drops its input instead of passing
    // it on to the next one.
    wish_ = Vec3(0);
    wantRun_ = wantJump_ = false;
    if (dt <= 0) return;
    settle();
    const bool dead = isDead();
    // A dead character loses its wish but goes through the rest of the step, so a body killed in
    // the air still falls.
    const float mag = dead ? 0 : glm::length(wish);
    const bool moving = mag > 0.05f;
    running_ = false;
    if (!wantRun) exhausted_ = false;
    if (wantRun && moving && currentStamina > 0 && !exhausted_) {
        running_ = true;
        // Costs 20 per second by default, so a full reserve of 100 lasts five seconds of running.
        currentStamina = std::max(0.0f, currentStamina - sprintStaminaCost * dt);
        restTime_ = 0;
        // Run dry: no more running until the key is let go.
        if (currentStamina <= 0) exhausted_ = true;
    }
    const Vec3 horizontal = moving ? wish * ((running_ ? runSpeed : walkSpeed)) : Vec3(0);
    const auto& anim = animators_;

    if (grounded_ && verticalSpeed_ < 0) verticalSpeed_ = -1;  // keeps it pressed onto slopes
    // spendStamina comes last in the chain because it takes the stamina: a jump refused for
    // another reason costs nothing.
    if (wantJump && !dead && grounded_ && spendStamina(jumpStaminaCost)) {
        // The take-off speed that gravity uses up exactly at jumpHeight: 2 * 20 * 1.2 = 48, whose
        // root is about 6.9 units per second. The lower bound of 0 keeps the root from becoming
        // NaN.
        verticalSpeed_ = std::sqrt(2 * gravity * std::max(jumpHeight, 0.0f));
        grounded_ = false;
        trigger(anim, "Jump");
        const Vec3 at = transform().position();
        SoundPlayer::play(jumpSound, &at);
    }
    // Applied on the ground as well: the small downward motion gives the move a floor contact to
    // report, which keeps grounded_ true.
    verticalSpeed_ -= gravity * dt;
    const Vec3 motion = horizontal * dt + Vec3(0, verticalSpeed_ * dt, 0);
    if (mover_ && mover_->isActiveAndEnabled()) {
        const int flags = mover_->move(motion);
        grounded_ = (flags & CollidedBelow) != 0;
        if (grounded_ && verticalSpeed_ < 0) verticalSpeed_ = 0;
        // Without this the character would hang under a ceiling until gravity had used up the rest
        // of the jump.
        if ((flags & CollidedAbove) && verticalSpeed_ > 0) verticalSpeed_ = 0;
    } else {
        // Nothing to stand on without a mover: horizontal motion only.
        transform().translate(horizontal * dt, Space::World);
        grounded_ = true;
        verticalSpeed_ = 0;
    }
    if (moving) turnToward(transform(), wish, rotationSpeed * dt);

    // Everything but running counts as rest, walking included. Jumps and blows set restTime_ back
    // to 0, so the refill starts staminaRecoveryDelay after the last spending.
    if (!running_) {
        restTime_ += dt;
        if (restTime_ >= staminaRecoveryDelay) currentStamina = std::min(maxStamina, currentStamina + staminaRecovery * dt);
    }
    setBool(anim, "IsWalking", moving);
    setBool(anim, "IsRunning", running_);
    setBool(anim, "IsGrounded", grounded_);
}

// ---- ThirdPersonController -----------------------------------------------------------------------------

void ThirdPersonController::onEnable() {
    if (Health* h = healthOf(object())) {
        // Remembered so that onDisable removes the listener from the health it was added to, even
        // if a search would now find another.
        listenedHealth_ = h;
        Ref<ThirdPersonController> self(this);
        deathListener_ = h->onDeath.addListener([self] {
            if (auto* c = self.get()) c->deathStep();
        });
    }
}

void ThirdPersonController::onDisable() {
    if (Health* h = listenedHealth_.get()) h->onDeath.removeListener(deathListener_);
    listenedHealth_.reset();
}

void ThirdPersonController::deathStep() {
    if (deathDone_) return;
    // Set before the trigger and the hook, so a hook that leads back here does not report the
    // death twice.
    deathDone_ = true;
    trigger(animators_, "Dead");
    if (onPlayerDead) onPlayerDead(*this);
}

Vec3 ThirdPersonController::cameraForward() const {
    SceneObject* cam = cameraTransform.get();
    if (!cam)
        if (Camera* c = Camera::main()) cam = &c->object();
    // A camera looking straight down has no horizontal direction; world +Z then stands in, so the
    // steering never gets a zero vector.
    Vec3 f = cam ? flatXZ(cam->transform().forward()) : Vec3(0, 0, 1);
    return glm::length(f) > 1e-4f ? glm::normalize(f) : Vec3(0, 0, 1);
}

void ThirdPersonController::onFrame() {
    const float dt = engine().time().deltaTime;
    if (attackTimer_ > 0) attackTimer_ -= dt;
    if (isDead()) {
        // Covers a health that was already dead when the listener was added; after the event has
        // done the work this call returns at once.
        deathStep();
        stepMotion(dt);
        return;
    }
    Input& in = input();
    const Vec3 fwd = cameraForward();
    // In this order the cross product points right: up (0,1,0) with forward (0,0,1) gives (1,0,0).
    const Vec3 right = glm::cross(kUp, fwd);
    moveInput(fwd * in.getAxis("Vertical") + right * in.getAxis("Horizontal"), in.getKey(KeyCode::LeftShift));
    if (!engine().time().standsStill()) {  // no jump, punch or kick started on the pause screen
        if (in.getKeyDown(KeyCode::Space)) Jump();
        if (in.getKeyDown(KeyCode::Mouse0) || in.getKeyDown(KeyCode::J))
            Attack();
        else if (in.getKeyDown(KeyCode::Mouse1) || in.getKeyDown(KeyCode::K))
            Kick();
    }
    stepMotion(dt);
}

void ThirdPersonController::Attack() {
    if (startBlow(attackCooldown, attackStaminaCost, "Attack", attackRange + attackRadius))
        startRoutine(strike({attackRange, attackRadius, attackDamage, attackHitDelay}));
}

void ThirdPersonController::Kick() {
    if (startBlow(kickCooldown, kickStaminaCost, "Kick", kickRange + kickRadius))
        startRoutine(strike({kickRange, kickRadius, kickDamage, kickHitDelay}));
}

bool ThirdPersonController::startBlow(float cooldown, float staminaCost, const char* animTrigger, float reach) {
    if (isDead() || attackTimer_ > 0 || !object().activeInHierarchy()) return false;
    // Tested last because it spends: a blow refused by the cooldown costs no stamina.
    if (!spendStamina(staminaCost)) return false;
    attackTimer_ = cooldown;
    // Turned before the wait, since strike places its hit sphere along the facing.
    faceNearestTarget(reach);
    trigger(animators_, animTrigger);
    const Vec3 at = transform().position();
    SoundPlayer::play(attackSound, &at);
    return true;
}

void ThirdPersonController::faceNearestTarget(float reach) {
    if (attackTurnAssist <= 0) return;
    const Vec3 at = transform().position();
    const Vec3 facing = flatXZ(transform().forward());
    bool found = false;
    Vec3 toBest(0);
    // Starts at the reach and shrinks with each better candidate, so one comparison checks both
    // range and nearness.
    float bestDistance = reach;
    for (Collider* c : physics().overlapSphere(at + Vec3(0, 1, 0), reach)) {
        SceneObject& o = c->object();
        if (&rootOf(o) == &rootOf(object()) || !listed(attackTags, rootOf(o).tag())) continue;
        Health* h = healthOf(o);
        if (!h || h->isDead()) continue;
        // Measured to the object that carries the health, not to the collider found, so the limbs
        // of one body all give the same distance.
        const Vec3 to = flatXZ(h->transform().position() - at);
        const float d = glm::length(to);
        if (d < 1e-3f || d >= bestDistance || angleBetween(facing, to) > attackTurnAssist) continue;
        bestDistance = d;
        toBest = to;
        found = true;
    }
    // No turn is larger than 180 degrees, so the character faces the target at once instead of
    // over several frames.
    if (found) turnToward(transform(), toBest, 180);
}

// The blow is passed by value: the routine keeps its own copy over the wait, and later changes to
// the controller's fields do not alter a blow under way.
Routine ThirdPersonController::strike(Blow blow) {
    co_await WaitSeconds{blow.hitDelay};
    if (isDead()) co_return;
    // Read after the wait, so the blow lands where the character is by then. For the punch the
    // centre is 1.6 * 0.6 = 0.96 ahead and the radius 0.9, which covers about 0.06 to 1.86 in
    // front.
    const Vec3 center = transform().position() + Vec3(0, 1, 0) + transform().forward() * (blow.range * 0.6f);
    // Targets are gathered first and hurt afterwards, because damage listeners may destroy objects
    // while the overlap result is still being walked. The Refs let the last loop skip a health
    // that has gone.
    std::vector<Ref<Health>> hit;
    for (Collider* c : physics().overlapSphere(center, blow.radius)) {
        SceneObject& o = c->object();
        if (&rootOf(o) == &rootOf(object()) || !listed(attackTags, rootOf(o).tag())) continue;
        Health* h = healthOf(o);
        if (!h || h->isDead()) continue;
        // Several colliders can lead to the same health; it takes the blow once.
        if (std::any_of(hit.begin(), hit.end(), [h](auto& r) { return r.get() == h; })) continue;
        hit.emplace_back(h);
    }
    // The counter moves on only when something is hit, so the sounds alternate over landed blows
    // and a miss does not upset the turn.
    if (!hit.empty() && !hitSounds.empty()) SoundPlayer::play(hitSounds[punches_++ % hitSounds.size()], &center);
    for (auto& h : hit)
        if (h) h->TakeDamage(blow.damage);
}

// ---- FollowCamera --------------------------------------------------------------------------------------

void FollowCamera::onStart() {
    if (!target)
        if (SceneObject* p = engine().findWithTag("Player")) target = p;
    // Starting with the target's heading puts the camera behind its back.
    if (SceneObject* t = target.get()) yaw = t->transform().eulerAngles().y;
}

void FollowCamera::onLateFrame() {
    SceneObject* t = target.get();
    if (!t || !t->activeInHierarchy()) return;
    const float dt = engine().time().deltaTime;
    yaw += input().getAxis("Mouse X") * orbitSpeed;
    // std::clamp needs a lower bound no greater than the upper one; the inner min keeps that true
    // if the limits are set the wrong way round.
    pitch = std::clamp(pitch - input().getAxis("Mouse Y") * orbitSpeed, std::min(minPitch, maxPitch), maxPitch);
    const Vec3 at = t->transform().position();
    // The height eases (jumps, steps); the ground position is followed at once.
    if (!placed_ || dt <= 0)
        lookY_ = at.y;
    else
        lookY_ += (at.y - lookY_) * std::min(1.0f, heightFollowSpeed * dt);
    const Vec3 look(at.x, lookY_ + lookHeight, at.z);
    const Quat rot = eulerToQuat({pitch, yaw, 0});
    Vec3 want = look - rot * kForward * distance;
    // Walls between the target and the camera pull it in, keeping the probe's radius from them.
    const SceneObject& targetRoot = rootOf(*t);
    const Vec3 back = want - look;
    // The ray goes on by the probe radius beyond this length, so a wall just behind the camera's
    // place counts too.
    const float len = glm::length(back);
    if (len > 1e-3f)
        for (auto& hit : physics().raycastAll(look, back, len + probeRadius, wallMask)) {
            if (hit.object && &rootOf(*hit.object) == &targetRoot) continue;
            // A wall 4 away on an arm of 6 puts the camera at 4 - 0.3 = 3.7; it comes no closer to
            // the look point than 0.3. The loop ends at the first hit outside the target's own
            // hierarchy, so it relies on hits ordered from near to far.
            want = look + back / len * std::max(0.3f, std::min(len, hit.distance - probeRadius));
            break;
        }
    Transform& me = transform();
    if (!placed_ || dt <= 0) {
        me.setPosition(want);
        placed_ = true;
    } else {
        // The share is capped at 1 so that a long frame cannot overshoot: at speed 10 a 1/60 s
        // frame closes a sixth of the gap, and one of 0.2 s closes all of it.
        me.setPosition(glm::mix(me.position(), want, std::min(1.0f, followSpeed * dt)));
    }
    // Aimed from the eased position, so the look point stays centred while the camera lags behind.
    me.lookAt(look);
}

// ---- MeleeAICharacter ----------------------------------------------------------------------------------

void MeleeAICharacter::onEnable() {
    // Clearing these makes the next frame search for the parts again and the next chase ask for a
    // fresh path.
    looked_ = false;
    pathed_ = false;
    // Only a Health on this very object is heard, whereas the controller also accepts one on an
    // ancestor.
    if (Health* h = getComponent<Health>()) {
        listenedHealth_ = h;
        Ref<MeleeAICharacter> self(this);
        deathListener_ = h->onDeath.addListener([self] {
            if (auto* c = self.get()) c->deathStep();
        });
        damageListener_ = h->onDamage.addListener([self] {
            // TakeDamage sends onDamage before onDeath, so a killing blow sets "Hit" first and
            // "Dead" right after it.
            if (auto* c = self.get(); c && !c->deathDone_) trigger(c->object().getComponentInChildren<Animator>(), "Hit");
        });
    }
}

void MeleeAICharacter::onDisable() {
    if (Health* h = listenedHealth_.get()) {
        h->onDeath.removeListener(deathListener_);
        h->onDamage.removeListener(damageListener_);
    }
    listenedHealth_.reset();
}

void MeleeAICharacter::onStart() {
    if (!target)
        if (SceneObject* p = engine().findWithTag("Player")) target = const_cast<SceneObject*>(&rootOf(*p));
}

namespace {
// Set once to something that has gone since.
template <class T>
bool gone(const Ref<T>& r) {
    // An expired reference alone does not tell a part that never existed from one that was
    // destroyed. Only the latter still has an owner and so differs in owner order from an empty
    // weak_ptr. Without this distinction a robot with no NavAgent would search for one every
    // frame.
    const std::weak_ptr<T> none;
    return r.weak().expired() && (none.owner_before(r.weak()) || r.weak().owner_before(none));
}
// A chaser searches again when its target has moved this far from where the last path led, or this
// share of the distance between them (a far target moving a little needs no new path yet).
constexpr float kRepathMove = 0.75f;
constexpr float kRepathShare = 0.1f;
}  // namespace

// A robot looks at its own parts every frame: they are found once, not searched for each time.
void MeleeAICharacter::lookUp() {
    // One lost part renews all four. A part added later is noticed only at such a renewal or after
    // the next enable.
    const bool lost = gone(own_) || gone(agent_) || gone(mover_) || gone(animator_);
    if (looked_ && !lost) return;
    looked_ = true;
    own_ = getComponent<Health>();
    agent_ = getComponent<NavAgent>();
    mover_ = getComponent<CharacterMover>();
    animator_ = object().getComponentInChildren<Animator>();
}

Health* MeleeAICharacter::targetHealth(SceneObject& t) {
    // The cache holds for one target and is renewed when the target changes or its health is
    // destroyed. A target without a health is remembered as null and not searched again.
    if (healthOf_.get() != &t || gone(targetHealth_)) {
        healthOf_ = &t;
        targetHealth_ = healthOf(t);
    }
    return targetHealth_.get();
}

void MeleeAICharacter::halt() {
    lookUp();
    if (NavAgent* a = agent_.get()) a->isStopped = true;
    Animator* anim = animator_.get();
    setBool(anim, "IsWalking", false);
    setBool(anim, "IsRunning", false);
    // Forgetting the path makes the next chase set a destination even if the target has not moved
    // since.
    pathed_ = false;
}

void MeleeAICharacter::deathStep() {
    if (deathDone_) return;
    deathDone_ = true;
    chasing_ = false;
    halt();
    trigger(object().getComponentInChildren<Animator>(), "Dead");
    if (object().compareTag("Enemy") && onEnemyKilled) onEnemyKilled(*this);
    // The hook above may have destroyed the object already.
    if (destroyDelay > 0 && !object().destroyed()) engine().destroy(&object(), destroyDelay);
}

void MeleeAICharacter::onFrame() {
    if (deathDone_) return;
    lookUp();
    if (Health* own = own_.get(); own && own->isDead()) {
        deathStep();
        return;
    }
    const float dt = engine().time().deltaTime;
    // Runs down in every state from here on, so a robot that had to chase for a while can punch on
    // arrival. Values below 0 simply mean ready.
    cooldown_ -= dt;
    SceneObject* t = target.get();
    if (!t || !t->activeInHierarchy()) {
        // The player's form may have changed: follow whatever carries the tag now.
        SceneObject* p = engine().findWithTag("Player");
        target = p ? const_cast<SceneObject*>(&rootOf(*p)) : nullptr;
        t = target.get();
        if (!t) {
            chasing_ = false;
            halt();
            return;
        }
    }
    if (Health* th = targetHealth(*t); th && th->isDead()) {
        chasing_ = false;
        halt();
        return;
    }
    // Height is left out: a target straight above counts as near.
    const Vec3 to = flatXZ(t->transform().position() - transform().position());
    const float d = glm::length(to);
    if (!chasing_ && d > detectRange) {
        halt();
        return;
    }
    // The wider limit keeps the chase from flickering at the edge: at a distance of 20 a chasing
    // robot goes on, while an idle one, which needs 15, stays where it is.
    if (chasing_ && d > loseRange) {
        chasing_ = false;
        halt();
        return;
    }
    chasing_ = true;
    Animator* anim = animator_.get();
    if (d <= attackRange) {
        halt();
        turnToward(transform(), to, 360 * dt);
        if (cooldown_ <= 0) {
            cooldown_ = attackCooldown;
            trigger(anim, "Attack");
            const Vec3 at = transform().position();
            SoundPlayer::play(attackSound, &at);
            // The punch keeps the target it was thrown at, even if the robot picks another during
            // the delay.
            startRoutine(punch(Ref<SceneObject>(t)));
        }
        return;
    }
    setBool(anim, "IsWalking", true);
    setBool(anim, "IsRunning", chaseSpeed > walkSpeed);
    if (NavAgent* a = agent_.get(); a && a->isOnNavMesh()) {
        a->speed = chaseSpeed;
        a->isStopped = false;
        repath_ -= dt;
        if (repath_ <= 0) {
            // A new path only when the target has gone somewhere else: a step or two on, or a part of the
            // way between, so that a far target moving a little costs no search.
            const Vec3 at = t->transform().position();
            const float moved = glm::length(at - pathedTo_);
            if (!pathed_ || moved > std::max(kRepathMove, d * kRepathShare)) {
                // Stores whether the request succeeded, so a refused destination is tried again at
                // the next check, 0.25 s later, even for a target standing still.
                pathed_ = a->setDestination(at);
                pathedTo_ = at;
            }
            repath_ = 0.25f;
        }
        // The agent does the walking; going on to the straight step below would move the robot
        // twice.
        return;
    }
    // The cap ends the step at nine tenths of the attack range, 1.62 by default: from a distance
    // of 2 it goes at most 0.38. The robot thus ends inside punching range and does not run
    // through its target.
    const Vec3 step = glm::normalize(to) * std::min(chaseSpeed * dt, d - attackRange * 0.9f);
    // With a mover, a constant 0.05 downward per call takes the place of gravity; without one the
    // height stays unchanged.
    if (auto* m = mover_.get(); m && m->isActiveAndEnabled())
        m->move(step + Vec3(0, -0.05f, 0));
    else
        transform().translate(step, Space::World);
    turnToward(transform(), to, 360 * dt);
}

Routine MeleeAICharacter::punch(Ref<SceneObject> victim) {
    co_await WaitSeconds{attackHitDelay};
    SceneObject* v = victim.get();
    if (deathDone_ || !v || !v->activeInHierarchy()) co_return;
    // The extra 0.5 forgives a small retreat during the delay: with a range of 1.8 the punch still
    // lands up to 2.3 away. The robot's facing is not checked.
    if (glm::length(flatXZ(v->transform().position() - transform().position())) > attackRange + 0.5f) co_return;
    if (Health* h = healthOf(*v)) {
        const Vec3 at = v->transform().position() + Vec3(0, 1, 0);
        SoundPlayer::play(hitSound, &at);
        h->TakeDamage(attackDamage);
    }
}

// ---- Rotating ------------------------------------------------------------------------------------------

void Rotating::onFrame() {
    // Scaled by the frame time, so the rate does not depend on the frame rate: 90 degrees per
    // second is 1.5 degrees in a 1/60 s frame.
    transform().rotate(speed * engine().time().deltaTime, worldSpace ? Space::World : Space::Self);
}

}  // namespace ms
