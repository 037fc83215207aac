/*
 * Decides when enemies come into being and when they run. EnemySpawn and Spawner copy a template
 * into the scene, while ActiveEnemyAfterTime only switches on objects that already exist, and
 * NPC_Enabler switches a robot's behaviour and renderers from physics trigger callbacks. The two
 * timers add up the engine's scaled frame time, so they slow down and stop with the game's time
 * scale. None of them keeps hold of what it spawned.
 */
#include "enemies/spawning.h"

#include "enemies/ai_controller.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/scenes.h"
#include "physics/physics.h"
#include "presentation/render.h"

namespace ms {

namespace {
// An empty name means nothing to spawn. Callers skip a null template, because instantiate would
// log an error for it.
TemplateData* templateOf(Engine& e, const std::string& name) {
    return name.empty() ? nullptr : e.assets().templateNamed(name);
}
}  // namespace

// ---- EnemySpawn, Spawner -----------------------------------------------------------------------------

void EnemySpawn::onCreate() {
    if (TemplateData* tpl = templateOf(engine(), prefabToSpawn))
        engine().instantiate(tpl, transform().position(), transform().rotation());
}

void Spawner::onStart() {
    if (spawnOnStart) Spawn();
}

void Spawner::Spawn() {
    if (TemplateData* tpl = templateOf(engine(), prefabToSpawn))
        engine().instantiate(tpl, transform().position(), Quat(1, 0, 0, 0));
}

void Spawner::onFrame() {
    spawnTimer += engine().time().deltaTime;
    if (spawnTimer >= spawnFrequency) {
        // The overshoot is dropped: with 0.04 s frames and a period of 0.1, a copy comes every
        // third frame, 0.12 s apart.
        spawnTimer = 0;
        Spawn();
    }
    // Per frame, not per second: the spawner's path depends on the frame rate, as it always has.
    transform().translate(Vec3(0, 0, moveAmount), Space::Self);
    transform().rotate(Vec3(0, turnAmount, 0), Space::Self);
}

// ---- ActiveEnemyAfterTime ----------------------------------------------------------------------------

void ActiveEnemyAfterTime::onFrame() {
    // With a negative Activetime the initial 0 is already greater, so the timer never runs.
    if (c_time > Activetime || StopEnemies) return;
    c_time += engine().time().deltaTime;
    if (c_time < Activetime) return;
    c_time = 0;
    if (RandomEnemy)
        RandomSpawn();
    else
        Spawn();
}

void ActiveEnemyAfterTime::Spawn() {
    const int n = static_cast<int>(Enemy.size());
    if (i < n) {
        // A missing or already active entry still uses up its period.
        if (SceneObject* e = Enemy[static_cast<size_t>(i)].get(); e && !e->activeSelf()) e->setActive(true);
        ++i;
    }
    // Tested after the increment, so the last entry ends the timer in its own call and an empty
    // list ends it in the first.
    if (i >= n) StopEnemies = true;
}

void ActiveEnemyAfterTime::RandomSpawn() {
    const int n = static_cast<int>(Enemy.size());
    if (n == 0) return;
    const int j = random().below(n);
    SceneObject* e = Enemy[static_cast<size_t>(j)].get();
    // A draw that hits a missing or awake enemy wastes the period; there is no second draw.
    if (!e || e->activeSelf()) return;
    e->setActive(true);
    // In random mode i counts successful wakings, not a position in the list.
    ++i;
    if (i >= n) StopEnemies = true;
}

// ---- NPC_Enabler -------------------------------------------------------------------------------------

void NPC_Enabler::onStart() {
    myCollider = getComponent<SphereCollider>();
    if (auto* s = myCollider.get()) s->radius = HideRadius;
}

void NPC_Enabler::HideNPC(bool hide) {
    AIController* ai = AI.get();
    if (!ai) return;
    ai->setEnabled(hide);
    for (MeshRenderer* r : ai->object().getComponentsInChildren<MeshRenderer>(true)) r->setEnabled(hide);
}

// Not a pure test: a collider whose root is not the player is also put on ignore against this
// sphere.
bool NPC_Enabler::isPlayer(Collider& other) {
    SceneObject* root = other.object().root();
    if (root && root->compareTag("Player")) return true;
    if (auto* own = myCollider.get()) physics().ignoreCollision(*own, other);
    return false;
}

void NPC_Enabler::onTriggerEnter(Collider& other) {
    if (!isPlayer(other)) return;
    if (auto* ai = AI.get(); ai && !ai->enabled()) HideNPC(true);
}

// Staying repeats entering, so a robot switched off while the player is inside wakes again; the
// enabled() test spares the renderers a walk each time.
void NPC_Enabler::onTriggerStay(Collider& other) { onTriggerEnter(other); }

void NPC_Enabler::onTriggerExit(Collider& other) {
    if (!isPlayer(other)) return;
    if (auto* ai = AI.get(); ai && ai->enabled()) HideNPC(false);
}

}  // namespace ms
