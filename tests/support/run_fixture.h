#pragma once
// A whole run of the game through the shell's session, as `mechshift --headless` makes it: a fresh folder
// per test (data folder, log and dump), the platform reset around it, the log cleared.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "io/files.h"
#include "shell/session/cli.h"
#include "support/engine_fixture.h"
#include "support/test_folder.h"

namespace ms::test {

// The text of the UI element at `path` in a run's dump.
inline std::string dumpedText(const nlohmann::json& dump, const std::string& path) {
    for (auto& e : dump["ui"])
        if (e["path"] == path) return e.value("text", std::string());
    return "(no " + path + ")";
}

class ShellRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = freshTestFolder();
        std::filesystem::create_directories(dir_ / "data");
        Resets::resetPlatform();
        log::clear();
    }
    void TearDown() override {
        Resets::resetPlatform();
        setDataDir({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Headless in `scene`, with the log and the dump in a results folder the run makes itself.
    shell::Options headlessOptions(const std::string& scene) const {
        shell::Options o;
        o.headless = true;
        o.dataDir = (dir_ / "data").string();
        o.scene = scene;
        o.logFile = logPath().string();
        o.dumpFile = dumpPath().string();
        return o;
    }
    std::filesystem::path logPath() const { return dir_ / "out" / "run.log"; }
    std::filesystem::path dumpPath() const { return dir_ / "out" / "dump.json"; }
    static std::string readText(const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    nlohmann::json readDump() const {
        std::ifstream in(dumpPath());
        return nlohmann::json::parse(in);
    }

    std::filesystem::path dir_;

private:
    struct Resets : EngineTest {
        using EngineTest::resetPlatform;
    };
};

}  // namespace ms::test
