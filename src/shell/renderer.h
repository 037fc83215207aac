#pragma once
// Draws the scene's mesh renderers from the main camera: coloured, lit by the scene's lights, with a
// shadow map for the first directional light, one instanced draw per shape.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <GL/glcorearb.h>

#include "engine/math.h"

namespace ms {
class Engine;
}

namespace ms::shell {

class Renderer {
public:
    Renderer() = default;
    ~Renderer();
    Renderer(const Renderer&) = delete;

    // Needs a current OpenGL 3.3 context with its entry points loaded.
    bool init(std::string& error);
    void draw(Engine& e, int width, int height);
    // The framebuffer's pixels, rows top to bottom, RGBA.
    static std::vector<std::uint8_t> readPixels(int width, int height);

private:
    struct Mesh {
        GLuint vao = 0, vbo = 0, ebo = 0, instances = 0;
        GLsizei indexCount = 0;
    };
    struct Instance {
        float model[16];
        float color[4];
        float unlit;
    };
    struct Batch {
        std::vector<Instance> opaque, transparent;
        std::vector<Instance> opaqueRest, transparentRest;  // the ones casting no shadow, while collecting
        size_t opaqueCasters = 0, transparentCasters = 0;  // casters come first in each list
    };
    Mesh& mesh(int key);
    Mesh build(const std::vector<float>& vertices, const std::vector<std::uint32_t>& indices);
    void upload(Mesh& m, const std::vector<Instance>& a, const std::vector<Instance>& b);
    void bindInstances(Mesh& m, size_t first);
    bool ensureShadowMap();

    GLuint program_ = 0, depthProgram_ = 0;
    GLuint shadowFbo_ = 0, shadowTex_ = 0;
    std::map<int, Mesh> meshes_;  // by shape, and capsules by their height-to-width ratio
};

}  // namespace ms::shell
