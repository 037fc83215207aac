// Recorded runs (--record) played back with --input: the same frames, the same outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "frontend/level_manager.h"
#include "io/files.h"
#include "shell/session/input_script.h"
#include "shell/session/recorder.h"
#include "shell/session/session.h"
#include "support/engine_fixture.h"
#include "support/run_fixture.h"
#include "support/test_folder.h"

namespace ms::shell {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Resets : test::EngineTest {
    using EngineTest::resetPlatform;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first place where two JSON values differ, as a path ("" when equal).
std::string firstDifference(const Json& a, const Json& b, const std::string& at = "") {
    if (a.type() != b.type()) return at + " (type)";
    if (a.is_object()) {
        for (auto& [k, v] : a.items()) {
            if (!b.contains(k)) return at + "/" + k + " (missing in the second)";
            if (auto d = firstDifference(v, b[k], at + "/" + k); !d.empty()) return d;
        }
        for (auto& [k, v] : b.items())
            if (!a.contains(k)) return at + "/" + k + " (missing in the first)";
        return "";
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return at + " (size " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) + ")";
        for (size_t i = 0; i < a.size(); ++i)
            if (auto d = firstDifference(a[i], b[i], at + "/" + std::to_string(i)); !d.empty()) return d;
        return "";
    }
    return a == b ? "" : at + ": " + a.dump() + " vs " + b.dump();
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::freshTestFolder();
        Resets::resetPlatform();
        log::clear();
    }
    void TearDown() override {
        Resets::resetPlatform();
        setDataDir({});
        std::error_code ec;
        if (!std::getenv("MS_KEEP_TEST_FILES")) fs::remove_all(dir_, ec);
    }

    // A run in its own fresh data folder `name`, its dump and log beside it.
    Options options(const std::string& name, const std::string& scene) {
        Options o;
        o.headless = true;
        o.seed = 1;
        o.scene = scene;
        o.dataDir = (dir_ / name / "data").string();
        fs::create_directories(o.dataDir);
        o.logFile = (dir_ / name / "run.log").string();
        o.dumpFile = (dir_ / name / "dump.json").string();
        return o;
    }
    fs::path file(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p) << text;
        return p;
    }
    int run(const Options& o) {
        Resets::resetPlatform();
        log::clear();
        const int rc = runHeadless(o);
        setDataDir({});
        return rc;
    }
    Json dump(const std::string& name) const { return Json::parse(slurp(dir_ / name / "dump.json")); }
    std::string logOf(const std::string& name) const { return slurp(dir_ / name / "run.log"); }

    // Records `recorded`, plays the recording back in a fresh folder and expects the same end state.
    void recordAndReplay(Options recorded, const std::string& recording = "recording.txt") {
        recorded.recordFile = (dir_ / recording).string();
        ASSERT_EQ(run(recorded), 0) << logOf("recorded");
        Options replay = options("replayed", recorded.scene);
        replay.seed = recorded.seed;
        replay.inputFile = recorded.recordFile;
        ASSERT_EQ(run(replay), 0) << logOf("replayed") << "\n" << slurp(recorded.recordFile);
        const Json a = dump("recorded"), b = dump("replayed");
        EXPECT_EQ(firstDifference(a, b), "") << slurp(recorded.recordFile);
        EXPECT_EQ(logOf("replayed").find("] E input script"), std::string::npos) << logOf("replayed");
    }

    fs::path dir_;
};

TEST(RecorderFormat, TimesRoundDownToTheMillisecondAndValuesReadBackExactly) {
    const std::pair<double, const char*> times[] = {
        {0, "0"}, {2.0, "2"}, {1.0 / 60, "0.016"}, {4.0 / 3, "1.333"}, {0.9999999, "0.999"}, {12.5, "12.5"},
        {60.25, "60.25"},
    };
    for (auto& [t, text] : times) EXPECT_EQ(Recorder::formatTime(t), text) << t;

    std::mt19937 gen(7);
    std::uniform_real_distribution<float> any(-2.0f, 2.0f);
    std::vector<float> values = {0.0f, 1.0f, -1.0f, 0.1f, 1e-7f, 0.35f, 3.4e38f};
    for (int i = 0; i < 500; ++i) values.push_back(any(gen));
    for (float v : values) {
        auto parsed = parseInputScript("axis \"Mouse X\" " + Recorder::formatValue(v) + "\n");
        ASSERT_FALSE(parsed.error) << parsed.error->text();
        ASSERT_EQ(parsed.actions.size(), 1u);
        EXPECT_EQ(parsed.actions[0].name, "Mouse X");
        EXPECT_EQ(parsed.actions[0].value, v) << Recorder::formatValue(v);
    }
}

