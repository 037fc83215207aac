/*
 * Draws the scene's mesh renderers with OpenGL 3.3 as instanced unit meshes, lit by directional
 * and point lights with one shadow map. init() compiles the programs and must succeed before
 * draw(). Each draw() sorts the renderers into batches keyed by mesh, uploads one instance buffer
 * per batch, fills the shadow map from the first directional light, then draws opaque and after
 * them blended instances. Unit meshes are generated on first use and kept in meshes_ until the
 * destructor. All of it needs the GL context to be current; readPixels() copies the finished image
 * back.
 */
#include "shell/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <glm/gtc/type_ptr.hpp>

#include "presentation/camera.h"
#include "engine/engine.h"
#include "presentation/render.h"
#include "shell/gl.h"

namespace ms::shell {

namespace {

// Side of the square shadow map in texels. With kShadowRadius it sets the texel size that draw()
// snaps to: 60 / 2048, about 0.029 world units.
constexpr int kShadowSize = 2048;
constexpr float kShadowRadius = 30;  // half the side of the square the shadow map covers
// This and kMaxPoint must not exceed the array sizes 4 and 8 written out in kFragment, since
// draw() uploads up to this many lights.
constexpr int kMaxDirectional = 4;
constexpr int kMaxPoint = 8;
constexpr float kPi = std::numbers::pi_v<float>;

// Locations 0 and 1 come from the mesh, 2 to 7 advance once per instance; build() and
// bindInstances() use the same numbers. The matrix arrives as four columns because an attribute
// holds at most a vec4. Normals go through the inverse transpose so that they stay perpendicular
// to the surface under uneven scale.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
layout(location = 6) in vec4 iColor;
layout(location = 7) in float iUnlit;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out float vUnlit;
out vec4 vLight;
void main() {
    mat4 m = mat4(iM0, iM1, iM2, iM3);
    vec4 w = m * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = mat3(transpose(inverse(m))) * aNormal;
    vColor = iColor;
    vUnlit = iUnlit;
    vLight = uLightViewProj * w;
    gl_Position = uViewProj * w;
}
)";

// Unlit instances return their colour untouched. For the others, ambient blends from ground to sky
// by the normal's height, and only directional light 0 is dimmed by the shadow map. Point lights
// fade as (1 - d²/range²)²: 1 at the light, 0.5625 at half the range, 0 from the range on. Outside
// the shadow map's box lit() returns 1, so distant ground stays bright; the 0.0008 taken off the
// depth keeps surfaces from shadowing themselves.
const char* kFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in float vUnlit;
in vec4 vLight;
out vec4 frag;
uniform vec3 uCamPos;
uniform vec3 uSky;
uniform vec3 uGround;
uniform int uDirCount;
uniform vec3 uDirToLight[4];
uniform vec3 uDirColor[4];
uniform int uPointCount;
uniform vec3 uPointPos[8];
uniform vec3 uPointColor[8];
uniform float uPointRange[8];
uniform sampler2DShadow uShadow;
uniform int uShadowOn;

float lit() {
    if (uShadowOn == 0) return 1.0;
    vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
    if (p.z > 1.0 || p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) return 1.0;
    // Four filtered taps: a soft edge at a quarter of the cost of a 3x3 kernel.
    vec2 texel = 0.5 / vec2(textureSize(uShadow, 0));
    float z = p.z - 0.0008;
    return 0.25 * (texture(uShadow, vec3(p.xy + vec2(-texel.x, -texel.y), z)) +
                   texture(uShadow, vec3(p.xy + vec2(texel.x, -texel.y), z)) +
                   texture(uShadow, vec3(p.xy + vec2(-texel.x, texel.y), z)) +
                   texture(uShadow, vec3(p.xy + vec2(texel.x, texel.y), z)));
}

void main() {
    if (vUnlit > 0.5) {
        frag = vColor;
        return;
    }
    vec3 n = normalize(vNormal);
    vec3 v = normalize(uCamPos - vWorld);
    if (dot(n, v) < 0.0) n = -n;  // planes seen from below, inside faces
    vec3 light = mix(uGround, uSky, n.y * 0.5 + 0.5);
    vec3 specular = vec3(0.0);
    for (int i = 0; i < uDirCount; ++i) {
        float d = max(dot(n, uDirToLight[i]), 0.0);
        float s = i == 0 ? lit() : 1.0;
        light += uDirColor[i] * d * s;
        vec3 h = normalize(uDirToLight[i] + v);
        if (d > 0.0) specular += uDirColor[i] * pow(max(dot(n, h), 0.0), 32.0) * 0.2 * s;
    }
    for (int i = 0; i < uPointCount; ++i) {
        vec3 toLight = uPointPos[i] - vWorld;
        float dist = length(toLight);
        float f = clamp(1.0 - (dist * dist) / (uPointRange[i] * uPointRange[i]), 0.0, 1.0);
        vec3 l = toLight / max(dist, 1e-4);
        light += uPointColor[i] * max(dot(n, l), 0.0) * f * f;
    }
    frag = vec4(vColor.rgb * light + specular, vColor.a);
}
)";

