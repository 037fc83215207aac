#include "shell/media/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "presentation/camera.h"
#include "presentation/particles.h"
#include "presentation/render.h"
#include "shell/media/gl.h"
#include "shell/media/meshes.h"
#include "shell/media/shaders.h"

namespace ms::shell {

namespace {

constexpr int kMaxDirectional = 4;
constexpr int kMaxPoint = 8;

constexpr int kBoxKey = 0, kSphereKey = 1, kCylinderKey = 3, kPlaneKey = 4, kParticleKey = 5, kSkyKey = 6;
constexpr int kCapsuleKeyBase = 100;
// A slot (one mesh with its own instance buffer, one draw) is a shape key and these bits.
constexpr int kShapeMask = 0xffff;
// Instances whose matrix mirrors (a negative scale): their triangles wind the other way, so they are drawn
// with the opposite front face, from a mesh of their own.
constexpr int kMirrored = 1 << 16;
constexpr int kLowDetail = 1 << 17;  // round shapes far away: fewer segments
constexpr int kVariantShift = 20;    // the lit program's variant above these
// Variants of the lit program (shaders.cpp): each per-pixel feature only where it shows.
constexpr int kVarShadow = 1, kVarGrid = 4, kVarUnlit = 16, kVarFog = 32, kVarFogVertex = 64;
constexpr int kVarPointShift = 7;  // the number of point lights that may reach it, above the flags
// Fog per vertex for what is smaller than this share of its distance: across it the fog hardly changes.
constexpr float kFogVertexSize = 0.25f;
// Below this radius on screen a round shape is drawn with the low-detail mesh.
constexpr float kLowDetailPixels = 24;
constexpr float kTinyPixels = 1.5f;
constexpr size_t kMaxFootprints = 12;  // shadow footprints that cut the ground into cells
// The unit meshes wind counter-clockwise about their outward normals in world terms; the view's
// handedness flip makes those clockwise on screen.
constexpr GLenum kFront = GL_CW;
constexpr GLenum kMirroredFront = GL_CCW;
constexpr float kCapsuleStep = 0.05f;
constexpr int kShadowMapSize = 2048;  // texels a side, over the high quality's 60 m square
// Flat shadows lie on the highest piece of ground cover lower than this (roads, pads; not a roof), and the
// sun is taken at least this high (the sine of its elevation).
constexpr float kFlatShadowTop = 0.3f;
constexpr float kFlatShadowLeast = 0.3f;
constexpr float kFlatShadowPixels = 6;
constexpr float kFlatShadowLeastRadius = 0.2f;  // fingers, antennas: lost in their model's own shadow

// Which unit mesh a renderer draws with, the scale that brings it to the renderer's size, and the
// half-extents of that unit mesh (for culling).
int meshKey(const MeshRenderer& r, Vec3& scale, Vec3& half) {
    const Vec3 s = r.size;
    half = Vec3(0.5f);
    switch (r.shape) {
        case Shape::Box: scale = s; return kBoxKey;
        case Shape::Sphere: scale = Vec3(s.x); return kSphereKey;
        case Shape::Capsule: {
            // Caps stay round: one mesh per height-to-width ratio, scaled uniformly.
            const float d = std::max(s.x, 1e-4f);
            const float ratio = std::clamp(s.y / d, 1.0f, 20.0f);
            scale = Vec3(d);
            half.y = ratio * 0.5f;
            return kCapsuleKeyBase + static_cast<int>(std::lround((ratio - 1) / kCapsuleStep));
        }
        case Shape::Cylinder: scale = Vec3(s.x, s.y, s.x); return kCylinderKey;
        case Shape::Plane: scale = Vec3(s.x, 1, s.z); half.y = 0; return kPlaneKey;
    }
    scale = s;
    return kBoxKey;
}

void setMat(GLuint program, const char* name, const Mat4& m) {
    gl::UniformMatrix4fv(gl::GetUniformLocation(program, name), 1, GL_FALSE, glm::value_ptr(m));
}
void set3(GLuint program, const char* name, const Vec3& v) { gl::Uniform3f(gl::GetUniformLocation(program, name), v.x, v.y, v.z); }

// The six planes of a view-projection (normals inward, not normalised: only signs are compared).
void frustumPlanes(const Mat4& vp, Vec4 out[6]) {
    const Mat4 t = glm::transpose(vp);
    out[0] = t[3] + t[0];
    out[1] = t[3] - t[0];
    out[2] = t[3] + t[1];
    out[3] = t[3] - t[1];
    out[4] = t[3] + t[2];
    out[5] = t[3] - t[2];
    for (int i = 0; i < 6; ++i) out[i] /= glm::length(Vec3(out[i]));
}

bool sphereVisible(const Vec4 planes[6], const Vec3& c, float r) {
    for (int i = 0; i < 6; ++i)
        if (glm::dot(Vec3(planes[i]), c) + planes[i].w < -r) return false;
    return true;
}

// Bounding sphere radius of a unit mesh with half-extents `half` under the 3×3 of m.
float boundRadius(const Mat4& m, const Vec3& half) {
    const Vec3 a = Vec3(m[0]) * half.x, b = Vec3(m[1]) * half.y, c = Vec3(m[2]) * half.z;
    return std::sqrt(glm::dot(a, a) + glm::dot(b, b) + glm::dot(c, c));
}

void fill(Renderer* /*unused*/, float* model, float* normal, const Mat4& m) {
    std::memcpy(model, glm::value_ptr(m), 16 * sizeof(float));
    const glm::mat3 n = glm::inverseTranspose(glm::mat3(m));
    std::memcpy(normal, glm::value_ptr(n), 9 * sizeof(float));
}

}  // namespace

// What every lit program needs this frame; set on a program the first time the frame uses it.
struct Renderer::FrameUniforms {
    Mat4 viewProj{1}, lightViewProj{1};
    Vec3 eye{0};
    Environment::Look look;
    std::vector<Vec3> dirTo, dirColor, pointPos, pointColor;
    std::vector<float> pointRange;
};

// A frame's lists, made ready before its drawing (see prepare()).
struct Renderer::Frame {
    FrameUniforms u;
    bool ready = false, shadows = false, flatShadows = false;
    Mat4 flatten{1};  // lays a caster on the ground along the light
    Vec3 shade{1};    // what a flat shadow leaves of the light
    float farClip = 1000;
    GLint target = 0;
    int width = 0, height = 0;
};

Renderer::Renderer() : pending_(std::make_unique<Frame>()) {}

Renderer::~Renderer() {
    if (!gl::DeleteProgram) return;
    for (auto& [k, m] : meshes_) {
        gl::DeleteVertexArrays(1, &m.vao);
        GLuint b[3] = {m.vbo, m.ebo, m.instances};
        gl::DeleteBuffers(3, b);
    }
    const GLuint plain = programs_[0].id;
    for (auto& [v, p] : programs_)
        if (p.id && (v == 0 || p.id != plain)) gl::DeleteProgram(p.id);  // a failed variant borrows the plain one
    for (GLuint p : {depthProgram_, skyProgram_, flatShadowProgram_})
        if (p) gl::DeleteProgram(p);
    if (shadowTex_) gl::DeleteTextures(1, &shadowTex_);
    if (shadowFbo_) gl::DeleteFramebuffers(1, &shadowFbo_);
}

namespace {
std::uint64_t nowUs() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}
constexpr int kPassReportFrames = 60;
}  // namespace

