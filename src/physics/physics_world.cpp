// The physics world and its colliders: setting up Bullet, registering colliders and bodies, world
// membership (with the queue that lets new bodies join together), and building a collider's proxy.
#include <algorithm>

#include "physics/physics_world.h"

namespace ms {

using namespace phys;

// ---- setup -----------------------------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Engine& e) : engine(e) {
    filter.owner = this;
    bullet.getPairCache()->setOverlapFilterCallback(&filter);
    bullet.setGravity(bt(gravity));
    // With this off, Bullet refreshes the boxes of awake objects and skips sleeping ones. That is
    // why a moved collider has to pass through wakeNow before a step.
    bullet.setForceUpdateAllAabbs(false);
    for (auto& m : layerMatrix) m = ~uint32_t(0);
    queryObject.setCollisionShape(&querySphere);
}

PhysicsWorld::~PhysicsWorld() {
    // Bodies go first, so each is out of Bullet and has let go of its shape while the proxies of
    // its parts still exist. Clearing proxy_ below makes a later removeCollider return at once.
    for (auto& b : bodies) destroyBody(*b);
    for (auto& p : proxies) {
        detachFromWorld(*p);
        trees.remove(*p);
        if (p->collider) p->collider->proxy_ = nullptr;
    }
}

// ---- registration ----------------------------------------------------------------------------------------

void PhysicsWorld::addCollider(Collider& c) {
    if (c.proxy_) return;
    // The id outlives disabling: removeCollider leaves it set, so ignored pairs, which are stored
    // by id, still hold when the collider comes back with a new proxy.
    if (!c.id_) c.id_ = newId();
    auto p = std::make_unique<PhysicsProxy>();
    p->collider = &c;
    p->host = &c.object();
    p->id = c.id_;
    p->index = proxies.size();
    p->movedAt = moveEpoch;
    c.proxy_ = p.get();
    byId[p->id] = p.get();
    proxies.push_back(std::move(p));
    anyDirty = true;
}

void PhysicsWorld::removeCollider(Collider& c) {
    PhysicsProxy* p = c.proxy_;
    if (!p) return;
    c.proxy_ = nullptr;
    // Callbacks run here. With proxy_ already null, one that disables this collider again does
    // nothing. The id must still be in byId, because decPairs finds the counts through it.
    triggers->exitAll(*p, true);
    if (p->awake) std::erase(awake, p);
    if (p->body) {
        detachPart(*p);
    }
    detachFromWorld(*p);
    trees.remove(*p);
    unlist(*p);
    byId.erase(p->id);
    // The index is read this late because the exit callbacks may have removed other colliders and
    // so moved this proxy. The last proxy takes the free slot and learns its new index, then the
    // pop destroys this one.
    const size_t i = p->index;
    std::swap(proxies[i], proxies.back());
    proxies[i]->index = i;
    proxies.pop_back();
}

namespace {
using Partners = std::unordered_map<unsigned, std::vector<unsigned>>;
// Lists each id under the other, so forget can visit an id's partners without scanning the whole
// set. link(3, 7) gives 3 the partner 7 and 7 the partner 3; link(5, 5) makes a single entry.
void link(Partners& with, unsigned a, unsigned b) {
    with[a].push_back(b);
    if (a != b) with[b].push_back(a);
}
void unlink(Partners& with, unsigned a, unsigned b) {
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}})
        if (auto it = with.find(x); it != with.end()) {
            if (auto at = std::find(it->second.begin(), it->second.end(), y); at != it->second.end()) it->second.erase(at);
            if (it->second.empty()) with.erase(it);
        }
}
// Drops every pair of `id` from the set and the index.
void forget(std::unordered_set<uint64_t>& set, Partners& with, unsigned id) {
    auto it = with.find(id);
    if (it == with.end()) return;
    // The list is moved out before its entry is erased, since the loop goes on to edit the same
    // map.
    const std::vector<unsigned> partners = std::move(it->second);
    with.erase(it);
    for (unsigned p : partners) {
        set.erase(symKey(id, p));
        if (p == id) continue;
        if (auto pt = with.find(p); pt != with.end()) {
            std::erase(pt->second, id);
            if (pt->second.empty()) with.erase(pt);
        }
    }
}
}  // namespace

// Partners are linked only when the key is new, so a pair ignored twice is listed once; unlink
// takes out a single entry and would leave a duplicate behind. This does not end a trigger pair
// that is already running.
void PhysicsWorld::ignorePair(unsigned a, unsigned b, unsigned bulletA, unsigned bulletB) {
    if (ignored.insert(symKey(a, b)).second) link(ignoredWith, a, b);
    if (ignoredBullet.insert(symKey(bulletA, bulletB)).second) link(ignoredBulletWith, bulletA, bulletB);
}

