/*
 * Parses a scene's JSON text for tests; malformed text throws before loading.
 */
#include "support/engine_fixture.h"

namespace ms::test {

void EngineTest::loadSceneJson(const std::string& name, const std::string& json) {
    engine_->scenes().loadNow(name, nlohmann::json::parse(json), name + ".json");
}

}  // namespace ms::test
