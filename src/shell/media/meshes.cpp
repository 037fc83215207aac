/*
 * Builds the primitives' vertices and triangle indices on the CPU. Each builder fills a fresh
 * Geometry through add, whose returned indices then go into quad or straight into i. Triangles
 * wind counter-clockwise seen from the side their normals point to; the renderer culls back faces,
 * so the order of corners matters.
 */
#include "shell/media/meshes.h"

#include <cmath>
#include <numbers>

namespace ms::shell {

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
}

// A vertex is six floats: after the first call v holds 6, giving index 6 / 6 - 1 = 0.
std::uint32_t Geometry::add(const Vec3& p, const Vec3& n) {
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    return static_cast<std::uint32_t>(v.size() / 6 - 1);
}

void Geometry::quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    i.insert(i.end(), {a, b, c, a, c, d});
}

Geometry boxMesh() {
    Geometry g;
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3& n : normals) {
        // u must not be parallel to n, or the cross product vanishes. As u × w gives n back, a, b,
        // d, e wind outward on all six faces.
        const Vec3 u = std::abs(n.y) > 0.5f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
        const Vec3 w = glm::cross(n, u);
        const Vec3 c = n * 0.5f;
        auto a = g.add(c - u * 0.5f - w * 0.5f, n), b = g.add(c + u * 0.5f - w * 0.5f, n);
        auto d = g.add(c + u * 0.5f + w * 0.5f, n), e = g.add(c - u * 0.5f + w * 0.5f, n);
        g.quad(a, b, d, e);
    }
    return g;
}

Geometry roundMesh(float lift, int segments, int rings) {
    Geometry g;
    const int half = rings / 2;
    std::vector<std::uint32_t> prev;
    for (int r = 0; r <= rings + (lift > 0 ? 1 : 0); ++r) {
        // With a lift the equator appears twice: once for each half, the strip between them the side.
        const int ring = lift > 0 && r > half ? r - 1 : r;
        // Rows run from the top pole down. With a lift and 8 rings, rows 4 and 5 both get ring 4,
        // latitude 0; an odd ring count would miss the equator.
        const float lat = kPi / 2 - kPi * ring / rings;
        const float offset = lift > 0 ? (r <= half ? lift : -lift) : 0;
        std::vector<std::uint32_t> cur;
        // The last column repeats the first at a full turn, so s + 1 below needs no wrapping.
        for (int s = 0; s <= segments; ++s) {
            const float lon = 2 * kPi * s / segments;
            const Vec3 n(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
            cur.push_back(g.add(n * 0.5f + Vec3(0, offset, 0), n));
        }
        if (!prev.empty())
            for (int s = 0; s < segments; ++s) g.quad(prev[s], cur[s], cur[s + 1], prev[s + 1]);
        prev = std::move(cur);
    }
    return g;
}

Geometry cylinderMesh(int segments) {
    Geometry g;
    std::vector<std::uint32_t> top, bottom;
    for (int s = 0; s <= segments; ++s) {
        const float lon = 2 * kPi * s / segments;
        const Vec3 n(std::sin(lon), 0, std::cos(lon));
        top.push_back(g.add(n * 0.5f + Vec3(0, 0.5f, 0), n));
        bottom.push_back(g.add(n * 0.5f - Vec3(0, 0.5f, 0), n));
    }
    for (int s = 0; s < segments; ++s) g.quad(top[s], bottom[s], bottom[s + 1], top[s + 1]);
    for (float y : {0.5f, -0.5f}) {
        const Vec3 n(0, y > 0 ? 1 : -1, 0);
        // Caps need vertices of their own: the side's rim points carry outward normals, not
        // vertical ones.
        const auto c = g.add(Vec3(0, y, 0), n);
        std::vector<std::uint32_t> ring;
        for (int s = 0; s <= segments; ++s) {
            const float lon = 2 * kPi * s / segments;
            ring.push_back(g.add(Vec3(std::sin(lon) * 0.5f, y, std::cos(lon) * 0.5f), n));
        }
        // Rising longitude runs counter-clockwise seen from above, so the bottom cap swaps its rim
        // points to face down.
        for (int s = 0; s < segments; ++s)
            g.i.insert(g.i.end(), y > 0 ? std::initializer_list<std::uint32_t>{c, ring[s], ring[s + 1]}
                                        : std::initializer_list<std::uint32_t>{c, ring[s + 1], ring[s]});
    }
    return g;
}

Geometry planeMesh() {
    Geometry g;
    const Vec3 n(0, 1, 0);
    // The arguments may be evaluated in any order; each index still belongs to its own corner, so
    // the winding holds.
    g.quad(g.add({-0.5f, 0, -0.5f}, n), g.add({-0.5f, 0, 0.5f}, n), g.add({0.5f, 0, 0.5f}, n),
           g.add({0.5f, 0, -0.5f}, n));
    return g;
}

}  // namespace ms::shell
