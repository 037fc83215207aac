// Rigid bodies: building a body's Bullet object from its parts, picking up field writes and queued forces,
// and the RigidBody component's own calls.
#include <algorithm>
#include <cmath>

#include "physics/physics_world.h"

namespace ms {

using namespace phys;

// ---- building a body -------------------------------------------------------------------------------------

void PhysicsWorld::rebuildBody(BodyRec& b) {
    b.dirty = false;
    RigidBody& rb = *b.rb;
    // Out of the world before shape, mass and flags change, because Bullet's pairs rest on the old
    // ones. The body joins again below, at once or through the queue.
    leaveWorld(b);
    const Pose bp = worldPose(rb.transform());
    const btTransform bodyWorld = bt(bp.p, bp.r);
    // Multiplying a part's world pose by this gives its pose in the body's frame.
    const btTransform inv = bodyWorld.inverse();

    btCollisionShape* shape = nullptr;
    std::unique_ptr<btCompoundShape> compound;
    b.compoundShape = false;
    std::vector<PhysicsProxy*> solid;
    for (auto* part : b.parts)
        if (part->shape) solid.push_back(part);
    // A lone part sitting exactly on the body needs no compound, so its own shape is used. The
    // offset must be under 1e-5 units (squared, 1e-10), and W must be near 1 or -1, since both
    // stand for no rotation. A part 0.01 off gives 1e-4 and goes into a compound.
    if (solid.size() == 1) {
        const btTransform local = inv * solid[0]->world;
        if (local.getOrigin().length2() < 1e-10f &&
            std::fabs(std::fabs(local.getRotation().getW()) - 1) < 1e-6f) {
            shape = solid[0]->shape.get();
            solid[0]->child = 0;
        }
    }
    if (!shape && !solid.empty()) {
        // Bullet builds its tree over the children only for more than 8 parts. Each part's child
        // index follows the order of the addChildShape calls.
        compound = std::make_unique<btCompoundShape>(solid.size() > 8);
        for (size_t i = 0; i < solid.size(); ++i) {
            compound->addChildShape(inv * solid[i]->world, solid[i]->shape.get());
            solid[i]->child = int(i);
        }
        shape = compound.get();
        b.compoundShape = true;
    }
    // Bullet needs a shape even when no part is solid. The empty one is made once and kept for
    // later rebuilds.
    if (!shape) {
        if (!b.empty) b.empty = std::make_unique<btEmptyShape>();
        shape = b.empty.get();
    }
    b.kinematic = rb.isKinematic;
    // Mass 0 means immovable to Bullet, so a dynamic body gets at least 0.0001, and only a
    // kinematic one is passed 0. The clamped value is stored because refreshBody compares against
    // it.
    b.mass = std::max(rb.mass, 1e-4f);
    const float mass = b.kinematic ? 0 : b.mass;
    btVector3 inertia(0, 0, 0);
    if (mass > 0) {
        // An empty shape has no volume to work inertia out from, so the mass stands in on each
        // axis: mass 3 gives (3, 3, 3).
        if (shape == b.empty.get())
            inertia = btVector3(1, 1, 1) * mass;
        else
            shape->calculateLocalInertia(mass, inertia);
    }
    // The first build takes a slot from the pool. Later builds change the same btRigidBody in
    // place, so its address and its velocity carry over.
    if (!b.body) {
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        b.body = std::unique_ptr<btRigidBody, PooledBodyDelete>(new (bodyPool.take()) btRigidBody(info),
                                                                 PooledBodyDelete{&bodyPool});
    } else {
        b.body->setCollisionShape(shape);
        b.body->setMassProps(mass, inertia);
        b.body->updateInertiaTensor();
    }
    // The old compound is freed here, after the body has been given its new shape. Freeing it
    // earlier would leave the body pointing at a dead shape.
    b.compound = std::move(compound);
    btRigidBody* body = b.body.get();
    // These lead from a Bullet object back to our data: the broadphase filter reads the id and the
    // layer, and the contact callback reads the tag.
    body->setUserPointer(&b);
    body->setUserIndex(int(b.id));
    body->setUserIndex2(layerOf(rb.object()));
    body->setUserIndex3(kTagBody);
    // Setting mass 0 makes Bullet mark the body static, so both flags are cleared first and
    // kinematic alone is set again.
    int flags = body->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT |
                                              btCollisionObject::CF_KINEMATIC_OBJECT);
    if (b.kinematic) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        body->setActivationState(DISABLE_DEACTIVATION);
    } else {
        // Forced, because the plain setter refuses to leave DISABLE_DEACTIVATION, the state a
        // formerly kinematic body is still in.
        body->forceActivationState(ACTIVE_TAG);
        body->setDeactivationTime(0);
    }
    body->setCollisionFlags(flags);
    body->setWorldTransform(bodyWorld);
    // Bullet derives a kinematic body's velocity from the gap between these two poses, so both are
    // set alike to keep a rebuild from looking like motion.
    body->setInterpolationWorldTransform(bodyWorld);
    applyParams(b);
    // The body meets whatever any of its parts meets: masks 8 and 32 join to 40. With no parts the
    // union would be 0 and meet nothing, hence all layers.
    int mask = 0;
    for (auto* part : b.parts) mask |= part->mask;
    if (b.parts.empty()) mask = kAllLayers;
    b.group = int(bit(layerOf(rb.object())));
    b.mask = mask;
    b.inWorld = true;
    // A held body already counts as inWorld but has no place in Bullet's broadphase yet. Code that
    // touches the broadphase therefore checks queued as well.
    if (holdAdds) {
        b.queued = true;
        addQueue.emplace_back(&b, nullptr);
    } else {
        joinBullet(b);
    }
    b.localPos = rb.transform().localPosition();
    b.localRot = rb.transform().localRotation();
    // Last, since impulses are divided by the mass set above.
    applyPending(b);
    for (auto* part : b.parts) markMoved(*part);
}

