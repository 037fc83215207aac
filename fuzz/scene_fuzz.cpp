// libFuzzer target for the scene loader: any scene text is either built into objects that then run a few
// frames, or refused with a LoadError that names the place (file, object path, field).
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/json_limits.h"
#include "fuzz/fuzz_world.h"
#include "shell/session/sandbox.h"

namespace {

struct SceneWorld : ms::fuzz::World {
    SceneWorld() { ms::shell::registerShellComponents(engine().registry()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SceneWorld world;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // As the loader reads a file: refused before parsing when nested too deep.
    if (ms::jsonNesting(text) > ms::kMaxJsonNesting) return 0;
    nlohmann::json desc = nlohmann::json::parse(text, nullptr, false);
    if (desc.is_discarded()) return 0;
    ms::Engine& e = world.engine();
    try {
        e.scenes().loadNow("Fuzz", desc, "Fuzz.json");
        for (int frame = 0; frame < 3; ++frame) e.step();
    } catch (const ms::LoadError& err) {
        if (std::string(err.what()).rfind("Fuzz.json", 0) != 0) __builtin_trap();  // the place is named
    }
    // An empty scene in its place, and whatever the scene kept across scenes goes too.
    e.scenes().loadNow("Empty", nlohmann::json{{"objects", nlohmann::json::array()}}, "Empty.json");
    world.settle();
    return 0;
}
