// Queries: rays, lines and sphere overlaps against the world as of the last sync, and what a hit reports.
#include <algorithm>

#include "physics/physics_world.h"

namespace ms {

using namespace phys;

namespace {

// Rays go to Bullet's world for solids and then to the layer trees for triggers, with one callback
// collecting both, while sphere overlaps search the trees alone. A query brings the world up to
// date through syncForQuery() before it searches. Layers are chosen by the caller's mask. Bullet's
// answer is an object plus a child index, which fillHit() turns back into a collider, so the
// callbacks must keep that index in step with the hit it belongs to.
struct ClosestRay : btCollisionWorld::ClosestRayResultCallback {
    int layerMask;
    int child = -1;
    ClosestRay(const btVector3& a, const btVector3& b, int mask) : ClosestRayResultCallback(a, b), layerMask(mask) {}
    // This replaces Bullet's own two-way filter: the layer bit of the object counts, and its
    // collision mask plays no part.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return (proxy->m_collisionFilterGroup & layerMask) != 0;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // Returning the fraction unchanged lets the search go on as if nothing was met. On a ray
        // 100 long, the cut-off is the first 0.0001.
        if (r.m_hitFraction <= 1e-6f) return m_closestHitFraction;  // started inside: not a hit
        // For a compound shape Bullet passes the child's number in the triangle index. Hits arrive
        // here no farther than the closest so far, so the last value written belongs to the final
        // hit.
        child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

struct AllRays : btCollisionWorld::AllHitsRayResultCallback {
    int layerMask;
    // Runs parallel to the base class's hit arrays, so it must grow exactly when they do; that is
    // why the early return below comes before the push.
    btAlignedObjectArray<int> children;
    AllRays(const btVector3& a, const btVector3& b, int mask) : AllHitsRayResultCallback(a, b), layerMask(mask) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return (proxy->m_collisionFilterGroup & layerMask) != 0;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        if (r.m_hitFraction <= 1e-6f) return m_closestHitFraction;
        children.push_back(r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1);
        return AllHitsRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

// Triggers are not in Bullet's world: rays reach them through their trees.
template <class Cb>
void rayTriggers(PhysicsWorld& world, const btVector3& from, const btVector3& to, int layerMask, Cb& cb) {
    // The tree finds leaves whose boxes the ray crosses; Process then tests the exact shape.
    struct Leaf : btDbvt::ICollide {
        btTransform f, t;
        Cb* cb;
        void Process(const btDbvtNode* n) override {
            auto* p = static_cast<PhysicsProxy*>(n->data);
            if (!p->shape || !p->collider->object().activeInHierarchy()) return;
            // Bullet's callbacks turn a local normal by the object's own transform, so it has to
            // match the pose being tested.
            p->object->setWorldTransform(p->world);
            btCollisionWorld::rayTestSingle(f, t, p->object.get(), p->shape.get(), p->world, *cb);
        }
    } leaf;
    leaf.f.setIdentity();
    leaf.t.setIdentity();
    leaf.f.setOrigin(from);
    leaf.t.setOrigin(to);
    leaf.cb = &cb;
    for (int l = 0; l < kLayers; ++l)
        if ((uint32_t(layerMask) & bit(l)) && world.trees.trigger[l].count) {
            // Leaves may lag behind moved triggers, and the ray would miss those if the tree were
            // not refreshed first.
            world.trees.refresh(world.trees.trigger[l]);
            btDbvt::rayTest(world.trees.trigger[l].tree.m_root, from, to, leaf);
        }
}

// Returns false when the id no longer leads to a collider. A null hit is allowed and asks just for
// the yes or no.
bool fillHit(PhysicsWorld& world, const btCollisionObject* o, int child, const btVector3& point,
             const btVector3& normal, float distance, RaycastHit* hit) {
    const unsigned id = PhysicsWorld::colliderOf(o, child);
    Collider* c = world.colliderById(id);
    if (!c) return false;
    if (hit) {
        hit->collider = c;
        hit->object = &c->object();
        hit->distance = distance;
        hit->point = gv(point);
        hit->normal = glm::normalize(gv(normal));
    }
    return true;
}

}  // namespace

bool Physics::raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit* hit, int layerMask,
                      TriggerQuery triggers) {
    const float len = glm::length(direction);
    // Written as a negated comparison so that a NaN distance is refused along with zero and
    // negative ones.
    if (len < 1e-9f || !(maxDistance > 0)) return false;
    // Capped before the multiplication, because an infinite distance times a zero direction
    // component would make the end point NaN.
    maxDistance = std::min(maxDistance, kMaxRay);
    return linecast(origin, origin + direction / len * maxDistance, hit, layerMask, triggers);
}

bool Physics::linecast(const Vec3& start, const Vec3& end, RaycastHit* hit, int layerMask, TriggerQuery triggers) {
    PhysicsWorld& m = impl_->world;
    impl_->sync.syncForQuery();
    const btVector3 from = bt(start), to = bt(end);
    // Lines shorter than about a millionth of a unit count as no line.
    if ((to - from).length2() < 1e-12f) return false;
    ClosestRay cb(from, to, layerMask);
    m.bullet.rayTest(from, to, cb);
    // The callback still holds the closest solid hit, so a trigger wins only if nearer: with a
    // solid at 0.4, a trigger at 0.3 replaces it and one at 0.6 does not.
    if (triggers == TriggerQuery::Collide) rayTriggers(m, from, to, layerMask, cb);
    if (!cb.hasHit()) return false;
    const float dist = (to - from).length() * cb.m_closestHitFraction;
    return fillHit(m, cb.m_collisionObject, cb.child, cb.m_hitPointWorld, cb.m_hitNormalWorld, dist, hit);
}

std::vector<RaycastHit> Physics::raycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                            int layerMask, TriggerQuery triggers) {
    std::vector<RaycastHit> out;
    const float len = glm::length(direction);
    if (len < 1e-9f || !(maxDistance > 0)) return out;
    PhysicsWorld& m = impl_->world;
    impl_->sync.syncForQuery();
    maxDistance = std::min(maxDistance, kMaxRay);
    const btVector3 from = bt(origin), to = bt(origin + direction / len * maxDistance);
    AllRays cb(from, to, layerMask);
    m.bullet.rayTest(from, to, cb);
    if (triggers == TriggerQuery::Collide) rayTriggers(m, from, to, layerMask, cb);
    for (int i = 0; i < cb.m_collisionObjects.size(); ++i) {
        RaycastHit h;
        if (fillHit(m, cb.m_collisionObjects[i], cb.children[i], cb.m_hitPointWorld[i], cb.m_hitNormalWorld[i],
                    maxDistance * cb.m_hitFractions[i], &h))
            out.push_back(h);
    }
    // Bullet reports hits in the order it walks its tree, and triggers come after solids, so
    // nearest-first order has to be made here.
    std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return out;
}

std::vector<Collider*> Physics::overlapSphere(const Vec3& center, float radius, int layerMask, TriggerQuery triggers) {
    PhysicsWorld& m = impl_->world;
    impl_->sync.syncForQuery();
    std::vector<Collider*> out;
    // Refuses negative and NaN radii; zero is accepted.
    if (!(radius >= 0)) return out;
    struct Leaf : btDbvt::ICollide {
        std::vector<PhysicsProxy*> found;
        void Process(const btDbvtNode* n) override { found.push_back(static_cast<PhysicsProxy*>(n->data)); }
    } leaf;
    // The tree compares boxes, so this cube around the sphere yields candidates, and its corners
    // can bring in shapes the sphere does not touch.
    const btDbvtVolume vol = btDbvtVolume::FromCR(bt(center), radius);
    m.trees.refreshAll(layerMask, triggers == TriggerQuery::Collide);
    for (int l = 0; l < kLayers; ++l) {
        if (!(uint32_t(layerMask) & bit(l))) continue;
        if (m.trees.solid[l].count) m.trees.solid[l].tree.collideTV(m.trees.solid[l].tree.m_root, vol, leaf);
        if (triggers == TriggerQuery::Collide && m.trees.trigger[l].count)
            m.trees.trigger[l].tree.collideTV(m.trees.trigger[l].tree.m_root, vol, leaf);
    }
    // Ordering by id keeps the result independent of how the trees happen to be arranged.
    std::sort(leaf.found.begin(), leaf.found.end(), [](auto* a, auto* b) { return a->id < b->id; });
    for (auto* p : leaf.found) {
        if (!p->collider->object().activeInHierarchy()) continue;
        const Vec3 q = closestPoint(*p, center);
        bool hit;
        if (p->prim != Prim::None) {
            // A centre inside the shape is its own nearest point and so counts as a hit. With
            // radius 2, a nearest point 1.5 away passes as 2.25 against 4.
            hit = glm::dot(q - center, q - center) <= radius * radius;
        } else {
            // Meshes and hulls have no simple formula, so Bullet tests them against a reusable
            // sphere, kept from shrinking to nothing.
            m.querySphere.setUnscaledRadius(std::max(radius, 1e-4f));
            m.queryObject.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(center)));
            p->object->setWorldTransform(p->world);
            AnyContact cb;
            m.bullet.contactPairTest(&m.queryObject, p->object.get(), cb);
            hit = cb.hit;
        }
        if (hit) out.push_back(p->collider);
    }
    return out;
}

// ---- RaycastHit ----------------------------------------------------------------------------------------

const std::string& RaycastHit::tag() const {
    // The function returns a reference, so a hit without an object needs a string that outlives
    // the call.
    static const std::string none;
    return object ? object->tag() : none;
}

}  // namespace ms
