#include "presentation/render.h"

#include <cmath>

#include "engine/engine.h"

namespace ms {

namespace {
Vec3 localExtents(Shape shape, const Vec3& size) {
    switch (shape) {
        case Shape::Box: return size * 0.5f;
        case Shape::Sphere: return Vec3(size.x * 0.5f);
        case Shape::Capsule:
        case Shape::Cylinder: return Vec3(size.x * 0.5f, size.y * 0.5f, size.x * 0.5f);
        case Shape::Plane: return Vec3(size.x * 0.5f, 0, size.z * 0.5f);
    }
    return size * 0.5f;
}

// The material file is optional and read at most once per engine.
struct MaterialCache {
    explicit MaterialCache(Engine& e) : table(e.assets().resource<MaterialTable>("Materials")) {}
    Ref<MaterialTable> table;
};
}  // namespace

Bounds MeshRenderer::bounds() const {
    const Mat4 m = transform().localToWorld();
    const Vec3 e = localExtents(shape, size);
    Bounds b;
    b.center = Vec3(m[3]);
    // Extents of the rotated, scaled box: each world axis sums the absolute local axis contributions.
    for (int axis = 0; axis < 3; ++axis)
        b.extents[axis] = std::abs(m[0][axis]) * e.x + std::abs(m[1][axis]) * e.y + std::abs(m[2][axis]) * e.z;
    return b;
}

void MeshRenderer::setMaterial(const std::string& name) { material = name; }

Vec4 MeshRenderer::drawColor() const { return materialColor(material, color); }

const MaterialEntry* MaterialTable::find(const std::string& name) const {
    for (auto& m : materials)
        if (m.name == name) return &m;
    return nullptr;
}

Vec4 materialColor(const std::string& name, const Vec4& fallback) {
    if (name.empty() || !Engine::exists()) return fallback;
    auto* table = Engine::current().service<MaterialCache>().table.get();
    const MaterialEntry* m = table ? table->find(name) : nullptr;
    return m ? m->color : fallback;
}

}  // namespace ms
