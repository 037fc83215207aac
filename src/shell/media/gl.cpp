/*
 * Defines the GL function pointers, fills them from the current context and builds shader programs
 * with them. load() has to succeed before buildProgram() is called, since the GL calls here go
 * through pointers that start as null.
 */
#include "shell/media/gl.h"

#include <SDL.h>

#include <string_view>

#include "shell/media/shaders.h"

namespace ms::gl {

#define MS_GL_DEFINE(type, name) type name = nullptr;
MS_GL_FUNCTIONS(MS_GL_DEFINE)
#undef MS_GL_DEFINE

#ifdef __EMSCRIPTEN__
// Desktop-only entry points WebGL 2 lacks; the renderer does not call them there.
constexpr bool optionalEntry(std::string_view name) { return name == "glDrawBuffer"; }
#else
constexpr bool optionalEntry(std::string_view) { return false; }
#endif

// Stops at the first required name not found, leaving the pointers after it unset.
bool load(std::string& missing) {
#define MS_GL_LOAD(type, name)                                                   \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));          \
    if (!name && !optionalEntry("gl" #name)) {                                 \
        missing = "gl" #name;                                                    \
        return false;                                                            \
    }
    MS_GL_FUNCTIONS(MS_GL_LOAD)
#undef MS_GL_LOAD
    return true;
}

namespace {

GLuint compile(GLenum type, const char* src, const std::string& defines, std::string& error) {
    GLuint s = CreateShader(type);
    // The header has to come first, because a #version line must precede all other shader code.
    const char* parts[] = {shell::shaders::kHeader, defines.c_str(), src};
    ShaderSource(s, 3, parts, nullptr);
    CompileShader(s);
    GLint ok = 0;
    GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        GetShaderInfoLog(s, sizeof buf, nullptr, buf);
        error = std::string("shader: ") + buf;
        DeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

GLuint buildProgram(const char* vs, const char* fs, std::string& error, const std::string& defines) {
    GLuint v = compile(GL_VERTEX_SHADER, vs, defines, error);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, defines, error);
    if (!f) {
        // The vertex shader is not attached to a program yet, so nothing else would free it.
        DeleteShader(v);
        return 0;
    }
    GLuint p = CreateProgram();
    AttachShader(p, v);
    AttachShader(p, f);
    LinkProgram(p);
    // A program keeps its attached shaders alive; once marked for deletion here, they go when the
    // program does.
    DeleteShader(v);
    DeleteShader(f);
    GLint ok = 0;
    GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        GetProgramInfoLog(p, sizeof buf, nullptr, buf);
        error = std::string("shader program: ") + buf;
        DeleteProgram(p);
        return 0;
    }
    return p;
}

}  // namespace ms::gl