void Renderer::markPass(const char* name) {
    if (!passTiming_) return;
    gl::Finish();
    const std::uint64_t now = nowUs();
    const double ms = double(now - passStart_) / 1000.0;
    passStart_ = now;
    for (auto& [n, total] : passMs_)
        if (std::strcmp(n, name) == 0) {
            total += ms;
            return;
        }
    passMs_.emplace_back(name, ms);
}

void Renderer::prepare(Engine& e, int width, int height) {
    if (passTiming_) {
        if (++passFrames_ > kPassReportFrames) {
            std::string line = "render passes, ms a frame over " + std::to_string(kPassReportFrames) + " frames:";
            double sum = 0;
            for (auto& [n, total] : passMs_) {
                char part[64];
                std::snprintf(part, sizeof part, " %s %.2f", n, total / kPassReportFrames);
                line += part;
                sum += total / kPassReportFrames;
                total = 0;
            }
            char part[64];
            std::snprintf(part, sizeof part, "; all %.2f (last frame: %zu instances, %zu draws)", sum, lastInstances_, lastDraws_);
            log::info(line + part);
            passFrames_ = 1;
        }
        gl::Finish();
        passStart_ = nowUs();
    }
    makeLists(e, width, height);
}

bool Renderer::init(std::string& error) {
    // The plain variant must build; the others are compiled when first needed, and a failing one falls back
    // to it (logged once).
    const GLuint plain = gl::buildProgram(shaders::kVertex, shaders::kFragment, error);
    if (!plain) return false;
    programs_[0].id = plain;
    depthProgram_ = gl::buildProgram(shaders::kDepthVertex, shaders::kDepthFragment, error);
    if (!depthProgram_) return false;
    skyProgram_ = gl::buildProgram(shaders::kSkyVertex, shaders::kSkyFragment, error);
    if (!skyProgram_) return false;
    flatShadowProgram_ = gl::buildProgram(shaders::kDepthVertex, shaders::kFlatShadowFragment, error);
    if (!flatShadowProgram_) log::error("renderer: no flat shadows: " + error);
    error.clear();
    GLint stencil = 0;
    gl::GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    while (gl::GetError() != GL_NO_ERROR) continue;  // a driver that refuses the query leaves no error behind
    stencil_ = stencil > 0;
    const char* timing = std::getenv("MS_PASS_TIMES");
    passTiming_ = timing && *timing && std::strcmp(timing, "0") != 0;
    const auto* name = reinterpret_cast<const char*>(gl::GetString(GL_RENDERER));
    glRenderer_ = name ? name : "";
    // A software rasteriser pays per pixel and per vertex on the CPU: start low there.
    const bool software = software_ = glRenderer_.find("llvmpipe") != std::string::npos ||
                          glRenderer_.find("softpipe") != std::string::npos ||
                          glRenderer_.find("Software") != std::string::npos;
    setQuality(software ? Quality::Low : Quality::High);
    // The ground's and the particles' variants are in every frame: ready before the first. (Only those:
    // each compiled program raises the peak of memory while it builds.)
    const int shadow = quality_ == Quality::High ? kVarShadow : 0;
    for (int v : {shadow | kVarGrid | kVarFog, kVarUnlit | kVarFogVertex}) litProgram(v);
    return true;
}

void Renderer::setQuality(Quality q) {
    quality_ = q;
    // Only high quality samples a shadow map; low lays its shadows flat and needs none.
    if (q == Quality::High) {
        ensureShadowMap();  // without one, scenes draw unshadowed
        return;
    }
    if (shadowTex_) gl::DeleteTextures(1, &shadowTex_);
    if (shadowFbo_) gl::DeleteFramebuffers(1, &shadowFbo_);
    shadowTex_ = shadowFbo_ = 0;
}

bool Renderer::ensureShadowMap() {
    if (shadowFbo_) return true;
    gl::GenTextures(1, &shadowTex_);
    gl::BindTexture(GL_TEXTURE_2D, shadowTex_);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowMapSize, kShadowMapSize, 0, GL_DEPTH_COMPONENT,
                   GL_UNSIGNED_INT, nullptr);  // the type ES 3 pairs with a 24-bit depth format
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Edge clamping costs a software sampler less than a border; the shader takes outside as lit.
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    gl::GenFramebuffers(1, &shadowFbo_);
    gl::BindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex_, 0);
#ifndef __EMSCRIPTEN__  // a depth-only framebuffer is complete as it is in ES 3
    gl::DrawBuffer(GL_NONE);
    gl::ReadBuffer(GL_NONE);
#endif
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
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(std::uint32_t), indices.data(), GL_STATIC_DRAW);
    m.indexCount = static_cast<GLsizei>(indices.size());
    gl::GenBuffers(1, &m.instances);
    for (GLuint a = 2; a <= 10; ++a) {
        gl::EnableVertexAttribArray(a);
        gl::VertexAttribDivisor(a, 1);
    }
    gl::BindVertexArray(0);
    return m;
}

