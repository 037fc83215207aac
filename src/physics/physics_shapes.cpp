// Collision shapes: what a collider's shape depends on, building it (primitives shared between colliders
// of one size), where it sits in the world, and the nearest point of it to a given point.
#include <cstring>

#include "physics/physics_world.h"

namespace ms {

using namespace phys;

namespace {

// A collider's settings and world scale become a ShapeKey, from which build() makes the Bullet
// shape. keyOf() and build() must agree on the type numbers and on what a, b, c and d hold for
// each. Scale is worked into the final dimensions, and primitives are shared by the exact bits of
// those, so a small collider scaled up can share with a large one. build() also leaves the sizes
// in the proxy, where closestPoint() reads them without asking Bullet.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

Vec3 axisOf(const PhysicsProxy& p) {
    Vec3 a(0);
    a[p.axis] = 1;
    return gv(p.world.getBasis() * bt(a));
}

Vec3 closestOnSegment(const Vec3& a, const Vec3& b, const Vec3& p) {
    const Vec3 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    // A segment of no length, as in a capsule squeezed to a sphere, gives t = 0 and avoids
    // dividing by zero.
    const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return a + ab * t;
}

}  // namespace

// ---- what a shape depends on -----------------------------------------------------------------------------

ShapeKey phys::keyOf(const Collider& c, const Vec3& scale) {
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
        // A mesh is identified by its vertex buffer's address and the two counts, not by comparing
        // its contents.
        k.data = mesh->vertices.data();
    }
    return k;
}

// ---- building --------------------------------------------------------------------------------------------

// The live shape with these parameters, or a new one from `make`.
template <class Make>
std::shared_ptr<btCollisionShape> ShapeCache::sharedShape(int kind, float x, float y, float z, Make make) {
    const ShapeParams key{kind, bitsOf(x), bitsOf(y), bitsOf(z)};
    auto it = sharedShapes.find(key);
    // An entry whose shape has died fails to lock and is replaced below.
    if (it != sharedShapes.end())
        if (auto live = it->second.lock()) return live;
    // The cache holds weak references, so the last collider to let go removes the entry and frees
    // the shape. The deleter uses this cache, which therefore has to outlive the shapes it hands
    // out.
    std::shared_ptr<btCollisionShape> s(make().release(), [this, key](btCollisionShape* gone) {
        sharedShapes.erase(key);
        delete gone;
    });
    sharedShapes[key] = s;
    return s;
}

