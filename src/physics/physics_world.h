#pragma once
// The physics world's shared state and its roles: the world and bodies (Bullet objects, registration,
// building), the per-layer trees, the shape cache, the transform sync, the trigger tracker and the
// contact reporter, held together by PhysicsImpl. Internal to src/physics.
//
// Bodies, static colliders and character movers live in one Bullet world; trigger volumes do not.
// Triggers sit in per-layer bounding-volume trees of their own and are tested against per-layer trees of
// the other colliders, so a pair whose layers or masks rule it out is never even enumerated, trigger pairs
// with other triggers never exist, and ignored pairs stop before any shape test.
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "physics/physics_records.h"

namespace ms {

class TriggerTracker;

// ---- trees -----------------------------------------------------------------------------------------------

// One tree of triggers and one of other colliders per layer, searched by trigger evaluation and queries.
struct LayerTrees {
    phys::Tree trigger[phys::kLayers];
    phys::Tree solid[phys::kLayers];

    phys::Tree& of(const PhysicsProxy& p) { return p.treeTrigger ? trigger[p.treeLayer] : solid[p.treeLayer]; }
    // Every moved collider comes here on every step it moves.
    void markStale(PhysicsProxy& p) {
        if (!p.leaf || p.leafStale) return;
        phys::Tree& t = of(p);
        p.leafStale = true;
        p.staleIndex = int(t.stale.size());
        t.stale.push_back(&p);
    }
    void unlistStale(PhysicsProxy& p);
    unsigned clock = 0;  // trigger evaluations so far: how fast leaves move
    void refresh(phys::Tree& t);
    void refreshAll(int layerMask, bool triggers);
    void remove(PhysicsProxy& p);
    void insert(PhysicsProxy& p);
    static btDbvtVolume volumeOf(const PhysicsProxy& p) {
        // A sphere's box straight from its centre: every moved detection sphere is asked each step.
        if (p.prim == phys::Prim::Sphere) return btDbvtVolume::FromCR(p.world.getOrigin(), p.radius);
        const Bounds& b = p.box();
        return btDbvtVolume::FromMM(phys::bt(b.min()), phys::bt(b.max()));
    }
};

// ---- shapes ----------------------------------------------------------------------------------------------

namespace phys {

ShapeKey keyOf(const Collider& c, const Vec3& scale);
// Field by field for the collider's type (a collider never changes type), as keyOf would fill them:
// every sync asks this of each collider that may have moved.
inline bool shapeChanged(const PhysicsProxy& p, const Collider& c, const Vec3& scale) {
    const ShapeKey& k = p.key;
    if (!sameBits(c.center, k.center) || !same(scale, k.scale)) return true;
    switch (k.type) {
        case 5: {
            auto& m = static_cast<const CharacterMover&>(c);
            return m.radius != k.a || m.height != k.b;
        }
        case 1: return !same(static_cast<const BoxCollider&>(c).size, Vec3(k.a, k.b, k.c));
        case 2: return static_cast<const SphereCollider&>(c).radius != k.a;
        case 3: {
            auto& cap = static_cast<const CapsuleCollider&>(c);
            return cap.radius != k.a || cap.height != k.b || cap.direction != k.d;
        }
        case 4: {
            auto& mesh = static_cast<const MeshCollider&>(c);
            return mesh.vertices.size() != k.nv || mesh.triangles.size() != k.nt || mesh.vertices.data() != k.data;
        }
        default: return false;
    }
}
// Center offset applied: the world transform of the collider's shape, and its origin alone.
btTransform shapeWorld(const PhysicsProxy& p, const Pose& pose);
// The centre it was built with (a changed one rebuilds it), as its shape is.
inline Vec3 shapeCentre(const PhysicsProxy& p, const Pose& pose) {
    return p.centred ? pose.p : placedIn(pose, p.key.center);
}
// Nearest point of the proxy's solid to x (x itself when inside).
Vec3 closestPoint(const PhysicsProxy& p, const Vec3& x);

// Whether two collision objects touch (any point at or below zero distance).
struct AnyContact : btCollisionWorld::ContactResultCallback {
    bool hit = false;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (cp.getDistance() <= 0) hit = true;
        return 0;
    }
};

}  // namespace phys

// Builds colliders' shapes; primitives are shared between colliders of the same size.
class ShapeCache {
public:
    // Builds the shape for the proxy's current kind. Null when there is nothing to collide with.
    void build(PhysicsProxy& p);

private:
    // Primitive shapes by their exact built parameters (kind, then dimensions as bit patterns); an entry
    // leaves when the last collider using it lets go. Bullet never changes a shape's size afterwards.
    using ShapeParams = std::tuple<int, uint32_t, uint32_t, uint32_t>;
    std::map<ShapeParams, std::weak_ptr<btCollisionShape>> sharedShapes;

    template <class Make>
    std::shared_ptr<btCollisionShape> sharedShape(int kind, float x, float y, float z, Make make);
};

// ---- the world and bodies --------------------------------------------------------------------------------