bool PhysicsWorld::unignorePair(unsigned a, unsigned b, unsigned bulletA, unsigned bulletB) {
    if (!ignored.erase(symKey(a, b))) return false;
    unlink(ignoredWith, a, b);
    if (ignoredBullet.erase(symKey(bulletA, bulletB))) unlink(ignoredBulletWith, bulletA, bulletB);
    return true;
}

void PhysicsWorld::forgetCollider(unsigned id) {
    // Id 0 means the collider was never registered, so no pair can name it.
    if (!id) return;
    forget(ignored, ignoredWith, id);
    forget(ignoredBullet, ignoredBulletWith, id);
}

void PhysicsWorld::addBody(RigidBody& rb) {
    if (rb.body_) return;
    if (!rb.id_) rb.id_ = newId();
    auto b = std::make_unique<BodyRec>();
    b->rb = &rb;
    b->id = rb.id_;
    b->index = bodies.size();
    rb.body_ = b.get();
    bodyById[b->id] = b.get();
    bodies.push_back(std::move(b));
    // Colliders below may belong to this body now.
    for (auto* c : rb.object().getComponentsInChildren<Collider>(false))
        if (c->proxy_) markDirty(*c->proxy_);
    // The body is only recorded here. The next flushDirty rebuilds the marked colliders, which
    // find this body through findBody and become its parts, and then builds the body from them.
    anyDirty = true;
}

void PhysicsWorld::removeBody(RigidBody& rb) {
    auto* b = static_cast<BodyRec*>(rb.body_);
    if (!b) return;
    rb.body_ = nullptr;
    // The parts are released by hand because detachPart would erase from the list being walked.
    // Once marked, each looks for a body again at the next flush and becomes static if no other is
    // found above it.
    for (auto* part : b->parts) {
        part->body = nullptr;
        part->child = -1;
        markDirty(*part);
    }
    b->parts.clear();
    // Triggers remember their owner by body id; dropping the memory makes ownerBodyOf look again.
    for (PhysicsProxy* t : triggerList)
        if (t->ownerBodyId == b->id) t->ownerBodyKnown = false;
    destroyBody(*b);
    bodyById.erase(b->id);
    const size_t i = b->index;
    std::swap(bodies[i], bodies.back());
    bodies[i]->index = i;
    bodies.pop_back();
}

void PhysicsWorld::destroyBody(BodyRec& b) {
    // The hooks are moved out first, so one that touches lostHooks cannot disturb the loop. They
    // run while the Bullet body still exists.
    auto hooks = std::move(b.lostHooks);
    b.lostHooks.clear();
    for (auto& h : hooks) h();
    leaveWorld(b);
    if (b.body) b.body->setCollisionShape(nullptr);
    b.body.reset();
    b.compound.reset();
}

// ---- world membership ------------------------------------------------------------------------------------

void PhysicsWorld::markDirty(PhysicsProxy& p) {
    p.dirty = true;
    anyDirty = true;
}
void PhysicsWorld::markDirty(BodyRec& b) {
    b.dirty = true;
    anyDirty = true;
    // Keep a body whose shape is about to change out of the world until it is rebuilt.
    leaveWorld(b);
}

void PhysicsWorld::leaveWorld(BodyRec& b) {
    // A queued entry can have inWorld set although Bullet does not hold it yet, so the queue is
    // checked first; otherwise Bullet would be asked to remove a body it was never given.
    if (b.queued) {
        std::erase_if(addQueue, [&b](const auto& e) { return e.first == &b; });
        b.queued = false;
    } else if (b.inWorld) {
        bullet.removeRigidBody(b.body.get());
    }
    b.inWorld = false;
}
void PhysicsWorld::joinBullet(BodyRec& b) {
    b.queued = false;
    bullet.addRigidBody(b.body.get(), b.group, b.mask);
    applyParams(b);  // adding resets gravity
}
void PhysicsWorld::commitBodies() {
    // Each entry carries either a body or a lone proxy, with the other pointer null.
    auto q = std::move(addQueue);
    addQueue.clear();
    for (auto [b, p] : q)
        if (b && b->queued) {
            joinBullet(*b);
        } else if (p && p->queued) {
            p->queued = false;
            bullet.addCollisionObject(p->object.get(), int(bit(p->layer)), p->mask);
        }
}

void PhysicsWorld::detachPart(PhysicsProxy& p) {
    BodyRec* b = p.body;
    if (!b) return;
    std::erase(b->parts, &p);
    p.body = nullptr;
    p.child = -1;
    // This also takes the body out of Bullet, so it cannot be stepped with the shape of a part it
    // has lost.
    markDirty(*b);
}