void ShapeCache::build(PhysicsProxy& p) {
    // The shape goes first because a mesh shape points into meshArray, which in turn points into
    // the vertex and index vectors.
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
            // Size (2, 1, 4) under scale (1, -2, 0.5) gives half extents (1, 1, 1); a mirrored
            // scale does not turn them negative.
            p.half = glm::abs(Vec3(k.a, k.b, k.c) * s) * 0.5f;
            p.half = glm::max(p.half, Vec3(1e-4f));
            const Vec3 half = p.half;
            p.shape = sharedShape(1, half.x, half.y, half.z, [half] {
                auto box = std::make_unique<btBoxShape>(bt(half));
                const float minHalf = std::min({half.x, half.y, half.z});
                // Bullet's margin lies inside the half extents, so a thin box needs a small one to
                // keep a core: a smallest half extent of 0.05 gets 0.025.
                if (minHalf < 0.08f) box->setMargin(minHalf * 0.5f);
                return box;
            });
            p.prim = Prim::Box;
            break;
        }
        case 2:
            // A sphere cannot stretch, so the largest axis decides: radius 0.5 under scale (1, 3,
            // 2) becomes 1.5.
            p.radius = std::max(std::fabs(k.a) * maxAbs(s), 1e-4f);
            p.shape = sharedShape(2, p.radius, 0, 0, [r = p.radius] { return std::make_unique<btSphereShape>(r); });
            p.prim = Prim::Sphere;
            break;
        case 3:
        case 5: {
            const int axis = k.type == 5 ? 1 : std::clamp(k.d, 0, 2);
            const float axisScale = std::fabs(s[axis]);
            // The radius follows the larger of the two scales across the axis, and the height
            // follows the scale along it.
            const float radScale = axis == 0 ? maxAbs(s.y, s.z) : axis == 1 ? maxAbs(s.x, s.z) : maxAbs(s.x, s.y);
            p.radius = std::max(std::fabs(k.a) * radScale, 1e-4f);
            // The height includes both caps and cannot be less than they take up. Radius 0.5 and
            // height 2 give halfLen 0.5; height 0.6 is raised to 1 and gives 0, a sphere.
            const float h = std::max(std::fabs(k.b) * axisScale, 2 * p.radius);
            p.halfLen = h * 0.5f - p.radius;
            p.axis = axis;
            // Adding the axis keeps the three capsule directions apart in the cache, and clear of
            // box 1 and sphere 2. Bullet's length is that of the middle part without caps.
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
            // Bullet's triangle mesh is meant for things that stay put, so other kinds get a
            // convex hull of the same vertices, as does a mesh without one full triangle.
            if (p.kind == Kind::Static && t.size() >= 3) {
                for (auto& x : v) {
                    const Vec3 w = x * s;
                    p.meshVerts.insert(p.meshVerts.end(), {w.x, w.y, w.z});
                }
                // Leftover indices are dropped: seven indices make two triangles.
                for (size_t i = 0; i + 2 < t.size(); i += 3) {
                    const int a = t[i], b = t[i + 1], c = t[i + 2];
                    const int n = int(v.size());
                    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;  // bad data: skip
                    p.meshTris.insert(p.meshTris.end(), {a, b, c});
                }
                if (p.meshTris.empty()) break;
                // Bullet keeps pointers to these vectors rather than copies, so they must not be
                // resized while the shape exists.
                p.meshArray = std::make_unique<btTriangleIndexVertexArray>(
                    int(p.meshTris.size() / 3), p.meshTris.data(), int(3 * sizeof(int)), int(v.size()),
                    p.meshVerts.data(), int(3 * sizeof(float)));
                p.shape = std::make_unique<btBvhTriangleMeshShape>(p.meshArray.get(), true);
            } else {
                auto hull = std::make_unique<btConvexHullShape>();
                // Passing false puts off the bounds, which are worked out once after the last
                // point.
                for (auto& x : v) hull->addPoint(bt(x * s), false);
                hull->recalcLocalAabb();
                p.shape = std::move(hull);
            }
            break;
        }
        default:
            break;
    }
    // False for an unknown type, a mesh without vertices, or a static one whose triangles were all
    // skipped.
    p.hasShape = p.shape != nullptr;
}

// ---- placement -------------------------------------------------------------------------------------------

btTransform phys::shapeWorld(const PhysicsProxy& p, const Pose& pose) {
    const Vec3 c = shapeCentre(p, pose);
    // A mover's capsule stands upright whatever way its object turns; a sphere is the same turned any way
    // (and a crowd's detection spheres are moved every step).
    if (p.kind == Kind::Mover || p.prim == Prim::Sphere) return btTransform(btMatrix3x3::getIdentity(), bt(c));
    return bt(c, pose.r);
}

Vec3 phys::closestPoint(const PhysicsProxy& p, const Vec3& x) {
    const Vec3 c = gv(p.world.getOrigin());
    switch (p.prim) {
        case Prim::Sphere: {
            const Vec3 d = x - c;
            const float len = glm::length(d);
            // A point inside is returned as it is, which also keeps len above zero for the
            // division. With radius 2 and x at distance 5, the offset is scaled by 0.4.
            return len <= p.radius ? x : c + d * (p.radius / len);
        }
        case Prim::Box: {
            // Clamping works along the box's own axes, so the point is taken into its frame and
            // the result brought back.
            const btVector3 local = p.world.invXform(bt(x));
            const Vec3 q = glm::clamp(gv(local), -p.half, p.half);
            return gv(p.world(bt(q)));
        }
        case Prim::Capsule: {
            const Vec3 ax = axisOf(p) * p.halfLen;
            // A capsule is every point within radius of its middle segment, so the nearest segment
            // point serves as the centre of a sphere.
            const Vec3 s = closestOnSegment(c - ax, c + ax, x);
            const Vec3 d = x - s;
            const float len = glm::length(d);
            return len <= p.radius ? x : s + d * (p.radius / len);
        }
        default:
            // Meshes and hulls answer with the nearest point of their world box, which may lie off
            // the real surface.
            return glm::clamp(x, p.box().min(), p.box().max());
    }
}

}  // namespace ms
