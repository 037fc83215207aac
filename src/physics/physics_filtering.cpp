// Which pairs may meet: the layer matrix, collision masks and pairs told to ignore each other, applied
// both to Bullet's broadphase and to the trigger pairs.
#include "engine/log.h"
#include "physics/physics_world.h"

namespace ms {

using namespace phys;

// Bullet asks this before it makes a pair, so a pair refused here costs no contact work. The cheap
// bit tests come before the hash lookup.
bool PhysicsWorld::Filter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
    if (o0->isStaticOrKinematicObject() && o1->isStaticOrKinematicObject()) return false;
    // Both sides must agree: a collider on layer 3 has group 8, and the other's mask must contain
    // 8, and the reverse.
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
        return false;
    // One lookup is enough, since ignoreLayerCollision keeps the matrix symmetric.
    if (!(owner->layerMatrix[o0->getUserIndex2()] & bit(o1->getUserIndex2()))) return false;
    if (!owner->ignoredBullet.empty() &&
        owner->ignoredBullet.count(symKey(unsigned(o0->getUserIndex()), unsigned(o1->getUserIndex()))))
        return false;
    return true;
}

void Physics::ignoreCollision(Collider& a, Collider& b, bool ignore) {
    PhysicsWorld& m = impl_->world;
    TriggerTracker& tracker = impl_->triggers;
    // Ids are given on demand, so a pair can be ignored before either collider has entered the
    // world.
    if (!a.id_) a.id_ = m.newId();
    if (!b.id_) b.id_ = m.newId();
    const uint64_t key = symKey(a.id_, b.id_);
    // Bullet knows a solid part only by its body's id, while a trigger keeps its own. The pair is
    // therefore recorded twice: by collider ids for triggers and contact news, and by these ids
    // for the broadphase filter.
    auto bulletId = [](Collider& c) -> unsigned {
        if (RigidBody* rb = c.attachedRigidBody(); rb && rb->id_ && !c.isTrigger) return rb->id_;
        return c.id_;
    };
    const unsigned ba = bulletId(a), bb = bulletId(b);
    if (ignore) {
        // Ignoring a pair twice changes nothing.
        if (m.ignored.count(key)) return;
        // Either collider may be the trigger, so both key orders are tried below. The trigger's id
        // is in the upper 32 bits, and the counts are lowered before the entry goes.
        m.ignorePair(a.id_, b.id_, ba, bb);
        // An ongoing trigger overlap ends without a word.
        for (uint64_t k : {pairKey(a.id_, b.id_), pairKey(b.id_, a.id_)})
            if (auto it = tracker.pairs.find(k); it != tracker.pairs.end()) {
                tracker.decPairs(unsigned(k >> 32), unsigned(k));
                tracker.pairs.erase(it);
            }
        // Drop the Bullet pair, so no contact is made from now on.
        auto objOf = [](Collider& c) -> btCollisionObject* {
            if (RigidBody* rb = c.attachedRigidBody(); rb && rb->body_ && !c.isTrigger)
                return static_cast<BodyRec*>(rb->body_)->body.get();
            return c.proxy_ && c.proxy_->inWorld ? c.proxy_->object.get() : nullptr;
        };
        btCollisionObject* oa = objOf(a);
        btCollisionObject* ob = objOf(b);
        // The filter is only asked when a pair is made, so an existing one must be removed by
        // hand. An object not yet in Bullet has no handle and no pair.
        if (oa && ob && oa->getBroadphaseHandle() && ob->getBroadphaseHandle())
            m.bullet.getPairCache()->removeOverlappingPair(oa->getBroadphaseHandle(), ob->getBroadphaseHandle(),
                                                           &m.dispatcher);
    } else {
        // False means there was nothing to undo.
        if (!m.unignorePair(a.id_, b.id_, ba, bb)) return;
        for (Collider* c : {&a, &b})
            if (c->proxy_) {
                m.markMoved(*c->proxy_);
                // Shapes that already overlap would not be paired again by themselves; the refresh
                // makes Bullet look for their pairs anew. Queued objects are skipped, as they are
                // not in the broadphase yet.
                if (c->proxy_->inWorld && !c->proxy_->queued) m.bullet.refreshBroadphaseProxy(c->proxy_->object.get());
            }
    }
}

bool Physics::collisionIgnored(const Collider& a, const Collider& b) const {
    // Id 0 means none was ever given, so the collider cannot be in an ignored pair.
    return a.id_ && b.id_ && impl_->world.pairIgnored(a.id_, b.id_);
}

void Physics::ignoreLayerCollision(int la, int lb, bool ignore) {
    if (la < 0 || la >= kLayers || lb < 0 || lb >= kLayers) {
        log::error("ignoreLayerCollision: layer out of range");
        return;
    }
    PhysicsWorld& m = impl_->world;
    TriggerTracker& tracker = impl_->triggers;
    // Leaves early when the switch is already as asked, which spares the walk over all colliders
    // and bodies.
    const bool was = (m.layerMatrix[la] & bit(lb)) == 0;
    if (was == ignore) return;
    if (ignore) {
        // Both rows change to keep the matrix symmetric: for layers 3 and 5, row 3 loses bit 32
        // and row 5 loses bit 8.
        m.layerMatrix[la] &= ~bit(lb);
        m.layerMatrix[lb] &= ~bit(la);
    } else {
        m.layerMatrix[la] |= bit(lb);
        m.layerMatrix[lb] |= bit(la);
    }
    // Re-filter every Bullet pair and every trigger test of those layers.
    for (auto& p : m.proxies)
        if (p->layer == la || p->layer == lb) {
            m.markMoved(*p);
            if (p->inWorld && !p->queued) m.bullet.refreshBroadphaseProxy(p->object.get());
        }
    for (auto& b : m.bodies)
        if (b->inWorld && !b->queued) {
            // The layer Bullet filters by, as stored on the body at its last rebuild.
            const int l = b->body->getUserIndex2();
            if (l == la || l == lb) m.bullet.refreshBroadphaseProxy(b->body.get());
        }
    if (ignore) {
        // Overlaps of the switched-off layers end silently, as with ignoreCollision. An entry
        // whose trigger or other collider is no longer known by id stays. Erasing returns the next
        // entry, so the loop advances only when it keeps one.
        for (auto it = tracker.pairs.begin(); it != tracker.pairs.end();) {
            auto* t = m.byId.count(unsigned(it->first >> 32)) ? m.byId[unsigned(it->first >> 32)] : nullptr;
            auto* o = m.byId.count(unsigned(it->first)) ? m.byId[unsigned(it->first)] : nullptr;
            if (t && o && !(m.layerMatrix[t->layer] & bit(o->layer))) {
                tracker.decPairs(t->id, o->id);
                it = tracker.pairs.erase(it);
            } else {
                ++it;
            }
        }
    }
}

bool Physics::layersCollide(int la, int lb) const {
    // Layers out of range collide with nothing, and the check also keeps the index inside the
    // matrix.
    if (la < 0 || la >= kLayers || lb < 0 || lb >= kLayers) return false;
    return (impl_->world.layerMatrix[la] & bit(lb)) != 0;
}

}  // namespace ms