// Copies the fields into the record as well as into Bullet. The copies are what refreshBody
// compares with to notice the next write.
void PhysicsWorld::applyParams(BodyRec& b) {
    RigidBody& rb = *b.rb;
    btRigidBody* body = b.body.get();
    b.gravity = rb.useGravity;
    b.drag = rb.drag;
    b.angularDrag = rb.angularDrag;
    b.freeze = rb.freezeRotation;
    // Without the flag, Bullet would put the world's gravity back on the body when it is added or
    // when world gravity changes.
    if (b.gravity) {
        body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(bt(gravity));
    } else {
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(btVector3(0, 0, 0));
    }
    // Bullet keeps (1 - damping)^dt of the velocity, so 1 - e^-d makes it decay as e^(-d*dt). Drag
    // 1 gives damping 0.632 and leaves 0.368 of the speed after one second.
    auto damping = [](float d) { return d <= 0 ? 0.0f : std::clamp(1 - std::exp(-d), 0.0f, 1.0f); };
    body->setDamping(damping(b.drag), damping(b.angularDrag));
    body->setAngularFactor(b.freeze ? btVector3(0, 0, 0) : btVector3(1, 1, 1));
}

// Field writes are picked up here: a change of mass or kinematic flag rebuilds, others apply at once.
void PhysicsWorld::refreshBody(BodyRec& b) {
    RigidBody& rb = *b.rb;
    // A waiting rebuild reads every field anyway.
    if (b.dirty) return;
    // Mass is clamped as in rebuildBody. Compared raw, a mass of 0 would differ from the stored
    // 0.0001 on every call and rebuild each time.
    if (rb.isKinematic != b.kinematic || std::max(rb.mass, 1e-4f) != b.mass) {
        markDirty(b);
        return;
    }
    if (rb.useGravity != b.gravity || rb.drag != b.drag || rb.angularDrag != b.angularDrag ||
        rb.freezeRotation != b.freeze)
        applyParams(b);
}

