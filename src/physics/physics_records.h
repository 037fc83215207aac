#pragma once
// What the physics world keeps for each collider and each body, and the small Bullet conversions every
// physics file uses. Internal to src/physics: it names Bullet types.
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "physics/physics.h"

namespace ms {

namespace phys {

constexpr int kLayers = 32;
constexpr float kTreeMargin = 0.05f;
constexpr float kMaxRay = 1e6f;
constexpr int kTagProxy = 1;
constexpr int kTagBody = 2;

inline btVector3 bt(const Vec3& v) { return {v.x, v.y, v.z}; }
inline Vec3 gv(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion bt(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
inline Quat gq(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }
inline btTransform bt(const Vec3& p, const Quat& q) { return btTransform(bt(q), bt(p)); }

// Exact equality, component by component; the sync asks several of these per collider each step.
inline bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool same(const Quat& a, const Quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
// Bit for bit, for two fields that lie in memory (a component's field against what was built from it).
inline bool sameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

inline uint64_t pairKey(unsigned a, unsigned b) { return (uint64_t(a) << 32) | b; }
inline uint64_t symKey(unsigned a, unsigned b) { return a < b ? pairKey(a, b) : pairKey(b, a); }
inline int layerOf(const SceneObject& o) { return (o.layer() >= 0 && o.layer() < kLayers) ? o.layer() : 0; }
inline uint32_t bit(int layer) { return uint32_t(1) << layer; }

struct Pose {
    Vec3 p{0, 0, 0};
    Quat r{1, 0, 0, 0};
    Vec3 s{1, 1, 1};
};

// A point given in a frame of that pose; a child at its parent's origin (many colliders) needs no turn.
inline Vec3 placedIn(const Pose& frame, const Vec3& local) {
    return same(local, Vec3(0)) ? frame.p : frame.p + frame.r * (frame.s * local);
}

inline Pose localPose(const Transform& t) { return {t.localPosition(), t.localRotation(), t.localScale()}; }

Pose worldPose(const Transform& t);
// A parent's world pose: a root's own fields read in place, a deeper one's walk kept out of line, so that
// the sync loops that inline this for every collider stay small (most colliders sit at most one level down).
[[gnu::noinline]] inline Pose deepPose(const Transform& t) { return worldPose(t); }
inline Pose parentPose(const Transform& parent) { return parent.parent() ? deepPose(parent) : localPose(parent); }

// Composed from the root down with quaternions (cheaper than the matrices, and exact for the
// uniform or axis-aligned scales colliders use).
inline Pose worldPose(const Transform& t) {
    const Pose local = localPose(t);
    const Transform* parent = t.parent();
    if (!parent) return local;
    const Pose pp = parentPose(*parent);
    return {placedIn(pp, local.p), glm::normalize(pp.r * local.r), pp.s * local.s};
}

// The same but for t's own turn, which is taken as `r`: for shapes that no turn of theirs changes.
inline Pose worldPlacement(const Transform& t, const Quat& r) {
    const Transform* parent = t.parent();
    if (!parent) return {t.localPosition(), r, t.localScale()};
    const Pose pp = parentPose(*parent);
    return {placedIn(pp, t.localPosition()), r, pp.s * t.localScale()};
}

inline float maxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }
inline float maxAbs(const Vec3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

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

enum class Kind : uint8_t { Static, Trigger, Part, Mover };
enum class Prim : uint8_t { None, Sphere, Box, Capsule };

}  // namespace phys

struct BodyRec;

struct PhysicsProxy {
    // What the sync reads and writes for every collider on every step comes first, side by side.
    Collider* collider = nullptr;
    SceneObject* host = nullptr;  // the collider's object, read without going through the collider first
    unsigned id = 0;
    std::unique_ptr<btCollisionObject> object;
    btDbvtNode* leaf = nullptr;
    int layer = 0;
    int mask = kAllLayers;
    unsigned movedAt = 0;  // moved since the last trigger evaluation when equal to PhysicsWorld::moveEpoch
    phys::Kind kind = phys::Kind::Static;
    bool trigger = false;
    bool inWorld = false;
    bool queued = false;  // in the world for the engine, waiting in PhysicsWorld::addQueue for Bullet's
    bool awake = false;   // kinematic and woken for the next step (in PhysicsWorld::awake)
    bool kinematicMoved = false;
    // A mover's capsule or a sphere without centre offset: its object's turn does not move its shape.
    bool turnFree = false;
    bool centred = true;     // no centre offset
    bool leafStale = false;  // the tree leaf lags behind box() (refreshed when the tree is next used)
    bool dirty = true;
    // Primitive data for the quick overlap tests (world scale applied); None when there is no shape.
    phys::Prim prim = phys::Prim::None;
    bool hasShape = false;  // shape is set (a body's moves carry only its parts that have one)
    float radius = 0;
    int child = -1;  // in its body's compound shape

private:
    mutable bool boxStale = true;

public:
    phys::ShapeKey key;
    phys::Pose pose;
    btTransform world = btTransform::getIdentity();

    std::shared_ptr<btCollisionShape> shape;  // primitives are shared by colliders of the same size
    std::unique_ptr<btCollisionShape> innerShape;  // scaled meshes wrap their triangle shape
    std::vector<float> meshVerts;
    std::vector<int> meshTris;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
    BodyRec* body = nullptr;
    int treeLayer = -1;
    bool treeTrigger = false;
    bool poseValid = false;
    // A trigger's body, if one above it has one: looked for once (again after a rebuild, a change of
    // parent, or that body leaving), not for every pair it is tested in.
    mutable unsigned ownerBodyId = 0;
    mutable const SceneObject* ownerParent = nullptr;
    mutable bool ownerBodyKnown = false;
    // The shape's world box: worked out when first asked for after a move, since most moved colliders
    // are never asked (only the trees searched that step, and a few queries, want theirs).
    const Bounds& box() const {
        if (boxStale) freshenBox();
        return aabb;
    }
    void moveBox() { boxStale = true; }
    void freshenBox() const;
    btVector3 leafCentre{0, 0, 0};  // of the box when the leaf was last placed
    unsigned leafStep = 0;          // LayerTrees::clock then
    int staleIndex = -1;     // in its tree's stale list
    int listIndex = -1;      // in PhysicsWorld's list for its kind (triggers, or free solids); parts go with their body
    bool listedAsTrigger = false;
    int pairCount = 0;
    size_t index = 0;  // in PhysicsWorld::proxies
    // More primitive data for the quick overlap tests.
    Vec3 half{0};
    int axis = 1;
    float halfLen = 0;

private:
    mutable Bounds aabb;
};

namespace phys {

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

}  // namespace phys

struct BodyRec {
    RigidBody* rb = nullptr;
    unsigned id = 0;
    std::unique_ptr<btRigidBody, phys::PooledBodyDelete> body;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btEmptyShape> empty;
    std::vector<PhysicsProxy*> parts;
    bool compoundShape = false;
    bool dirty = true;
    bool inWorld = false;
    bool queued = false;  // in the world for the engine, waiting in PhysicsWorld::addQueue for Bullet's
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

namespace phys {

struct Tree {
    btDbvt tree;
    int count = 0;
    int maskCount[kLayers] = {};  // members whose mask includes each layer
    std::vector<PhysicsProxy*> stale;  // members whose leaf lags behind their box
};

}  // namespace phys
}  // namespace ms