Renderer::Mesh& Renderer::mesh(int slot) {
    if (auto it = meshes_.find(slot); it != meshes_.end()) return it->second;
    const int key = slot & kShapeMask;
    const bool low = slot & kLowDetail;
    const int segments = low ? 8 : 12, rings = low ? 4 : 8;
    Geometry g;
    if (key >= kCapsuleKeyBase) {
        const float ratio = 1 + (key - kCapsuleKeyBase) * kCapsuleStep;
        g = roundMesh((ratio - 1) * 0.5f, segments, rings);
    } else {
        switch (key) {
            case kBoxKey: g = boxMesh(); break;
            case kSphereKey: g = roundMesh(0, segments, rings); break;
            case kCylinderKey: g = cylinderMesh(low ? 6 : 12); break;
            case kParticleKey: g = roundMesh(0, 6, 4); break;
            case kSkyKey: g = roundMesh(0, 16, 12); break;
            default: g = planeMesh(); break;
        }
    }
    if (key == kSkyKey) {
        // Below the horizon the dome is the fog's colour, as the clear is: only its upper half is drawn.
        std::vector<std::uint32_t> upper;
        for (size_t t = 0; t + 2 < g.i.size(); t += 3) {
            const float top = std::max({g.v[g.i[t] * 6 + 1], g.v[g.i[t + 1] * 6 + 1], g.v[g.i[t + 2] * 6 + 1]});
            if (top > 0.01f) upper.insert(upper.end(), {g.i[t], g.i[t + 1], g.i[t + 2]});
        }
        g.i = std::move(upper);
    }
    Mesh m = build(g.v, g.i);
    if (key == kSkyKey) {  // drawn once, without instances
        gl::BindVertexArray(m.vao);
        for (GLuint a = 2; a <= 10; ++a) gl::DisableVertexAttribArray(a);
        gl::BindVertexArray(0);
    }
    return meshes_[slot] = m;
}

void Renderer::bindInstances(Mesh& m, size_t first) {
    gl::BindBuffer(GL_ARRAY_BUFFER, m.instances);
    const size_t base = first * sizeof(Instance);
    auto at = [&](size_t offset) { return reinterpret_cast<void*>(base + offset); };
    for (GLuint c = 0; c < 4; ++c)
        gl::VertexAttribPointer(2 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, model) + c * 4 * sizeof(float)));
    for (GLuint c = 0; c < 3; ++c)
        gl::VertexAttribPointer(6 + c, 3, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, normal) + c * 3 * sizeof(float)));
    gl::VertexAttribPointer(9, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, color)));
    gl::VertexAttribPointer(10, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, params)));
}

void Renderer::drawInstances(Mesh& m, size_t first, size_t count) {
    if (!count) return;
    gl::BindVertexArray(m.vao);
    bindInstances(m, first);
    gl::DrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(count));
    ++lastDraws_;
}

void Renderer::upload(Mesh& m, const std::vector<Instance>& a, const std::vector<Instance>& b) {
    scratch_.clear();
    scratch_.insert(scratch_.end(), a.begin(), a.end());
    scratch_.insert(scratch_.end(), b.begin(), b.end());
    // New storage every frame: the driver need not wait for last frame's draws.
    gl::BindBuffer(GL_ARRAY_BUFFER, m.instances);
    gl::BufferData(GL_ARRAY_BUFFER, scratch_.size() * sizeof(Instance), scratch_.data(), GL_STREAM_DRAW);
}


GLuint Renderer::litProgram(int variant) {
    auto& p = programs_[variant];
    if (p.id || variant == 0) return p.id;
    std::string defines;
    if (variant & kVarFog) defines += "#define FOG\n";
    if (variant & kVarFogVertex) defines += "#define FOG_VERTEX\n";
    if (variant & kVarUnlit) {
        defines += "#define UNLIT\n";
    } else {
        if (variant & kVarShadow) defines += "#define SHADOW\n";
        if (variant & kVarGrid) defines += "#define GRID\n";
        if (int n = variant >> kVarPointShift) defines += "#define POINTS " + std::to_string(n) + "\n";
    }
    std::string error;
    p.id = gl::buildProgram(shaders::kVertex, shaders::kFragment, error, defines);
    if (!p.id) {
        log::error("renderer: shader variant " + std::to_string(variant) + " failed, drawn plain: " + error);
        p.id = programs_[0].id;
    }
    return p.id;
}

void Renderer::useLit(int variant) {
    const GLuint id = litProgram(variant);
    gl::UseProgram(id);
    LitProgram& p = programs_[variant];
    if (p.frame == frame_ || !uniforms_) return;
    p.frame = frame_;
    const FrameUniforms& u = *uniforms_;
    setMat(id, "uViewProj", u.viewProj);
    setMat(id, "uLightViewProj", u.lightViewProj);
    set3(id, "uCamPos", u.eye);
    set3(id, "uSky", u.look.ambientSky);
    set3(id, "uGround", u.look.ambientGround);
    set3(id, "uFogColor", u.look.fogColor);
    gl::Uniform2f(gl::GetUniformLocation(id, "uFog"), u.look.fogStart, 1.0f / std::max(u.look.fogEnd - u.look.fogStart, 1e-3f));
    gl::Uniform1i(gl::GetUniformLocation(id, "uDirCount"), GLint(u.dirTo.size()));
    if (!u.dirTo.empty()) {
        gl::Uniform3fv(gl::GetUniformLocation(id, "uDirToLight"), GLsizei(u.dirTo.size()), &u.dirTo[0].x);
        gl::Uniform3fv(gl::GetUniformLocation(id, "uDirColor"), GLsizei(u.dirColor.size()), &u.dirColor[0].x);
    }
    if (!u.pointPos.empty()) {
        gl::Uniform3fv(gl::GetUniformLocation(id, "uPointPos"), GLsizei(u.pointPos.size()), &u.pointPos[0].x);
        gl::Uniform3fv(gl::GetUniformLocation(id, "uPointColor"), GLsizei(u.pointColor.size()), &u.pointColor[0].x);
        gl::Uniform1fv(gl::GetUniformLocation(id, "uPointRange"), GLsizei(u.pointRange.size()), u.pointRange.data());
    }
    gl::Uniform1i(gl::GetUniformLocation(id, "uShadow"), 0);  // texture unit 0
}