// Writes depth only, from the same instance layout as kVertex, so both passes can share one
// buffer. Normal, colour and unlit attributes are simply not read.
const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
uniform mat4 uLightViewProj;
void main() { gl_Position = uLightViewProj * mat4(iM0, iM1, iM2, iM3) * vec4(aPos, 1.0); }
)";

const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

// Returns 0 on failure, which GL never uses as a shader name, and puts the driver's log into
// `error`; the log is cut to the buffer's size. On success `error` is left alone.
GLuint compile(GLenum type, const char* src, std::string& error) {
    GLuint s = gl::CreateShader(type);
    gl::ShaderSource(s, 1, &src, nullptr);
    gl::CompileShader(s);
    GLint ok = 0;
    gl::GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        gl::GetShaderInfoLog(s, sizeof buf, nullptr, buf);
        error = std::string("shader: ") + buf;
        gl::DeleteShader(s);
        return 0;
    }
    return s;
}

GLuint link(const char* vs, const char* fs, std::string& error) {
    GLuint v = compile(GL_VERTEX_SHADER, vs, error);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, error);
    if (!f) return 0;
    GLuint p = gl::CreateProgram();
    gl::AttachShader(p, v);
    gl::AttachShader(p, f);
    gl::LinkProgram(p);
    // An attached shader is only marked for deletion here and goes away together with the program,
    // so the caller has just the program to free.
    gl::DeleteShader(v);
    gl::DeleteShader(f);
    GLint ok = 0;
    gl::GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        gl::GetProgramInfoLog(p, sizeof buf, nullptr, buf);
        error = std::string("shader program: ") + buf;
        gl::DeleteProgram(p);
        return 0;
    }
    return p;
}

// ---- unit meshes: position + normal, 6 floats a vertex ----

struct Geometry {
    std::vector<float> v;
    std::vector<std::uint32_t> i;
    // Returns the new vertex's index for use in quad(). Six floats make a vertex, so after the
    // third call v holds 18 floats and the result is 2.
    std::uint32_t add(const Vec3& p, const Vec3& n) {
        v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
        return static_cast<std::uint32_t>(v.size() / 6 - 1);
    }
    // Splits the quad along a–c into two triangles. Corners must run counter-clockwise about the
    // outward normal, or face culling would treat the face as its back.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) { i.insert(i.end(), {a, b, c, a, c, d}); }
};

Geometry box() {
    Geometry g;
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3& n : normals) {
        // Any axis perpendicular to the normal will do: x for the top and bottom, y for the sides.
        // Since w is n × u, u × w points along n again, which gives all six faces the same
        // winding.
        const Vec3 u = std::abs(n.y) > 0.5f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
        const Vec3 w = glm::cross(n, u);
        const Vec3 c = n * 0.5f;
        // Each face gets four vertices of its own, 24 in all, because a corner shared between
        // faces could carry only one normal.
        auto a = g.add(c - u * 0.5f - w * 0.5f, n), b = g.add(c + u * 0.5f - w * 0.5f, n);
        auto d = g.add(c + u * 0.5f + w * 0.5f, n), e = g.add(c - u * 0.5f + w * 0.5f, n);
        g.quad(a, b, d, e);
    }
    return g;
}

