#pragma once
// What the shell draws: coloured, lit primitive meshes and lights. Headless runs keep the data only.
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace ms {

enum class Shape { Box, Sphere, Capsule, Cylinder, Plane };

class MeshRenderer : public Component {
public:
    Shape shape = Shape::Box;
    // Local size of the primitive before the object's scale: a box's edges; a sphere's diameter (x);
    // a capsule's or cylinder's diameter (x) and height (y); a plane's x and z (it has no thickness).
    Vec3 size{1, 1, 1};
    Vec4 color{0.8f, 0.8f, 0.8f, 1};
    std::string material;         // named material; the colour of a known material overrides `color`
    bool castShadows = true;
    bool unlit = false;
    float grid = 0;  // world cell size of a grid of lines drawn over it (ground); 0 = none
    float flash = 0;  // 0..1 toward white, set by HitFlash (not data)

    // World-space box around the mesh.
    Bounds bounds() const;
    void setMaterial(const std::string& name);
    // Colour used for drawing (material colour when the material is known, else `color`).
    Vec4 drawColor() const;
};

class Light : public Component {
public:
    bool directional = true;  // along the object's forward; else a point light at its position
    Vec3 color{1, 1, 1};
    float intensity = 1;
    float range = 20;  // point lights
};

enum class Palette { Day, Dusk, Night };

// The look of the world: sky gradient and sun disc, distance fog, ambient light, from a palette with
// optional overrides. The last active one wins, so a level object can carry its own. Colours with a
// negative red channel (the default) come from the palette.
class Environment : public Component {
public:
    Palette palette = Palette::Day;
    Vec3 skyTop{-1}, skyHorizon{-1}, sunColor{-1}, fogColor{-1}, ambientSky{-1}, ambientGround{-1};
    float sunSize = -1;   // angular radius of the sun disc, degrees
    float fogStart = -1;  // distance where fog begins
    float fogEnd = -1;    // distance where fog hides everything
    float lightScale = -1;  // factor on the scene's directional lights (night dims the sun to a moon)

    struct Look {
        Vec3 skyTop, skyHorizon, sunColor, fogColor, ambientSky, ambientGround;
        float sunSize, fogStart, fogEnd, lightScale;
    };
    Look look() const;
    static Look paletteLook(Palette p);
    // The live environment's look; the day palette when there is none.
    static Look current();
};

struct MaterialEntry {
    std::string name;
    Vec4 color{1, 1, 1, 1};
};

// The material table asset: {"asset": "MaterialTable", "fields": {"materials": [{"name", "color"}]}}.
class MaterialTable : public Object {
public:
    std::vector<MaterialEntry> materials;
    const MaterialEntry* find(const std::string& name) const;
};

// Named materials (assets/resources/Materials.json, a MaterialTable) — optional: without the file, or for
// a name it does not list, the fallback is used.
Vec4 materialColor(const std::string& name, const Vec4& fallback);

// Detail by a model's size on screen: a far crowd's thousands of small parts cost more to set up than their
// few pixels are worth. A part is one mesh's bounding sphere and the model (its root object) it belongs to.
// A model of three parts or more under `kModelDetailPixels` of radius on screen keeps the parts of at least a
// quarter of its radius; under `kModelFarPixels`, of half (its body), and its largest part always. Returns, part by part, the least
// radius it needs to be drawn.
struct PartSphere {
    const void* model;
    Vec3 center;
    float radius;
};
constexpr float kModelDetailPixels = 48;
constexpr float kModelFarPixels = 12;
// `pixelsPerUnit`: pixels of radius on screen per unit of radius at one unit away.
std::vector<float> leastPartRadius(const std::vector<PartSphere>& parts, const Vec3& eye, float pixelsPerUnit);

}  // namespace ms