void Renderer::collectParticles(Engine& e, const Vec4* planes) {
    for (auto& [k, v] : additive_) v.clear();
    for (auto& [k, v] : blended_) v.clear();
    for (auto* em : e.findObjectsOfType<ParticleEmitter>()) {
        const int key = (em->shape == Shape::Box ? kBoxKey : kParticleKey) | ((kVarUnlit | kVarFogVertex) << kVariantShift);
        auto& list = (em->additive ? additive_ : blended_)[key];
        for (auto& p : em->particles()) {
            const float size = std::max(em->sizeOf(p), 1e-4f);
            if (!sphereVisible(planes, p.position, size)) continue;
            Mat4 m = glm::translate(Mat4(1), p.position);
            const float speed = glm::length(p.velocity);
            Vec3 scale(size);
            if (em->stretch > 0 && speed > 1e-3f) {
                m = m * glm::mat4_cast(lookRotation(p.velocity / speed, std::abs(p.velocity.y) > 0.99f * speed ? kRight : kUp));
                scale.z = std::max(size, speed * em->stretch);
            }
            m = glm::scale(m, scale);
            Instance inst;
            fill(this, inst.model, inst.normal, m);
            const Vec4 c = em->colorOf(p);
            std::memcpy(inst.color, glm::value_ptr(c), sizeof inst.color);
            inst.params[0] = 1;
            inst.params[1] = inst.params[2] = inst.params[3] = 0;
            list.push_back(inst);
        }
    }
}


