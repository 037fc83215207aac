#pragma once
// The state dump written at exit (--dump): scenes and their object trees with active flags and every
// component's registered fields, the UI state, time, the key-value store and the sounds played.
#include <filesystem>

#include <nlohmann/json.hpp>

namespace ms {
class Engine;
}

namespace ms::shell {

nlohmann::json dumpState(Engine& e);
// Writes the dump (merged with `extra`, e.g. the run's exit) atomically; false when it could not.
bool writeDump(Engine& e, const std::filesystem::path& file, const nlohmann::json& extra = nlohmann::json::object());

}  // namespace ms::shell
