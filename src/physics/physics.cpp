// Physics on Bullet. Bodies, static colliders and character movers live in one Bullet world; trigger
// volumes do not. Triggers sit in per-layer bounding-volume trees of their own and are tested against
// per-layer trees of the other colliders, so a pair whose layers or masks rule it out is never even
// enumerated, trigger pairs with other triggers never exist, and ignored pairs stop before any shape test.
#include "physics/physics.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "engine/log.h"
#include "physics/physics_internal.h"

namespace ms {

namespace {

constexpr int kLayers = 32;
constexpr float kTreeMargin = 0.05f;
constexpr float kMaxRay = 1e6f;
constexpr int kTagProxy = 1;
constexpr int kTagBody = 2;

btVector3 bt(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 gv(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion bt(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
Quat gq(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }
btTransform bt(const Vec3& p, const Quat& q) { return btTransform(bt(q), bt(p)); }

uint64_t pairKey(unsigned a, unsigned b) { return (uint64_t(a) << 32) | b; }
uint64_t symKey(unsigned a, unsigned b) { return a < b ? pairKey(a, b) : pairKey(b, a); }
int layerOf(const SceneObject& o) { return (o.layer() >= 0 && o.layer() < kLayers) ? o.layer() : 0; }
uint32_t bit(int layer) { return uint32_t(1) << layer; }

struct Pose {
    Vec3 p{0, 0, 0};
    Quat r{1, 0, 0, 0};
    Vec3 s{1, 1, 1};
};

// Composed from the root down with quaternions (cheaper than the matrices, and exact for the
// uniform or axis-aligned scales colliders use).
Pose worldPose(const Transform& t) {
    Pose local{t.localPosition(), t.localRotation(), t.localScale()};
    const Transform* parent = t.parent();
    if (!parent) return local;
    const Pose pp = worldPose(*parent);
    return {pp.p + pp.r * (pp.s * local.p), glm::normalize(pp.r * local.r), pp.s * local.s};
}

float maxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }
float maxAbs(const Vec3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

// What a collider's shape depends on; a change rebuilds the shape.
struct ShapeKey {
    int type = 0;
    float a = 0, b = 0, c = 0;
    int d = 0;
    Vec3 center{0}, scale{1};
    size_t nv = 0, nt = 0;
    const void* data = nullptr;
    bool operator==(const ShapeKey&) const = default;
};

enum class Kind { Static, Trigger, Part, Mover };
enum class Prim { None, Sphere, Box, Capsule };

}  // namespace

struct BodyRec;

struct PhysicsProxy {
    Collider* collider = nullptr;
    unsigned id = 0;
    Kind kind = Kind::Static;
    std::shared_ptr<btCollisionShape> shape;  // primitives are shared by colliders of the same size
    std::unique_ptr<btCollisionShape> innerShape;  // scaled meshes wrap their triangle shape
    std::vector<float> meshVerts;
    std::vector<int> meshTris;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
    std::unique_ptr<btCollisionObject> object;
    BodyRec* body = nullptr;
    int child = -1;
    bool inWorld = false;
    btDbvtNode* leaf = nullptr;
    int treeLayer = -1;
    bool treeTrigger = false;
    ShapeKey key;
    int layer = 0;
    int mask = kAllLayers;
    bool trigger = false;
    Pose pose;
    bool poseValid = false;
    bool kinematicMoved = false;
    btTransform world = btTransform::getIdentity();
    Bounds aabb;
    unsigned movedAt = 0;  // moved since the last trigger evaluation when equal to PhysicsImpl::moveEpoch
    bool dirty = true;
    bool leafStale = false;  // the tree leaf lags behind `aabb` (refreshed when the tree is next used)
    int staleIndex = -1;     // in its tree's stale list
    int listIndex = -1;      // in PhysicsImpl's list for its kind (triggers, or free solids); parts go with their body
    bool listedAsTrigger = false;
    int pairCount = 0;
    bool queued = false;  // in the world for the engine, waiting in PhysicsImpl::addQueue for Bullet's
    size_t index = 0;  // in PhysicsImpl::proxies
    // Primitive data for the quick overlap tests (world scale applied).
    Prim prim = Prim::None;
    float radius = 0;
    Vec3 half{0};
    int axis = 1;
    float halfLen = 0;
};

// Bullet bodies live side by side in blocks rather than among each object's other allocations: the
// step walks every body several times, and scattered bodies cost it cache and page misses.
class BodyPool {
public:
    static constexpr size_t kBlock = 128;
    static constexpr size_t kStride = (sizeof(btRigidBody) + 15) / 16 * 16;
    BodyPool() = default;
    BodyPool(const BodyPool&) = delete;
    ~BodyPool() {
        for (void* b : blocks_) btAlignedFree(b);
    }
    void* take() {
        if (free_.empty()) {
            char* b = static_cast<char*>(btAlignedAlloc(kStride * kBlock, 16));
            blocks_.push_back(b);
            for (size_t i = kBlock; i-- > 0;) free_.push_back(b + i * kStride);
        }
        void* p = free_.back();
        free_.pop_back();
        return p;
    }
    void give(void* p) { free_.push_back(p); }

private:
    std::vector<void*> blocks_, free_;
};

struct PooledBodyDelete {
    BodyPool* pool = nullptr;
    void operator()(btRigidBody* b) const {
        b->~btRigidBody();
        pool->give(b);
    }
};

struct BodyRec {
    RigidBody* rb = nullptr;
    unsigned id = 0;
    std::unique_ptr<btRigidBody, PooledBodyDelete> body;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btEmptyShape> empty;
    std::vector<PhysicsProxy*> parts;
    bool compoundShape = false;
    bool dirty = true;
    bool inWorld = false;
    bool queued = false;  // in the world for the engine, waiting in PhysicsImpl::addQueue for Bullet's
    int group = 0, mask = 0;
    Vec3 localPos{0};
    Quat localRot{1, 0, 0, 0};
    float mass = 1;
    bool kinematic = false;
    bool gravity = true;
    float drag = 0, angularDrag = 0;
    bool freeze = false;
    size_t index = 0;
    std::vector<std::function<void()>> lostHooks;
};

namespace {

struct Tree {
    btDbvt tree;
    int count = 0;
    int maskCount[kLayers] = {};  // members whose mask includes each layer
    std::vector<PhysicsProxy*> stale;  // members whose leaf lags behind their box
};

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

struct ContactRecord {
    unsigned a = 0, b = 0;  // collider ids
    Vec3 point{0};
    Vec3 normalOnB{0};  // points from b toward a
};

struct PhysicsImplHolder;
}  // namespace

struct PhysicsImpl;
namespace {
PhysicsImpl* g_stepping = nullptr;
void contactStarted(btPersistentManifold* const& m);
}  // namespace

struct PhysicsImpl {
    struct Filter : btOverlapFilterCallback {
        PhysicsImpl* impl = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
            auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
            if (o0->isStaticOrKinematicObject() && o1->isStaticOrKinematicObject()) return false;
            if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
                !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
                return false;
            if (!(impl->layerMatrix[o0->getUserIndex2()] & bit(o1->getUserIndex2()))) return false;
            if (!impl->ignoredBullet.empty() &&
                impl->ignoredBullet.count(symKey(unsigned(o0->getUserIndex()), unsigned(o1->getUserIndex()))))
                return false;
            return true;
        }
    };

    Engine& engine;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    Filter filter;
    Vec3 gravity{0, -9.81f, 0};

    // Declared before the proxies and bodies that use them, so they outlast them.
    BodyPool bodyPool;
    // Primitive shapes by their exact built parameters (kind, then dimensions as bit patterns); an entry
    // leaves when the last collider using it lets go. Bullet never changes a shape's size afterwards.
    using ShapeParams = std::tuple<int, uint32_t, uint32_t, uint32_t>;
    std::map<ShapeParams, std::weak_ptr<btCollisionShape>> sharedShapes;

    std::vector<std::unique_ptr<PhysicsProxy>> proxies;
    std::unordered_map<unsigned, PhysicsProxy*> byId;
    std::vector<std::unique_ptr<BodyRec>> bodies;
    std::unordered_map<unsigned, BodyRec*> bodyById;
    Tree triggerTrees[kLayers];
    Tree solidTrees[kLayers];
    uint32_t layerMatrix[kLayers];
    std::unordered_set<uint64_t> ignored;        // collider id pairs
    std::unordered_set<uint64_t> ignoredBullet;  // Bullet object id pairs (collider or body ids)
    std::unordered_map<uint64_t, TriggerPair> pairs;  // (trigger id, other id)
    std::vector<ContactRecord> started;
    std::vector<PhysicsProxy*> triggerList;  // proxies of kind Trigger
    std::vector<PhysicsProxy*> freeList;     // static colliders and movers (parts are reached through their bodies)
    unsigned moveEpoch = 1;
    bool anyDirty = false;
    // Bodies built one at a time (a velocity set on each new body) join Bullet's world together at the
    // next sync, so their broadphase nodes lie side by side instead of among each object's allocations.
    // Colliders built meanwhile queue up with them, so Bullet sees everything in the order it was built.
    std::vector<std::pair<BodyRec*, PhysicsProxy*>> addQueue;
    bool holdAdds = false;
    unsigned nextId = 1;
    unsigned stepNo = 0;
    unsigned gen = 0;
    long lastSyncFrame = -1;
    btSphereShape querySphere{1};
    btCollisionObject queryObject;

    explicit PhysicsImpl(Engine& e) : engine(e) {
        filter.impl = this;
        world.getPairCache()->setOverlapFilterCallback(&filter);
        world.setGravity(bt(gravity));
        world.setForceUpdateAllAabbs(false);
        for (auto& m : layerMatrix) m = ~uint32_t(0);
        queryObject.setCollisionShape(&querySphere);
    }

    ~PhysicsImpl() {
        for (auto& b : bodies) destroyBody(*b);
        for (auto& p : proxies) {
            detachFromWorld(*p);
            removeFromTree(*p);
            if (p->collider) p->collider->proxy_ = nullptr;
        }
    }

    unsigned newId() { return nextId++; }

    // ---- registration --------------------------------------------------------------------------------

    void addCollider(Collider& c) {
        if (c.proxy_) return;
        if (!c.id_) c.id_ = newId();
        auto p = std::make_unique<PhysicsProxy>();
        p->collider = &c;
        p->id = c.id_;
        p->index = proxies.size();
        p->movedAt = moveEpoch;
        c.proxy_ = p.get();
        byId[p->id] = p.get();
        proxies.push_back(std::move(p));
        anyDirty = true;
    }

    void removeCollider(Collider& c) {
        PhysicsProxy* p = c.proxy_;
        if (!p) return;
        c.proxy_ = nullptr;
        exitAll(*p, true);
        if (p->body) {
            detachPart(*p);
        }
        detachFromWorld(*p);
        removeFromTree(*p);
        unlist(*p);
        byId.erase(p->id);
        const size_t i = p->index;
        std::swap(proxies[i], proxies.back());
        proxies[i]->index = i;
        proxies.pop_back();
    }

    void forgetCollider(unsigned id) {
        if (!id) return;
        std::erase_if(ignored, [id](uint64_t k) { return unsigned(k >> 32) == id || unsigned(k) == id; });
        std::erase_if(ignoredBullet, [id](uint64_t k) { return unsigned(k >> 32) == id || unsigned(k) == id; });
    }

    void addBody(RigidBody& rb) {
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
        anyDirty = true;
    }

    void removeBody(RigidBody& rb) {
        auto* b = static_cast<BodyRec*>(rb.body_);
        if (!b) return;
        rb.body_ = nullptr;
        for (auto* part : b->parts) {
            part->body = nullptr;
            part->child = -1;
            markDirty(*part);
        }
        b->parts.clear();
        destroyBody(*b);
        bodyById.erase(b->id);
        const size_t i = b->index;
        std::swap(bodies[i], bodies.back());
        bodies[i]->index = i;
        bodies.pop_back();
    }

    void destroyBody(BodyRec& b) {
        auto hooks = std::move(b.lostHooks);
        b.lostHooks.clear();
        for (auto& h : hooks) h();
        leaveWorld(b);
        if (b.body) b.body->setCollisionShape(nullptr);
        b.body.reset();
        b.compound.reset();
    }

    void markDirty(PhysicsProxy& p) {
        p.dirty = true;
        anyDirty = true;
    }
    void markDirty(BodyRec& b) {
        b.dirty = true;
        anyDirty = true;
        // Keep a body whose shape is about to change out of the world until it is rebuilt.
        leaveWorld(b);
    }

    void leaveWorld(BodyRec& b) {
        if (b.queued) {
            std::erase_if(addQueue, [&b](const auto& e) { return e.first == &b; });
            b.queued = false;
        } else if (b.inWorld) {
            world.removeRigidBody(b.body.get());
        }
        b.inWorld = false;
    }
    void joinBullet(BodyRec& b) {
        b.queued = false;
        world.addRigidBody(b.body.get(), b.group, b.mask);
        applyParams(b);  // adding resets gravity
    }
    void commitBodies() {
        auto q = std::move(addQueue);
        addQueue.clear();
        for (auto [b, p] : q)
            if (b && b->queued) {
                joinBullet(*b);
            } else if (p && p->queued) {
                p->queued = false;
                world.addCollisionObject(p->object.get(), int(bit(p->layer)), p->mask);
            }
    }

    void detachPart(PhysicsProxy& p) {
        BodyRec* b = p.body;
        if (!b) return;
        std::erase(b->parts, &p);
        p.body = nullptr;
        p.child = -1;
        markDirty(*b);
    }

    void detachFromWorld(PhysicsProxy& p) {
        if (p.queued) {
            std::erase_if(addQueue, [&p](const auto& e) { return e.second == &p; });
            p.queued = false;
        } else if (p.inWorld) {
            world.removeCollisionObject(p.object.get());
        }
        p.inWorld = false;
    }

    Tree& treeOf(const PhysicsProxy& p) { return p.treeTrigger ? triggerTrees[p.treeLayer] : solidTrees[p.treeLayer]; }

    void markMoved(PhysicsProxy& p) const { p.movedAt = moveEpoch; }
    bool isMoved(const PhysicsProxy& p) const { return p.movedAt == moveEpoch; }

    void list(PhysicsProxy& p) {
        if (p.kind == Kind::Part) return;
        auto& l = p.kind == Kind::Trigger ? triggerList : freeList;
        p.listedAsTrigger = p.kind == Kind::Trigger;
        p.listIndex = int(l.size());
        l.push_back(&p);
    }
    void unlist(PhysicsProxy& p) {
        if (p.listIndex < 0) return;
        auto& l = p.listedAsTrigger ? triggerList : freeList;
        const size_t i = size_t(p.listIndex);
        l[i] = l.back();
        l[i]->listIndex = int(i);
        l.pop_back();
        p.listIndex = -1;
    }

    // Tree leaves follow their proxies lazily: a move only lists the proxy, and a tree brings its
    // listed leaves up to date just before it is searched (trigger evaluation, queries).
    void markLeafStale(PhysicsProxy& p) {
        if (!p.leaf || p.leafStale) return;
        Tree& t = treeOf(p);
        p.leafStale = true;
        p.staleIndex = int(t.stale.size());
        t.stale.push_back(&p);
    }
    void unlistStale(PhysicsProxy& p) {
        if (!p.leafStale) return;
        Tree& t = treeOf(p);
        const size_t i = size_t(p.staleIndex);
        t.stale[i] = t.stale.back();
        t.stale[i]->staleIndex = int(i);
        t.stale.pop_back();
        p.leafStale = false;
        p.staleIndex = -1;
    }
    // Leaves are kept a little larger than their boxes (more so for big or fast ones), so that small
    // moves need no re-insertion. Candidates from the trees are always tested exactly.
    static void refreshTree(Tree& t) {
        if (t.stale.empty()) return;
        for (PhysicsProxy* p : t.stale) {
            p->leafStale = false;
            p->staleIndex = -1;
            btDbvtVolume v = volumeOf(*p);
            if (p->leaf->volume.Contain(v)) continue;
            const btVector3 oldCentre = p->leaf->volume.Center();
            const float m = kTreeMargin + 0.05f * maxAbs(p->aabb.extents);
            v.Expand(btVector3(m, m, m));
            v.SignedExpand((v.Center() - oldCentre) * 0.5f);
            t.tree.update(p->leaf, v);
        }
        t.stale.clear();
        t.tree.optimizeIncremental(1 + t.count / 100);
    }
    void refreshAllTrees(int layerMask, bool triggers) {
        for (int l = 0; l < kLayers; ++l)
            if (uint32_t(layerMask) & bit(l)) {
                refreshTree(solidTrees[l]);
                if (triggers) refreshTree(triggerTrees[l]);
            }
    }

    void removeFromTree(PhysicsProxy& p) {
        if (!p.leaf) return;
        unlistStale(p);
        Tree& t = treeOf(p);
        t.tree.remove(p.leaf);
        --t.count;
        for (int l = 0; l < kLayers; ++l)
            if (uint32_t(p.mask) & bit(l)) --t.maskCount[l];
        p.leaf = nullptr;
        p.treeLayer = -1;
    }

    void insertIntoTree(PhysicsProxy& p) {
        p.treeLayer = p.layer;
        p.treeTrigger = p.kind == Kind::Trigger;
        Tree& t = treeOf(p);
        p.leaf = t.tree.insert(volumeOf(p), &p);
        ++t.count;
        for (int l = 0; l < kLayers; ++l)
            if (uint32_t(p.mask) & bit(l)) ++t.maskCount[l];
    }

    static btDbvtVolume volumeOf(const PhysicsProxy& p) {
        return btDbvtVolume::FromMM(bt(p.aabb.min()), bt(p.aabb.max()));
    }

    // ---- shapes --------------------------------------------------------------------------------------

    static ShapeKey keyOf(const Collider& c, const Vec3& scale) {
        ShapeKey k;
        k.center = c.center;
        k.scale = scale;
        if (auto* m = dynamic_cast<const CharacterMover*>(&c)) {
            k.type = 5;
            k.a = m->radius;
            k.b = m->height;
        } else if (auto* b = dynamic_cast<const BoxCollider*>(&c)) {
            k.type = 1;
            k.a = b->size.x;
            k.b = b->size.y;
            k.c = b->size.z;
        } else if (auto* s = dynamic_cast<const SphereCollider*>(&c)) {
            k.type = 2;
            k.a = s->radius;
        } else if (auto* cap = dynamic_cast<const CapsuleCollider*>(&c)) {
            k.type = 3;
            k.a = cap->radius;
            k.b = cap->height;
            k.d = cap->direction;
        } else if (auto* mesh = dynamic_cast<const MeshCollider*>(&c)) {
            k.type = 4;
            k.nv = mesh->vertices.size();
            k.nt = mesh->triangles.size();
            k.data = mesh->vertices.data();
        }
        return k;
    }

    // The same as keyOf for a collider whose type is already known (a collider never changes type).
    static ShapeKey keyOfType(const Collider& c, int type, const Vec3& scale) {
        ShapeKey k;
        k.center = c.center;
        k.scale = scale;
        k.type = type;
        switch (type) {
            case 5: {
                auto& m = static_cast<const CharacterMover&>(c);
                k.a = m.radius;
                k.b = m.height;
                break;
            }
            case 1: {
                auto& b = static_cast<const BoxCollider&>(c);
                k.a = b.size.x;
                k.b = b.size.y;
                k.c = b.size.z;
                break;
            }
            case 2: k.a = static_cast<const SphereCollider&>(c).radius; break;
            case 3: {
                auto& cap = static_cast<const CapsuleCollider&>(c);
                k.a = cap.radius;
                k.b = cap.height;
                k.d = cap.direction;
                break;
            }
            case 4: {
                auto& mesh = static_cast<const MeshCollider&>(c);
                k.nv = mesh.vertices.size();
                k.nt = mesh.triangles.size();
                k.data = mesh.vertices.data();
                break;
            }
            default: break;
        }
        return k;
    }
    static bool shapeChanged(const PhysicsProxy& p, const Collider& c, const Vec3& scale) {
        return keyOfType(c, p.key.type, scale) != p.key;
    }

    // Builds the shape for the proxy's current kind. Null when there is nothing to collide with.
    void buildShape(PhysicsProxy& p) {
        p.shape.reset();
        p.innerShape.reset();
        p.meshArray.reset();
        p.meshVerts.clear();
        p.meshTris.clear();
        p.prim = Prim::None;
        const ShapeKey& k = p.key;
        const Vec3 s = k.scale;
        switch (k.type) {
            case 1: {
                p.half = glm::abs(Vec3(k.a, k.b, k.c) * s) * 0.5f;
                p.half = glm::max(p.half, Vec3(1e-4f));
                const Vec3 half = p.half;
                p.shape = sharedShape(1, half.x, half.y, half.z, [half] {
                    auto box = std::make_unique<btBoxShape>(bt(half));
                    const float minHalf = std::min({half.x, half.y, half.z});
                    if (minHalf < 0.08f) box->setMargin(minHalf * 0.5f);
                    return box;
                });
                p.prim = Prim::Box;
                break;
            }
            case 2:
                p.radius = std::max(std::fabs(k.a) * maxAbs(s), 1e-4f);
                p.shape = sharedShape(2, p.radius, 0, 0, [r = p.radius] { return std::make_unique<btSphereShape>(r); });
                p.prim = Prim::Sphere;
                break;
            case 3:
            case 5: {
                const int axis = k.type == 5 ? 1 : std::clamp(k.d, 0, 2);
                const float axisScale = std::fabs(s[axis]);
                const float radScale = axis == 0 ? maxAbs(s.y, s.z) : axis == 1 ? maxAbs(s.x, s.z) : maxAbs(s.x, s.y);
                p.radius = std::max(std::fabs(k.a) * radScale, 1e-4f);
                const float h = std::max(std::fabs(k.b) * axisScale, 2 * p.radius);
                p.halfLen = h * 0.5f - p.radius;
                p.axis = axis;
                p.shape = sharedShape(10 + axis, p.radius, p.halfLen, 0,
                                      [axis, r = p.radius, len = 2 * p.halfLen]() -> std::unique_ptr<btCollisionShape> {
                                          if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, len);
                                          if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, len);
                                          return std::make_unique<btCapsuleShape>(r, len);
                                      });
                p.prim = Prim::Capsule;
                break;
            }
            case 4: {
                auto* mesh = static_cast<MeshCollider*>(p.collider);
                const auto& v = mesh->vertices;
                const auto& t = mesh->triangles;
                if (v.empty()) break;
                if (p.kind == Kind::Static && t.size() >= 3) {
                    for (auto& x : v) {
                        const Vec3 w = x * s;
                        p.meshVerts.insert(p.meshVerts.end(), {w.x, w.y, w.z});
                    }
                    for (size_t i = 0; i + 2 < t.size(); i += 3) {
                        const int a = t[i], b = t[i + 1], c = t[i + 2];
                        const int n = int(v.size());
                        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;  // bad data: skip
                        p.meshTris.insert(p.meshTris.end(), {a, b, c});
                    }
                    if (p.meshTris.empty()) break;
                    p.meshArray = std::make_unique<btTriangleIndexVertexArray>(
                        int(p.meshTris.size() / 3), p.meshTris.data(), int(3 * sizeof(int)), int(v.size()),
                        p.meshVerts.data(), int(3 * sizeof(float)));
                    p.shape = std::make_unique<btBvhTriangleMeshShape>(p.meshArray.get(), true);
                } else {
                    auto hull = std::make_unique<btConvexHullShape>();
                    for (auto& x : v) hull->addPoint(bt(x * s), false);
                    hull->recalcLocalAabb();
                    p.shape = std::move(hull);
                }
                break;
            }
            default:
                break;
        }
    }

