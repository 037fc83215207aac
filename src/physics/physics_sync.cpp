// Keeping the world in line with the objects: colliders and bodies moved by code are carried to their new
// pose before a step or a query, dynamic bodies write theirs back after a step.
#include "physics/physics_world.h"

namespace ms {

using namespace phys;

// A field written since the last build (role, layer, mask) rebuilds the collider.
bool TransformSync::fieldsChanged(PhysicsProxy& p, const Collider& c) {
    if (c.isTrigger != p.trigger || c.collisionMask != p.mask || layerOf(c.object()) != p.layer) {
        world.markDirty(p);
        return true;
    }
    return false;
}

std::optional<Pose> TransformSync::movedPose(PhysicsProxy& p, Collider& c) {
    if (fieldsChanged(p, c)) return std::nullopt;
    const Pose w = worldPose(c.transform());
    if (shapeChanged(p, c, w.s)) {
        world.markDirty(p);
        return std::nullopt;
    }
    if (w.p == p.pose.p && w.r == p.pose.r) return std::nullopt;
    p.pose = w;
    return w;
}

// Static colliders and movers follow their objects; bodies moved by code are carried to the new pose.
// Parts are checked with their body, so a step walks lists by role rather than every collider.
void TransformSync::pushSolids() {
    for (size_t i = 0; i < world.freeList.size(); ++i) {
        PhysicsProxy& p = *world.freeList[i];
        const std::optional<Pose> w = movedPose(p, *p.collider);
        if (!w) continue;
        if (p.kind == Kind::Static && !p.kinematicMoved) {
            // Moved by code: from now on a kinematic object, so dynamic bodies see it move.
            p.kinematicMoved = true;
            p.object->setCollisionFlags((p.object->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                        btCollisionObject::CF_KINEMATIC_OBJECT);
        }
        world.setProxyWorld(p, shapeWorld(p, *w), beforeStep);
    }
    for (auto& bp : world.bodies) {
        BodyRec& b = *bp;
        for (PhysicsProxy* part : b.parts)
            if (!fieldsChanged(*part, *part->collider) && shapeChanged(*part, *part->collider, part->key.scale))
                world.markDirty(*part);
        world.refreshBody(b);
        if (b.dirty || !b.body) continue;
        Transform& t = b.rb->transform();
        if (t.localPosition() == b.localPos && t.localRotation() == b.localRot) continue;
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
            if (part->shape) world.setProxyWorld(*part, bw);
        return;
    }
    for (auto* part : b.parts)
        if (part->shape && part->child >= 0)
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
        PhysicsProxy& p = *world.triggerList[i];
        if (const std::optional<Pose> w = movedPose(p, *p.collider)) world.setProxyWorld(p, shapeWorld(p, *w));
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