// A sphere of diameter 1 stretched into a capsule: the upper half lifted by `lift`, the lower half lowered.
Geometry roundBody(float lift, int segments = 32, int rings = 16) {
    Geometry g;
    const int half = rings / 2;
    std::vector<std::uint32_t> prev;
    // Without lift there are rings + 1 rows, 17 by default; with lift one more. For 16 rings, r =
    // 8 and r = 9 both give ring 8, the equator, first raised by `lift` and then lowered by it.
    for (int r = 0; r <= rings + (lift > 0 ? 1 : 0); ++r) {
        // With a lift the equator appears twice: once for each half, the strip between them the side.
        const int ring = lift > 0 && r > half ? r - 1 : r;
        const float lat = kPi / 2 - kPi * ring / rings;
        const float offset = lift > 0 ? (r <= half ? lift : -lift) : 0;
        std::vector<std::uint32_t> cur;
        // The last column repeats the first one's position, so quads can always take s and s + 1
        // without wrapping round.
        for (int s = 0; s <= segments; ++s) {
            const float lon = 2 * kPi * s / segments;
            const Vec3 n(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
            cur.push_back(g.add(n * 0.5f + Vec3(0, offset, 0), n));
        }
        // The first row, at the top pole, has nothing above it to join to.
        if (!prev.empty())
            for (int s = 0; s < segments; ++s) g.quad(prev[s], cur[s], cur[s + 1], prev[s + 1]);
        prev = std::move(cur);
    }
    return g;
}

// Diameter 1 and height 1. The rim vertices are made twice, with sideways normals for the side and
// vertical ones for the caps, which keeps the edge sharp in the lighting.
Geometry cylinder(int segments = 32) {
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
        const auto c = g.add(Vec3(0, y, 0), n);
        std::vector<std::uint32_t> ring;
        for (int s = 0; s <= segments; ++s) {
            const float lon = 2 * kPi * s / segments;
            ring.push_back(g.add(Vec3(std::sin(lon) * 0.5f, y, std::cos(lon) * 0.5f), n));
        }
        // Each cap is a fan around its centre. The bottom one takes the rim in reverse order,
        // because the same order seen from below would wind the other way.
        for (int s = 0; s < segments; ++s)
            g.i.insert(g.i.end(), y > 0 ? std::initializer_list<std::uint32_t>{c, ring[s], ring[s + 1]}
                                        : std::initializer_list<std::uint32_t>{c, ring[s + 1], ring[s]});
    }
    return g;
}

// A unit square in the xz plane facing up; meshKey() therefore leaves its y scale at 1.
Geometry plane() {
    Geometry g;
    const Vec3 n(0, 1, 0);
    g.quad(g.add({-0.5f, 0, -0.5f}, n), g.add({-0.5f, 0, 0.5f}, n), g.add({0.5f, 0, 0.5f}, n), g.add({0.5f, 0, -0.5f}, n));
    return g;
}

// Capsule meshes take keys from here up, above the fixed shapes' 0 to 4. The largest, for a ratio
// of 20, is 100 + 380 = 480, well below kMirrored, so mesh() can recover the key with a remainder.
constexpr int kCapsuleKeyBase = 100;
// Added to the key of instances whose matrix mirrors (a negative scale): their triangles wind the other
// way, so they are drawn with the opposite front face, from a mesh of their own.
constexpr int kMirrored = 10000;
// The unit meshes wind counter-clockwise about their outward normals in world terms; the view's
// handedness flip makes those clockwise on screen.
constexpr GLenum kFront = GL_CW;
constexpr GLenum kMirroredFront = GL_CCW;
// Capsule ratios are rounded to this step, which limits how many meshes can be made; a capsule's
// height is off by at most 0.025 of its width.
constexpr float kCapsuleStep = 0.05f;