// Velocities go first because they overwrite, while impulses add to what is there. A kinematic
// body drops the queue, which is emptied either way so nothing is applied twice.
void PhysicsWorld::applyPending(BodyRec& b) {
    auto& pd = b.rb->pending_;
    btRigidBody* body = b.body.get();
    if (!b.kinematic) {
        if (pd.setVelocity) body->setLinearVelocity(bt(pd.velocity));
        if (pd.setAngular) body->setAngularVelocity(bt(pd.angular));
        if (pd.force != Vec3(0)) body->applyCentralForce(bt(pd.force));
        if (pd.impulse != Vec3(0)) body->applyCentralImpulse(bt(pd.impulse));
        if (pd.torque != Vec3(0)) body->applyTorque(bt(pd.torque));
        if (pd.angularImpulse != Vec3(0)) body->applyTorqueImpulse(bt(pd.angularImpulse));
        body->activate(true);
    }
    pd = RigidBody::Pending{};
}

// Brings field writes and waiting rebuilds up to date, so a force meets the current mass. Bodies
// rebuilt here are only queued for Bullet. The old hold state is restored because a caller may
// already be holding. Null means there is no usable body, and most setters then store the request
// in pending_.
BodyRec* PhysicsWorld::ready(RigidBody& rb) {
    auto* b = static_cast<BodyRec*>(rb.body_);
    if (!b) return nullptr;
    refreshBody(*b);
    const bool held = holdAdds;
    holdAdds = true;
    flushDirty();
    holdAdds = held;
    return b->body && b->inWorld ? b : nullptr;
}

// ---- RigidBody -------------------------------------------------------------------------------------------

void RigidBody::onEnable() { physics().impl().world.addBody(*this); }

void RigidBody::onDisable() {
    // The service is looked up rather than made, and without one there is nothing to remove.
    if (auto* p = engine().findService<Physics>()) p->impl().world.removeBody(*this);
}

void RigidBody::onDestroy() {
    if (auto* p = engine().findService<Physics>()) p->impl().world.forgetCollider(id_);
}

bool RigidBody::inWorld() const { return body_ && static_cast<BodyRec*>(body_)->inWorld; }

namespace {
// VelocityChange is scaled by mass, as Bullet divides it out again: 3 on mass 2 becomes impulse 6.
// Continuous modes give zero, since addForce handles them itself.
Vec3 forceToImpulse(const Vec3& f, ForceMode mode, float mass) {
    switch (mode) {
        case ForceMode::Impulse: return f;
        case ForceMode::VelocityChange: return f * mass;
        default: return Vec3(0);
    }
}
}  // namespace

void RigidBody::addForce(const Vec3& force, ForceMode mode) {
    if (!body_) return;
    BodyRec* b = physics().impl().world.ready(*this);
    if (b && b->kinematic) return;
    const float m = std::max(mass, 1e-4f);
    const bool continuous = mode == ForceMode::Force || mode == ForceMode::Acceleration;
    // Bullet divides forces by mass, so an acceleration is multiplied by it first: 5 on mass 2
    // becomes force 10.
    const Vec3 f = mode == ForceMode::Acceleration ? force * m : force;
    if (!b) {
        if (continuous)
            pending_.force += f;
        else
            pending_.impulse += forceToImpulse(force, mode, m);
        return;
    }
    // Bullet does not move a sleeping body, so it is woken before the push.
    b->body->activate(true);
    if (continuous)
        b->body->applyCentralForce(bt(f));
    else
        b->body->applyCentralImpulse(bt(forceToImpulse(force, mode, m)));
}

void RigidBody::addRelativeForce(const Vec3& force, ForceMode mode) {
    addForce(transform().rotation() * force, mode);
}

