#pragma once
// Draws the scene from the main camera at the window's full size: the mesh renderers (coloured, lit by the
// scene's lights, fogged, shadowed by the first directional light: a shadow map on high quality, the casters
// laid flat on the ground on low), the sky where they left it free, then the particles — one instanced draw
// per mesh, detail and shader variant, only what is in view.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GL/glcorearb.h>

#include "engine/math.h"

namespace ms {
class Engine;
}

namespace ms::shell {

enum class Quality { Low, High };

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;

    // Needs a current OpenGL 3.3 context with its entry points loaded. Picks Low on a software rasteriser.
    bool init(std::string& error);
    // The CPU's part of a frame: what is in view, its lists and instance buffers; no drawing, so it may run
    // while the frame before is still on its way to the screen.
    void prepare(Engine& e, int width, int height);
    // Draws what prepare() made ready, into the framebuffer that was bound then.
    void submit();
    Quality quality() const { return quality_; }
    bool software() const { return software_; }
    // Low: flat shadows from a 32 m square instead of a shadow map over 60 m, four point lights at most.
    void setQuality(Quality q);
    // The share of the window's width the scene is drawn at (the stats' "render_scale"): always all of it.
    float drawnScale() const { return 1; }
    const std::string& glRenderer() const { return glRenderer_; }
    // Instances drawn by the last frame (after culling), and draw calls.
    size_t lastInstances() const { return lastInstances_; }
    size_t lastDrawCalls() const { return lastDraws_; }
    // Pass timing for measurement (MS_PASS_TIMES=1 in the environment): the GL queue is finished after each
    // pass, so each one's own cost shows; the log gets the means every 60 frames. Costs a little itself.
    // Ends the pass that ran since the last mark (finishing the queue) and charges it to `name`.
    void markPass(const char* name);
    // The framebuffer's pixels, rows top to bottom, RGBA.
    static std::vector<std::uint8_t> readPixels(int width, int height);

private:
    struct Mesh {
        GLuint vao = 0, vbo = 0, ebo = 0, instances = 0;
        GLsizei indexCount = 0;
    };
    struct Instance {
        float model[16];
        float normal[9];  // inverse transpose of the model's 3×3, so the shader need not invert per vertex
        float color[4];
        float params[4];  // x: unlit, y: one over the grid cell size, z: point lights that may reach it, w: distance to the eye
    };
    struct Batch {
        std::vector<Instance> opaque, transparent;
        std::vector<Instance> opaqueRest, transparentRest;  // the ones casting no shadow, while collecting
        size_t opaqueCasters = 0, transparentCasters = 0;  // casters come first in each list
        void clear() {
            opaque.clear(), transparent.clear(), opaqueRest.clear(), transparentRest.clear();
            opaqueCasters = transparentCasters = 0;
        }
    };
    Mesh& mesh(int slot);
    GLuint litProgram(int variant);  // compiled on first use; 0 if it cannot be
    void useLit(int variant);        // binds it with this frame's uniforms
    Mesh build(const std::vector<float>& vertices, const std::vector<std::uint32_t>& indices);
    void upload(Mesh& m, const std::vector<Instance>& a, const std::vector<Instance>& b);
    void bindInstances(Mesh& m, size_t first);
    void drawInstances(Mesh& m, size_t first, size_t count);
    bool ensureShadowMap();
    void makeLists(Engine& e, int width, int height);  // prepare()'s work
    void collectParticles(Engine& e, const Vec4* planes);

    Quality quality_ = Quality::High;
    bool software_ = false;
    std::string glRenderer_;
    struct LitProgram {
        GLuint id = 0;
        unsigned frame = 0;  // the frame whose uniforms it holds
    };
    std::map<int, LitProgram> programs_;  // by variant
    unsigned frame_ = 0;
    struct FrameUniforms;
    struct Frame;
    std::unique_ptr<Frame> pending_;
    FrameUniforms* uniforms_ = nullptr;  // this frame's, while drawing
    GLuint depthProgram_ = 0, skyProgram_ = 0, flatShadowProgram_ = 0;
    bool stencil_ = false;  // the window has a stencil buffer
    GLuint shadowFbo_ = 0, shadowTex_ = 0;
    std::map<int, Mesh> meshes_;  // by slot: shape (capsules by their height-to-width ratio), detail, variant
    std::map<int, Batch> batches_;
    std::map<int, std::vector<Instance>> additive_, blended_;  // particles by mesh
    std::vector<Instance> scratch_;
    size_t lastInstances_ = 0, lastDraws_ = 0;
    bool passTiming_ = false;
    std::uint64_t passStart_ = 0;
    int passFrames_ = 0;
    std::vector<std::pair<const char*, double>> passMs_;  // in the order the passes first ran
};

}  // namespace ms::shell
