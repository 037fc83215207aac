// The physics service: the world's setup and step, counts, and the internal access platform code uses.
// The work is split by role: physics_world.cpp and physics_bodies.cpp (colliders and bodies),
// physics_sync.cpp, physics_triggers.cpp, physics_filtering.cpp, physics_contacts.cpp,
// physics_queries.cpp, physics_mover.cpp; the shared state is in physics_world.h.
#include "physics/physics.h"

#include "physics/physics_internal.h"
#include "physics/physics_world.h"

namespace ms {

using namespace phys;

// One step: objects to the world, the world steps, bodies back to their objects, then trigger and
// collision news.
void PhysicsImpl::step(float dt) {
    world.flushDirty();
    sync.beforeStep = true;
    sync.pushSolids();
    sync.beforeStep = false;
    world.sleepUnmoved();
    contacts.stepRecording(dt);
    sync.pullBodies();
    sync.pushTriggers();
    sync.lastSyncFrame = world.engine.time().frameCount;
    triggers.evaluate();
    triggers.deliver();
    contacts.deliver();
}

// ---- Physics ---------------------------------------------------------------------------------------------

Physics::Physics(Engine& engine) : engine_(engine), impl_(std::make_unique<PhysicsImpl>(engine)) {}
Physics::~Physics() = default;

Physics& physics() { return Engine::current().service<Physics>(); }

Vec3 Physics::gravity() const { return impl_->world.gravity; }

void Physics::setGravity(const Vec3& g) {
    PhysicsWorld& m = impl_->world;
    m.gravity = g;
    m.bullet.setGravity(bt(g));
    for (auto& b : m.bodies)
        if (b->body && b->gravity) {
            b->body->setGravity(bt(g));
            b->body->activate(true);
        }
}

void Physics::fixedStep(float dt) { impl_->step(dt); }

void Physics::syncTransforms() { impl_->sync.syncAll(); }

int Physics::colliderCount() const { return int(impl_->world.proxies.size()); }
int Physics::bodyCount() const { return int(impl_->world.bodies.size()); }
int Physics::triggerPairCount() const { return int(impl_->triggers.pairs.size()); }

// ---- internal access -----------------------------------------------------------------------------------

namespace physics_internal {

btDiscreteDynamicsWorld& world(Physics& p) { return p.impl().world.bullet; }

btRigidBody* bulletBody(RigidBody& rb) {
    PhysicsWorld& m = physics().impl().world;
    BodyRec* b = m.ready(rb);
    m.flushDirty();  // platform code expects the body in Bullet's world
    return b ? b->body.get() : nullptr;
}

void onBodyLost(RigidBody& rb, std::function<void()> fn) { physics_internal_onBodyLost(rb, std::move(fn)); }

}  // namespace physics_internal

void physics_internal_onBodyLost(RigidBody& rb, std::function<void()> fn) {
    if (auto* b = static_cast<BodyRec*>(rb.body_)) b->lostHooks.push_back(std::move(fn));
}

}  // namespace ms