    static uint32_t bitsOf(float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    }
    // The live shape with these parameters, or a new one from `make`.
    template <class Make>
    std::shared_ptr<btCollisionShape> sharedShape(int kind, float x, float y, float z, Make make) {
        const ShapeParams key{kind, bitsOf(x), bitsOf(y), bitsOf(z)};
        auto it = sharedShapes.find(key);
        if (it != sharedShapes.end())
            if (auto live = it->second.lock()) return live;
        std::shared_ptr<btCollisionShape> s(make().release(), [this, key](btCollisionShape* gone) {
            sharedShapes.erase(key);
            delete gone;
        });
        sharedShapes[key] = s;
        return s;
    }

    // Center offset applied: the world transform of the collider's shape.
    static btTransform shapeWorld(const PhysicsProxy& p, const Pose& pose) {
        const Vec3 c = pose.p + pose.r * (p.collider->center * pose.s);
        // A mover's capsule stands upright whatever way its object turns.
        return bt(c, p.kind == Kind::Mover ? Quat(1, 0, 0, 0) : pose.r);
    }

    void updateAabb(PhysicsProxy& p) {
        if (!p.shape) {
            const Vec3 c = gv(p.world.getOrigin());
            p.aabb = Bounds{c, Vec3(0)};
            return;
        }
        btVector3 mn, mx;
        p.shape->getAabb(p.world, mn, mx);
        p.aabb.center = (gv(mn) + gv(mx)) * 0.5f;
        p.aabb.extents = (gv(mx) - gv(mn)) * 0.5f;
    }