// The Bullet world, every collider's proxy and every body's record: registration, building and world
// membership. The other roles reach the world through it.
class PhysicsWorld {
public:
    // Pairs Bullet may make: layers and masks must meet, and the pair must not be ignored.
    struct Filter : btOverlapFilterCallback {
        PhysicsWorld* owner = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
    };

    explicit PhysicsWorld(Engine& e);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;

    Engine& engine;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld bullet{&dispatcher, &broadphase, &solver, &config};
    Filter filter;
    Vec3 gravity{0, -9.81f, 0};

    // Declared before the proxies and bodies that use them, so they outlast them.
    phys::BodyPool bodyPool;
    ShapeCache shapes;

    std::vector<std::unique_ptr<PhysicsProxy>> proxies;
    std::unordered_map<unsigned, PhysicsProxy*> byId;
    std::vector<std::unique_ptr<BodyRec>> bodies;
    std::unordered_map<unsigned, BodyRec*> bodyById;
    LayerTrees trees;
    uint32_t layerMatrix[phys::kLayers];
    std::unordered_set<uint64_t> ignored;        // collider id pairs
    std::unordered_set<uint64_t> ignoredBullet;  // Bullet object id pairs (collider or body ids)
    // The partners of each id in those pairs, so that one leaving drops its own pairs only (a crowd
    // ignoring one another holds many pairs; shots come and go every frame).
    std::unordered_map<unsigned, std::vector<unsigned>> ignoredWith, ignoredBulletWith;
    void ignorePair(unsigned a, unsigned b, unsigned bulletA, unsigned bulletB);
    bool unignorePair(unsigned a, unsigned b, unsigned bulletA, unsigned bulletB);
    std::vector<PhysicsProxy*> triggerList;  // proxies of kind Trigger
    std::vector<PhysicsProxy*> freeList;     // static colliders and movers (parts are reached through their bodies)
    unsigned moveEpoch = 1;
    // Colliders that are not bodies sleep in Bullet's world, so its step never recomputes the boxes of
    // those that stay put; a kinematic one that moves is woken for the next step (so that it wakes what it
    // pushes) and put back to sleep after it.
    std::vector<PhysicsProxy*> awake;
    bool anyDirty = false;
    // Bodies built one at a time (a velocity set on each new body) join Bullet's world together at the
    // next sync, so their broadphase nodes lie side by side instead of among each object's allocations.
    // Colliders built meanwhile queue up with them, so Bullet sees everything in the order it was built.
    std::vector<std::pair<BodyRec*, PhysicsProxy*>> addQueue;
    bool holdAdds = false;
    unsigned nextId = 1;
    btSphereShape querySphere{1};
    btCollisionObject queryObject;
    // Told when a collider leaves or changes role, so its trigger pairs end.
    TriggerTracker* triggers = nullptr;

    unsigned newId() { return nextId++; }

    // Registration.
    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void forgetCollider(unsigned id);
    void addBody(RigidBody& rb);
    void removeBody(RigidBody& rb);
    void destroyBody(BodyRec& b);

    // World membership.
    void markDirty(PhysicsProxy& p);
    void markDirty(BodyRec& b);
    void leaveWorld(BodyRec& b);
    void joinBullet(BodyRec& b);
    void commitBodies();
    void detachPart(PhysicsProxy& p);
    void detachFromWorld(PhysicsProxy& p);
    void markMoved(PhysicsProxy& p) const { p.movedAt = moveEpoch; }
    bool isMoved(const PhysicsProxy& p) const { return p.movedAt == moveEpoch; }
    void list(PhysicsProxy& p);
    void unlist(PhysicsProxy& p);
    // Just before a step (`beforeStep`), Bullet's box of a kinematic collider is left to the step, which
    // recomputes the boxes of everything awake; at other times it is brought up to date at once.
    void setProxyWorld(PhysicsProxy& p, const btTransform& w, bool beforeStep = false) {
        p.world = w;
        proxyMoved(p, beforeStep);
    }
    // After p.world changed: Bullet's object, the box and the tree leaf follow.
    void proxyMoved(PhysicsProxy& p, bool beforeStep = false) {
        p.moveBox();
        if (p.inWorld) {
            p.object->setWorldTransform(p.world);
            const bool kinematic = p.object->isKinematicObject();
            if (kinematic) wake(p);
            if (!p.queued && !(kinematic && beforeStep)) bullet.updateSingleAabb(p.object.get());
        }
        trees.markStale(p);
        markMoved(p);
    }
    void wake(PhysicsProxy& p) {
        if (!p.awake) wakeNow(p);
    }
    void wakeNow(PhysicsProxy& p);
    void sleepUnmoved();
    BodyRec* findBody(const Collider& c) const;

    // Building.
    void flushDirty();
    void rebuildProxy(PhysicsProxy& p);
    void rebuildBody(BodyRec& b);
    void applyParams(BodyRec& b);
    void refreshBody(BodyRec& b);
    void applyPending(BodyRec& b);
    BodyRec* ready(RigidBody& rb);

