#include "shell/media/gl.h"

#include <SDL.h>

#include <string_view>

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

}  // namespace ms::gl