    void setProxyWorld(PhysicsProxy& p, const btTransform& w) {
        p.world = w;
        updateAabb(p);
        if (p.inWorld) {
            p.object->setWorldTransform(w);
            if (!p.queued) world.updateSingleAabb(p.object.get());
        }
        markLeafStale(p);
        markMoved(p);
    }

    BodyRec* findBody(const Collider& c) {
        for (SceneObject* o = &c.object(); o; o = o->parent())
            for (auto* rb : o->getComponents<RigidBody>())
                if (rb->body_) return static_cast<BodyRec*>(rb->body_);
        return nullptr;
    }

    // ---- rebuilding ----------------------------------------------------------------------------------

    void flushDirty() {
        if (anyDirty) {
            anyDirty = false;
            for (size_t i = 0; i < proxies.size(); ++i)
                if (proxies[i]->dirty) rebuildProxy(*proxies[i]);
            for (auto& b : bodies)
                if (b->dirty) rebuildBody(*b);
        }
        if (!holdAdds && !addQueue.empty()) commitBodies();
    }

    void rebuildProxy(PhysicsProxy& p) {
        Collider& c = *p.collider;
        p.dirty = false;
        const bool mover = dynamic_cast<CharacterMover*>(&c) != nullptr;
        BodyRec* nb = (!mover && !c.isTrigger) ? findBody(c) : nullptr;
        const Kind kind = mover ? Kind::Mover : c.isTrigger ? Kind::Trigger : nb ? Kind::Part : Kind::Static;
        // A change of role ends the pairs of the old one.
        if ((p.kind == Kind::Trigger) != (kind == Kind::Trigger) && p.pairCount > 0) exitAll(p, false);
        if (p.body && p.body != nb) detachPart(p);
        else if (p.body) markDirty(*p.body);
        detachFromWorld(p);
        removeFromTree(p);

        unlist(p);
        p.kind = kind;
        list(p);
        p.trigger = c.isTrigger;
        p.layer = layerOf(c.object());
        p.mask = c.collisionMask;
        p.pose = worldPose(c.transform());
        p.poseValid = true;
        p.kinematicMoved = false;
        p.key = keyOf(c, p.pose.s);
        buildShape(p);
        if (nb && !p.body) {
            p.body = nb;
            nb->parts.push_back(&p);
            markDirty(*nb);
        }

        if (!p.object) p.object = std::make_unique<btCollisionObject>();
        p.object->setCollisionShape(p.shape ? p.shape.get() : &querySphere);
        p.object->setUserPointer(&p);
        p.object->setUserIndex(int(p.id));
        p.object->setUserIndex2(p.layer);
        p.object->setUserIndex3(kTagProxy);
        int flags = p.object->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT |
                                                      btCollisionObject::CF_KINEMATIC_OBJECT);
        if (kind == Kind::Mover) {
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
            p.object->setActivationState(DISABLE_DEACTIVATION);
        } else {
            flags |= btCollisionObject::CF_STATIC_OBJECT;
        }
        p.object->setCollisionFlags(flags);
        p.world = shapeWorld(p, p.pose);
        p.object->setWorldTransform(p.world);
        updateAabb(p);
        if (p.shape && (kind == Kind::Static || kind == Kind::Mover)) {
            p.inWorld = true;
            if (holdAdds) {
                p.queued = true;
                addQueue.emplace_back(nullptr, &p);
            } else {
                world.addCollisionObject(p.object.get(), int(bit(p.layer)), p.mask);
            }
        }
        if (p.shape) insertIntoTree(p);
        markMoved(p);
    }