// Which unit mesh a renderer draws with and the scale that brings it to the renderer's size.
int meshKey(const MeshRenderer& r, Vec3& scale) {
    const Vec3 s = r.size;
    switch (r.shape) {
        case Shape::Box: scale = s; return 0;
        // Spheres take their diameter from x alone; y and z of the size have no effect.
        case Shape::Sphere: scale = Vec3(s.x); return 1;
        case Shape::Capsule: {
            // Caps stay round: one mesh per height-to-width ratio, scaled uniformly.
            const float d = std::max(s.x, 1e-4f);
            // The lower limit turns a capsule no taller than its width into a sphere; the upper
            // one bounds the number of meshes. The minimum width above avoids a division by zero.
            const float ratio = std::clamp(s.y / d, 1.0f, 20.0f);
            scale = Vec3(d);
            // A size of width 1 and height 2 has ratio 2 and key 100 + 20 = 120. mesh() turns 120
            // back into ratio 2 and a lift of 0.5, which makes a body 1 + 2 · 0.5 = 2 high.
            return kCapsuleKeyBase + static_cast<int>(std::lround((ratio - 1) / kCapsuleStep));
        }
        case Shape::Cylinder: scale = Vec3(s.x, s.y, s.x); return 3;
        case Shape::Plane: scale = Vec3(s.x, 1, s.z); return 4;
    }
    // Reached only by a value outside the enumerators above; it is drawn as a box.
    scale = s;
    return 0;
}

// Sets a uniform of the program in use, so UseProgram(program) must come first. glm stores
// matrices by column as GL expects, hence no transpose.
void setMat(GLuint program, const char* name, const Mat4& m) {
    gl::UniformMatrix4fv(gl::GetUniformLocation(program, name), 1, GL_FALSE, glm::value_ptr(m));
}

}  // namespace

Renderer::~Renderer() {
    // The GL entry points are pointers; if they were never loaded, no GL object can exist and
    // calling them would crash.
    if (!gl::DeleteProgram) return;
    for (auto& [k, m] : meshes_) {
        gl::DeleteVertexArrays(1, &m.vao);
        GLuint b[3] = {m.vbo, m.ebo, m.instances};
        gl::DeleteBuffers(3, b);
    }
    if (program_) gl::DeleteProgram(program_);
    if (depthProgram_) gl::DeleteProgram(depthProgram_);
    if (shadowTex_) gl::DeleteTextures(1, &shadowTex_);
    if (shadowFbo_) gl::DeleteFramebuffers(1, &shadowFbo_);
}

// Returns false with the reason in `error` if either program fails to build. A failed shadow map
// does not count as failure.
bool Renderer::init(std::string& error) {
    program_ = link(kVertex, kFragment, error);
    if (!program_) return false;
    depthProgram_ = link(kDepthVertex, kDepthFragment, error);
    if (!depthProgram_) return false;
    ensureShadowMap();  // without one, scenes draw unshadowed
    return true;
}

// Does nothing once the map exists. Both names are zero after a failure, and draw() reads
// shadowFbo_ to decide whether to cast shadows.
bool Renderer::ensureShadowMap() {
    if (shadowFbo_) return true;
    gl::GenTextures(1, &shadowTex_);
    gl::BindTexture(GL_TEXTURE_2D, shadowTex_);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                   nullptr);
    // Together with the compare mode below, linear filtering makes one lookup blend the results of
    // several depth comparisons, which softens the shadow's edge.
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    // Border depth 1 is the farthest value, so taps that fall just outside the map compare as lit.
    const float white[4] = {1, 1, 1, 1};
    gl::TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, white);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    gl::GenFramebuffers(1, &shadowFbo_);
    gl::BindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_, 0);
    // The framebuffer has no colour attachment; without turning off the draw and read buffers, GL
    // 3.3 may report it incomplete.
    gl::DrawBuffer(GL_NONE);
    gl::ReadBuffer(GL_NONE);
    const bool ok = gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::BindTexture(GL_TEXTURE_2D, 0);
    if (!ok) {
        gl::DeleteFramebuffers(1, &shadowFbo_);
        gl::DeleteTextures(1, &shadowTex_);
        shadowFbo_ = shadowTex_ = 0;
    }
    return ok;
}