void PhysicsWorld::detachFromWorld(PhysicsProxy& p) {
    if (p.queued) {
        std::erase_if(addQueue, [&p](const auto& e) { return e.second == &p; });
        p.queued = false;
    } else if (p.inWorld) {
        bullet.removeCollisionObject(p.object.get());
    }
    p.inWorld = false;
}

void PhysicsWorld::list(PhysicsProxy& p) {
    // Parts are checked along with their body in pushSolids, so they are in neither list and their
    // listIndex stays negative.
    if (p.kind == Kind::Part) return;
    auto& l = p.kind == Kind::Trigger ? triggerList : freeList;
    p.listedAsTrigger = p.kind == Kind::Trigger;
    p.listIndex = int(l.size());
    l.push_back(&p);
}
void PhysicsWorld::unlist(PhysicsProxy& p) {
    if (p.listIndex < 0) return;
    auto& l = p.listedAsTrigger ? triggerList : freeList;
    // The last entry fills the gap: removing index 1 of 5 moves entry 4 to slot 1. If p is itself
    // the last, the loop-back writes its own index, so the reset to -1 has to come at the end.
    const size_t i = size_t(p.listIndex);
    l[i] = l.back();
    l[i]->listIndex = int(i);
    l.pop_back();
    p.listIndex = -1;
}

void PhysicsProxy::freshenBox() const {
    boxStale = false;
    const Vec3 c = gv(world.getOrigin());
    // Spheres and capsules are boxed from their own numbers (a capsule's box as tight as it can be).
    if (!shape || prim == Prim::Sphere) {
        aabb = Bounds{c, Vec3(shape ? radius : 0)};
        return;
    }
    if (prim == Prim::Capsule) {
        // The column is the capsule's axis in world space; its half segment is projected on each
        // world axis and the radius added. With halfLen 0.5 and radius 0.3, an upright capsule
        // gets extents (0.3, 0.8, 0.3); tilted 45 degrees towards x, about (0.65, 0.65, 0.3).
        aabb = Bounds{c, glm::abs(gv(world.getBasis().getColumn(axis))) * halfLen + Vec3(radius)};
        return;
    }
    btVector3 mn, mx;
    shape->getAabb(world, mn, mx);
    aabb.center = (gv(mn) + gv(mx)) * 0.5f;
    aabb.extents = (gv(mx) - gv(mn)) * 0.5f;
}

void PhysicsWorld::wakeNow(PhysicsProxy& p) {
    // There is no check for a proxy that is already awake: the caller must make it, or the proxy
    // is listed twice.
    p.awake = true;
    p.object->forceActivationState(ACTIVE_TAG);
    awake.push_back(&p);
}

// Only what moved since the last step is awake for the next: the rest go back to sleep. One that moves
// step after step stays awake rather than being put to sleep and woken again each time.
void PhysicsWorld::sleepUnmoved() {
    std::erase_if(awake, [this](PhysicsProxy* p) {
        if (isMoved(*p)) return false;
        p->awake = false;
        p->object->forceActivationState(ISLAND_SLEEPING);
        return true;
    });
}

BodyRec* PhysicsWorld::findBody(const Collider& c) const {
    // The nearest body wins, starting at the collider's own object. A RigidBody without a record
    // is passed over and the search goes on upwards.
    for (SceneObject* o = &c.object(); o; o = o->parent())
        for (auto* rb : o->getComponents<RigidBody>())
            if (rb->body_) return static_cast<BodyRec*>(rb->body_);
    return nullptr;
}

// ---- building a collider ---------------------------------------------------------------------------------

void PhysicsWorld::flushDirty() {
    if (anyDirty) {
        // Cleared before the work, so marks made during it are kept. Proxies come before bodies
        // because rebuilding a part marks its body, which is then rebuilt in the same flush with
        // its final parts.
        anyDirty = false;
        for (size_t i = 0; i < proxies.size(); ++i)
            if (proxies[i]->dirty) rebuildProxy(*proxies[i]);
        for (auto& b : bodies)
            if (b->dirty) rebuildBody(*b);
    }
    if (!holdAdds && !addQueue.empty()) commitBodies();
}

