#include "navmesh_bake.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "game/register.h"
#include "io/files.h"
#include "io/store.h"
#include "level/game_manager.h"
#include "level/global_value.h"
#include "physics/navigation.h"
#include "shell/session/sandbox.h"

namespace ms::navbake {

namespace {

// A clean platform for one opening: nothing of the last one left in the store or the class-wide fields.
void freshPlatform(const std::filesystem::path& scratch) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    std::filesystem::create_directories(scratch, ec);
    setDataDir(scratch);
    resetStore();
    Engine::resetStatics();
}

// Opens the scene at the level (0: leave the store alone); the level count of its table, or 0 when it
// has no level controller. Throws what the loader throws.
int open(const std::filesystem::path& assetsDir, const std::filesystem::path& scratch, const std::string& scene,
         int level, const Visit& visit) {
    freshPlatform(scratch);
    if (level > 0) GlobalValue::CurrentLevel(level);
    EngineConfig config;
    config.assetsDir = assetsDir.string();
    auto engine = std::make_unique<Engine>(config);
    registerGameComponents(engine->registry());
    shell::registerShellComponents(engine->registry());
    Navigation& nav = engine->service<Navigation>();
    engine->scenes().loadNow(scene);
    const int levels = GameManager::ins ? int(GameManager::ins->levels.size()) : 0;
    visit(scene, level, nav);
    engine.reset();
    Engine::resetStatics();
    return levels;
}

}  // namespace

std::string forEachOpening(const std::filesystem::path& assetsDir, const std::filesystem::path& scratch,
                           const Visit& visit) {
    std::vector<std::string> scenes;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(assetsDir / "scenes", ec))
        if (f.path().extension() == ".json") scenes.push_back(f.path().stem().string());
    std::sort(scenes.begin(), scenes.end());
    std::string failed;
    for (const std::string& scene : scenes) {
        try {
            // A scene with a level table is opened at each of its levels, since each shows its own part of it.
            const int levels = open(assetsDir, scratch, scene, 1, visit);
            for (int level = 2; level <= levels; ++level) open(assetsDir, scratch, scene, level, visit);
        } catch (const std::exception& e) {
            failed += scene + ": " + e.what() + "\n";
            Engine::resetStatics();
        }
    }
    std::filesystem::remove_all(scratch, ec);
    return failed;
}

}  // namespace ms::navbake
