#pragma once
// Unit meshes of the primitives (position + normal, 6 floats a vertex), low-poly on purpose: a software
// rasteriser pays for every vertex of every instance in both passes.
#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace ms::shell {

struct Geometry {
    std::vector<float> v;
    std::vector<std::uint32_t> i;
    std::uint32_t add(const Vec3& p, const Vec3& n);
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
};

Geometry boxMesh();
// A sphere of diameter 1; with a lift, stretched into a capsule (halves moved apart by `lift`).
Geometry roundMesh(float lift, int segments, int rings);
Geometry cylinderMesh(int segments);
Geometry planeMesh();

}  // namespace ms::shell