void RigidBody::addTorque(const Vec3& torque, ForceMode mode) {
    if (!body_) return;
    BodyRec* b = physics().impl().world.ready(*this);
    if (b && b->kinematic) return;
    const bool continuous = mode == ForceMode::Force || mode == ForceMode::Acceleration;
    if (!b) {
        (continuous ? pending_.torque : pending_.angularImpulse) += torque;
        return;
    }
    b->body->activate(true);
    if (continuous)
        b->body->applyTorque(bt(torque));
    else
        b->body->applyTorqueImpulse(bt(torque));
}

void RigidBody::addExplosionForce(float force, const Vec3& position, float radius, float upwardsModifier,
                                  ForceMode mode) {
    if (!body_) return;
    BodyRec* b = physics().impl().world.ready(*this);
    // Nothing is queued here, because the distance can only be measured on a body that is in
    // place.
    if (!b || b->kinematic) return;
    // Distance to the nearest point of the body's solid; its centre when it has none.
    const Vec3 com = gv(b->body->getWorldTransform().getOrigin());
    float dist = glm::length(com - position);
    // A position inside a part gives distance 0 and so the full force.
    for (auto* part : b->parts)
        if (part->shape) dist = std::min(dist, glm::length(phys::closestPoint(*part, position) - position));
    if (radius > 0 && dist > radius) return;
    // At distance 4 with radius 10 the body gets 0.6 of the force.
    const float scale = radius > 0 ? 1 - dist / radius : 1;
    // A body 3 units to the side at equal height, with modifier 4, gets direction (3, 4, 0) / 5 =
    // (0.6, 0.8, 0). If centre and body coincide there is no direction, and the push goes straight
    // up.
    Vec3 dir = com - (position - Vec3(0, upwardsModifier, 0));
    const float len = glm::length(dir);
    dir = len > 1e-6f ? dir / len : Vec3(0, 1, 0);
    addForce(dir * (force * scale), mode);
}

// Reads without calling ready, so asking for the velocity never triggers a rebuild. Before the
// Bullet body exists, the queued value answers.
Vec3 RigidBody::velocity() const {
    auto* b = static_cast<BodyRec*>(body_);
    if (!b || !b->body) return pending_.setVelocity ? pending_.velocity : Vec3(0);
    return gv(b->body->getLinearVelocity());
}

void RigidBody::setVelocity(const Vec3& v) {
    if (!body_) return;
    BodyRec* b = physics().impl().world.ready(*this);
    // Queued velocities replace each other, whereas queued forces add up.
    if (!b) {
        pending_.setVelocity = true;
        pending_.velocity = v;
        return;
    }
    if (b->kinematic) return;
    b->body->setLinearVelocity(bt(v));
    b->body->activate(true);
}

Vec3 RigidBody::angularVelocity() const {
    auto* b = static_cast<BodyRec*>(body_);
    if (!b || !b->body) return pending_.setAngular ? pending_.angular : Vec3(0);
    return gv(b->body->getAngularVelocity());
}

void RigidBody::setAngularVelocity(const Vec3& w) {
    if (!body_) return;
    BodyRec* b = physics().impl().world.ready(*this);
    if (!b) {
        pending_.setAngular = true;
        pending_.angular = w;
        return;
    }
    if (b->kinematic) return;
    b->body->setAngularVelocity(bt(w));
    b->body->activate(true);
}

// Only the object moves here; the next step carries its pose to Bullet.
void RigidBody::movePosition(const Vec3& p) { transform().setPosition(p); }
void RigidBody::moveRotation(const Quat& q) { transform().setRotation(q); }

bool RigidBody::isSleeping() const {
    auto* b = static_cast<BodyRec*>(body_);
    return b && b->body && !b->kinematic && !b->body->isActive();
}

void RigidBody::wakeUp() {
    if (!body_) return;
    if (BodyRec* b = physics().impl().world.ready(*this)) b->body->activate(true);
}

}  // namespace ms
