// The character mover: a capsule moved by code that slides along walls, steps over low ledges and
// stands on slopes up to its limit, swept through Bullet's world.
#include <algorithm>
#include <cmath>

#include "physics/physics_world.h"

namespace ms {

using namespace phys;

namespace {

// The defaults describe a free path: no hit, and the whole distance (fraction 1) may be travelled.
// The normal has a meaning only when `hit` is true.
struct SweepHit {
    bool hit = false;
    float fraction = 1;
    Vec3 normal{0};
};

}  // namespace

// Moves one character through the world: sweeps, slides, steps up and pushes out of overlaps.
class MoverSolver {
public:
    explicit MoverSolver(PhysicsWorld& w) : world(w) {}

    int move(CharacterMover& m, const Vec3& motion);
    // The one filter behind both the sweeps and the overlap test, so what stops the mover is also
    // what pushes it out.
    bool moverMeets(const CharacterMover& self, const btCollisionObject* o, const btBroadphaseProxy* proxy) const;

private:
    PhysicsWorld& world;

    SweepHit sweep(CharacterMover& m, const btConvexShape* shape, const Vec3& from, const Vec3& to);
    Vec3 depenetrate(CharacterMover& m, Vec3 pos);
    Vec3 slide(CharacterMover& m, const btConvexShape* shape, Vec3 pos, Vec3 delta, int& flags, float cosSlope,
               bool vertical);
};

namespace {

// Closest blocking hit of a sweep, skipping the mover's own hierarchy, ignored pairs, masked layers and
// surfaces the motion leaves.
struct MoverSweep : btCollisionWorld::ClosestConvexResultCallback {
    // `solver`, `self` and `dir` are not set by the constructor. sweep() must fill them before
    // handing the callback to Bullet, as needsCollision follows the two pointers.
    const MoverSolver* solver;
    CharacterMover* self;
    btVector3 dir;
    MoverSweep(const btVector3& a, const btVector3& b) : ClosestConvexResultCallback(a, b) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        return solver->moverMeets(*self, o, proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        // Bullet reports the normal in either space. It is turned to world space here because
        // `dir` is a world direction.
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // Returning the current closest fraction discards this hit without shortening the search.
        // A mover standing on a floor with normal (0, 1, 0) and moving along (1, 0, 0) gets a dot
        // product of 0, so the floor it touches does not stop it.
        if (n.dot(dir) >= 0) return m_closestHitFraction;
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

struct MoverContacts : btCollisionWorld::ContactResultCallback {
    const MoverSolver* solver;
    CharacterMover* self;
    const btCollisionObject* me;
    // The deepest push out of each object (several points of one surface must not add up).
    std::vector<std::pair<const btCollisionObject*, Vec3>> perObject;
    // Runs parallel to `perObject`: entry i is the signed distance behind push i. Distances are
    // negative in an overlap, so the smaller value is the deeper one.
    std::vector<btScalar> depth;
    btScalar deepest = 0;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        return o != me && solver->moverMeets(*self, o, proxy);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        const btScalar d = cp.getDistance();
        if (d >= 0) return 0;
        // The normal points from body 1 toward body 0.
        const bool meFirst = w0->getCollisionObject() == me;
        // Flipped when the mover is body 1, so that `n` points from the other object toward the
        // mover in both cases.
        const btVector3 n = meFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        const btCollisionObject* other = meFirst ? w1->getCollisionObject() : w0->getCollisionObject();
        deepest = std::min(deepest, d);
        for (size_t i = 0; i < perObject.size(); ++i)
            if (perObject[i].first == other) {
                // Only a deeper point replaces the stored push. With n = (0, 1, 0) and d = -0.02
                // the push becomes (0, 0.02, 0), just enough to clear that point.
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

// Climbs from `o` to the top, counting `o` itself. The direction matters: objects below the mover
// are excluded, but a parent of the mover can still block it.
bool inHierarchyOf(const SceneObject& o, const SceneObject& root) {
    for (const SceneObject* x = &o; x; x = x->parent())
        if (x == &root) return true;
    return false;
}

}  // namespace

bool MoverSolver::moverMeets(const CharacterMover& self, const btCollisionObject* o,
                             const btBroadphaseProxy* proxy) const {
    const PhysicsProxy* me = self.proxy_;
    if (!me || o == me->object.get()) return false;
    // The tag tells which record the user pointer holds, and the casts below depend on it. Objects
    // with neither tag are passed over before that pointer is read.
    const int tag = o->getUserIndex3();
    if (tag != kTagProxy && tag != kTagBody) return false;
    const int ol = o->getUserIndex2();
    // Three permissions are needed. For a mover on layer 3 and an object on layer 5, bit 5 must be
    // set in the mover's matrix row and in its own mask, and bit 3 in the object's filter mask.
    if (!(world.layerMatrix[me->layer] & bit(ol)) || !(uint32_t(me->mask) & bit(ol)) ||
        !(proxy->m_collisionFilterMask & int(bit(me->layer))))
        return false;
    // symKey puts the smaller id first, so the pair is found whichever way round it was stored.
    // The empty test saves building a key for each candidate.
    if (!world.ignoredBullet.empty() && world.ignoredBullet.count(symKey(me->id, unsigned(o->getUserIndex()))))
        return false;
    // Its own parts (hit boxes below the character) never block it.
    const SceneObject& other = tag == kTagProxy ? static_cast<const PhysicsProxy*>(o->getUserPointer())->collider->object()
                                                : static_cast<const BodyRec*>(o->getUserPointer())->rb->object();
    return !inHierarchyOf(other, self.object());
}

SweepHit MoverSolver::sweep(CharacterMover& m, const btConvexShape* shape, const Vec3& from, const Vec3& to) {
    SweepHit h;
    const Vec3 d = to - from;
    // A move shorter than 1e-6 counts as free. This also keeps a zero vector away from the
    // normalize below.
    if (glm::dot(d, d) < 1e-12f) return h;
    MoverSweep cb(bt(from), bt(to));
    cb.solver = this;
    cb.self = &m;
    cb.dir = bt(glm::normalize(d));
    // Both ends have no rotation, matching shapeWorld(), which keeps a mover's capsule upright
    // however its object is turned.
    const btTransform f(btQuaternion::getIdentity(), bt(from)), t(btQuaternion::getIdentity(), bt(to));
    world.bullet.convexSweepTest(shape, f, t, cb, 0);
    if (cb.hasHit()) {
        h.hit = true;
        h.fraction = cb.m_closestHitFraction;
        h.normal = glm::normalize(gv(cb.m_hitNormalWorld));
    }
    return h;
}

Vec3 MoverSolver::depenetrate(CharacterMover& m, Vec3 pos) {
    PhysicsProxy& p = *m.proxy_;
    // Clearing one object can press the capsule into another, so the test is repeated from the new
    // position, four rounds at most. The Bullet object has to be moved first each time, because
    // contactTest reads the pose from it.
    for (int i = 0; i < 4; ++i) {
        p.object->setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(pos)));
        MoverContacts cb;
        cb.solver = this;
        cb.self = &m;
        cb.me = p.object.get();
        world.bullet.contactTest(p.object.get(), cb);
        // Overlaps shallower than 0.0001 are tolerated, which stops the loop from chasing rounding
        // errors.
        if (cb.deepest > -1e-4f) break;
        Vec3 push(0);
        // Pushes of different objects are added: 0.1 out of a wall along x and 0.1 out of one
        // along z move a cornered capsule by (0.1, 0, 0.1).
        for (auto& [o, d] : cb.perObject) push += d;
        pos += push;
    }
    return pos;
}

// One collide-and-slide pass. In `vertical` mode a walkable floor stops the motion instead of
// turning it into a slide down the slope.
Vec3 MoverSolver::slide(CharacterMover& m, const btConvexShape* shape, Vec3 pos, Vec3 delta, int& flags,
                        float cosSlope, bool vertical) {
    // Each round travels to the next obstacle and bends what is left of the motion along it.
    // Motion still left after the fifth round is dropped.
    for (int i = 0; i < 5; ++i) {
        const float len = glm::length(delta);
        if (len < 1e-6f) break;
        const SweepHit h = sweep(m, shape, pos, pos + delta);
        if (!h.hit) {
            pos += delta;
            break;
        }
        const Vec3 dir = delta / len;
        // Stops `skinWidth` short of the surface. With a length of 2, a fraction of 0.5 and a skin
        // of 0.08 it travels 0.92; the clamp to 0 prevents a backward move when the surface is
        // already closer than the skin.
        const float travel = std::max(0.0f, h.fraction * len - m.skinWidth);
        pos += dir * travel;
        Vec3 n = h.normal;
        // `cosSlope` is the cosine of the steepest walkable angle. At a limit of 45 degrees it is
        // about 0.707, so a 30 degree slope (normal y 0.866) is floor and a 60 degree one (0.5) is
        // not.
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
            // Dropping the y part turns a steep slope into an upright wall: (-0.866, 0.5, 0)
            // becomes (-1, 0, 0). A normal with almost no horizontal part is left alone, as it
            // could not be normalized.
            const Vec3 flat(n.x, 0, n.z);
            if (glm::length(flat) > 1e-4f) n = glm::normalize(flat);
        }
        const Vec3 rest = delta - dir * travel;
        // Removes the part of the remaining motion that goes into the surface. A rest of (1, 0, 1)
        // against n = (-1, 0, 0) becomes (0, 0, 1), a slide along the wall.
        delta = rest - n * glm::dot(rest, n);
        // After meeting a ceiling or wall in the vertical pass, the deflected motion may go
        // sideways or down but no longer up.
        if (vertical && !floor) delta.y = std::min(delta.y, 0.0f);
    }
    return pos;
}

int MoverSolver::move(CharacterMover& m, const Vec3& motion) {
    // Comes first because the proxy, its shape and its `inWorld` state are read below.
    world.flushDirty();
    Transform& t = m.transform();
    const Pose pose = worldPose(t);
    const float dt = world.engine.time().deltaTime;
    PhysicsProxy* p = m.proxy_;
    // Without a usable shape in the world there is nothing to sweep, so the object moves by the
    // full motion and reports no contact.
    if (!p || !p->shape || !p->inWorld) {
        t.setPosition(pose.p + motion);
        m.flags_ = CollidedNone;
        m.velocity_ = dt > 0 ? motion / dt : Vec3(0);
        return m.flags_;
    }
    const auto* shape = static_cast<const btConvexShape*>(p->shape.get());
    // Sweeps work on the capsule's centre, not the object's origin. This offset is added before
    // them and taken off `end` again afterwards.
    const Vec3 offset = pose.r * (m.center * pose.s);
    const float cosSlope = std::cos(glm::radians(std::clamp(m.slopeLimit, 0.0f, 90.0f)));
    Vec3 start = depenetrate(m, pose.p + offset);

    // The horizontal part goes first and the vertical part starts where it ended, so a downward
    // pull does not shorten a walk along the floor.
    const Vec3 horiz(motion.x, 0, motion.z), vert(0, motion.y, 0);
    int flags = 0;
    Vec3 a = slide(m, shape, start, horiz, flags, cosSlope, false);
    Vec3 end = slide(m, shape, a, vert, flags, cosSlope, true);

    // Blocked sideways: try stepping up over a low ledge, and keep that if it gets further.
    if ((flags & CollidedSides) && m.stepOffset > 0 && glm::length(horiz) > 1e-5f) {
        int upFlags = 0;
        // The step attempt restarts from `start`, not from the blocked position. Under a low
        // ceiling the capsule rises less than `stepOffset`, so the real `rise` is measured and
        // used for the way down.
        const Vec3 lifted = slide(m, shape, start, Vec3(0, m.stepOffset, 0), upFlags, cosSlope, true);
        const float rise = lifted.y - start.y;
        if (rise > 1e-4f) {
            int sideFlags = 0;
            const Vec3 across = slide(m, shape, lifted, horiz, sideFlags, cosSlope, false);
            int downFlags = 0;
            // Goes back down by the rise, any downward motion asked for, and the skin. A rise of
            // 0.3, motion.y of -0.05 and a skin of 0.08 give a drop of -0.43.
            const Vec3 drop(0, -(rise + std::max(0.0f, -motion.y)) - m.skinWidth, 0);
            const Vec3 landed = slide(m, shape, across, drop, downFlags, cosSlope, true);
            // Measures how far a position got along the requested direction. The result is scaled
            // by the length of `horiz`, equally for both positions compared.
            auto progress = [&](const Vec3& q) { return glm::dot(Vec3(q.x - start.x, 0, q.z - start.z), horiz); };
            // The step is kept only if it lands on walkable floor and gets further than the plain
            // slide. Otherwise `end` and `flags` stay as they were.
            if ((downFlags & CollidedBelow) && progress(landed) > progress(end) + 1e-5f) {
                end = landed;
                // Side contacts now come from the raised crossing, so a ledge that was cleared is
                // not reported. A ceiling met in the first attempt stays reported.
                flags = (sideFlags & ~CollidedBelow) | CollidedBelow | (flags & CollidedAbove);
                // The drop ignored upward motion, so it is applied again from the landing place.
                if (motion.y > 0) end = slide(m, shape, end, vert, flags, cosSlope, true);
            }
        }
    }

    const Vec3 objectPos = end - offset;
    t.setPosition(objectPos);
    // The pose is read back after the position is written, and the proxy's Bullet placement
    // follows from it, so later queries and moves meet the capsule at its new place.
    p->pose = worldPose(t);
    world.setProxyWorld(*p, shapeWorld(*p, p->pose));
    m.flags_ = flags;
    // Velocity is the distance really covered, including any push out of overlaps, rather than the
    // motion requested. A zero time step gives zero velocity instead of a division by zero.
    m.velocity_ = dt > 0 ? (objectPos - pose.p) / dt : Vec3(0);
    return flags;
}

int CharacterMover::move(const Vec3& motion) { return MoverSolver(physics().impl().world).move(*this, motion); }

}  // namespace ms
