/*
 * Each class answers an engine hook, or a call from the scene, by acting on its own object or on
 * one it refers to, and they share no state with each other. The movers work a little every frame,
 * while the rest act once or leave the waiting to the engine, through a delayed destroy, a timer
 * or a routine. References are tested for null right before use, so a target that is absent makes
 * the action do nothing.
 */
#include "enemies/world_behaviours.h"

#include "engine/engine.h"
#include "engine/math.h"
#include "engine/random.h"
#include "engine/scenes.h"
#include "physics/physics.h"
#include "presentation/animation.h"
#include "presentation/audio.h"
#include "presentation/render.h"
#include "presentation/ui.h"

namespace ms {

// ---- triggers and events -----------------------------------------------------------------------------

// The collider's own object is tested, not its root: an untagged child of the player raises nothing.
bool TriggerEventHandler::matches(const Collider& other) const { return other.object().compareTag(tagToCompare); }

void TriggerEventHandler::onTriggerEnter(Collider& other) {
    if (matches(other)) Enter.invoke();
}

void TriggerEventHandler::onTriggerStay(Collider& other) {
    if (matches(other)) Stay.invoke();
}

void TriggerEventHandler::onTriggerExit(Collider& other) {
    if (matches(other)) Exit.invoke();
}

// Destruction raises the event too: the engine calls onDisable on a live component before its
// onDestroy.
void OnDisableEvent::onDisable() { EventOnDisable.invoke(); }

void OnDisableEvent::ResetTransform(Transform* t) {
    if (!t) return;
    // Local values, so the object lands on its parent's origin with its parent's rotation; scale
    // is left alone.
    t->setLocalPosition(Vec3(0));
    t->setLocalRotation(Quat(1, 0, 0, 0));
}

// ---- looks and lifetimes -----------------------------------------------------------------------------

void MaterialChanger::onStart() {
    // Nothing to draw from: this keeps the draw and the indexing below away from an empty list.
    if (materials.empty()) return;
    if (Rend.empty())
        for (MeshRenderer* r : object().getComponentsInChildren<MeshRenderer>(true)) Rend.emplace_back(r);
    // Drawn once, before the loop, so that all renderers end up with the same material.
    const std::string& chosen = materials[static_cast<size_t>(random().below(static_cast<int>(materials.size())))];
    for (auto& r : Rend)
        if (MeshRenderer* m = r.get()) m->setMaterial(chosen);
}

// Counted in game time: created at 10 with a lifetime of 2, the object goes in the first frame at
// or after 12. A lifetime of zero or less marks it for destruction at once.
void Destroy::onCreate() { engine().destroy(&object(), lifetime); }

// The timer is set on enabling, so an object that is switched on again gets a new wait. The method
// is given by name: rename both together.
void DisableGameObject::onEnable() { invoke("DisableAfterTime", wait); }

void DisableGameObject::DisableAfterTime() { object().setActive(false); }

void TransformGameObject::ChangePosition() {
    if (SceneObject* p = pos.get()) transform().setPositionAndRotation(p->transform().position(), p->transform().rotation());
}

void HitSounds::RightPunch() {
    if (auto* p = SoundPlayer::instance()) p->playSfx(rightPunch);
}

void HitSounds::LeftPunch() {
    if (auto* p = SoundPlayer::instance()) p->playSfx(leftPunch);
}

void HitSounds::Kick() {
    if (auto* p = SoundPlayer::instance()) p->playSfx(kick);
}

// ---- movers ------------------------------------------------------------------------------------------

void vTranslateObject::onFrame() { transform().translate(Vec3(0, 0, speed * engine().time().deltaTime), Space::Self); }

void MoveTowards::onStart() { anim = getComponent<Animator>(); }

// Asked every frame: a state already playing goes on instead of starting over each frame.
void MoveTowards::playByName(const std::string& state) {
    Animator* a = anim.get();
    if (a && a->currentState() != state) a->play(state);
}

void MoveTowards::onFrame() {
    // Nothing here clears Trig again, so the first enemy ends the walk for good.
    if (Trig) {
        playByName("idle");
        return;
    }
    playByName("walk");
    // The step is speed times frame time: a speed of 3 at 0.04 s covers 0.12 units. Without a
    // target the walk animation still plays on the spot.
    if (SceneObject* t = target.get())
        transform().setPosition(
            moveTowards(transform().position(), t->transform().position(), speed * engine().time().deltaTime));
}

void MoveTowards::onTriggerEnter(Collider& other) {
    if (other.object().compareTag("Enemy")) Trig = true;
}

// ---- UI and scenes -----------------------------------------------------------------------------------

void ContainerWiddth::onStart() {
    rect = getComponent<UIRect>();
    startRoutine(sizeAfterChild());
}

Routine ContainerWiddth::sizeAfterChild() {
    co_await WaitSeconds{1};
    // Fetched after the wait, since either element may have gone in the meantime.
    UIRect* own = rect.get();
    UIRect* child = Child.get();
    if (!own || !child) co_return;
    const Vec2 size = child->rect().size();
    // Only the width gets the margin: a child of 300 by 80 gives 500 by 80.
    own->sizeDelta = Vec2(size.x + 200, size.y);
}

void world::test::Scene() { engine().scenes().load(0); }

void world::test::Scene1() { engine().scenes().load(1); }

}  // namespace ms