    void rebuildBody(BodyRec& b) {
        b.dirty = false;
        RigidBody& rb = *b.rb;
        leaveWorld(b);
        const Pose bp = worldPose(rb.transform());
        const btTransform bodyWorld = bt(bp.p, bp.r);
        const btTransform inv = bodyWorld.inverse();

        btCollisionShape* shape = nullptr;
        std::unique_ptr<btCompoundShape> compound;
        b.compoundShape = false;
        std::vector<PhysicsProxy*> solid;
        for (auto* part : b.parts)
            if (part->shape) solid.push_back(part);
        if (solid.size() == 1) {
            const btTransform local = inv * solid[0]->world;
            if (local.getOrigin().length2() < 1e-10f &&
                std::fabs(std::fabs(local.getRotation().getW()) - 1) < 1e-6f) {
                shape = solid[0]->shape.get();
                solid[0]->child = 0;
            }
        }
        if (!shape && !solid.empty()) {
            compound = std::make_unique<btCompoundShape>(solid.size() > 8);
            for (size_t i = 0; i < solid.size(); ++i) {
                compound->addChildShape(inv * solid[i]->world, solid[i]->shape.get());
                solid[i]->child = int(i);
            }
            shape = compound.get();
            b.compoundShape = true;
        }
        if (!shape) {
            if (!b.empty) b.empty = std::make_unique<btEmptyShape>();
            shape = b.empty.get();
        }
        b.kinematic = rb.isKinematic;
        b.mass = std::max(rb.mass, 1e-4f);
        const float mass = b.kinematic ? 0 : b.mass;
        btVector3 inertia(0, 0, 0);
        if (mass > 0) {
            if (shape == b.empty.get())
                inertia = btVector3(1, 1, 1) * mass;
            else
                shape->calculateLocalInertia(mass, inertia);
        }
        if (!b.body) {
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
            b.body = std::unique_ptr<btRigidBody, PooledBodyDelete>(new (bodyPool.take()) btRigidBody(info),
                                                                     PooledBodyDelete{&bodyPool});
        } else {
            b.body->setCollisionShape(shape);
            b.body->setMassProps(mass, inertia);
            b.body->updateInertiaTensor();
        }
        b.compound = std::move(compound);
        btRigidBody* body = b.body.get();
        body->setUserPointer(&b);
        body->setUserIndex(int(b.id));
        body->setUserIndex2(layerOf(rb.object()));
        body->setUserIndex3(kTagBody);
        int flags = body->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT |
                                                  btCollisionObject::CF_KINEMATIC_OBJECT);
        if (b.kinematic) {
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
            body->setActivationState(DISABLE_DEACTIVATION);
        } else {
            body->forceActivationState(ACTIVE_TAG);
            body->setDeactivationTime(0);
        }
        body->setCollisionFlags(flags);
        body->setWorldTransform(bodyWorld);
        body->setInterpolationWorldTransform(bodyWorld);
        applyParams(b);
        int mask = 0;
        for (auto* part : b.parts) mask |= part->mask;
        if (b.parts.empty()) mask = kAllLayers;
        b.group = int(bit(layerOf(rb.object())));
        b.mask = mask;
        b.inWorld = true;
        if (holdAdds) {
            b.queued = true;
            addQueue.emplace_back(&b, nullptr);
        } else {
            joinBullet(b);
        }
        b.localPos = rb.transform().localPosition();
        b.localRot = rb.transform().localRotation();
        applyPending(b);
        for (auto* part : b.parts) markMoved(*part);
    }

    void applyParams(BodyRec& b) {
        RigidBody& rb = *b.rb;
        btRigidBody* body = b.body.get();
        b.gravity = rb.useGravity;
        b.drag = rb.drag;
        b.angularDrag = rb.angularDrag;
        b.freeze = rb.freezeRotation;
        if (b.gravity) {
            body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            body->setGravity(bt(gravity));
        } else {
            body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            body->setGravity(btVector3(0, 0, 0));
        }
        auto damping = [](float d) { return d <= 0 ? 0.0f : std::clamp(1 - std::exp(-d), 0.0f, 1.0f); };
        body->setDamping(damping(b.drag), damping(b.angularDrag));
        body->setAngularFactor(b.freeze ? btVector3(0, 0, 0) : btVector3(1, 1, 1));
    }

    // Field writes are picked up here: a change of mass or kinematic flag rebuilds, others apply at once.
    void refreshBody(BodyRec& b) {
        RigidBody& rb = *b.rb;
        if (b.dirty) return;
        if (rb.isKinematic != b.kinematic || std::max(rb.mass, 1e-4f) != b.mass) {
            markDirty(b);
            return;
        }
        if (rb.useGravity != b.gravity || rb.drag != b.drag || rb.angularDrag != b.angularDrag ||
            rb.freezeRotation != b.freeze)
            applyParams(b);
    }

    void applyPending(BodyRec& b) {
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

    BodyRec* ready(RigidBody& rb) {
        auto* b = static_cast<BodyRec*>(rb.body_);
        if (!b) return nullptr;
        refreshBody(*b);
        const bool held = holdAdds;
        holdAdds = true;
        flushDirty();
        holdAdds = held;
        return b->body && b->inWorld ? b : nullptr;
    }

    // ---- synchronisation -----------------------------------------------------------------------------

    // A field written since the last build (role, layer, mask) rebuilds the collider.
    bool fieldsChanged(PhysicsProxy& p, const Collider& c) {
        if (c.isTrigger != p.trigger || c.collisionMask != p.mask || layerOf(c.object()) != p.layer) {
            markDirty(p);
            return true;
        }
        return false;
    }

    // Static colliders and movers follow their objects; bodies moved by code are carried to the new pose.
    // Parts are checked with their body, so a step walks lists by role rather than every collider.
    void pushSolids() {
        for (size_t i = 0; i < freeList.size(); ++i) {
            PhysicsProxy& p = *freeList[i];
            Collider& c = *p.collider;
            if (fieldsChanged(p, c)) continue;
            const Pose w = worldPose(c.transform());
            if (shapeChanged(p, c, w.s)) {
                markDirty(p);
                continue;
            }
            if (w.p == p.pose.p && w.r == p.pose.r) continue;
            p.pose = w;
            if (p.kind == Kind::Static && !p.kinematicMoved) {
                // Moved by code: from now on a kinematic object, so dynamic bodies see it move.
                p.kinematicMoved = true;
                p.object->setCollisionFlags((p.object->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                            btCollisionObject::CF_KINEMATIC_OBJECT);
                p.object->setActivationState(DISABLE_DEACTIVATION);
            }
            setProxyWorld(p, shapeWorld(p, w));
        }
        for (auto& bp : bodies) {
            BodyRec& b = *bp;
            for (PhysicsProxy* part : b.parts)
                if (!fieldsChanged(*part, *part->collider) && shapeChanged(*part, *part->collider, part->key.scale))
                    markDirty(*part);
            refreshBody(b);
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
            if (b.inWorld && !b.queued) world.updateSingleAabb(b.body.get());
            b.localPos = t.localPosition();
            b.localRot = t.localRotation();
            syncParts(b);
        }
        flushDirty();
    }

    void syncParts(BodyRec& b) {
        const btTransform& bw = b.body->getWorldTransform();
        if (!b.compoundShape) {
            for (auto* part : b.parts)
                if (part->shape) setProxyWorld(*part, bw);
            return;
        }
        for (auto* part : b.parts)
            if (part->shape && part->child >= 0)
                setProxyWorld(*part, bw * b.compound->getChildTransform(part->child));
    }

    // Dynamic bodies that moved write their pose back to their objects.
    void pullBodies() {
        for (auto& bp : bodies) {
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

    void pushTriggers() {
        for (size_t i = 0; i < triggerList.size(); ++i) {
            PhysicsProxy& p = *triggerList[i];
            Collider& c = *p.collider;
            if (!c.isTrigger || c.collisionMask != p.mask || layerOf(c.object()) != p.layer) {
                markDirty(p);
                continue;
            }
            const Pose w = worldPose(c.transform());
            if (shapeChanged(p, c, w.s)) {
                markDirty(p);
                continue;
            }
            if (w.p == p.pose.p && w.r == p.pose.r) continue;
            p.pose = w;
            setProxyWorld(p, shapeWorld(p, w));
        }
        flushDirty();
    }

    void syncAll() {
        flushDirty();
        pushSolids();
        pushTriggers();
        lastSyncFrame = engine.time().frameCount;
    }

    void syncForQuery() {
        if (lastSyncFrame != engine.time().frameCount)
            syncAll();
        else
            flushDirty();
    }

    // ---- overlap tests -------------------------------------------------------------------------------

    static Vec3 axisOf(const PhysicsProxy& p) {
        Vec3 a(0);
        a[p.axis] = 1;
        return gv(p.world.getBasis() * bt(a));
    }

    static Vec3 closestOnSegment(const Vec3& a, const Vec3& b, const Vec3& p) {
        const Vec3 ab = b - a;
        const float len2 = glm::dot(ab, ab);
        const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
        return a + ab * t;
    }

    // Nearest point of the proxy's solid to p (p itself when inside).
    static Vec3 closestPoint(const PhysicsProxy& p, const Vec3& x) {
        const Vec3 c = gv(p.world.getOrigin());
        switch (p.prim) {
            case Prim::Sphere: {
                const Vec3 d = x - c;
                const float len = glm::length(d);
                return len <= p.radius ? x : c + d * (p.radius / len);
            }
            case Prim::Box: {
                const btVector3 local = p.world.invXform(bt(x));
                const Vec3 q = glm::clamp(gv(local), -p.half, p.half);
                return gv(p.world(bt(q)));
            }
            case Prim::Capsule: {
                const Vec3 ax = axisOf(p) * p.halfLen;
                const Vec3 s = closestOnSegment(c - ax, c + ax, x);
                const Vec3 d = x - s;
                const float len = glm::length(d);
                return len <= p.radius ? x : s + d * (p.radius / len);
            }
            default:
                return glm::clamp(x, p.aabb.min(), p.aabb.max());
        }
    }

    struct AnyContact : btCollisionWorld::ContactResultCallback {
        bool hit = false;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            if (cp.getDistance() <= 0) hit = true;
            return 0;
        }
    };

    bool shapesOverlap(PhysicsProxy& a, PhysicsProxy& b) {
        if (!a.shape || !b.shape) return false;
        if (a.prim == Prim::Sphere && b.prim != Prim::None) {
            const Vec3 c = gv(a.world.getOrigin());
            const Vec3 q = closestPoint(b, c);
            return glm::dot(q - c, q - c) <= a.radius * a.radius;
        }
        if (b.prim == Prim::Sphere && a.prim != Prim::None) return shapesOverlap(b, a);
        a.object->setWorldTransform(a.world);
        b.object->setWorldTransform(b.world);
        AnyContact cb;
        world.contactPairTest(a.object.get(), b.object.get(), cb);
        return cb.hit;
    }

    bool sameBodyOrObject(const PhysicsProxy& a, const PhysicsProxy& b) const {
        if (&a.collider->object() == &b.collider->object()) return true;
        BodyRec* ba = a.body ? a.body : nullptr;
        BodyRec* bb = b.body;
        if (!ba && a.kind == Kind::Trigger) {
            // A trigger on a body's object (or below) belongs to it for this purpose.
            for (SceneObject* o = &a.collider->object(); o; o = o->parent())
                for (auto* rb : o->getComponents<RigidBody>())
                    if (rb->body_) {
                        ba = static_cast<BodyRec*>(rb->body_);
                        goto found;
                    }
        found:;
        }
        return ba && ba == bb;
    }

    bool pairIgnored(unsigned a, unsigned b) const { return !ignored.empty() && ignored.count(symKey(a, b)); }

    // ---- triggers ------------------------------------------------------------------------------------

    std::vector<TriggerEvent> events;

    struct TreePolicy : btDbvt::ICollide {
        PhysicsImpl* impl;
        void Process(const btDbvtNode* a, const btDbvtNode* b) override {
            impl->candidate(*static_cast<PhysicsProxy*>(a->data), *static_cast<PhysicsProxy*>(b->data));
        }
    };

    void candidate(PhysicsProxy& t, PhysicsProxy& o) {
        if (!(uint32_t(t.mask) & bit(o.layer)) || !(uint32_t(o.mask) & bit(t.layer))) return;
        if (pairIgnored(t.id, o.id)) return;
        if (!t.collider->object().activeInHierarchy() || !o.collider->object().activeInHierarchy()) return;
        if (sameBodyOrObject(t, o)) return;
        const uint64_t key = pairKey(t.id, o.id);
        auto it = pairs.find(key);
        if (!isMoved(t) && !isMoved(o)) {
            // Nothing changed since the last test: the answer stands.
            if (it != pairs.end()) {
                it->second.seenStep = stepNo;
                events.push_back({EventKind::Stay, t.id, o.id, it->second.gen});
            }
            return;
        }
        if (!shapesOverlap(t, o)) return;
        if (it == pairs.end()) {
            pairs[key] = TriggerPair{stepNo, ++gen};
            ++t.pairCount;
            ++o.pairCount;
            events.push_back({EventKind::Enter, t.id, o.id, gen});
        } else {
            it->second.seenStep = stepNo;
            events.push_back({EventKind::Stay, t.id, o.id, it->second.gen});
        }
    }

    void evaluateTriggers() {
        ++stepNo;
        events.clear();
        TreePolicy policy;
        policy.impl = this;
        for (int tl = 0; tl < kLayers; ++tl) {
            Tree& tt = triggerTrees[tl];
            if (!tt.count) continue;
            for (int sl = 0; sl < kLayers; ++sl) {
                Tree& st = solidTrees[sl];
                if (!st.count || !(layerMatrix[tl] & bit(sl))) continue;
                if (!tt.maskCount[sl] || !st.maskCount[tl]) continue;
                refreshTree(tt);
                refreshTree(st);
                tt.tree.collideTTpersistentStack(tt.tree.m_root, st.tree.m_root, policy);
            }
        }
        for (auto it = pairs.begin(); it != pairs.end();) {
            if (it->second.seenStep != stepNo) {
                const unsigned t = unsigned(it->first >> 32), o = unsigned(it->first);
                events.push_back({EventKind::Exit, t, o, it->second.gen});
                decPairs(t, o);
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
        ++moveEpoch;  // no proxy counts as moved any more
        std::sort(events.begin(), events.end(), [](const TriggerEvent& a, const TriggerEvent& b) {
            return a.trigger != b.trigger ? a.trigger < b.trigger : a.other < b.other;
        });
    }

    void decPairs(unsigned t, unsigned o) {
        if (auto it = byId.find(t); it != byId.end()) --it->second->pairCount;
        if (auto it = byId.find(o); it != byId.end()) --it->second->pairCount;
    }

    // Ends every trigger pair of p at once. With `notify`, both sides hear the exit (a side that is
    // hidden, disabled or destroyed has no live components left to hear it).
    void exitAll(PhysicsProxy& p, bool notify) {
        if (p.pairCount <= 0) return;
        std::vector<std::pair<unsigned, unsigned>> gone;
        for (auto it = pairs.begin(); it != pairs.end();) {
            const unsigned t = unsigned(it->first >> 32), o = unsigned(it->first);
            if (t == p.id || o == p.id) {
                gone.emplace_back(t, o);
                decPairs(t, o);
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
        if (!notify) return;
        std::sort(gone.begin(), gone.end());
        for (auto [t, o] : gone) {
            Collider* tc = t == p.id ? p.collider : colliderById(t);
            Collider* oc = o == p.id ? p.collider : colliderById(o);
            if (tc && oc) deliverTrigger(EventKind::Exit, *tc, *oc);
        }
    }

    Collider* colliderById(unsigned id) const {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second->collider;
    }

    template <class F>
    static void forComponents(SceneObject& o, F&& f) {
        if (o.destroyed() || !o.activeInHierarchy()) return;
        auto comps = o.components();
        for (auto& c : comps)
            if (c->isActiveAndEnabled()) f(*c);
    }

    // The objects that hear about a collider: its own and, when different, its body's.
    static void hearers(Collider& c, SceneObject*& first, SceneObject*& second) {
        first = &c.object();
        second = nullptr;
        if (RigidBody* rb = c.attachedRigidBody(); rb && &rb->object() != first) second = &rb->object();
    }

    static void deliverTrigger(EventKind kind, Collider& trigger, Collider& other) {
        auto call = [kind](Component& comp, Collider& with) {
            switch (kind) {
                case EventKind::Enter: comp.onTriggerEnter(with); break;
                case EventKind::Stay: comp.onTriggerStay(with); break;
                case EventKind::Exit: comp.onTriggerExit(with); break;
            }
        };
        Ref<Collider> tr(&trigger), ot(&other);
        SceneObject *t1, *t2, *o1, *o2;
        hearers(trigger, t1, t2);
        hearers(other, o1, o2);
        auto alive = [&] { return tr.alive() && ot.alive(); };
        for (SceneObject* o : {t1, t2}) {
            if (!o || !alive()) continue;
            forComponents(*o, [&](Component& comp) {
                if (alive()) call(comp, *ot.get());
            });
        }
        for (SceneObject* o : {o1, o2}) {
            if (!o || !alive()) continue;
            forComponents(*o, [&](Component& comp) {
                if (alive()) call(comp, *tr.get());
            });
        }
    }

    void deliverTriggerEvents() {
        auto batch = std::move(events);
        events.clear();
        for (auto& e : batch) {
            Collider* t = colliderById(e.trigger);
            Collider* o = colliderById(e.other);
            if (e.kind == EventKind::Exit) {
                if (t && o) deliverTrigger(e.kind, *t, *o);
                continue;
            }
            // Still the same pair? An earlier call may have ended or ignored it.
            auto it = pairs.find(pairKey(e.trigger, e.other));
            if (it == pairs.end() || it->second.gen != e.gen || !t || !o) continue;
            if (t->object().destroyed() || o->object().destroyed()) continue;
            deliverTrigger(e.kind, *t, *o);
        }
    }

    // ---- collisions ----------------------------------------------------------------------------------

    // The collider of a manifold side: the proxy itself, or the body's part (by compound child index).
    static unsigned colliderOf(const btCollisionObject* o, int childIndex) {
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

    void recordContact(btPersistentManifold* m) {
        if (m->getNumContacts() <= 0) return;
        const btManifoldPoint& pt = m->getContactPoint(0);
        ContactRecord r;
        r.a = colliderOf(m->getBody0(), pt.m_index0);
        r.b = colliderOf(m->getBody1(), pt.m_index1);
        if (!r.a || !r.b) return;
        r.point = (gv(pt.getPositionWorldOnA()) + gv(pt.getPositionWorldOnB())) * 0.5f;
        r.normalOnB = gv(pt.m_normalWorldOnB);
        started.push_back(r);
    }

    Vec3 velocityAt(Collider& c) {
        RigidBody* rb = c.attachedRigidBody();
        return rb ? rb->velocity() : Vec3(0);
    }

    void deliverCollisions() {
        auto batch = std::move(started);
        started.clear();
        for (auto& r : batch) {
            Collider* a = colliderById(r.a);
            Collider* b = colliderById(r.b);
            if (!a || !b || pairIgnored(r.a, r.b)) continue;
            Ref<Collider> ar(a), br(b);
            auto send = [&](Collider& self, Collider& other, const Vec3& normal) {
                SceneObject *s1, *s2;
                hearers(self, s1, s2);
                Contact ct;
                ct.thisCollider = &self;
                ct.collider = &other;
                ct.object = &other.object();
                ct.rigidBody = other.attachedRigidBody();
                ct.point = r.point;
                ct.normal = normal;
                ct.relativeVelocity = velocityAt(other) - velocityAt(self);
                for (SceneObject* o : {s1, s2}) {
                    if (!o || !ar.alive() || !br.alive()) continue;
                    forComponents(*o, [&](Component& comp) {
                        if (ar.alive() && br.alive()) comp.onCollision(ct);
                    });
                }
            };
            if (a->object().destroyed() || b->object().destroyed()) continue;
            send(*a, *b, r.normalOnB);
            if (ar.alive() && br.alive() && !b->object().destroyed() && !a->object().destroyed())
                send(*b, *a, -r.normalOnB);
        }
    }

    // ---- the step ------------------------------------------------------------------------------------

    void step(float dt) {
        syncAllForStep();
        started.clear();
        g_stepping = this;
        auto prevStarted = gContactStartedCallback;
        gContactStartedCallback = contactStarted;
        world.stepSimulation(dt, 0, dt);
        gContactStartedCallback = prevStarted;
        g_stepping = nullptr;
        pullBodies();
        pushTriggers();
        lastSyncFrame = engine.time().frameCount;
        evaluateTriggers();
        deliverTriggerEvents();
        deliverCollisions();
    }

    void syncAllForStep() {
        flushDirty();
        pushSolids();
    }

    // ---- queries -------------------------------------------------------------------------------------

    struct RayFilter {
        int layerMask;
    };

    struct ClosestRay : btCollisionWorld::ClosestRayResultCallback {
        int layerMask;
        int child = -1;
        ClosestRay(const btVector3& a, const btVector3& b, int mask) : ClosestRayResultCallback(a, b), layerMask(mask) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return (proxy->m_collisionFilterGroup & layerMask) != 0;
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
            if (r.m_hitFraction <= 1e-6f) return m_closestHitFraction;  // started inside: not a hit
            child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
        }
    };

    struct AllRays : btCollisionWorld::AllHitsRayResultCallback {
        int layerMask;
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

    template <class Cb>
    void rayTriggers(const btVector3& from, const btVector3& to, int layerMask, Cb& cb) {
        struct Leaf : btDbvt::ICollide {
            btTransform f, t;
            Cb* cb;
            void Process(const btDbvtNode* n) override {
                auto* p = static_cast<PhysicsProxy*>(n->data);
                if (!p->shape || !p->collider->object().activeInHierarchy()) return;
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
            if ((uint32_t(layerMask) & bit(l)) && triggerTrees[l].count) {
                refreshTree(triggerTrees[l]);
                btDbvt::rayTest(triggerTrees[l].tree.m_root, from, to, leaf);
            }
    }

    // ---- the character mover -------------------------------------------------------------------------

    bool moverMeets(const CharacterMover& self, const btCollisionObject* o, const btBroadphaseProxy* proxy) const;
    Vec3 depenetrate(CharacterMover& m, Vec3 pos);
    Vec3 slide(CharacterMover& m, const btConvexShape* shape, Vec3 pos, Vec3 delta, int& flags, float cosSlope,
               bool vertical);
    int moveCharacter(CharacterMover& m, const Vec3& motion);

    bool fillHit(const btCollisionObject* o, int child, const btVector3& point, const btVector3& normal,
                 float distance, RaycastHit* hit) {
        const unsigned id = colliderOf(o, child);
        Collider* c = colliderById(id);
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
};

namespace {
void contactStarted(btPersistentManifold* const& m) {
    if (!g_stepping) return;
    const int t0 = m->getBody0()->getUserIndex3(), t1 = m->getBody1()->getUserIndex3();
    if ((t0 != kTagProxy && t0 != kTagBody) || (t1 != kTagProxy && t1 != kTagBody)) return;
    g_stepping->recordContact(m);
}
}  // namespace

// ---- Physics ---------------------------------------------------------------------------------------------

Physics::Physics(Engine& engine) : engine_(engine), impl_(std::make_unique<PhysicsImpl>(engine)) {}
Physics::~Physics() = default;

Physics& physics() { return Engine::current().service<Physics>(); }

Vec3 Physics::gravity() const { return impl_->gravity; }

void Physics::setGravity(const Vec3& g) {
    impl_->gravity = g;
    impl_->world.setGravity(bt(g));
    for (auto& b : impl_->bodies)
        if (b->body && b->gravity) {
            b->body->setGravity(bt(g));
            b->body->activate(true);
        }
}

void Physics::fixedStep(float dt) { impl_->step(dt); }

void Physics::syncTransforms() { impl_->syncAll(); }

bool Physics::raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit* hit, int layerMask,
                      TriggerQuery triggers) {
    const float len = glm::length(direction);
    if (len < 1e-9f || !(maxDistance > 0)) return false;
    maxDistance = std::min(maxDistance, kMaxRay);
    return linecast(origin, origin + direction / len * maxDistance, hit, layerMask, triggers);
}

bool Physics::linecast(const Vec3& start, const Vec3& end, RaycastHit* hit, int layerMask, TriggerQuery triggers) {
    PhysicsImpl& m = *impl_;
    m.syncForQuery();
    const btVector3 from = bt(start), to = bt(end);
    if ((to - from).length2() < 1e-12f) return false;
    PhysicsImpl::ClosestRay cb(from, to, layerMask);
    m.world.rayTest(from, to, cb);
    if (triggers == TriggerQuery::Collide) m.rayTriggers(from, to, layerMask, cb);
    if (!cb.hasHit()) return false;
    const float dist = (to - from).length() * cb.m_closestHitFraction;
    return m.fillHit(cb.m_collisionObject, cb.child, cb.m_hitPointWorld, cb.m_hitNormalWorld, dist, hit);
}

std::vector<RaycastHit> Physics::raycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                            int layerMask, TriggerQuery triggers) {
    std::vector<RaycastHit> out;
    const float len = glm::length(direction);
    if (len < 1e-9f || !(maxDistance > 0)) return out;
    PhysicsImpl& m = *impl_;
    m.syncForQuery();
    maxDistance = std::min(maxDistance, kMaxRay);
    const btVector3 from = bt(origin), to = bt(origin + direction / len * maxDistance);
    PhysicsImpl::AllRays cb(from, to, layerMask);
    m.world.rayTest(from, to, cb);
    if (triggers == TriggerQuery::Collide) m.rayTriggers(from, to, layerMask, cb);
    for (int i = 0; i < cb.m_collisionObjects.size(); ++i) {
        RaycastHit h;
        if (m.fillHit(cb.m_collisionObjects[i], cb.children[i], cb.m_hitPointWorld[i], cb.m_hitNormalWorld[i],
                      maxDistance * cb.m_hitFractions[i], &h))
            out.push_back(h);
    }
    std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return out;
}

std::vector<Collider*> Physics::overlapSphere(const Vec3& center, float radius, int layerMask, TriggerQuery triggers) {
    PhysicsImpl& m = *impl_;
    m.syncForQuery();
    std::vector<Collider*> out;
    if (!(radius >= 0)) return out;
    struct Leaf : btDbvt::ICollide {
        std::vector<PhysicsProxy*> found;
        void Process(const btDbvtNode* n) override { found.push_back(static_cast<PhysicsProxy*>(n->data)); }
    } leaf;
    const btDbvtVolume vol = btDbvtVolume::FromCR(bt(center), radius);
    m.refreshAllTrees(layerMask, triggers == TriggerQuery::Collide);
    for (int l = 0; l < kLayers; ++l) {
        if (!(uint32_t(layerMask) & bit(l))) continue;
        if (m.solidTrees[l].count) m.solidTrees[l].tree.collideTV(m.solidTrees[l].tree.m_root, vol, leaf);
        if (triggers == TriggerQuery::Collide && m.triggerTrees[l].count)
            m.triggerTrees[l].tree.collideTV(m.triggerTrees[l].tree.m_root, vol, leaf);
    }
    std::sort(leaf.found.begin(), leaf.found.end(), [](auto* a, auto* b) { return a->id < b->id; });
    for (auto* p : leaf.found) {
        if (!p->collider->object().activeInHierarchy()) continue;
        const Vec3 q = PhysicsImpl::closestPoint(*p, center);
        bool hit;
        if (p->prim != Prim::None) {
            hit = glm::dot(q - center, q - center) <= radius * radius;
        } else {
            m.querySphere.setUnscaledRadius(std::max(radius, 1e-4f));
            m.queryObject.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(center)));
            p->object->setWorldTransform(p->world);
            PhysicsImpl::AnyContact cb;
            m.world.contactPairTest(&m.queryObject, p->object.get(), cb);
            hit = cb.hit;
        }
        if (hit) out.push_back(p->collider);
    }
    return out;
}

void Physics::ignoreCollision(Collider& a, Collider& b, bool ignore) {
    PhysicsImpl& m = *impl_;
    if (!a.id_) a.id_ = m.newId();
    if (!b.id_) b.id_ = m.newId();
    const uint64_t key = symKey(a.id_, b.id_);
    auto bulletId = [](Collider& c) -> unsigned {
        if (RigidBody* rb = c.attachedRigidBody(); rb && rb->id_ && !c.isTrigger) return rb->id_;
        return c.id_;
    };
    const uint64_t bkey = symKey(bulletId(a), bulletId(b));
    if (ignore) {
        if (!m.ignored.insert(key).second) return;
        m.ignoredBullet.insert(bkey);
        // An ongoing trigger overlap ends without a word.
        for (uint64_t k : {pairKey(a.id_, b.id_), pairKey(b.id_, a.id_)})
            if (auto it = m.pairs.find(k); it != m.pairs.end()) {
                m.decPairs(unsigned(k >> 32), unsigned(k));
                m.pairs.erase(it);
            }
        // Drop the Bullet pair, so no contact is made from now on.
        auto objOf = [](Collider& c) -> btCollisionObject* {
            if (RigidBody* rb = c.attachedRigidBody(); rb && rb->body_ && !c.isTrigger)
                return static_cast<BodyRec*>(rb->body_)->body.get();
            return c.proxy_ && c.proxy_->inWorld ? c.proxy_->object.get() : nullptr;
        };
        btCollisionObject* oa = objOf(a);
        btCollisionObject* ob = objOf(b);
        if (oa && ob && oa->getBroadphaseHandle() && ob->getBroadphaseHandle())
            m.world.getPairCache()->removeOverlappingPair(oa->getBroadphaseHandle(), ob->getBroadphaseHandle(),
                                                          &m.dispatcher);
    } else {
        if (!m.ignored.erase(key)) return;
        m.ignoredBullet.erase(bkey);
        for (Collider* c : {&a, &b})
            if (c->proxy_) {
                m.markMoved(*c->proxy_);
                if (c->proxy_->inWorld && !c->proxy_->queued) m.world.refreshBroadphaseProxy(c->proxy_->object.get());
            }
    }
}

bool Physics::collisionIgnored(const Collider& a, const Collider& b) const {
    return a.id_ && b.id_ && impl_->pairIgnored(a.id_, b.id_);
}

void Physics::ignoreLayerCollision(int la, int lb, bool ignore) {
    if (la < 0 || la >= kLayers || lb < 0 || lb >= kLayers) {
        log::error("ignoreLayerCollision: layer out of range");
        return;
    }
    PhysicsImpl& m = *impl_;
    const bool was = (m.layerMatrix[la] & bit(lb)) == 0;
    if (was == ignore) return;
    if (ignore) {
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
            if (p->inWorld && !p->queued) m.world.refreshBroadphaseProxy(p->object.get());
        }
    for (auto& b : m.bodies)
        if (b->inWorld && !b->queued) {
            const int l = b->body->getUserIndex2();
            if (l == la || l == lb) m.world.refreshBroadphaseProxy(b->body.get());
        }
    if (ignore) {
        for (auto it = m.pairs.begin(); it != m.pairs.end();) {
            auto* t = m.byId.count(unsigned(it->first >> 32)) ? m.byId[unsigned(it->first >> 32)] : nullptr;
            auto* o = m.byId.count(unsigned(it->first)) ? m.byId[unsigned(it->first)] : nullptr;
            if (t && o && !(m.layerMatrix[t->layer] & bit(o->layer))) {
                m.decPairs(t->id, o->id);
                it = m.pairs.erase(it);
            } else {
                ++it;
            }
        }
    }
}

bool Physics::layersCollide(int la, int lb) const {
    if (la < 0 || la >= kLayers || lb < 0 || lb >= kLayers) return false;
    return (impl_->layerMatrix[la] & bit(lb)) != 0;
}

void Physics::collectStaticTriangles(std::vector<float>& verts, std::vector<int>& tris,
                                     const std::function<bool(const Collider&)>& accept) {
    PhysicsImpl& m = *impl_;
    m.syncAll();
    std::vector<PhysicsProxy*> statics;
    for (auto& p : m.proxies)
        if (p->kind == Kind::Static && p->shape && p->collider->navigationStatic &&
            p->collider->object().activeInHierarchy() && (!accept || accept(*p->collider)))
            statics.push_back(p.get());
    std::sort(statics.begin(), statics.end(), [](auto* a, auto* b) { return a->id < b->id; });

    for (auto* p : statics) {
        const btTransform& w = p->world;
        const int base = int(verts.size() / 3);
        auto addVertex = [&](const Vec3& local) {
            const Vec3 x = gv(w(bt(local)));
            verts.insert(verts.end(), {x.x, x.y, x.z});
        };
        const Vec3 c = gv(w.getOrigin());
        // Triangles face away from the shape's centre, so tops read as floors.
        auto addTri = [&](int a, int b, int d) {
            const Vec3 A(verts[3 * (base + a)], verts[3 * (base + a) + 1], verts[3 * (base + a) + 2]);
            const Vec3 B(verts[3 * (base + b)], verts[3 * (base + b) + 1], verts[3 * (base + b) + 2]);
            const Vec3 D(verts[3 * (base + d)], verts[3 * (base + d) + 1], verts[3 * (base + d) + 2]);
            const Vec3 n = glm::cross(B - A, D - A);
            if (glm::dot(n, (A + B + D) / 3.0f - c) < 0) std::swap(b, d);
            tris.insert(tris.end(), {base + a, base + b, base + d});
        };
        switch (p->prim) {
            case Prim::Box: {
                const Vec3 h = p->half;
                for (int i = 0; i < 8; ++i) addVertex(Vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z));
                static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                                {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
                for (auto& f : faces) {
                    addTri(f[0], f[1], f[2]);
                    addTri(f[0], f[2], f[3]);
                }
                break;
            }
            case Prim::Sphere:
            case Prim::Capsule: {
                // A coarse ring model: good enough for walkable input.
                const int rings = 6, segs = 8;
                const float r = p->radius;
                const float hl = p->prim == Prim::Capsule ? p->halfLen : 0;
                Vec3 axis(0), u(0), v(0);
                const int ax = p->prim == Prim::Capsule ? p->axis : 1;
                axis[ax] = 1;
                u[(ax + 1) % 3] = 1;
                v[(ax + 2) % 3] = 1;
                addVertex(axis * (hl + r));
                for (int i = 1; i < rings; ++i) {
                    const float phi = float(M_PI) * i / rings;
                    const float off = std::cos(phi) * r + (i < rings / 2 ? hl : i > rings / 2 ? -hl : 0);
                    for (int j = 0; j < segs; ++j) {
                        const float th = 2 * float(M_PI) * j / segs;
                        addVertex(axis * off + (u * std::cos(th) + v * std::sin(th)) * (std::sin(phi) * r));
                    }
                }
                addVertex(-axis * (hl + r));
                const int last = 1 + (rings - 1) * segs;
                for (int j = 0; j < segs; ++j) addTri(0, 1 + j, 1 + (j + 1) % segs);
                for (int i = 0; i < rings - 2; ++i)
                    for (int j = 0; j < segs; ++j) {
                        const int a = 1 + i * segs + j, b = 1 + i * segs + (j + 1) % segs;
                        addTri(a, a + segs, b + segs);
                        addTri(a, b + segs, b);
                    }
                for (int j = 0; j < segs; ++j) addTri(last, 1 + (rings - 2) * segs + (j + 1) % segs, 1 + (rings - 2) * segs + j);
                break;
            }
            default: {
                if (p->meshTris.empty()) break;
                const int n = int(p->meshVerts.size() / 3);
                for (int i = 0; i < n; ++i) {
                    const Vec3 x = gv(w(btVector3(p->meshVerts[3 * i], p->meshVerts[3 * i + 1], p->meshVerts[3 * i + 2])));
                    verts.insert(verts.end(), {x.x, x.y, x.z});
                }
                // Mesh data carries no reliable winding: face every triangle upward.
                for (size_t i = 0; i + 2 < p->meshTris.size(); i += 3) {
                    int a = p->meshTris[i], b = p->meshTris[i + 1], d = p->meshTris[i + 2];
                    const Vec3 A(verts[3 * (base + a)], verts[3 * (base + a) + 1], verts[3 * (base + a) + 2]);
                    const Vec3 B(verts[3 * (base + b)], verts[3 * (base + b) + 1], verts[3 * (base + b) + 2]);
                    const Vec3 D(verts[3 * (base + d)], verts[3 * (base + d) + 1], verts[3 * (base + d) + 2]);
                    if (glm::cross(B - A, D - A).y < 0) std::swap(b, d);
                    tris.insert(tris.end(), {base + a, base + b, base + d});
                }
                break;
            }
        }
    }
}

int Physics::colliderCount() const { return int(impl_->proxies.size()); }
int Physics::bodyCount() const { return int(impl_->bodies.size()); }
int Physics::triggerPairCount() const { return int(impl_->pairs.size()); }

// ---- Collider --------------------------------------------------------------------------------------------

void Collider::onEnable() { physics().impl().addCollider(*this); }

void Collider::onDisable() {
    if (auto* p = engine().findService<Physics>()) p->impl().removeCollider(*this);
}

void Collider::onDestroy() {
    if (auto* p = engine().findService<Physics>()) p->impl().forgetCollider(id_);
}

RigidBody* Collider::attachedRigidBody() const {
    if (proxy_ && proxy_->body) return proxy_->body->rb;
    if (proxy_ && !proxy_->dirty && proxy_->kind != Kind::Trigger) return nullptr;
    for (SceneObject* o = &object(); o; o = o->parent())
        for (auto* rb : o->getComponents<RigidBody>())
            if (rb->isActiveAndEnabled()) return rb;
    return nullptr;
}

Bounds Collider::bounds() const {
    if (proxy_) return proxy_->aabb;
    return Bounds{transform().position(), Vec3(0)};
}

Vec3 Collider::closestPoint(const Vec3& p) const {
    if (!proxy_ || !proxy_->shape) return transform().position();
    return PhysicsImpl::closestPoint(*proxy_, p);
}

// ---- RigidBody -------------------------------------------------------------------------------------------

void RigidBody::onEnable() { physics().impl().addBody(*this); }

void RigidBody::onDisable() {
    if (auto* p = engine().findService<Physics>()) p->impl().removeBody(*this);
}

void RigidBody::onDestroy() {
    if (auto* p = engine().findService<Physics>()) p->impl().forgetCollider(id_);
}

bool RigidBody::inWorld() const { return body_ && static_cast<BodyRec*>(body_)->inWorld; }

namespace {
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
    BodyRec* b = physics().impl().ready(*this);
    if (b && b->kinematic) return;
    const float m = std::max(mass, 1e-4f);
    const bool continuous = mode == ForceMode::Force || mode == ForceMode::Acceleration;
    const Vec3 f = mode == ForceMode::Acceleration ? force * m : force;
    if (!b) {
        if (continuous)
            pending_.force += f;
        else
            pending_.impulse += forceToImpulse(force, mode, m);
        return;
    }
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
    BodyRec* b = physics().impl().ready(*this);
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
    BodyRec* b = physics().impl().ready(*this);
    if (!b || b->kinematic) return;
    // Distance to the nearest point of the body's solid; its centre when it has none.
    const Vec3 com = gv(b->body->getWorldTransform().getOrigin());
    float dist = glm::length(com - position);
    for (auto* part : b->parts)
        if (part->shape) dist = std::min(dist, glm::length(PhysicsImpl::closestPoint(*part, position) - position));
    if (radius > 0 && dist > radius) return;
    const float scale = radius > 0 ? 1 - dist / radius : 1;
    Vec3 dir = com - (position - Vec3(0, upwardsModifier, 0));
    const float len = glm::length(dir);
    dir = len > 1e-6f ? dir / len : Vec3(0, 1, 0);
    addForce(dir * (force * scale), mode);
}

Vec3 RigidBody::velocity() const {
    auto* b = static_cast<BodyRec*>(body_);
    if (!b || !b->body) return pending_.setVelocity ? pending_.velocity : Vec3(0);
    return gv(b->body->getLinearVelocity());
}

void RigidBody::setVelocity(const Vec3& v) {
    if (!body_) return;
    BodyRec* b = physics().impl().ready(*this);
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
    BodyRec* b = physics().impl().ready(*this);
    if (!b) {
        pending_.setAngular = true;
        pending_.angular = w;
        return;
    }
    if (b->kinematic) return;
    b->body->setAngularVelocity(bt(w));
    b->body->activate(true);
}

void RigidBody::movePosition(const Vec3& p) { transform().setPosition(p); }
void RigidBody::moveRotation(const Quat& q) { transform().setRotation(q); }

bool RigidBody::isSleeping() const {
    auto* b = static_cast<BodyRec*>(body_);
    return b && b->body && !b->kinematic && !b->body->isActive();
}

void RigidBody::wakeUp() {
    if (!body_) return;
    if (BodyRec* b = physics().impl().ready(*this)) b->body->activate(true);
}

// ---- RaycastHit ----------------------------------------------------------------------------------------

const std::string& RaycastHit::tag() const {
    static const std::string none;
    return object ? object->tag() : none;
}

// ---- CharacterMover ------------------------------------------------------------------------------------

namespace {

struct SweepHit {
    bool hit = false;
    float fraction = 1;
    Vec3 normal{0};
};

// Closest blocking hit of a sweep, skipping the mover's own hierarchy, ignored pairs, masked layers and
// surfaces the motion leaves.
struct MoverSweep : btCollisionWorld::ClosestConvexResultCallback {
    PhysicsImpl* impl;
    CharacterMover* self;
    btVector3 dir;
    MoverSweep(const btVector3& a, const btVector3& b) : ClosestConvexResultCallback(a, b) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        return impl->moverMeets(*self, o, proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (n.dot(dir) >= 0) return m_closestHitFraction;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

struct MoverContacts : btCollisionWorld::ContactResultCallback {
    PhysicsImpl* impl;
    CharacterMover* self;
    const btCollisionObject* me;
    // The deepest push out of each object (several points of one surface must not add up).
    std::vector<std::pair<const btCollisionObject*, Vec3>> perObject;
    std::vector<btScalar> depth;
    btScalar deepest = 0;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        return o != me && impl->moverMeets(*self, o, proxy);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        const btScalar d = cp.getDistance();
        if (d >= 0) return 0;
        // The normal points from body 1 toward body 0.
        const bool meFirst = w0->getCollisionObject() == me;
        const btVector3 n = meFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        const btCollisionObject* other = meFirst ? w1->getCollisionObject() : w0->getCollisionObject();
        deepest = std::min(deepest, d);
        for (size_t i = 0; i < perObject.size(); ++i)
            if (perObject[i].first == other) {
                if (d < depth[i]) {
                    depth[i] = d;
                    perObject[i].second = gv(n * -d);
                }
                return 0;
            }
        perObject.emplace_back(other, gv(n * -d));
        depth.push_back(d);
        return 0;
    }
};

}  // namespace

namespace {
bool inHierarchyOf(const SceneObject& o, const SceneObject& root) {
    for (const SceneObject* x = &o; x; x = x->parent())
        if (x == &root) return true;
    return false;
}
}  // namespace

bool PhysicsImpl::moverMeets(const CharacterMover& self, const btCollisionObject* o, const btBroadphaseProxy* proxy) const {
    const PhysicsProxy* me = self.proxy_;
    if (!me || o == me->object.get()) return false;
    const int tag = o->getUserIndex3();
    if (tag != kTagProxy && tag != kTagBody) return false;
    const int ol = o->getUserIndex2();
    if (!(layerMatrix[me->layer] & bit(ol)) || !(uint32_t(me->mask) & bit(ol)) ||
        !(proxy->m_collisionFilterMask & int(bit(me->layer))))
        return false;
    if (!ignoredBullet.empty() && ignoredBullet.count(symKey(me->id, unsigned(o->getUserIndex())))) return false;
    // Its own parts (hit boxes below the character) never block it.
    const SceneObject& other = tag == kTagProxy ? static_cast<const PhysicsProxy*>(o->getUserPointer())->collider->object()
                                                : static_cast<const BodyRec*>(o->getUserPointer())->rb->object();
    return !inHierarchyOf(other, self.object());
}

namespace {
SweepHit sweepMover(PhysicsImpl& impl, CharacterMover& m, const btConvexShape* shape, const Vec3& from,
                    const Vec3& to) {
    SweepHit h;
    const Vec3 d = to - from;
    if (glm::dot(d, d) < 1e-12f) return h;
    MoverSweep cb(bt(from), bt(to));
    cb.impl = &impl;
    cb.self = &m;
    cb.dir = bt(glm::normalize(d));
    const btTransform f(btQuaternion::getIdentity(), bt(from)), t(btQuaternion::getIdentity(), bt(to));
    impl.world.convexSweepTest(shape, f, t, cb, 0);
    if (cb.hasHit()) {
        h.hit = true;
        h.fraction = cb.m_closestHitFraction;
        h.normal = glm::normalize(gv(cb.m_hitNormalWorld));
    }
    return h;
}
}  // namespace

Vec3 PhysicsImpl::depenetrate(CharacterMover& m, Vec3 pos) {
    PhysicsProxy& p = *m.proxy_;
    for (int i = 0; i < 4; ++i) {
        p.object->setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(pos)));
        MoverContacts cb;
        cb.impl = this;
        cb.self = &m;
        cb.me = p.object.get();
        world.contactTest(p.object.get(), cb);
        if (cb.deepest > -1e-4f) break;
        Vec3 push(0);
        for (auto& [o, d] : cb.perObject) push += d;
        pos += push;
    }
    return pos;
}

// One collide-and-slide pass. In `vertical` mode a walkable floor stops the motion instead of
// turning it into a slide down the slope.
Vec3 PhysicsImpl::slide(CharacterMover& m, const btConvexShape* shape, Vec3 pos, Vec3 delta, int& flags,
                        float cosSlope, bool vertical) {
    for (int i = 0; i < 5; ++i) {
        const float len = glm::length(delta);
        if (len < 1e-6f) break;
        const SweepHit h = sweepMover(*this, m, shape, pos, pos + delta);
        if (!h.hit) {
            pos += delta;
            break;
        }
        const Vec3 dir = delta / len;
        const float travel = std::max(0.0f, h.fraction * len - m.skinWidth);
        pos += dir * travel;
        Vec3 n = h.normal;
        const bool floor = n.y > cosSlope;
        if (floor)
            flags |= CollidedBelow;
        else if (n.y < -0.7f)
            flags |= CollidedAbove;
        else
            flags |= CollidedSides;
        if (vertical && floor && delta.y < 0) break;
        // A slope too steep to stand on is a wall: sliding never climbs it.
        if (!floor && n.y > 0) {
            const Vec3 flat(n.x, 0, n.z);
            if (glm::length(flat) > 1e-4f) n = glm::normalize(flat);
        }
        const Vec3 rest = delta - dir * travel;
        delta = rest - n * glm::dot(rest, n);
        if (vertical && !floor) delta.y = std::min(delta.y, 0.0f);
    }
    return pos;
}

int PhysicsImpl::moveCharacter(CharacterMover& m, const Vec3& motion) {
    flushDirty();
    Transform& t = m.transform();
    const Pose pose = worldPose(t);
    const float dt = engine.time().deltaTime;
    PhysicsProxy* p = m.proxy_;
    if (!p || !p->shape || !p->inWorld) {
        t.setPosition(pose.p + motion);
        m.flags_ = CollidedNone;
        m.velocity_ = dt > 0 ? motion / dt : Vec3(0);
        return m.flags_;
    }
    const auto* shape = static_cast<const btConvexShape*>(p->shape.get());
    const Vec3 offset = pose.r * (m.center * pose.s);
    const float cosSlope = std::cos(glm::radians(std::clamp(m.slopeLimit, 0.0f, 90.0f)));
    Vec3 start = depenetrate(m, pose.p + offset);

    const Vec3 horiz(motion.x, 0, motion.z), vert(0, motion.y, 0);
    int flags = 0;
    Vec3 a = slide(m, shape, start, horiz, flags, cosSlope, false);
    Vec3 end = slide(m, shape, a, vert, flags, cosSlope, true);

    // Blocked sideways: try stepping up over a low ledge, and keep that if it gets further.
    if ((flags & CollidedSides) && m.stepOffset > 0 && glm::length(horiz) > 1e-5f) {
        int upFlags = 0;
        const Vec3 lifted = slide(m, shape, start, Vec3(0, m.stepOffset, 0), upFlags, cosSlope, true);
        const float rise = lifted.y - start.y;
        if (rise > 1e-4f) {
            int sideFlags = 0;
            const Vec3 across = slide(m, shape, lifted, horiz, sideFlags, cosSlope, false);
            int downFlags = 0;
            const Vec3 drop(0, -(rise + std::max(0.0f, -motion.y)) - m.skinWidth, 0);
            const Vec3 landed = slide(m, shape, across, drop, downFlags, cosSlope, true);
            auto progress = [&](const Vec3& q) { return glm::dot(Vec3(q.x - start.x, 0, q.z - start.z), horiz); };
            if ((downFlags & CollidedBelow) && progress(landed) > progress(end) + 1e-5f) {
                end = landed;
                flags = (sideFlags & ~CollidedBelow) | CollidedBelow | (flags & CollidedAbove);
                if (motion.y > 0) end = slide(m, shape, end, vert, flags, cosSlope, true);
            }
        }
    }

    const Vec3 objectPos = end - offset;
    t.setPosition(objectPos);
    p->pose = worldPose(t);
    setProxyWorld(*p, shapeWorld(*p, p->pose));
    m.flags_ = flags;
    m.velocity_ = dt > 0 ? (objectPos - pose.p) / dt : Vec3(0);
    return flags;
}

int CharacterMover::move(const Vec3& motion) { return physics().impl().moveCharacter(*this, motion); }

// ---- internal access -----------------------------------------------------------------------------------

namespace physics_internal {

btDiscreteDynamicsWorld& world(Physics& p) { return p.impl().world; }

btRigidBody* bulletBody(RigidBody& rb) {
    PhysicsImpl& m = physics().impl();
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
