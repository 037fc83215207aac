// Writes the walkable meshes shipped with the assets: every scene opened as the game opens it (the play
// scene once per level), its mesh built and written to ASSETS/navmesh named by the scene and the hash of
// its input; shipped meshes that no opening uses any more are removed. Run it after changing a scene's
// static geometry (tools/bake-navmesh does the build and the run).
//     mechshift-bake-navmesh [ASSETS_DIR]      (default: the source tree's assets)
// Exit code: 0 when every scene loaded and every mesh was written, 1 otherwise.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <unistd.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "navmesh_bake.h"
#include "physics/navigation.h"
#include "physics/navigation_internal.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: mechshift-bake-navmesh [ASSETS_DIR]\n");
        return 2;
    }
    const fs::path assets = argc == 2 ? fs::path(argv[1]) : fs::path(MS_ASSETS_DIR);
    ms::EngineConfig config;
    config.assetsDir = assets.string();
    const fs::path out = fs::path(config.assetsDir) / "navmesh";
    std::error_code ec;
    fs::create_directories(out, ec);
    ms::log::setEcho(false);

    int rc = 0;
    std::set<fs::path> written;
    const std::string failed = ms::navbake::forEachOpening(
        assets, fs::temp_directory_path() / ("mechshift-bake-" + std::to_string(::getpid())),
        [&](const std::string& scene, int level, ms::Navigation& nav) {
            if (!nav.hasMesh()) return;  // nothing walkable in it
            const fs::path file = ms::navigation_internal::shipMesh(nav, out);
            if (file.empty()) {
                std::fprintf(stderr, "%s (level %d): cannot write its mesh\n", scene.c_str(), level);
                rc = 1;
                return;
            }
            if (written.insert(file).second)
                std::printf("%s (level %d): %s\n", scene.c_str(), level, file.filename().c_str());
        });
    if (!failed.empty()) {
        std::fprintf(stderr, "%s", failed.c_str());
        rc = 1;
    }
    for (const auto& f : fs::directory_iterator(out, ec))
        if (f.path().extension() == ".bin" && !written.count(f.path())) {
            std::printf("removed %s\n", f.path().filename().c_str());
            fs::remove(f.path(), ec);
        }
    return rc;
}