// Keys held and tapped, an axis with a blank in its name, a click and a call: the recording reads back as a
// script, ends with a quit on the last frame, and its playback ends in the same state.
TEST_F(Replay, AScriptedSandboxRunPlaysBackTheSame) {
    Options o = options("recorded", "Sandbox");
    o.inputFile = file("script.txt",
                       "0.5 hold W 1.2\n"
                       "0.7 axis \"Mouse X\" 0.35\n"
                       "0.9 axis \"Mouse X\" 0\n"
                       "1.0 click UI/ToggleButton\n"
                       "1.5 hold D\n"
                       "2.5 press Space\n"
                       "3.0 release D\n"
                       "3.1 axis Horizontal -0.5\n"
                       "3.4 call UI/ToggleButton SceneObject SetActive false\n")
                      .string();
    o.frames = 240;
    recordAndReplay(o);

    const std::string rec = slurp(dir_ / "recording.txt");
    auto parsed = parseInputScript(rec);
    ASSERT_FALSE(parsed.error) << parsed.error->text() << "\n" << rec;
    for (const char* expected : {"0.5 hold W", "1.7 release W", "axis \"Mouse X\" 0.35", "1 click UI/ToggleButton",
                                 "hold Space", "3.1 axis Horizontal -0.5",
                                 "call UI/ToggleButton SceneObject SetActive false", "3.983 quit"})
        EXPECT_NE(rec.find(expected), std::string::npos) << expected << "\n" << rec;
    EXPECT_EQ(dump("replayed")["frame"], 240);
}

// The bot's input is recorded like a player's: the playback needs no bot.
TEST_F(Replay, ABotRunInThePlaySceneRepeats) {
    Options o = options("recorded", "MainScene");
    o.autoplay = true;
    o.frames = 600;
    recordAndReplay(o);
    EXPECT_EQ(dump("replayed")["frame"], 600);
}

