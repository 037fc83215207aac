#pragma once
// A fresh engine per test: its own data folder, an empty store, the game's types registered, class-wide
// game fields reset, the log cleared. Scenes come from assets/ or from JSON written by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "game/register.h"
#include "sdk/ads_sdk.h"
#include "sdk/analytics_sdk.h"
#include "engine/dispatch.h"
#include "engine/engine.h"
#include "io/files.h"
#include "io/links.h"
#include "engine/log.h"
#include "io/settings.h"
#include "sdk/sdk_worker.h"
#include "io/store.h"
#include "io/web.h"
#include "support/test_folder.h"

namespace ms::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataDir_ = freshTestFolder();
        resetPlatform();
        ms::setDataDir(dataDir_);
        ms::log::clear();
        engine_ = std::make_unique<Engine>(config());
        registerGameComponents(engine_->registry());
    }
    void TearDown() override {
        engine_.reset();
        resetPlatform();
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }
    virtual EngineConfig config() { return EngineConfig{}; }
    // Nothing of one test reaches the next: SDK work, queued hand-overs, settings, the store, statics.
    static void resetPlatform() {
        ms::web::waitIdle(std::chrono::seconds(30));
        ms::sdk::useSteppedClock(false);
        ms::ads_sdk::resetForTests();
        ms::analytics_sdk::resetForTests();
        ms::mainLoop().clear();
        ms::links::clearRequests();
        ms::settings::setOverride(nullptr);
        ms::web::resetLimits();
        ms::resetStore();
        ms::setWriteFault(std::nullopt);
        Engine::resetStatics();
    }

    Engine& engine() { return *engine_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    // Runs frames until `seconds` of game time have passed (at least one frame).
    void runGameSeconds(double seconds) {
        const double end = engine_->time().time + seconds;
        do engine_->step();
        while (engine_->time().time < end - 1e-9);
    }
    // Builds a scene from JSON text and makes it active, as a scene load would.
    void loadSceneJson(const std::string& name, const std::string& json);

    std::unique_ptr<Engine> engine_;
    std::filesystem::path dataDir_;
};

}  // namespace ms::test