// Uploads the geometry once and records its layout in a vertex array. Attributes 2 to 7 are only
// enabled here; their pointers are set by bindInstances() before each draw, as the starting
// instance differs.
Renderer::Mesh Renderer::build(const std::vector<float>& vertices, const std::vector<std::uint32_t>& indices) {
    Mesh m;
    gl::GenVertexArrays(1, &m.vao);
    gl::BindVertexArray(m.vao);
    gl::GenBuffers(1, &m.vbo);
    gl::BindBuffer(GL_ARRAY_BUFFER, m.vbo);
    gl::BufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(float), vertices.data(), GL_STATIC_DRAW);
    gl::EnableVertexAttribArray(0);
    gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    gl::EnableVertexAttribArray(1);
    gl::VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    gl::GenBuffers(1, &m.ebo);
    // The element buffer binding is stored in the bound vertex array, so the array must stay bound
    // here and the buffer must not be unbound before it.
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(std::uint32_t), indices.data(), GL_STATIC_DRAW);
    m.indexCount = static_cast<GLsizei>(indices.size());
    gl::GenBuffers(1, &m.instances);
    for (GLuint a = 2; a <= 7; ++a) {
        gl::EnableVertexAttribArray(a);
        // A divisor of 1 moves the attribute on once per instance instead of once per vertex.
        gl::VertexAttribDivisor(a, 1);
    }
    gl::BindVertexArray(0);
    return m;
}

// Returns the mesh for a batch key, building it on first use. A mirrored slot such as 10003 gets
// the same cylinder as 3 but separate buffers: both batches may exist in one frame, and a shared
// instance buffer would be overwritten by the second upload.
Renderer::Mesh& Renderer::mesh(int slot) {
    if (auto it = meshes_.find(slot); it != meshes_.end()) return it->second;
    const int key = slot % kMirrored;
    Geometry g;
    if (key >= kCapsuleKeyBase) {
        const float ratio = 1 + (key - kCapsuleKeyBase) * kCapsuleStep;
        g = roundBody((ratio - 1) * 0.5f);
    } else {
        switch (key) {
            case 0: g = box(); break;
            case 1: g = roundBody(0); break;
            case 3: g = cylinder(); break;
            default: g = plane(); break;
        }
    }
    return meshes_[slot] = build(g.v, g.i);
}

// Points the instance attributes at element `first` of the buffer. GL 3.3 has no draw call with a
// starting instance, so the offset goes into the pointers. The mesh's vertex array must already be
// bound, since it is what records them.
void Renderer::bindInstances(Mesh& m, size_t first) {
    gl::BindBuffer(GL_ARRAY_BUFFER, m.instances);
    const size_t base = first * sizeof(Instance);
    for (GLuint c = 0; c < 4; ++c)
        gl::VertexAttribPointer(2 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                reinterpret_cast<void*>(base + offsetof(Instance, model) + c * 4 * sizeof(float)));
    gl::VertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + offsetof(Instance, color)));
    gl::VertexAttribPointer(7, 1, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + offsetof(Instance, unlit)));
}