    // Lookups.
    Collider* colliderById(unsigned id) const {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second->collider;
    }
    // The collider of a manifold side or a hit: the proxy itself, or the body's part (by compound child index).
    static unsigned colliderOf(const btCollisionObject* o, int childIndex);
    bool pairIgnored(unsigned a, unsigned b) const {
        return !ignored.empty() && ignored.count(phys::symKey(a, b));
    }
};

// ---- synchronisation -------------------------------------------------------------------------------------

// Brings the world in line with the objects (and dynamic bodies' poses back to them).
class TransformSync {
public:
    explicit TransformSync(PhysicsWorld& w) : world(w) {}

    void pushSolids();
    void pullBodies();
    void pushTriggers();
    void syncAll();
    void syncForQuery();

    long lastSyncFrame = -1;
    bool beforeStep = false;  // pushing right before a step: the step updates Bullet's boxes of what is awake

private:
    PhysicsWorld& world;
    bool fieldsChanged(PhysicsProxy& p, const Collider& c);
    // How the collider moved since the last sync: its new world pose is then in p.pose. None when it
    // stayed, or when a changed field or shape rebuilds it instead; Slid when only its position changed.
    enum class Motion { None, Slid, Turned };
    Motion motionOf(PhysicsProxy& p, Collider& c);
    // Puts the moved collider's shape where its new pose says.
    void place(PhysicsProxy& p, Motion m);
    void syncParts(BodyRec& b);
};

// ---- telling components ---------------------------------------------------------------------------------

namespace phys {

// Calls f on every live, enabled component of o (nothing when o is hidden or destroyed).
template <class F>
void forComponents(SceneObject& o, F&& f) {
    if (o.destroyed() || !o.activeInHierarchy()) return;
    auto comps = o.components();
    for (auto& c : comps)
        if (c->isActiveAndEnabled()) f(*c);
}

// The objects that hear about a collider: its own and, when different, its body's.
inline void hearers(Collider& c, SceneObject*& first, SceneObject*& second) {
    first = &c.object();
    second = nullptr;
    if (RigidBody* rb = c.attachedRigidBody(); rb && &rb->object() != first) second = &rb->object();
}

}  // namespace phys

// ---- triggers --------------------------------------------------------------------------------------------

namespace phys {

struct TriggerPair {
    unsigned seenStep = 0;
    unsigned gen = 0;
};

enum class EventKind { Enter, Stay, Exit };
struct TriggerEvent {
    EventKind kind;
    unsigned trigger, other;
    unsigned gen;
};

}  // namespace phys

// Trigger overlaps: which pairs overlap this step, and the enter, stay and exit news to both sides.
class TriggerTracker {
public:
    explicit TriggerTracker(PhysicsWorld& w) : world(w) {}

    std::unordered_map<uint64_t, phys::TriggerPair> pairs;  // (trigger id, other id)

    void evaluate();
    void deliver();
    void decPairs(unsigned t, unsigned o);
    void exitAll(PhysicsProxy& p, bool notify);

private:
    struct TreePolicy;
    PhysicsWorld& world;
    std::vector<phys::TriggerEvent> events;
    std::vector<phys::TriggerEvent> spareEvents;  // a buffer for the next step's news
    unsigned stepNo = 0;
    unsigned gen = 0;

    bool shapesOverlap(PhysicsProxy& a, PhysicsProxy& b);
    bool sameBodyOrObject(const PhysicsProxy& a, const PhysicsProxy& b) const;
    void candidate(PhysicsProxy& t, PhysicsProxy& o);
    static void deliverTrigger(phys::EventKind kind, Collider& trigger, Collider& other);
    bool hearsStays(const PhysicsProxy& p) const;
    unsigned ownerBodyOf(const PhysicsProxy& a) const;
};

// ---- collisions ------------------------------------------------------------------------------------------

namespace phys {

struct ContactRecord {
    unsigned a = 0, b = 0;  // collider ids
    Vec3 point{0};
    Vec3 normalOnB{0};  // points from b toward a
};

}  // namespace phys

// Collisions: contacts that start during a step, told to both sides after it.
class ContactReporter {
public:
    explicit ContactReporter(PhysicsWorld& w) : world(w) {}

    // Steps Bullet's world, recording the contacts that start.
    void stepRecording(float dt);
    void recordContact(btPersistentManifold* m);
    void deliver();

private:
    PhysicsWorld& world;
    std::vector<phys::ContactRecord> started;
};

// ---- the whole -------------------------------------------------------------------------------------------

// The physics service's parts, each reaching the world through the one PhysicsWorld.
struct PhysicsImpl {
    explicit PhysicsImpl(Engine& e) : world(e), sync(world), triggers(world), contacts(world) {
        world.triggers = &triggers;
    }

    PhysicsWorld world;
    TransformSync sync;
    TriggerTracker triggers;
    ContactReporter contacts;

    void step(float dt);
};

}  // namespace ms
