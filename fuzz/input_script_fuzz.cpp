// libFuzzer target for the input-script parser: any text is either a list of actions or refused with the
// line and the reason; a script that parses then runs for a few frames in the sandbox scene.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_world.h"
#include "shell/session/input_script.h"
#include "shell/session/sandbox.h"

namespace {

struct ScriptWorld : ms::fuzz::World {
    ScriptWorld() { ms::shell::registerShellComponents(engine().registry()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScriptWorld world;
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)ms::shell::parseInputScript(text);  // without a registry: syntax only
    ms::shell::ParsedScript parsed = ms::shell::parseInputScript(text, &world.engine().registry());
    if (parsed.error) {
        if (parsed.error->message.empty()) __builtin_trap();
        return 0;
    }
    if (parsed.actions.empty()) return 0;
    ms::Engine& e = world.engine();
    try {
        e.scenes().loadNow("Sandbox");
    } catch (const ms::LoadError&) {
        __builtin_trap();  // the shipped scene loads
    }
    ms::shell::ScriptRunner runner(e, std::move(parsed.actions));
    e.setInputCallback([&runner] { runner.update(); });
    for (int frame = 0; frame < 30 && !runner.failed() && !runner.quitRequested() && !runner.done(); ++frame)
        e.step();
    e.setInputCallback(nullptr);
    if (runner.failed() && runner.error()->message.empty()) __builtin_trap();
    world.settle();
    return 0;
}
