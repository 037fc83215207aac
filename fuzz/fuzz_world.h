#pragma once
// A headless engine with every game component registered, for the fuzz targets that need one: its data
// folder is a fresh temporary one (the store and any file the game writes land there), the network is
// reported unreachable so nothing is fetched, and SDK work is dropped between inputs.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "game/register.h"
#include "io/files.h"
#include "io/settings.h"
#include "sdk/sdk_worker.h"

namespace ms::fuzz {

inline std::filesystem::path freshDataDir() {
    // Memory-backed when there is one: the store syncs on every commit.
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = (base / "mechshift-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) abort();
    return tmpl;
}

class World {
public:
    World() {
        setDataDir(freshDataDir());
        settings::setOverride({{"reachability", "none"}});
        EngineConfig config;
        config.headless = true;
        engine_ = std::make_unique<Engine>(config);
        registerGameComponents(engine_->registry());
    }
    Engine& engine() { return *engine_; }
    // Between inputs: nothing an SDK scheduled may pile up.
    void settle() {
        sdk::cancelAll();
        engine_->step();
    }

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace ms::fuzz