void PhysicsWorld::rebuildProxy(PhysicsProxy& p) {
    Collider& c = *p.collider;
    p.dirty = false;
    // Being a mover outranks being a trigger, and neither becomes part of a body.
    const bool mover = dynamic_cast<CharacterMover*>(&c) != nullptr;
    BodyRec* nb = (!mover && !c.isTrigger) ? findBody(c) : nullptr;
    const Kind kind = mover ? Kind::Mover : c.isTrigger ? Kind::Trigger : nb ? Kind::Part : Kind::Static;
    // A change of role ends the pairs of the old one.
    if ((p.kind == Kind::Trigger) != (kind == Kind::Trigger) && p.pairCount > 0) triggers->exitAll(p, false);
    // Either branch takes the body out of Bullet before shapes.build replaces the shape it may be
    // using.
    if (p.body && p.body != nb) detachPart(p);
    else if (p.body) markDirty(*p.body);
    detachFromWorld(p);
    trees.remove(p);

    unlist(p);
    p.kind = kind;
    list(p);
    // These copies are what fieldsChanged compares with on later steps; a difference brings the
    // collider back here.
    p.trigger = c.isTrigger;
    p.layer = layerOf(c.object());
    p.mask = c.collisionMask;
    p.pose = worldPose(c.transform());
    p.poseValid = true;
    p.kinematicMoved = false;
    p.ownerBodyKnown = false;
    p.key = keyOf(c, p.pose.s);
    shapes.build(p);
    p.centred = same(p.key.center, Vec3(0));
    // Needs the primitive that shapes.build has just set, so it cannot move above that call.
    p.turnFree = (kind == Kind::Mover || p.prim == Prim::Sphere) && p.centred;
    if (nb && !p.body) {
        p.body = nb;
        nb->parts.push_back(&p);
        markDirty(*nb);
    }

    if (!p.object) p.object = std::make_unique<btCollisionObject>();
    // A collider without a shape borrows the query sphere so that Bullet's object has one, but it
    // joins neither the world nor the trees below.
    p.object->setCollisionShape(p.shape ? p.shape.get() : &querySphere);
    p.object->setUserPointer(&p);
    p.object->setUserIndex(int(p.id));
    p.object->setUserIndex2(p.layer);
    p.object->setUserIndex3(kTagProxy);
    int flags = p.object->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT |
                                                  btCollisionObject::CF_KINEMATIC_OBJECT);
    flags |= kind == Kind::Mover ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    p.object->setCollisionFlags(flags);
    if (p.awake) std::erase(awake, &p);
    p.awake = false;
    p.object->forceActivationState(ISLAND_SLEEPING);
    p.world = shapeWorld(p, p.pose);
    p.object->setWorldTransform(p.world);
    p.moveBox();
    // Parts collide through their body and triggers are found through the trees, so Bullet is
    // given just static colliders and movers.
    if (p.shape && (kind == Kind::Static || kind == Kind::Mover)) {
        p.inWorld = true;
        if (holdAdds) {
            p.queued = true;
            addQueue.emplace_back(nullptr, &p);
        } else {
            bullet.addCollisionObject(p.object.get(), int(bit(p.layer)), p.mask);
        }
    }
    if (p.shape) trees.insert(p);
    markMoved(p);
}

// The collider of a manifold side: the proxy itself, or the body's part (by compound child index).
unsigned PhysicsWorld::colliderOf(const btCollisionObject* o, int childIndex) {
    // The tag in the third user index tells what the user pointer points to, so it is tested
    // before the cast. A result of 0 means no collider.
    if (o->getUserIndex3() == kTagProxy) return unsigned(o->getUserIndex());
    if (o->getUserIndex3() != kTagBody) return 0;
    auto* b = static_cast<BodyRec*>(o->getUserPointer());
    if (b->parts.empty()) return 0;
    if (b->compoundShape) {
        for (auto* part : b->parts)
            if (part->child == childIndex) return part->id;
        return 0;
    }
    for (auto* part : b->parts)
        if (part->shape) return part->id;
    return 0;
}

// ---- Collider --------------------------------------------------------------------------------------------

void Collider::onEnable() { physics().impl().world.addCollider(*this); }

void Collider::onDisable() {
    // The service can be gone already at shutdown.
    if (auto* p = engine().findService<Physics>()) p->impl().world.removeCollider(*this);
}

void Collider::onDestroy() {
    if (auto* p = engine().findService<Physics>()) p->impl().world.forgetCollider(id_);
}

RigidBody* Collider::attachedRigidBody() const {
    if (proxy_ && proxy_->body) return proxy_->body->rb;
    // A clean proxy that is no trigger has had its search in rebuildProxy, so having no body is
    // final. Triggers are not given one there and must walk up.
    if (proxy_ && !proxy_->dirty && proxy_->kind != Kind::Trigger) return nullptr;
    // Asked for every trigger notice a trigger gets: no list is made for the look.
    for (SceneObject* o = &object(); o; o = o->parent())
        for (auto& c : o->components())
            if (auto* rb = dynamic_cast<RigidBody*>(c.get()); rb && rb->isActiveAndEnabled()) return rb;
    return nullptr;
}

Bounds Collider::bounds() const {
    if (proxy_) return proxy_->box();
    return Bounds{transform().position(), Vec3(0)};
}

Vec3 Collider::closestPoint(const Vec3& p) const {
    // Without a shape the answer is the object's position, whatever point was asked about.
    if (!proxy_ || !proxy_->shape) return transform().position();
    return phys::closestPoint(*proxy_, p);
}

}  // namespace ms
