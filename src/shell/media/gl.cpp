#include "shell/media/gl.h"

#include <SDL.h>

namespace ms::gl {

#define MS_GL_DEFINE(type, name) type name = nullptr;
MS_GL_FUNCTIONS(MS_GL_DEFINE)
#undef MS_GL_DEFINE

bool load(std::string& missing) {
#define MS_GL_LOAD(type, name)                                                   \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));          \
    if (!name) {                                                                 \
        missing = "gl" #name;                                                    \
        return false;                                                            \
    }
    MS_GL_FUNCTIONS(MS_GL_LOAD)
#undef MS_GL_LOAD
    return true;
}

}  // namespace ms::gl