void Renderer::makeLists(Engine& e, int width, int height) {
    lastInstances_ = lastDraws_ = 0;
    ++frame_;
    Frame& f = *pending_;
    f.width = width, f.height = height;
    gl::GetIntegerv(GL_FRAMEBUFFER_BINDING, &f.target);
    Camera* cam = Camera::main();
    f.farClip = cam ? cam->farClip : 1000.0f;
    Vec3 eye(0, 8, -14);
    Quat rot = lookRotation(-eye);
    Mat4 view, proj;
    const float aspect = height > 0 ? float(width) / float(height) : 16.0f / 9.0f;
    if (cam) {
        eye = cam->viewPosition();
        rot = cam->viewRotation();
        view = cam->viewMatrix();
        proj = cam->projectionMatrix();
    } else {
        view = glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(glm::translate(Mat4(1), eye) * glm::mat4_cast(rot));
        proj = glm::perspective(glm::radians(60.0f), aspect, 0.3f, 1000.0f);
    }
    FrameUniforms& u = f.u;
    u = FrameUniforms{};
    u.eye = eye;
    u.viewProj = proj * view;
    const Mat4& viewProj = u.viewProj;
    Vec4 planes[6];
    frustumPlanes(viewProj, planes);
    u.look = Environment::current();
    const Environment::Look& look = u.look;
    // Fog also ends the view: what it hides entirely need not be drawn.
    const float drawDistance = look.fogEnd + 5;
    // Pixels of radius on screen per metre of radius at one metre away.
    const float pixelsPerUnit = std::abs(proj[1][1]) * float(height) * 0.5f;

    // Lights.
    std::vector<Vec3>&dirTo = u.dirTo, &dirColor = u.dirColor, &pointPos = u.pointPos, &pointColor = u.pointColor;
    std::vector<float>& pointRange = u.pointRange;
    for (auto* l : e.findObjectsOfType<Light>()) {
        const Vec3 c = l->color * l->intensity;
        if (l->directional) {
            if (dirTo.size() >= kMaxDirectional) continue;
            dirTo.push_back(-glm::normalize(l->transform().forward()));
            dirColor.push_back(c * look.lightScale);
        } else {
            // A lamp whose reach is all out of view lights no pixel of this frame.
            if (!sphereVisible(planes, l->transform().position(), std::max(l->range, 0.01f))) continue;
            pointPos.push_back(l->transform().position());
            pointColor.push_back(c);
            pointRange.push_back(std::max(l->range, 0.01f));
        }
    }
    // Every pixel a lamp may reach loops over the point lights: low quality keeps the nearest four.
    const size_t maxPoint = quality_ == Quality::Low ? 4 : kMaxPoint;
    if (pointPos.size() > maxPoint) {
        // The nearest ones to the eye matter most.
        std::vector<size_t> order(pointPos.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return glm::distance(pointPos[a], eye) < glm::distance(pointPos[b], eye);
        });
        order.resize(maxPoint);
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
        dirColor.push_back(Vec3(0.9f) * look.lightScale);
    }

    // The shadow square: around where the camera looks, snapped to whole texels so edges do not crawl.
    const float shadowRadius = quality_ == Quality::Low ? 16.0f : 30.0f;
    // Low quality lays the casters flat on the ground instead of a shadow map: a software rasteriser paid a
    // third of its frame for the map's pass and for sampling it in every receiving pixel; flat shadows cost
    // only their own few pixels. What they give up is shadow on walls and on the robots themselves.
    const bool flatShadows = f.flatShadows = quality_ == Quality::Low && !dirTo.empty() && flatShadowProgram_;
    const bool shadows = f.shadows = quality_ != Quality::Low && !dirTo.empty() && shadowFbo_;
    Mat4 lightView(1);
    // Drawn every frame: a map kept from the frame before leaves a moving car's shadow a frame behind it.
    if (shadows || flatShadows) {
        const Vec3 focus = eye + rot * kForward * (shadowRadius * 0.6f);
        const Vec3 toLight = dirTo[0];
        const Vec3 up = std::abs(toLight.y) > 0.95f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
        lightView = glm::lookAt(focus + toLight * 60.0f, focus, up);
        const float texel = 2 * shadowRadius / float(kShadowMapSize);
        Vec4 origin = lightView * Vec4(0, 0, 0, 1);
        const Vec2 snap(std::round(origin.x / texel) * texel - origin.x, std::round(origin.y / texel) * texel - origin.y);
        lightView = glm::translate(Mat4(1), Vec3(snap, 0)) * lightView;
        u.lightViewProj = glm::ortho(-shadowRadius, shadowRadius, -shadowRadius, shadowRadius, 1.0f, 160.0f) * lightView;
    }
    const Mat4 lightToWorld = glm::inverse(lightView);
    // Whether a sphere lies (partly) in the shadow square, seen along the light.
    auto inSquare = [&](const Vec3& center, float radius) {
        const Vec3 ls = Vec3(lightView * Vec4(center, 1));
        return std::abs(ls.x) < shadowRadius + radius && std::abs(ls.y) < shadowRadius + radius;
    };

    // Batches by slot, in view only; casters (inside the shadow square) first within each list so the
    // shadow pass draws a prefix.
    for (auto& [k, b] : batches_) b.clear();
    auto add = [&](int slot, const Mat4& m, const Vec4& c, const Vec4& params, bool caster) {
        Instance inst;
        fill(this, inst.model, inst.normal, m);
        std::memcpy(inst.color, glm::value_ptr(c), sizeof inst.color);
        std::memcpy(inst.params, glm::value_ptr(params), sizeof inst.params);
        Batch& b = batches_[slot];
        // Casters out of view go last among casters' kin: they are skipped by the colour pass below.
        const bool transparent = c.w < 0.999f;
        (transparent ? (caster ? b.transparent : b.transparentRest) : (caster ? b.opaque : b.opaqueRest)).push_back(inst);
    };
    // First what is drawn and what casts: a receiver takes the shadow variant only where some other
    // caster's shadow may fall (their boxes seen along the light overlap, the caster nearer the light).
    struct Item {
        MeshRenderer* r;
        Mat4 m;
        Vec3 center, half;
        float radius, distance;
        int key;
        bool inView, caster;
        bool flat;  // a plane, or a slab lying on the ground (a road): cut like the ground, casts nothing
    };
    struct LightBox {
        Vec2 lo, hi;  // across the light, in the shadow's view
        float zLo, zHi;  // along it (nearer the light: larger)
        const Item* owner;
    };
    std::vector<Item> items;
    std::vector<PartSphere> spheres;
    std::vector<LightBox> casters;
    auto lightBox = [&](const Vec3& c, float radius, const Item* owner) {
        const Vec3 ls = Vec3(lightView * Vec4(c, 1));
        return LightBox{Vec2(ls) - radius, Vec2(ls) + radius, ls.z - radius, ls.z + radius, owner};
    };
    // A model's parts share their parents' matrices: each is worked out once a frame.
    std::unordered_map<const Transform*, Mat4> parentWorld;
    auto worldOf = [&](const Transform& t, auto& self) -> Mat4 {
        const Mat4 local = glm::translate(Mat4(1), t.localPosition()) * glm::mat4_cast(t.localRotation()) *
                           glm::scale(Mat4(1), t.localScale());
        const Transform* p = t.parent();
        if (!p) return local;
        auto found = parentWorld.find(p);
        if (found == parentWorld.end()) found = parentWorld.emplace(p, self(*p, self)).first;
        return found->second * local;
    };
    for (auto* r : e.findObjectsOfType<MeshRenderer>()) {
        Item it{r, {}, {}, {}, 0, 0, 0, false, false, false};
        Vec3 scale;
        it.key = meshKey(*r, scale, it.half);
        it.flat = r->shape == Shape::Plane ||
                  (r->shape == Shape::Box && scale.y <= 0.1f && scale.y * 20 <= std::min(scale.x, scale.z));
        it.m = worldOf(r->transform(), worldOf) * glm::scale(Mat4(1), scale);
        it.center = Vec3(it.m[3]);
        it.radius = boundRadius(it.m, it.half);
        it.distance = glm::distance(it.center, eye);
        items.push_back(it);
        spheres.push_back({r->object().root(), it.center, it.radius});
    }
    const std::vector<float> least = leastPartRadius(spheres, eye, pixelsPerUnit);
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        Item it = items[i];
        // Parts smaller than a pixel on screen (a far crowd's fingers) are not worth their vertices, nor the
        // small parts of a far model.
        it.inView = sphereVisible(planes, it.center, it.radius) && it.distance - it.radius < drawDistance &&
                    it.radius * pixelsPerUnit > kTinyPixels * it.distance && it.radius >= least[i];
        // A plane lies on what it covers: it has nothing below it to shadow, and it would fill the map.
        it.caster = (shadows || flatShadows) && it.r->castShadows && !it.flat && inSquare(it.center, it.radius);
        // Laid flat, a part of a few pixels gives a shadow of a few pixels, and a small part's lies within its
        // model's: a crowd's would cost their vertices twice for nothing to see.
        if (flatShadows && (it.radius < kFlatShadowLeastRadius || it.radius * pixelsPerUnit < kFlatShadowPixels * it.distance))
            it.caster = false;
        if (it.inView || it.caster) items[kept++] = it;
    }
    items.resize(kept);
    for (const Item& it : items)
        if (it.caster) casters.push_back(lightBox(it.center, it.radius, &it));
    auto shaded = [&](const LightBox& b) {
        for (const LightBox& c : casters)
            if (c.owner != b.owner && c.zHi > b.zLo && c.lo.x < b.hi.x && b.lo.x < c.hi.x && c.lo.y < b.hi.y &&
                b.lo.y < c.hi.y)
                return true;
        return false;
    };
    // A wide plane (the ground, a road) takes the shadow variant only over the footprints of the casters'
    // shadows on it: it is cut along their edges into cells, runs of alike cells drawn as pieces of their own
    // (a slab's cut faces lie inside it).
    auto addPlane = [&](const Item& it, int key, int variant, const Vec4& c, const Vec4& params, bool receives) {
        const Mat4& m = it.m;
        const Vec3 n = glm::normalize(Vec3(m[1]));
        const float facing = glm::dot(dirTo[0], n);
        const Mat4 toLocal = glm::inverse(m);
        std::vector<Vec4> rects;  // x0, z0, x1, z1 in the plane's unit square
        if (receives && std::abs(facing) > 0.05f) {
            for (const LightBox& b : casters) {
                Vec2 lo(1e9f), hi(-1e9f);
                for (float sx : {b.lo.x, b.hi.x})
                    for (float sy : {b.lo.y, b.hi.y}) {
                        const Vec3 corner = Vec3(lightToWorld * Vec4(sx, sy, b.zHi, 1));
                        const Vec3 hit = corner + dirTo[0] * (glm::dot(it.center - corner, n) / facing);
                        const Vec3 local = Vec3(toLocal * Vec4(hit, 1));
                        lo = glm::min(lo, Vec2(local.x, local.z));
                        hi = glm::max(hi, Vec2(local.x, local.z));
                    }
                lo = glm::clamp(lo, Vec2(-0.5f), Vec2(0.5f));
                hi = glm::clamp(hi, Vec2(-0.5f), Vec2(0.5f));
                if (hi.x > lo.x && hi.y > lo.y) rects.emplace_back(lo.x, lo.y, hi.x, hi.y);
            }
        } else if (receives) {
            rects.emplace_back(-0.5f, -0.5f, 0.5f, 0.5f);  // lit from the side: no footprint to bound
        }
        // Overlapping footprints (the parts of one robot) merge into one: few cells.
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < rects.size() && !merged; ++i)
                for (size_t j = i + 1; j < rects.size(); ++j) {
                    const Vec4 a = rects[i], b = rects[j];
                    if (a.x > b.z || b.x > a.z || a.y > b.w || b.y > a.w) continue;
                    rects[i] = Vec4(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                    merged = true;
                    break;
                }
        }
        // A crowd's footprints would cut it into thousands of cells: past a few, one patch over them all.
        if (rects.size() > kMaxFootprints) {
            Vec4 all = rects.front();
            for (const Vec4& q : rects)
                all = Vec4(std::min(all.x, q.x), std::min(all.y, q.y), std::max(all.z, q.z), std::max(all.w, q.w));
            rects.assign(1, all);
        }
        // A square of the plane around a point's foot on it, in the plane's unit square.
        const Vec3 u = glm::normalize(Vec3(m[0])), w = glm::normalize(Vec3(m[2]));
        auto square = [&](const Vec3& foot, float half) {
            Vec2 lo(1e9f), hi(-1e9f);
            for (float su : {-half, half})
                for (float sw : {-half, half}) {
                    const Vec3 local = Vec3(toLocal * Vec4(foot + u * su + w * sw, 1));
                    lo = glm::min(lo, Vec2(local.x, local.z));
                    hi = glm::max(hi, Vec2(local.x, local.z));
                }
            lo = glm::clamp(lo, Vec2(-0.5f), Vec2(0.5f));
            hi = glm::clamp(hi, Vec2(-0.5f), Vec2(0.5f));
            return Vec4(lo.x, lo.y, hi.x, hi.y);
        };
        // And the square of it that lies wholly nearer than the fog's start takes no fog.
        Vec4 nearSquare(0);
        const float height = glm::dot(eye - it.center, n);
        if (std::abs(height) < look.fogStart)
            nearSquare = square(eye - n * height, std::sqrt((look.fogStart * look.fogStart - height * height) * 0.5f));
        // Nor does what no lamp reaches loop over the lamps.
        std::vector<Vec4> lit;
        if (variant >> kVarPointShift)
            for (size_t i = 0; i < pointPos.size(); ++i) {
                const float above = glm::dot(pointPos[i] - it.center, n);
                if (std::abs(above) >= pointRange[i]) continue;
                const Vec4 q = square(pointPos[i] - n * above, std::sqrt(pointRange[i] * pointRange[i] - above * above));
                if (q.z > q.x && q.w > q.y) lit.push_back(q);
            }
        std::vector<float> xs{-0.5f, 0.5f, nearSquare.x, nearSquare.z}, zs{-0.5f, 0.5f, nearSquare.y, nearSquare.w};
        for (const Vec4& q : rects) xs.insert(xs.end(), {q.x, q.z}), zs.insert(zs.end(), {q.y, q.w});
        for (const Vec4& q : lit) xs.insert(xs.end(), {q.x, q.z}), zs.insert(zs.end(), {q.y, q.w});
        for (auto* v : {&xs, &zs}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
        auto part = [&](float x0, float x1, float z0, float z1, int v, bool near) {
            const Mat4 sub = m * glm::scale(glm::translate(Mat4(1), Vec3((x0 + x1) * 0.5f, 0, (z0 + z1) * 0.5f)),
                                            Vec3(x1 - x0, 1, z1 - z0));
            const Vec3 subCenter(sub[3]);
            const float subRadius = boundRadius(sub, it.half);
            if (!sphereVisible(planes, subCenter, subRadius)) return;
            v &= ~kVarFog;
            if (!near && glm::distance(subCenter, eye) + subRadius > look.fogStart) v |= kVarFog;
            add(key | (v << kVariantShift), sub, c, params, false);
        };
        for (size_t j = 0; j + 1 < zs.size(); ++j) {
            const float z = (zs[j] + zs[j + 1]) * 0.5f;
            auto within = [&](const Vec4& q, float x) { return x > q.x && x < q.z && z > q.y && z < q.w; };
            // A cell's kind: 1 in a shadow's footprint, 2 nearer than the fog, 4 within a lamp's reach.
            auto kind = [&](size_t i) {
                const float x = (xs[i] + xs[i + 1]) * 0.5f;
                int k = within(nearSquare, x) ? 2 : 0;
                for (const Vec4& q : lit)
                    if (within(q, x)) {
                        k |= 4;
                        break;
                    }
                for (const Vec4& q : rects)
                    if (within(q, x)) return k | 1;
                return k;
            };
            for (size_t i = 0; i + 1 < xs.size();) {
                const int k0 = kind(i);
                size_t k = i + 1;
                while (k + 1 < xs.size() && kind(k) == k0) ++k;
                int v = k0 & 1 ? variant | kVarShadow : variant;
                if (!(k0 & 4)) v &= (1 << kVarPointShift) - 1;
                part(xs[i], xs[k], zs[j], zs[j + 1], v, k0 & 2);
                i = k;
            }
        }
    };
    for (const Item& it : items) {
        MeshRenderer* r = it.r;
        const Mat4& m = it.m;
        const Vec3& center = it.center;
        const float radius = it.radius, distance = it.distance;
        const bool caster = it.caster;
        int key = it.key;
        if (glm::determinant(glm::mat3(m)) < 0) key |= kMirrored;
        if ((key == kSphereKey || key == kCylinderKey || key >= kCapsuleKeyBase) &&
            radius * pixelsPerUnit < kLowDetailPixels * std::max(distance, 0.01f))
            key |= kLowDetail;
        Vec4 c = r->drawColor();
        if (r->flash > 0) c = Vec4(glm::mix(Vec3(c), Vec3(1), std::min(1.0f, r->flash) * 0.85f), c.w);
        const bool unlit = r->unlit || r->flash > 0.5f;
        // The point lights that may reach it: the first so many of the list.
        float reach = 0;
        for (size_t i = 0; i < pointPos.size(); ++i)
            if (glm::distance(center, pointPos[i]) < pointRange[i] + radius) reach = float(i + 1);
        // Nearest first, so the depth test spares the pixels behind (a software rasteriser then skips
        // their shading); blended ones farthest first.
        const Vec4 params(unlit ? 1.0f : 0.0f, r->grid > 0 ? 1.0f / r->grid : 0.0f, reach, distance);
        const int fog = distance + radius <= look.fogStart ? 0
                        : radius < kFogVertexSize * distance && !it.flat ? kVarFogVertex
                                                                          : kVarFog;
        int variant = fog | (unlit ? kVarUnlit : (r->grid > 0 ? kVarGrid : 0) | (int(reach) << kVarPointShift));
        const bool receives = !unlit && shadows && it.inView && inSquare(center, radius);
        // A wide flat piece is cut anyway: what lies nearer than the fog's start takes no fog.
        if (it.flat && it.inView && (receives || radius > look.fogStart * 0.5f)) {
            addPlane(it, key, variant, c, params, receives);
            continue;
        }
        if (receives && shaded(lightBox(center, radius, &it))) variant |= kVarShadow;
        add(key | (variant << kVariantShift), m, c, params, caster);
    }
    // Colour pass lists hold only what is in view; shadow casters out of view ride along at the front.
    auto nearFirst = [](const Instance& a, const Instance& b) { return a.params[3] < b.params[3]; };
    auto farFirst = [](const Instance& a, const Instance& b) { return a.params[3] > b.params[3]; };
    for (auto& [key, b] : batches_) {
        std::sort(b.opaque.begin(), b.opaque.end(), nearFirst);
        std::sort(b.opaqueRest.begin(), b.opaqueRest.end(), nearFirst);
        std::sort(b.transparent.begin(), b.transparent.end(), farFirst);
        std::sort(b.transparentRest.begin(), b.transparentRest.end(), farFirst);
        b.opaqueCasters = b.opaque.size();
        b.opaque.insert(b.opaque.end(), b.opaqueRest.begin(), b.opaqueRest.end());
        b.transparentCasters = b.transparent.size();
        b.transparent.insert(b.transparent.end(), b.transparentRest.begin(), b.transparentRest.end());
    }
    for (auto& [key, b] : batches_)
        if (!b.opaque.empty() || !b.transparent.empty()) upload(mesh(key), b.opaque, b.transparent);
    collectParticles(e, planes);
    if (flatShadows) {
        float h = 0;
        for (const Item& it : items)
            if (it.flat && it.inView) {
                const float top = it.center.y + std::abs(it.m[1].y) * it.half.y;
                if (top < kFlatShadowTop) h = std::max(h, top);
            }
        h += 0.005f;
        Vec3 d = dirTo[0];
        d.y = std::max(d.y, kFlatShadowLeast);  // a low sun's shadows would reach across the map
        f.flatten = Mat4(1);
        f.flatten[1] = Vec4(-d.x / d.y, 0, -d.z / d.y, 0);
        f.flatten[3] = Vec4(d.x / d.y * h, h, d.z / d.y * h, 1);
        Vec3 base = look.ambientSky, sun = dirColor[0] * std::max(dirTo[0].y, 0.0f);
        for (size_t i = 1; i < dirTo.size(); ++i) base += dirColor[i] * std::max(dirTo[i].y, 0.0f);
        f.shade = glm::clamp(base / glm::max(base + sun, Vec3(1e-4f)), Vec3(0), Vec3(1));
    }
    f.ready = true;
    markPass("lists");
}