// Stores `a` followed by `b` in one buffer. With 5 opaque and 3 transparent instances the
// transparent ones start at 5, which is why draw() passes b.opaque.size() as their first index.
void Renderer::upload(Mesh& m, const std::vector<Instance>& a, const std::vector<Instance>& b) {
    std::vector<Instance> all;
    all.reserve(a.size() + b.size());
    all.insert(all.end(), a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    // New storage every frame: the driver need not wait for last frame's draws.
    gl::BindBuffer(GL_ARRAY_BUFFER, m.instances);
    gl::BufferData(GL_ARRAY_BUFFER, all.size() * sizeof(Instance), all.data(), GL_STREAM_DRAW);
}

void Renderer::draw(Engine& e, int width, int height) {
    Camera* cam = Camera::main();
    // Without a camera the scene is seen from here, looking at the origin.
    Vec3 eye(0, 8, -14);
    Quat rot = lookRotation(-eye);
    Mat4 view, proj;
    Vec4 background(0.45f, 0.62f, 0.82f, 1);
    const float aspect = height > 0 ? float(width) / float(height) : 16.0f / 9.0f;
    if (cam) {
        eye = cam->viewPosition();
        rot = cam->viewRotation();
        view = cam->viewMatrix();
        proj = cam->projectionMatrix();
        background = cam->background;
    } else {
        // The inverse brings the world in front of the eye along +z, and the flip turns that into
        // the -z GL looks along. The flip also reverses winding on screen, which kFront accounts
        // for.
        view = glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(glm::translate(Mat4(1), eye) * glm::mat4_cast(rot));
        proj = glm::perspective(glm::radians(60.0f), aspect, 0.3f, 1000.0f);
    }

    // Batches by mesh; casters first within each list so the shadow pass draws a prefix.
    std::map<int, Batch> batches;
    for (auto* r : e.findObjectsOfType<MeshRenderer>()) {
        Vec3 scale;
        int key = meshKey(*r, scale);
        // The shape's scale is applied first, along the object's own axes, and then the object's
        // transform.
        const Mat4 m = r->transform().localToWorld() * glm::scale(Mat4(1), scale);
        // A negative determinant means an odd number of mirrored axes; two negative scales cancel
        // out and need no special batch.
        if (glm::determinant(glm::mat3(m)) < 0) key += kMirrored;
        Instance inst;
        std::memcpy(inst.model, glm::value_ptr(m), sizeof inst.model);
        const Vec4 c = r->drawColor();
        std::memcpy(inst.color, glm::value_ptr(c), sizeof inst.color);
        inst.unlit = r->unlit ? 1.0f : 0.0f;
        Batch& b = batches[key];
        // Alpha just under 1 still counts as opaque, so rounding does not push solid objects into
        // the blended pass.
        const bool transparent = c.w < 0.999f;
        (transparent ? (r->castShadows ? b.transparent : b.transparentRest)
                     : (r->castShadows ? b.opaque : b.opaqueRest))
            .push_back(inst);
    }
    for (auto& [key, b] : batches) {
        // The count must be taken before the non-casters are appended. With 3 casters and 2
        // others, opaque grows to 5 while the shadow pass draws the first 3.
        b.opaqueCasters = b.opaque.size();
        b.opaque.insert(b.opaque.end(), b.opaqueRest.begin(), b.opaqueRest.end());
        b.transparentCasters = b.transparent.size();
        b.transparent.insert(b.transparent.end(), b.transparentRest.begin(), b.transparentRest.end());
    }

    // Lights.
    std::vector<Vec3> dirTo, dirColor, pointPos, pointColor;
    std::vector<float> pointRange;
    for (auto* l : e.findObjectsOfType<Light>()) {
        const Vec3 c = l->color * l->intensity;
        if (l->directional) {
            // Directional lights beyond the fourth are dropped in the order the engine lists them;
            // the first one listed casts the shadows.
            if (dirTo.size() >= kMaxDirectional) continue;
            // The shader wants the direction towards the light, the opposite of where it shines.
            dirTo.push_back(-glm::normalize(l->transform().forward()));
            dirColor.push_back(c);
        } else {
            pointPos.push_back(l->transform().position());
            pointColor.push_back(c);
            // The shader divides by the range squared, so it must not be zero.
            pointRange.push_back(std::max(l->range, 0.01f));
        }
    }
    if (pointPos.size() > kMaxPoint) {
        // The nearest ones to the eye matter most.
        std::vector<size_t> order(pointPos.size());
        // Sorting indices instead of the lights keeps position, colour and range of each light
        // together across the three arrays.
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return glm::distance(pointPos[a], eye) < glm::distance(pointPos[b], eye);
        });
        order.resize(kMaxPoint);
        std::vector<Vec3> p, c;
        std::vector<float> r;
        for (size_t i : order) {
            p.push_back(pointPos[i]);
            c.push_back(pointColor[i]);
            r.push_back(pointRange[i]);
        }
        pointPos = p, pointColor = c, pointRange = r;
    }
    if (dirTo.empty() && pointPos.empty()) {  // an unlit scene would be black: a default sun
        dirTo.push_back(glm::normalize(Vec3(-0.4f, 1.0f, -0.3f)));
        dirColor.push_back(Vec3(0.9f));
    }

    // One upload serves both passes. It must come after the lists are merged, because the offsets
    // used below assume their final sizes.
    for (auto& [key, b] : batches) upload(mesh(key), b.opaque, b.transparent);

    // Shadow pass for the first directional light, over a square around where the camera looks.
    Mat4 lightViewProj(1);
    const bool shadows = !dirTo.empty() && shadowFbo_;
    if (shadows) {
        const Vec3 forward = rot * kForward;
        // The covered square is centred 18 units ahead of the eye, so most of it lies in view and
        // some behind the camera.
        Vec3 focus = eye + forward * (kShadowRadius * 0.6f);
        const Vec3 toLight = dirTo[0];
        // lookAt() breaks down when the up vector is parallel to the view direction, as it would
        // be with the sun nearly overhead.
        const Vec3 up = std::abs(toLight.y) > 0.95f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
        // The light's eye sits 60 units from the focus. With the near and far planes of 1 and 160
        // below, casters count from 59 units towards the light to 100 units beyond the focus.
        Mat4 lightView = glm::lookAt(focus + toLight * 60.0f, focus, up);
        // Snap to whole texels so the shadow edges do not crawl as the camera moves.
        const float texel = 2 * kShadowRadius / kShadowSize;
        Vec4 origin = lightView * Vec4(0, 0, 0, 1);
        // Moves the world origin to the nearest whole texel in light space. At x = 0.10, 3.41
        // texels round to 3, or 0.0879, so everything shifts by -0.0121.
        const Vec2 snap(std::round(origin.x / texel) * texel - origin.x, std::round(origin.y / texel) * texel - origin.y);
        lightView = glm::translate(Mat4(1), Vec3(snap, 0)) * lightView;
        lightViewProj = glm::ortho(-kShadowRadius, kShadowRadius, -kShadowRadius, kShadowRadius, 1.0f, 160.0f) * lightView;

        gl::BindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        gl::Viewport(0, 0, kShadowSize, kShadowSize);
        gl::Enable(GL_DEPTH_TEST);
        // A clear obeys the depth mask, so writing has to be on before it; the same holds for the
        // main pass below.
        gl::DepthMask(GL_TRUE);
        gl::Clear(GL_DEPTH_BUFFER_BIT);
        gl::Enable(GL_POLYGON_OFFSET_FILL);
        // Pushes the stored depths slightly away from the light, more on steep faces, to keep
        // surfaces from shadowing themselves.
        gl::PolygonOffset(2.0f, 4.0f);
        gl::UseProgram(depthProgram_);
        setMat(depthProgram_, "uLightViewProj", lightViewProj);
        gl::Enable(GL_CULL_FACE);
        gl::CullFace(GL_BACK);
        for (auto& [key, b] : batches) {
            gl::FrontFace(key >= kMirrored ? kMirroredFront : kFront);
            Mesh& m = mesh(key);
            gl::BindVertexArray(m.vao);
            if (b.opaqueCasters) {
                bindInstances(m, 0);
                gl::DrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(b.opaqueCasters));
            }
            if (b.transparentCasters) {
                // Transparent casters follow all opaque instances in the buffer, not just the
                // opaque casters. Their shadow is as dark as an opaque one, since the depth pass
                // ignores alpha.
                bindInstances(m, b.opaque.size());
                gl::DrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr,
                                          GLsizei(b.transparentCasters));
            }
        }
        gl::Disable(GL_POLYGON_OFFSET_FILL);
        gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    gl::Viewport(0, 0, width, height);
    gl::ClearColor(background.x, background.y, background.z, 1);
    gl::Enable(GL_DEPTH_TEST);
    gl::DepthFunc(GL_LESS);
    gl::DepthMask(GL_TRUE);
    gl::Enable(GL_CULL_FACE);
    gl::CullFace(GL_BACK);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    gl::UseProgram(program_);
    setMat(program_, "uViewProj", proj * view);
    setMat(program_, "uLightViewProj", lightViewProj);
    gl::Uniform3f(gl::GetUniformLocation(program_, "uCamPos"), eye.x, eye.y, eye.z);
    // Ambient from above follows the background, lightened by 30% and dimmed: a red of 0.45
    // becomes 0.615 · 0.45, about 0.28.
    const Vec3 sky = glm::mix(Vec3(background), Vec3(1), 0.3f) * 0.45f;
    gl::Uniform3f(gl::GetUniformLocation(program_, "uSky"), sky.x, sky.y, sky.z);
    gl::Uniform3f(gl::GetUniformLocation(program_, "uGround"), 0.16f, 0.15f, 0.14f);
    gl::Uniform1i(gl::GetUniformLocation(program_, "uDirCount"), GLint(dirTo.size()));
    // An empty list has no element 0 to take the address of; the count of 0 already keeps the
    // shader out of the loop. The upload relies on Vec3 being three packed floats.
    if (!dirTo.empty()) {
        gl::Uniform3fv(gl::GetUniformLocation(program_, "uDirToLight"), GLsizei(dirTo.size()), &dirTo[0].x);
        gl::Uniform3fv(gl::GetUniformLocation(program_, "uDirColor"), GLsizei(dirColor.size()), &dirColor[0].x);
    }
    gl::Uniform1i(gl::GetUniformLocation(program_, "uPointCount"), GLint(pointPos.size()));
    if (!pointPos.empty()) {
        gl::Uniform3fv(gl::GetUniformLocation(program_, "uPointPos"), GLsizei(pointPos.size()), &pointPos[0].x);
        gl::Uniform3fv(gl::GetUniformLocation(program_, "uPointColor"), GLsizei(pointColor.size()), &pointColor[0].x);
        gl::Uniform1fv(gl::GetUniformLocation(program_, "uPointRange"), GLsizei(pointRange.size()), pointRange.data());
    }
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(GL_TEXTURE_2D, shadows ? shadowTex_ : 0);
    gl::Uniform1i(gl::GetUniformLocation(program_, "uShadow"), 0);
    // With 0 the shader skips the lookup entirely, so no depth texture need be bound.
    gl::Uniform1i(gl::GetUniformLocation(program_, "uShadowOn"), shadows ? 1 : 0);

    for (auto& [key, b] : batches) {
        if (b.opaque.empty()) continue;
        gl::FrontFace(key >= kMirrored ? kMirroredFront : kFront);
        Mesh& m = mesh(key);
        gl::BindVertexArray(m.vao);
        bindInstances(m, 0);
        gl::DrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(b.opaque.size()));
    }
    gl::Enable(GL_BLEND);
    gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Blended surfaces are still tested against the opaque depth but write none, so one does not
    // cut out another drawn later behind it.
    gl::DepthMask(GL_FALSE);
    for (auto& [key, b] : batches) {
        if (b.transparent.empty()) continue;
        gl::FrontFace(key >= kMirrored ? kMirroredFront : kFront);
        Mesh& m = mesh(key);
        gl::BindVertexArray(m.vao);
        bindInstances(m, b.opaque.size());
        gl::DrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(b.transparent.size()));
    }
    // Blending, culling and winding go back to GL's defaults for whatever draws next; the depth
    // test stays on.
    gl::DepthMask(GL_TRUE);
    gl::Disable(GL_BLEND);
    gl::Disable(GL_CULL_FACE);
    gl::FrontFace(GL_CCW);
    gl::BindVertexArray(0);
    gl::BindTexture(GL_TEXTURE_2D, 0);
    gl::UseProgram(0);
}

// Returns tightly packed RGBA with the top row first, read from the framebuffer bound for reading.
// The size should be that of the drawn image.
std::vector<std::uint8_t> Renderer::readPixels(int width, int height) {
    std::vector<std::uint8_t> px(size_t(width) * height * 4), out(px.size());
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const size_t row = size_t(width) * 4;
    // GL delivers the bottom row first. For a height of 3, output row 0 comes from row 2, row 1
    // stays and row 2 comes from row 0.
    for (int y = 0; y < height; ++y) std::memcpy(&out[size_t(y) * row], &px[size_t(height - 1 - y) * row], row);
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;  // the window has no use for alpha
    return out;
}

}  // namespace ms::shell
