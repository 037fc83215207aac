// Keeping the world in line with the objects: colliders and bodies moved by code are carried to their new
// pose before a step or a query, dynamic bodies write theirs back after a step.
#include "physics/physics_world.h"

namespace ms {

using namespace phys;

namespace {

// A crowd's proxies, colliders and objects lie apart in memory and are all read each step, one after
// another: ask for the ones a few places ahead while working on this one.
// A few hundred of them stay in the core's own cache from one step to the next.
constexpr size_t kReadAheadFrom = 512;

template <class List>
void readAhead(const List& list, size_t i) {
    const size_t n = list.size();
    if (n < kReadAheadFrom) return;
    if (i + 8 < n) {
        const char* p = reinterpret_cast<const char*>(list[i + 8]);
        for (int line = 0; line < 4; ++line) __builtin_prefetch(p + 64 * line);
    }
    if (i + 6 < n) {
        const Collider* c = list[i + 6]->collider;
        __builtin_prefetch(c);  // its object
        __builtin_prefetch(&c->isTrigger);
    }
    // An object's layer, transform and parent lie together; a child's parent is read for its pose.
    auto transformOf = [](const SceneObject& o) { return reinterpret_cast<const char*>(&o.transform()); };
    if (i + 4 < n) {
        const char* t = transformOf(*list[i + 4]->host);
        __builtin_prefetch(t - 16);
        __builtin_prefetch(t + 48);
    }
    if (i + 2 < n)
        if (const SceneObject* parent = list[i + 2]->host->parent()) {
            const char* t = transformOf(*parent);
            __builtin_prefetch(t);
            __builtin_prefetch(t + 48);
        }
}

// The same for bodies, whose parts' fields are checked each step: the record, its first part, that
// part's collider and object.
void readAheadBodies(const std::vector<std::unique_ptr<BodyRec>>& bodies, size_t i) {
    const size_t n = bodies.size();
    if (n < kReadAheadFrom) return;
    if (i + 8 < n) __builtin_prefetch(bodies[i + 8].get());
    if (i + 6 < n && !bodies[i + 6]->parts.empty()) __builtin_prefetch(bodies[i + 6]->parts.front());
    if (i + 4 < n && !bodies[i + 4]->parts.empty()) {
        const Collider* c = bodies[i + 4]->parts.front()->collider;
        __builtin_prefetch(c);
        __builtin_prefetch(&c->isTrigger);
    }
    if (i + 2 < n && !bodies[i + 2]->parts.empty()) {
        const char* t = reinterpret_cast<const char*>(&bodies[i + 2]->parts.front()->collider->object().transform());
        __builtin_prefetch(t - 16);
        __builtin_prefetch(t + 48);
    }
}

}  // namespace

// A field written since the last build (role, layer, mask) rebuilds the collider.
[[gnu::always_inline]] inline bool TransformSync::fieldsChanged(PhysicsProxy& p, const Collider& c) {
    if (c.isTrigger != p.trigger || c.collisionMask != p.mask || layerOf(*p.host) != p.layer) {
        world.markDirty(p);
        return true;
    }
    return false;
}

// Inlined into the loops below: every step asks it of every listed collider.
[[gnu::always_inline]] inline TransformSync::Motion TransformSync::motionOf(PhysicsProxy& p, Collider& c) {
    if (fieldsChanged(p, c)) return Motion::None;
    // A mover's capsule and a sphere, with no centre offset, sit the same however their object turns
    // (a crowd's detection spheres are moved every step): their turn is not worked out.
    const Transform& t = p.host->transform();
    const Pose w = p.turnFree ? worldPlacement(t, p.pose.r) : worldPose(t);
    if (shapeChanged(p, c, w.s)) {
        world.markDirty(p);
        return Motion::None;
    }
    const bool turned = !p.turnFree && !same(w.r, p.pose.r);
    if (!turned && same(w.p, p.pose.p)) return Motion::None;
    // The scale is as built (a changed one rebuilds), and a slide keeps the turn.
    p.pose.p = w.p;
    if (turned) p.pose.r = w.r;
    return turned ? Motion::Turned : Motion::Slid;
}

// The basis of a shape depends on its rotation only (the scale is the same, or it was rebuilt): a slide
// moves the origin alone.
[[gnu::always_inline]] inline void TransformSync::place(PhysicsProxy& p, Motion m) {
    if (m == Motion::Turned)
        p.world = shapeWorld(p, p.pose);
    else
        p.world.setOrigin(bt(shapeCentre(p, p.pose)));
    world.proxyMoved(p, beforeStep);
}

// Static colliders and movers follow their objects; bodies moved by code are carried to the new pose.
// Parts are checked with their body, so a step walks lists by role rather than every collider.
void TransformSync::pushSolids() {
    for (size_t i = 0; i < world.freeList.size(); ++i) {
        readAhead(world.freeList, i);
        PhysicsProxy& p = *world.freeList[i];
        const Motion m = motionOf(p, *p.collider);
        if (m == Motion::None) continue;
        if (p.kind == Kind::Static && !p.kinematicMoved) {
            // Moved by code: from now on a kinematic object, so dynamic bodies see it move.
            p.kinematicMoved = true;
            p.object->setCollisionFlags((p.object->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                        btCollisionObject::CF_KINEMATIC_OBJECT);
        }
        place(p, m);
    }
    for (size_t i = 0; i < world.bodies.size(); ++i) {
        readAheadBodies(world.bodies, i);
        BodyRec& b = *world.bodies[i];
        for (PhysicsProxy* part : b.parts)
            if (!fieldsChanged(*part, *part->collider) && shapeChanged(*part, *part->collider, part->key.scale))
                world.markDirty(*part);
        world.refreshBody(b);
        if (b.dirty || !b.body) continue;
        Transform& t = b.rb->transform();
        if (same(t.localPosition(), b.localPos) && same(t.localRotation(), b.localRot)) continue;
        const Pose w = worldPose(t);
        const btTransform x = bt(w.p, w.r);
        b.body->setWorldTransform(x);
        if (!b.kinematic) {
            b.body->setInterpolationWorldTransform(x);
            b.body->activate(true);
        }
        // Awake now (kinematic bodies always are): before a step, the step brings Bullet's box up to date.
        if (b.inWorld && !b.queued && !beforeStep) world.bullet.updateSingleAabb(b.body.get());
        b.localPos = t.localPosition();
        b.localRot = t.localRotation();
        syncParts(b);
    }
    world.flushDirty();
}

void TransformSync::syncParts(BodyRec& b) {
    const btTransform& bw = b.body->getWorldTransform();
    if (!b.compoundShape) {
        for (auto* part : b.parts)
            if (part->hasShape) world.setProxyWorld(*part, bw);
        return;
    }
    for (auto* part : b.parts)
        if (part->hasShape && part->child >= 0)
            world.setProxyWorld(*part, bw * b.compound->getChildTransform(part->child));
}

// Dynamic bodies that moved write their pose back to their objects.
void TransformSync::pullBodies() {
    for (auto& bp : world.bodies) {
        BodyRec& b = *bp;
        if (!b.body || !b.inWorld || b.kinematic || !b.body->isActive()) continue;
        const btTransform& x = b.body->getWorldTransform();
        Transform& t = b.rb->transform();
        const Vec3 p = gv(x.getOrigin());
        const Quat q = glm::normalize(gq(x.getRotation()));
        if (t.parent()) {
            t.setPosition(p);
            t.setRotation(q);
        } else {
            t.setLocalPosition(p);
            t.setLocalRotation(q);
        }
        b.localPos = t.localPosition();
        b.localRot = t.localRotation();
        syncParts(b);
    }
}

void TransformSync::pushTriggers() {
    for (size_t i = 0; i < world.triggerList.size(); ++i) {
        readAhead(world.triggerList, i);
        PhysicsProxy& p = *world.triggerList[i];
        if (const Motion m = motionOf(p, *p.collider); m != Motion::None) place(p, m);
    }
    world.flushDirty();
}

void TransformSync::syncAll() {
    world.flushDirty();
    pushSolids();
    pushTriggers();
    lastSyncFrame = world.engine.time().frameCount;
}

void TransformSync::syncForQuery() {
    if (lastSyncFrame != world.engine.time().frameCount)
        syncAll();
    else
        world.flushDirty();
}

}  // namespace ms