void Renderer::submit() {
    if (!pending_->ready) return;
    Frame& f = *pending_;
    f.ready = false;
    FrameUniforms& u = f.u;
    const bool shadows = f.shadows, flatShadows = f.flatShadows;
    const GLint target = f.target;
    const int width = f.width, height = f.height;
    const Environment::Look& look = u.look;
    const Mat4& viewProj = u.viewProj;
    const Vec3& eye = u.eye;
    const std::vector<Vec3>& dirTo = u.dirTo;

    if (shadows) {
        gl::BindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        gl::Viewport(0, 0, kShadowMapSize, kShadowMapSize);
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthMask(GL_TRUE);
        gl::Clear(GL_DEPTH_BUFFER_BIT);
        gl::Enable(GL_POLYGON_OFFSET_FILL);
        gl::PolygonOffset(2.0f, 4.0f);
        gl::UseProgram(depthProgram_);
        setMat(depthProgram_, "uLightViewProj", u.lightViewProj);
        gl::Enable(GL_CULL_FACE);
        gl::CullFace(GL_BACK);
        for (auto& [key, b] : batches_) {
            gl::FrontFace(key & kMirrored ? kMirroredFront : kFront);
            Mesh& m = mesh(key);
            drawInstances(m, 0, b.opaqueCasters);
            drawInstances(m, b.opaque.size(), b.transparentCasters);
        }
        gl::Disable(GL_POLYGON_OFFSET_FILL);
        gl::BindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
        markPass("shadow");
    }

    gl::Viewport(0, 0, width, height);
    gl::ClearColor(look.fogColor.x, look.fogColor.y, look.fogColor.z, 1);
    gl::Enable(GL_DEPTH_TEST);
    gl::DepthFunc(GL_LEQUAL);
    gl::DepthMask(GL_TRUE);
    gl::Enable(GL_CULL_FACE);
    gl::CullFace(GL_BACK);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (flatShadows && stencil_ ? GL_STENCIL_BUFFER_BIT : 0));
    markPass("clear");
    uniforms_ = &u;
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(GL_TEXTURE_2D, shadows ? shadowTex_ : 0);

    // Opaque, batch by batch from the one whose nearest instance is nearest: the depth test then spares
    // most hidden pixels. Casters out of view are in the lists but not worth their pixels — they are
    // clipped anyway, and the vertex cost of a few is small next to splitting the draws.
    // The ground's planes last: what stands on them has already covered much of their pixels.
    std::vector<std::pair<float, int>> order;
    for (bool ground : {false, true}) {
        order.clear();
        for (auto& [key, b] : batches_)
            if (!b.opaque.empty() && ((key & kShapeMask) == kPlaneKey) == ground)
                order.emplace_back(b.opaque.front().params[3], key);
        std::sort(order.begin(), order.end());
        for (auto [d, key] : order) {
            Batch& b = batches_[key];
            useLit(key >> kVariantShift);
            gl::FrontFace(key & kMirrored ? kMirroredFront : kFront);
            drawInstances(mesh(key), 0, b.opaque.size());
            lastInstances_ += b.opaque.size();
        }
        markPass(ground ? "ground" : "opaque");
    }
    if (flatShadows) {
        // Onto the top of what covers the ground (roads lie a few centimetres on it), darkening each pixel
        // once (the stencil) by the share of its light the sun gives.
        gl::UseProgram(flatShadowProgram_);
        setMat(flatShadowProgram_, "uLightViewProj", viewProj * f.flatten);
        set3(flatShadowProgram_, "uShade", f.shade);
        gl::DepthMask(GL_FALSE);
        // Flattened, a closed mesh's faces toward the light cover its shadow once, and keep their winding as
        // seen from above: the faces away from it are culled as back faces (the stencil guards the rest).
        gl::Enable(GL_CULL_FACE);
        gl::CullFace(GL_BACK);
        gl::Enable(GL_BLEND);
        gl::BlendFunc(GL_ZERO, GL_SRC_COLOR);
        gl::Enable(GL_POLYGON_OFFSET_FILL);
        gl::PolygonOffset(-1.0f, -2.0f);
        if (stencil_) {
            gl::Enable(GL_STENCIL_TEST);
            gl::StencilFunc(GL_EQUAL, 0, 0xff);
            gl::StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        }
        for (auto& [key, b] : batches_) {
            gl::FrontFace(key & kMirrored ? kMirroredFront : kFront);
            drawInstances(mesh(key), 0, b.opaqueCasters);
        }
        gl::Disable(GL_STENCIL_TEST);
        gl::Disable(GL_POLYGON_OFFSET_FILL);
        gl::Disable(GL_BLEND);
        gl::Enable(GL_CULL_FACE);
        gl::DepthMask(GL_TRUE);
        markPass("shadow");
    }

    // The sky where nothing was drawn.
    gl::DepthMask(GL_FALSE);
    gl::Disable(GL_CULL_FACE);
    gl::UseProgram(skyProgram_);
    setMat(skyProgram_, "uViewProj", viewProj);
    set3(skyProgram_, "uCamPos", eye);
    gl::Uniform1f(gl::GetUniformLocation(skyProgram_, "uRadius"), f.farClip * 0.5f);
    set3(skyProgram_, "uTop", look.skyTop);
    set3(skyProgram_, "uHorizon", look.skyHorizon);
    set3(skyProgram_, "uFogColor", look.fogColor);
    set3(skyProgram_, "uSunDir", dirTo.empty() ? Vec3(0, 1, 0) : dirTo[0]);
    set3(skyProgram_, "uSunColor", look.sunColor);
    {
        Mesh& dome = mesh(kSkyKey);
        gl::BindVertexArray(dome.vao);
        gl::DrawElements(GL_TRIANGLES, dome.indexCount, GL_UNSIGNED_INT, nullptr);
        ++lastDraws_;
    }
    markPass("sky");

    // Transparent meshes, then particles: alpha-blended ones, then the ones that add light.
    gl::Enable(GL_CULL_FACE);
    gl::Enable(GL_BLEND);
    gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (auto& [key, b] : batches_) {
        if (b.transparent.empty()) continue;
        useLit(key >> kVariantShift);
        gl::FrontFace(key & kMirrored ? kMirroredFront : kFront);
        drawInstances(mesh(key), b.opaque.size(), b.transparent.size());
        lastInstances_ += b.transparent.size();
    }
    gl::FrontFace(kFront);
    markPass("transparent");
    // The sun: a disc far along the first light, added to the sky.
    if (!dirTo.empty() && look.sunSize > 0) {
        const float far = f.farClip * 0.45f;
        const Vec3 at = eye + dirTo[0] * far;
        const float r = far * std::tan(glm::radians(look.sunSize));
        Instance inst;
        fill(this, inst.model, inst.normal, glm::scale(glm::translate(Mat4(1), at), Vec3(2 * r)));
        const Vec4 c(look.sunColor * 1.3f, 1);
        std::memcpy(inst.color, glm::value_ptr(c), sizeof inst.color);
        inst.params[0] = 2;  // unlit and unfogged
        inst.params[1] = inst.params[2] = inst.params[3] = 0;
        additive_[kParticleKey | ((kVarUnlit | kVarFogVertex) << kVariantShift)].push_back(inst);
    }
    useLit(kVarUnlit | kVarFogVertex);
    for (auto* set : {&blended_, &additive_}) {
        if (set == &additive_) gl::BlendFunc(GL_SRC_ALPHA, GL_ONE);
        for (auto& [key, list] : *set) {
            if (list.empty()) continue;
            Mesh& m = mesh(key);
            upload(m, list, {});
            drawInstances(m, 0, list.size());
            lastInstances_ += list.size();
        }
    }
    markPass("particles");
    uniforms_ = nullptr;
    gl::DepthMask(GL_TRUE);
    gl::Disable(GL_BLEND);
    gl::Disable(GL_CULL_FACE);
    gl::FrontFace(GL_CCW);
    gl::BindVertexArray(0);
    gl::BindTexture(GL_TEXTURE_2D, 0);
    gl::UseProgram(0);
}

std::vector<std::uint8_t> Renderer::readPixels(int width, int height) {
    std::vector<std::uint8_t> px(size_t(width) * height * 4), out(px.size());
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y) std::memcpy(&out[size_t(y) * row], &px[size_t(height - 1 - y) * row], row);
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;  // the window has no use for alpha
    return out;
}

}  // namespace ms::shell
