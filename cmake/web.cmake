# The web build's libraries: static WebAssembly builds from Debian source packages (scripts/web makes them
# and passes their prefixes in MS_WEB_PREFIXES), under the same target names the desktop build finds with
# pkg-config and find_package, so the layers' CMakeLists stay as they are.
set(MS_WEB_PREFIXES "" CACHE STRING "Install prefixes of the web libraries (scripts/web sets them)")
if(NOT MS_WEB_PREFIXES)
  message(FATAL_ERROR "web build: MS_WEB_PREFIXES is empty; build with scripts/web --build")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${MS_WEB_PREFIXES})

macro(ms_web_find_lib var name)
  find_library(${var} ${name} PATHS ${MS_WEB_PREFIXES} PATH_SUFFIXES lib NO_DEFAULT_PATH REQUIRED NO_CACHE
               NO_CMAKE_FIND_ROOT_PATH)
endmacro()
macro(ms_web_find_include var header)
  find_path(${var} ${header} PATHS ${MS_WEB_PREFIXES} PATH_SUFFIXES include NO_DEFAULT_PATH REQUIRED NO_CACHE
            NO_CMAKE_FIND_ROOT_PATH)
endmacro()

# target: an imported interface target with the given include folder and libraries.
function(ms_web_target target include)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${include})
  target_link_libraries(${target} INTERFACE ${ARGN})
endfunction()

ms_web_find_include(MS_WEB_HEADERS glm/glm.hpp)
ms_web_target(glm::glm ${MS_WEB_HEADERS})
ms_web_target(nlohmann_json::nlohmann_json ${MS_WEB_HEADERS})
ms_web_find_lib(MS_STB_LIB stb)

ms_web_find_include(MS_WEB_BULLET_INCLUDE bullet/btBulletDynamicsCommon.h)
ms_web_find_lib(MS_WEB_BULLET_DYNAMICS BulletDynamics)
ms_web_find_lib(MS_WEB_BULLET_COLLISION BulletCollision)
ms_web_find_lib(MS_WEB_LINEAR_MATH LinearMath)
ms_web_target(PkgConfig::BULLET ${MS_WEB_BULLET_INCLUDE}/bullet
              ${MS_WEB_BULLET_DYNAMICS} ${MS_WEB_BULLET_COLLISION} ${MS_WEB_LINEAR_MATH})

ms_web_find_include(MS_WEB_SQLITE_INCLUDE sqlite3.h)
ms_web_find_lib(MS_WEB_SQLITE sqlite3)
ms_web_target(PkgConfig::SQLITE ${MS_WEB_SQLITE_INCLUDE} ${MS_WEB_SQLITE})

ms_web_find_include(MS_WEB_PUGIXML_INCLUDE pugixml.hpp)
ms_web_find_lib(MS_WEB_PUGIXML pugixml)
ms_web_target(PkgConfig::PUGIXML ${MS_WEB_PUGIXML_INCLUDE} ${MS_WEB_PUGIXML})

ms_web_find_include(RECAST_INCLUDE recastnavigation/Recast.h)
set(RECAST_INCLUDE ${RECAST_INCLUDE}/recastnavigation)
ms_web_find_lib(RECAST_LIB Recast)
ms_web_find_lib(DETOUR_LIB Detour)
ms_web_find_lib(DETOUR_CROWD_LIB DetourCrowd)

ms_web_find_include(MS_WEB_SDL_INCLUDE SDL2/SDL.h)
ms_web_find_lib(MS_WEB_SDL SDL2)
ms_web_target(PkgConfig::SDL2 ${MS_WEB_SDL_INCLUDE}/SDL2 ${MS_WEB_SDL})

ms_web_find_include(MS_WEB_IMGUI_INCLUDE imgui/imgui.h)
ms_web_find_lib(MS_WEB_IMGUI imgui)
ms_web_target(PkgConfig::IMGUI ${MS_WEB_IMGUI_INCLUDE}/imgui ${MS_WEB_IMGUI} PkgConfig::SDL2)

# WebGL 2 through emscripten's GL library; the GL 3.3 core header the renderer's entry-point table is
# written against comes with the headers.
ms_web_target(OpenGL::GL ${MS_WEB_HEADERS})

# The game has no worker threads in the browser (they run stepped on the main loop).
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)

# The game catches exceptions (bad scene data, JSON): emscripten leaves them uncatchable unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# Standard headers emscripten's libc++ lacks (its coroutine types are the experimental ones, which clang 14
# takes with a deprecation warning).
include_directories(SYSTEM ${CMAKE_CURRENT_LIST_DIR}/web-compat)
add_compile_options(-Wno-deprecated-experimental-coroutine)
