// The static collision geometry as triangles in world space: the navigation mesh's walkable input.
#include <cmath>

#include "physics/physics_world.h"

namespace ms {

using namespace phys;

// Appends to verts (three floats per vertex) and tris (three indices per triangle) without
// clearing them, so several sources can share one pair of arrays. An empty accept filters nothing
// out.
void Physics::collectStaticTriangles(std::vector<float>& verts, std::vector<int>& tris,
                                     const std::function<bool(const Collider&)>& accept) {
    // Proxies are rebuilt and moved lazily, so kind, shape and world are current only after this
    // sync.
    impl_->sync.syncAll();
    PhysicsWorld& m = impl_->world;
    std::vector<PhysicsProxy*> statics;
    // A static collider moved by code keeps Kind::Static (only its Bullet flags change) and is
    // still collected. Colliders belonging to a body are Kind::Part and stay out.
    for (auto& p : m.proxies)
        if (p->kind == Kind::Static && p->shape && p->collider->navigationStatic &&
            p->collider->object().activeInHierarchy() && (!accept || accept(*p->collider)))
            statics.push_back(p.get());
    // Removal swaps proxies around, so sorting by id keeps the output order independent of that
    // history.
    std::sort(statics.begin(), statics.end(), [](auto* a, auto* b) { return a->id < b->id; });

    for (auto* p : statics) {
        const btTransform& w = p->world;
        // Index of this collider's first vertex: with 24 floats already stored, base is 8 and
        // local index 3 becomes 11.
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
            // Swapping two corners reverses the normal. For the top of a unit-half box at the
            // origin, corners 2, 3, 7 give n = (0, -4, 0) and a dot product of -4, so the order
            // becomes 2, 7, 3 and the normal points up.
            if (glm::dot(n, (A + B + D) / 3.0f - c) < 0) std::swap(b, d);
            tris.insert(tris.end(), {base + a, base + b, base + d});
        };
        switch (p->prim) {
            case Prim::Box: {
                const Vec3 h = p->half;
                // Bits 0, 1 and 2 of i pick the sign of x, y and z: corner 5 (binary 101) is (+x,
                // -y, +z).
                for (int i = 0; i < 8; ++i) addVertex(Vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z));
                // Each row walks round the border of its face, so the diagonal from first to third
                // corner splits it into two triangles. Direction doesn't matter, since addTri
                // corrects it.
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
                // A sphere is treated as a capsule without a straight part, standing on y.
                const float hl = p->prim == Prim::Capsule ? p->halfLen : 0;
                Vec3 axis(0), u(0), v(0);
                const int ax = p->prim == Prim::Capsule ? p->axis : 1;
                axis[ax] = 1;
                u[(ax + 1) % 3] = 1;
                v[(ax + 2) % 3] = 1;
                addVertex(axis * (hl + r));
                for (int i = 1; i < rings; ++i) {
                    const float phi = float(M_PI) * i / rings;
                    // Rings before the middle shift by +hl and those after by -hl, while the
                    // middle one stays at the centre. With r = 0.5 and hl = 1, ring 1 lies at
                    // 1.433, ring 3 at 0 and ring 5 at -1.433.
                    const float off = std::cos(phi) * r + (i < rings / 2 ? hl : i > rings / 2 ? -hl : 0);
                    for (int j = 0; j < segs; ++j) {
                        const float th = 2 * float(M_PI) * j / segs;
                        addVertex(axis * off + (u * std::cos(th) + v * std::sin(th)) * (std::sin(phi) * r));
                    }
                }
                addVertex(-axis * (hl + r));
                // The far pole follows one pole and 5 rings of 8, so its index is 41.
                const int last = 1 + (rings - 1) * segs;
                for (int j = 0; j < segs; ++j) addTri(0, 1 + j, 1 + (j + 1) % segs);
                for (int i = 0; i < rings - 2; ++i)
                    for (int j = 0; j < segs; ++j) {
                        // The modulo closes the seam: segment 7 joins back to segment 0.
                        const int a = 1 + i * segs + j, b = 1 + i * segs + (j + 1) % segs;
                        addTri(a, a + segs, b + segs);
                        addTri(a, b + segs, b);
                    }
                for (int j = 0; j < segs; ++j) addTri(last, 1 + (rings - 2) * segs + (j + 1) % segs, 1 + (rings - 2) * segs + j);
                break;
            }
            default: {
                // Any other primitive without triangles adds nothing.
                if (p->meshTris.empty()) break;
                const int n = int(p->meshVerts.size() / 3);
                for (int i = 0; i < n; ++i) {
                    // Every vertex is copied, used or not, so the mesh's own indices only need
                    // base added.
                    const Vec3 x = gv(w(btVector3(p->meshVerts[3 * i], p->meshVerts[3 * i + 1], p->meshVerts[3 * i + 2])));
                    verts.insert(verts.end(), {x.x, x.y, x.z});
                }
                // Mesh data carries no reliable winding: face every triangle upward.
                for (size_t i = 0; i + 2 < p->meshTris.size(); i += 3) {
                    int a = p->meshTris[i], b = p->meshTris[i + 1], d = p->meshTris[i + 2];
                    const Vec3 A(verts[3 * (base + a)], verts[3 * (base + a) + 1], verts[3 * (base + a) + 2]);
                    const Vec3 B(verts[3 * (base + b)], verts[3 * (base + b) + 1], verts[3 * (base + b) + 2]);
                    const Vec3 D(verts[3 * (base + d)], verts[3 * (base + d) + 1], verts[3 * (base + d) + 2]);
                    // Only the sign of the normal's y counts; a vertical triangle has 0 there and
                    // keeps its order.
                    if (glm::cross(B - A, D - A).y < 0) std::swap(b, d);
                    tris.insert(tris.end(), {base + a, base + b, base + d});
                }
                break;
            }
        }
    }
}

}  // namespace ms
