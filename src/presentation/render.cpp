/*
 * Works out what drawing needs from scene data: world bounds of primitives, material colours, the
 * look of the environment and the smallest part worth drawing for each model. Results are computed
 * at each call from the current fields; only the material table is kept, as an engine service.
 * Missing data falls back to a default: a mesh's own colour, or the day palette.
 */
#include "presentation/render.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/engine.h"

namespace ms {

namespace {
// Half sizes along the local axes; fields a shape does not use are ignored, so a sphere reads only
// size.x.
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
    // Absolute values keep the box large enough under rotation or mirroring: a unit cube turned 45
    // degrees about y gets x and z extents of about 0.707 instead of 0.5.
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

// The first entry wins among duplicate names. The pointer aims into the vector, so it must not
// outlive a change to `materials`.
const MaterialEntry* MaterialTable::find(const std::string& name) const {
    for (auto& m : materials)
        if (m.name == name) return &m;
    return nullptr;
}

Environment::Look Environment::paletteLook(Palette p) {
    switch (p) {
        case Palette::Dusk:
            return {{0.22f, 0.2f, 0.42f}, {0.98f, 0.55f, 0.32f}, {1.0f, 0.62f, 0.35f}, {0.72f, 0.46f, 0.42f},
                    {0.46f, 0.36f, 0.44f}, {0.24f, 0.16f, 0.12f}, 3.2f, 25, 140, 0.85f};
        case Palette::Night:
            return {{0.01f, 0.015f, 0.05f}, {0.07f, 0.09f, 0.18f}, {0.75f, 0.82f, 1.0f}, {0.05f, 0.06f, 0.12f},
                    {0.1f, 0.12f, 0.22f}, {0.04f, 0.04f, 0.06f}, 1.6f, 18, 110, 0.22f};
        case Palette::Day:
        default:
            return {{0.24f, 0.46f, 0.82f}, {0.72f, 0.84f, 0.95f}, {1.0f, 0.97f, 0.85f}, {0.7f, 0.8f, 0.9f},
                    {0.36f, 0.4f, 0.48f}, {0.17f, 0.16f, 0.14f}, 2.2f, 70, 320, 1.0f};
    }
}

Environment::Look Environment::look() const {
    Look l = paletteLook(palette);
    // Only red is tested, so a black override (0, 0, 0) still counts as set.
    auto pick = [](Vec3& out, const Vec3& v) {
        if (v.x >= 0) out = v;
    };
    pick(l.skyTop, skyTop);
    pick(l.skyHorizon, skyHorizon);
    pick(l.sunColor, sunColor);
    pick(l.fogColor, fogColor);
    pick(l.ambientSky, ambientSky);
    pick(l.ambientGround, ambientGround);
    if (sunSize >= 0) l.sunSize = sunSize;
    if (fogStart >= 0) l.fogStart = fogStart;
    if (fogEnd >= 0) l.fogEnd = fogEnd;
    if (lightScale >= 0) l.lightScale = lightScale;
    return l;
}

Environment::Look Environment::current() {
    if (!Engine::exists()) return paletteLook(Palette::Day);
    auto all = Engine::current().findObjectsOfType<Environment>();
    return all.empty() ? paletteLook(Palette::Day) : all.back()->look();
}

Vec4 materialColor(const std::string& name, const Vec4& fallback) {
    if (name.empty() || !Engine::exists()) return fallback;
    auto* table = Engine::current().service<MaterialCache>().table.get();
    const MaterialEntry* m = table ? table->find(name) : nullptr;
    return m ? m->color : fallback;
}

std::vector<float> leastPartRadius(const std::vector<PartSphere>& parts, const Vec3& eye, float pixelsPerUnit) {
    struct Box {
        // Starts inside out, so the first part's min and max replace both corners.
        Vec3 lo{1e9f}, hi{-1e9f};
        int parts = 0;
        float largest = 0, least = 0;
    };
    std::unordered_map<const void*, Box> models;
    for (const PartSphere& p : parts) {
        Box& b = models[p.model];
        b.lo = glm::min(b.lo, p.center - p.radius);
        b.hi = glm::max(b.hi, p.center + p.radius);
        ++b.parts;
        b.largest = std::max(b.largest, p.radius);
    }
    for (auto& [model, b] : models) {
        if (b.parts < 3) continue;  // a lone shape or two are their own simplest form
        const float radius = glm::length(b.hi - b.lo) * 0.5f;
        // The distance floor avoids dividing by zero when the eye sits at the model's centre.
        const float pixels = radius * pixelsPerUnit / std::max(glm::distance((b.lo + b.hi) * 0.5f, eye), 0.01f);
        // However far, its largest part stays: a model never vanishes by its own detail.
        b.least = std::min(b.largest, radius * (pixels < kModelFarPixels ? 0.5f : pixels < kModelDetailPixels ? 0.25f : 0.0f));
    }
    std::vector<float> out;
    out.reserve(parts.size());
    for (const PartSphere& p : parts) out.push_back(models[p.model].least);
    return out;
}

}  // namespace ms