// A key that presses an on-screen button (the robot's T for the car) makes the click inside the frame: only
// the key is recorded, or the playback would press the button twice.
TEST_F(Replay, AKeyThatPressesAButtonIsRecordedAsTheKeyAlone) {
    Options o = options("recorded", "MainScene");
    o.inputFile = file("keys.txt", "5.5 press T\n8.0 press T\n10.0 click FormControls/Robot/ToCarButton\n").string();
    o.frames = 780;
    recordAndReplay(o);
    const std::string rec = slurp(dir_ / "recording.txt");
    EXPECT_NE(rec.find("5.5 hold T"), std::string::npos) << rec;
    EXPECT_NE(rec.find("8 hold T"), std::string::npos) << rec;
    // The one click is the script's own.
    EXPECT_NE(rec.find("10 click FormControls/Robot/ToCarButton"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("ToCarButton"), rec.rfind("ToCarButton")) << rec;
    EXPECT_EQ(rec.find("ToRobotButton"), std::string::npos) << rec;
}

// The bot wins levels 1 to 3 from the level-selection screen, fighting them as a player would; the
// recording of its input, played back without it, wins them the same way.
TEST_F(Replay, ARecordedWinOfLevelsOneToThreePlaysBackToTheSameEnd) {
    Options o = options("recorded", "LevelSelection");
    o.autoplay = true;
    o.autoplayLevels = 3;
    recordAndReplay(o);
    // Input only: keys (the gun held), axes and clicks; no call into the game.
    const std::string rec = slurp(dir_ / "recording.txt");
    EXPECT_EQ(rec.find(" call "), std::string::npos) << rec.substr(0, 2000);
    EXPECT_NE(rec.find(" hold V"), std::string::npos);
    EXPECT_NE(rec.find(" axis \"Mouse X\""), std::string::npos);

    // The facts of the win, in both runs.
    for (const char* name : {"recorded", "replayed"}) {
        const Json d = dump(name);
        EXPECT_EQ(d["activeScene"], "LevelSelection") << name;
        auto bytes = readFile(dir_ / name / "data" / "LevelData.dat");
        ASSERT_TRUE(bytes) << name;
        auto data = LevelData::decode(*bytes);
        ASSERT_TRUE(data) << name;
        ASSERT_GE(data->getLevels().size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(data->getLevels()[i]) << name << " level " << i + 1;
        EXPECT_FALSE(data->getLevels().size() > 4 && data->getLevels()[4]) << name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(data->getStars().at(i), 3) << name << " level " << i + 1;
        EXPECT_EQ(logOf(name).find("] E input script"), std::string::npos) << logOf(name);
    }
}

// A recording kept in the tree: it reads with today's parser, plays to the facts stored beside it, and
// recorded again while it plays it comes out line for line the same.
TEST_F(Replay, TheCheckedInRecordingPlaysToItsFacts) {
    const fs::path fixture = fs::path(MS_FIXTURES_DIR) / "shell";
    const Json facts = Json::parse(slurp(fixture / "sandbox_recording.facts.json"));
    Options o = options("replayed", "Sandbox");
    o.inputFile = (fixture / "sandbox_recording.txt").string();
    o.recordFile = (dir_ / "again.txt").string();
    ASSERT_EQ(run(o), 0) << logOf("replayed");

    const Json d = dump("replayed");
    EXPECT_EQ(d["frame"], facts["frame"]);
    EXPECT_EQ(d["soundsPlayed"], facts["soundsPlayed"]);
    auto uiText = [&](const std::string& path) { return test::dumpedText(d, path); };
    for (auto& [path, text] : facts["texts"].items()) EXPECT_EQ(uiText(path), text.get<std::string>()) << path;
    for (auto& [path, part] : facts["textsContaining"].items())
        EXPECT_NE(uiText(path).find(part.get<std::string>()), std::string::npos) << uiText(path);
    std::map<std::string, Json> objects;
    std::function<void(const Json&)> walk = [&](const Json& nodes) {
        for (auto& n : nodes) {
            objects[n["path"]] = n;
            walk(n["children"]);
        }
    };
    walk(d["scenes"][0]["objects"]);
    for (auto& path : facts["hidden"]) EXPECT_FALSE(objects[path]["activeSelf"].get<bool>()) << path;
    const Json start = Json::parse(slurp(fs::path(EngineConfig{}.assetsDir) / "scenes" / "Sandbox.json"));
    for (auto& [path, distance] : facts["moved"].items()) {
        Json from;
        for (auto& n : start["objects"])
            if (n.value("name", "") == path) from = n["position"];
        ASSERT_TRUE(from.is_array()) << path;
        const Json& to = objects[path]["position"];
        double d2 = 0;
        for (int i = 0; i < 3; ++i) d2 += std::pow(to[i].get<double>() - from[i].get<double>(), 2);
        EXPECT_GT(std::sqrt(d2), distance.get<double>()) << path;
    }

    auto body = [](const std::string& text) {
        std::string out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') out += line + "\n";
        return out;
    };
    EXPECT_EQ(body(slurp(dir_ / "again.txt")), body(slurp(o.inputFile)));
}

// Bad targets are refused at the start, before any frame runs.
TEST_F(Replay, ARecordingThatCannotBeWrittenStopsTheStart) {
    Options o = options("recorded", "Sandbox");
    fs::create_directories(dir_ / "taken");
    o.recordFile = (dir_ / "taken").string();  // a folder
    o.frames = 10;
    EXPECT_EQ(run(o), 1);
    EXPECT_NE(logOf("recorded").find("cannot write the recording"), std::string::npos) << logOf("recorded");
}

}  // namespace
}  // namespace ms::shell
