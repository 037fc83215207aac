// Whole headless runs, as `mechshift --headless` makes them.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "io/files.h"
#include "engine/log.h"
#include "io/store.h"
#include "frontend/level_manager.h"
#include "shell/session/session.h"
#include "support/run_fixture.h"

namespace ms::shell {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The form each level of the campaign asks for (the end of its label in the play scene's table).
constexpr const char* kFormOf[] = {"on foot", "car",     "on foot", "flying form", "car",
                                   "flying form", "on foot", "on foot", "flying form", "every form"};

class HeadlessRun : public test::ShellRunTest {
protected:
    Options options(const std::string& script = "") {
        Options o = headlessOptions("Sandbox");
        if (!script.empty()) {
            o.inputFile = (dir_ / "script.txt").string();
            std::ofstream(o.inputFile) << script;
        }
        return o;
    }
    std::string logText() const { return readText(logPath()); }
    Json dump() const { return readDump(); }
    static const Json* object(const Json& scene, const std::string& path) {
        const Json* found = nullptr;
        std::function<void(const Json&)> walk = [&](const Json& nodes) {
            for (auto& o : nodes) {
                if (o["path"] == path) found = &o;
                walk(o["children"]);
            }
        };
        walk(scene["objects"]);
        return found;
    }
    // The lines an autoplay run ends with, one a level: how the bot's policy played its first try.
    struct LevelLine {
        int level = 0;
        bool won = false;
        int formChanges = 0;
        int damage = 0;
    };
    static std::vector<LevelLine> levelLines(const std::string& log) {
        std::vector<LevelLine> out;
        const size_t end = log.rfind("autoplay: ");
        if (end == std::string::npos) return out;
        const std::regex line(R"(\] I level (\d+): (won|lost), (\d+) form changes?, (\d+) damage taken, [0-9.]+ s)");
        const std::string tail = log.substr(end);
        for (std::sregex_iterator m(tail.begin(), tail.end(), line), stop; m != stop; ++m)
            out.push_back({std::stoi((*m)[1]), (*m)[2] == "won", std::stoi((*m)[3]), std::stoi((*m)[4])});
        return out;
    }
    Options campaign(AutoplayPolicy policy) {
        Options o = options();
        o.scene = "MainMenu";
        o.autoplay = true;
        o.autoplayPolicy = policy;
        o.seed = 1;
        return o;
    }
    static const Json* ui(const Json& d, const std::string& path) {
        for (auto& e : d["ui"])
            if (e["path"] == path) return &e;
        return nullptr;
    }
};

TEST_F(HeadlessRun, SandboxWithAClickAndADump) {
    Options o = options(
        "# hide the ball, walk a bit, hop\n"
        "1.0 click UI/ToggleButton\n"
        "1.5 hold W 0.5\n"
        "2.5 press Space\n");
    o.frames = 300;
    ASSERT_EQ(runHeadless(o), 0) << logText();

    const Json d = dump();
    EXPECT_EQ(d["exitCode"], 0);
    EXPECT_EQ(d["frame"], 300);
    EXPECT_EQ(d["activeScene"], "Sandbox");
    EXPECT_EQ(d["timeScale"], 1.0);
    // 300 frames of 1/60 s make 5.0 s; the tolerance takes up the rounding of the summed steps.
    EXPECT_NEAR(d["unscaledTime"].get<double>(), 5.0, 1e-3);
    ASSERT_GE(d["scenes"].size(), 1u);
    const Json& scene = d["scenes"][0];
    EXPECT_EQ(scene["name"], "Sandbox");
    EXPECT_FALSE(scene["persistent"].get<bool>());

    // The click hid the ball and renamed the button.
    const Json* ball = object(scene, "Ball");
    ASSERT_TRUE(ball);
    EXPECT_FALSE((*ball)["activeSelf"].get<bool>());
    EXPECT_FALSE((*ball)["activeInHierarchy"].get<bool>());
    const Json* label = ui(d, "UI/ToggleButton/Label");
    ASSERT_TRUE(label);
    EXPECT_EQ((*label)["text"], "Show ball");
    EXPECT_EQ(d["soundsPlayed"]["ButtonSound"], 1);
    EXPECT_EQ(d["soundsPlayed"]["Kick"], 1);  // the hop

    // Fields through the registry, the steer's record of what it read.
    const Json* player = object(scene, "Player");
    ASSERT_TRUE(player);
    // Half a second at 5 units/s is about 2.5 units, from z -6 to about -3.5. The check asks only
    // for more than -4, which leaves room for how the movement falls on the frames.
    EXPECT_GT((*player)["position"][2].get<double>(), -6.0 + 2.0);  // 0.5 s forward at 5 units/s
    // Without this flag the loop would pass silently if the component were absent from the dump.
    bool sawSteer = false;
    for (auto& c : (*player)["components"])
        if (c["type"] == "SandboxSteer") {
            sawSteer = true;
            EXPECT_EQ(c["fields"]["speed"], 5.0);
            EXPECT_TRUE(c["enabled"].get<bool>());
        }
    EXPECT_TRUE(sawSteer);
    const Json* status = ui(d, "UI/Status");
    ASSERT_TRUE(status);
    // W was let go at 2.0 s and the run ends at 5 s, so the movement reads zero again while the
    // hop stays counted.
    EXPECT_EQ((*status)["text"], "Move +0.0 +0.0   Hops 1   Punches 0");

    // The fill bar follows game time through its 5 s period.
    const Json* fill = ui(d, "UI/TimeBar/Fill");
    ASSERT_TRUE(fill);
    EXPECT_TRUE((*fill)["filled"].get<bool>());
    // The expected value comes from the dump's own time, not from a fixed 5.0: the run ends close
    // to a full period, where 4.9999 s gives a fill of almost 1 and 5.0001 s a fill of almost 0.
    EXPECT_NEAR((*fill)["fillAmount"].get<double>(), std::fmod(d["time"].get<double>(), 5.0) / 5.0, 1e-4);
    const Json* button = ui(d, "UI/ToggleButton");
    ASSERT_TRUE(button);
    EXPECT_TRUE((*button)["interactable"].get<bool>());
    EXPECT_TRUE(d["store"].is_object());
}

TEST_F(HeadlessRun, DefaultsToSixHundredFramesAndTheFirstBuildScene) {
    Options o = options();
    // With no scene named, the run takes build index 0 of the assets folder, which in the fixture
    // folder is First.
    o.scene.clear();
    o.assetsDir = MS_FIXTURES_DIR "/shell";
    ASSERT_EQ(runHeadless(o), 0) << logText();
    const Json d = dump();
    EXPECT_EQ(d["frame"], kDefaultHeadlessFrames);
    EXPECT_EQ(d["activeScene"], "First");
    EXPECT_EQ(d["activeBuildIndex"], 0);
}

// The summary's shape and its arithmetic; never its speed.
TEST_F(HeadlessRun, StatsSummariseEveryFrameAndItsPhases) {
    Options o = options();
    o.frames = 120;
    o.statsFile = (dir_ / "out" / "stats.json").string();
    ASSERT_EQ(runHeadless(o), 0) << logText();
    std::ifstream in(o.statsFile);
    const Json s = Json::parse(in);
    EXPECT_EQ(s["mode"], "headless");
    EXPECT_EQ(s["frames"], 120);
    // The median and the mean are not compared with each other, since either may be the larger;
    // both must stay at or below the maximum.
    auto ordered = [](const Json& m) {
        return m["p50"].get<double>() <= m["p95"].get<double>() && m["p95"].get<double>() <= m["max"].get<double>() &&
               m["mean"].get<double>() <= m["max"].get<double>() && m["p50"].get<double>() >= 0;
    };
    EXPECT_TRUE(ordered(s["frameMs"])) << s.dump();
    double phaseMeans = 0;
    for (const char* p : {"game", "physics", "navigation", "drawBuild", "submitSwap"}) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(s["phasesMs"].contains(p));
        EXPECT_TRUE(ordered(s["phasesMs"][p]));
        phaseMeans += s["phasesMs"][p]["mean"].get<double>();
    }
    // Headless draws nothing, and the phases add up to the frame.
    EXPECT_EQ(s["phasesMs"]["drawBuild"]["max"], 0.0);
    // Means can be added, so the phase means must sum to the frame mean. The same would not hold
    // for the percentiles or the maxima, whose worst frames may differ from phase to phase.
    EXPECT_NEAR(phaseMeans, s["frameMs"]["mean"].get<double>(), 0.01);
    EXPECT_FALSE(s.contains("fps"));
    EXPECT_GT(s["firstFrameOfSceneMs"]["Sandbox"].get<double>(), 0.0);
    EXPECT_GT(s["peakResidentMb"].get<double>(), 0.0);

    // An unwritable file fails the run, and says so.
    o.statsFile = (dir_ / "out" / "dump.json" / "stats.json").string();
    EXPECT_EQ(runHeadless(o), 1);
    EXPECT_NE(logText().find("cannot write the stats"), std::string::npos);
}

TEST_F(HeadlessRun, DumpHoldsActiveFlagsAndTheStore) {
    // The store has to point at the run's data folder before it is filled, or the values would
    // land elsewhere and be missing from the dump.
    setDataDir(dir_ / "data");
    store().setInt("Coins", 7);
    store().setString("Name", "Rex");
    Options o = options();
    o.scene = "First";
    o.assetsDir = MS_FIXTURES_DIR "/shell";
    o.frames = 3;
    ASSERT_EQ(runHeadless(o), 0) << logText();
    const Json d = dump();
    EXPECT_EQ(d["store"], Json::parse(R"({"Coins": 7, "Name": "Rex"})"));
    const Json& scene = d["scenes"][0];
    struct Case {
        const char* path;
        bool self, inHierarchy;
    };
    // The third case tells the two flags apart: Inside is switched on itself, but its parent
    // Hidden is off, so it is not active in the hierarchy.
    for (const Case& c : {Case{"Marker", true, true}, Case{"Marker/Hidden", false, false},
                          Case{"Marker/Hidden/Inside", true, false}}) {
        SCOPED_TRACE(c.path);
        const Json* o = object(scene, c.path);
        ASSERT_TRUE(o);
        EXPECT_EQ((*o)["activeSelf"], c.self);
        EXPECT_EQ((*o)["activeInHierarchy"], c.inHierarchy);
    }
    EXPECT_EQ(d["scenes"][1]["name"], "DontDestroyOnLoad");
    EXPECT_TRUE(d["scenes"][1]["persistent"].get<bool>());
}

// Without a frame or time limit a script sets the run's length: its quit, or the default frame count after
// its last line; a script still waiting for a scene is ended by the real-time guard, not run forever.
TEST_F(HeadlessRun, ScriptWithoutLimitsSetsTheLength) {
    struct Case {
        const char* script;
        long frames;
    };
    // Frame n reads its input after n - 1 steps of 1/60 s. A quit at 2.0 s therefore comes at
    // about frame 120, and a last line at 1.0 s at frame 61, from which the default count runs on.
    for (const Case& c : {Case{"2.0 quit\n", 120}, Case{"1.0 press Space\n", 61 + kDefaultHeadlessFrames}}) {
        SCOPED_TRACE(c.script);
        Options o = options(c.script);
        ASSERT_EQ(runHeadless(o), 0) << logText();
        // One frame of slack, because the summed time may reach the mark a frame earlier or later.
        EXPECT_NEAR(dump()["frame"].get<double>(), c.frames, 1);
    }
}

TEST_F(HeadlessRun, LogLinesCarryFrameAndLevel) {
    Options o = options("0.5 click UI/NotThere\n");
    o.frames = 60;
    EXPECT_EQ(runHeadless(o), 2);
    const std::string text = logText();
    // Frame 31 is the first whose input step sees 0.5 s.
    EXPECT_NE(text.find("[31] E input script " + o.inputFile + ": line 1: click: no object at path 'UI/NotThere'\n"),
              std::string::npos)
        << text;
    std::istringstream lines(text);
    std::string line;
    // "[<frame>] <I or E> <text>" (std::regex would do, but GCC 12 warns inside it at -O1).
    const auto shaped = [](const std::string& l) {
        // The first "] " closes the frame number, so brackets later in the text do no harm. In
        // "[31] E text" it is at 3, the level letter at 5 and the blank at 6, hence the minimum
        // length of close + 4. A close below 2 would mean an empty number.
        const size_t close = l.find("] ");
        if (l.size() < 2 || l[0] != '[' || close == std::string::npos || close < 2) return false;
        // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can
        // be.
        for (size_t i = 1; i < close; ++i)
            if (!std::isdigit(static_cast<unsigned char>(l[i]))) return false;
        return l.size() >= close + 4 && (l[close + 2] == 'I' || l[close + 2] == 'E') && l[close + 3] == ' ';
    };
    while (std::getline(lines, line)) EXPECT_TRUE(shaped(line)) << line;
    // The run stopped there and still left its dump.
    const Json d = dump();
    EXPECT_EQ(d["exitCode"], 2);
    EXPECT_EQ(d["frame"], 31);
}

TEST_F(HeadlessRun, BadScriptStopsBeforeTheFirstFrame) {
    // The first line is valid, yet it must not be played either: the whole script is parsed before
    // the engine runs a frame.
    Options o = options("1 press Space\n2 hold Q -1\n");
    EXPECT_EQ(runHeadless(o), 2);
    EXPECT_NE(logText().find("input script " + o.inputFile + ": line 2: bad hold time '-1'"), std::string::npos)
        << logText();
    EXPECT_FALSE(fs::exists(dir_ / "out" / "dump.json"));  // nothing ran
}

TEST_F(HeadlessRun, StartFailures) {
    struct Case {
        const char* what;
        std::function<void(Options&)> change;
        int code;
        const char* message;
    };
    // The exit codes differ by cause: 1 when the scene cannot be started, 2 when the input script
    // is at fault. Each case spoils one setting of otherwise working options.
    const Case cases[] = {
        {"unknown scene", [](Options& o) { o.scene = "Nowhere"; }, 1, "cannot start scene Nowhere"},
        {"missing script", [this](Options& o) { o.inputFile = (dir_ / "none.txt").string(); }, 2,
         "cannot read the input script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o = options();
        c.change(o);
        EXPECT_EQ(runHeadless(o), c.code);
        EXPECT_NE(logText().find(c.message), std::string::npos) << logText();
    }
}

TEST_F(HeadlessRun, StartUpRemovesOnlyTheLitterOfInterruptedSaves) {
    const fs::path data = dir_ / "data";
    // Litter is a file whose name has a leading dot and ends in ".tmp-" plus exactly six letters
    // or digits. The kept names each miss part of that: no leading dot, no such ending, five
    // characters instead of six, or an underscore among the six.
    const char* litter[] = {".LevelData.dat.tmp-Ab12Cd", ".player.dat.tmp-000000", ".store.sqlite.tmp-zZ9yY8"};
    const char* kept[] = {"LevelData.dat", ".hidden", ".x.tmp-12345", "notes.tmp-ABCDEF", ".LevelData.dat.tmp-AB_CDE",
                          "LevelData.dat.tmp-Ab12Cd"};
    for (const char* n : litter) std::ofstream(data / n) << "torn";
    for (const char* n : kept) std::ofstream(data / n) << "mine";
    fs::create_directories(data / ".folder.tmp-ABCDEF");  // not a file of ours
    fs::create_directories(data / "promo");
    std::ofstream(data / "promo" / ".a.png.tmp-QwErTy") << "torn";
    Options o = options();
    o.frames = 1;
    ASSERT_EQ(runHeadless(o), 0);
    for (const char* n : litter) EXPECT_FALSE(fs::exists(data / n)) << n;
    for (const char* n : kept) EXPECT_TRUE(fs::exists(data / n)) << n;
    EXPECT_TRUE(fs::is_directory(data / ".folder.tmp-ABCDEF"));
    EXPECT_FALSE(fs::exists(data / "promo" / ".a.png.tmp-QwErTy"));
    // Four are the three in the data folder and the one in promo; the folder with a matching name
    // is neither removed nor counted.
    EXPECT_NE(logText().find("removed 4 temporary files of interrupted saves"), std::string::npos) << logText();
}

TEST_F(HeadlessRun, AScriptThatFailsWhileRunningFailsTheRun) {
    // The scene never comes, so the quit behind the wait is never reached and the limit of 30
    // frames ends the run. The failure is known only then, and the dump is still written with exit
    // code 2.
    Options o = options("0.1 press Space\nwait-scene Nowhere\n1 quit\n");
    o.frames = 30;
    EXPECT_EQ(runHeadless(o), 2);
    EXPECT_NE(logText().find("line 2: the run ended while waiting for a scene"), std::string::npos) << logText();
    EXPECT_EQ(dump()["exitCode"], 2);
}

TEST_F(HeadlessRun, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows: joined, \xBF would swallow the 0 of 0.25.
    Options q = options("\xEF\xBB\xBF" "0.25 quit\n");
    q.frames = 100;
    ASSERT_EQ(runHeadless(q), 0) << logText();
    EXPECT_EQ(dump()["frame"], 16);
}

TEST_F(HeadlessRun, SecondsBoundTheRunAndQuitEndsItEarly) {
    Options o = options();
    o.seconds = 0.5;
    ASSERT_EQ(runHeadless(o), 0);
    EXPECT_EQ(dump()["frame"], 30);

    // After 15 frames 15/60 = 0.25 s have passed, so frame 16 is the first to see the quit, long
    // before the limit of 100.
    Options q = options("0.25 quit\n");
    q.frames = 100;
    ASSERT_EQ(runHeadless(q), 0);
    EXPECT_EQ(dump()["frame"], 16);  // quit is seen at the input step of frame 16
}

// The bot starts the campaign as a player would: the menu's play button, the first level of the grid, the
// loading screen, and it is playing level 1 (the opening over, the robot walking toward its targets).
TEST_F(HeadlessRun, AutoplayPlaysIntoTheFirstLevel) {
    Options o = options();
    o.scene = "MainMenu";
    o.autoplay = true;
    // 1500 frames are 25 s of play, enough for the menus, the loading screen and the opening. The
    // two log lines and the robot's position then show how far the bot came.
    o.frames = 1500;
    ASSERT_EQ(runHeadless(o), 0) << logText();
    const Json d = dump();
    EXPECT_EQ(d["activeScene"], "MainScene");
    const std::string log = logText();
    EXPECT_NE(log.find("Player : 1"), std::string::npos) << log;
    EXPECT_NE(log.find("Cut Scene Ended"), std::string::npos) << log;
    const Json* robot = object(d["scenes"][0], "Robot");
    ASSERT_TRUE(robot);
    EXPECT_GT((*robot)["position"][2].get<double>(), 5.0) << "walked up the street from the start at z 0";
}

// The whole campaign, as `mechshift --headless --autoplay --seed 1` plays it: every level won in one run,
// which then ends by itself; the progress file has every level unlocked and starred.
TEST_F(HeadlessRun, AutoplayWinsTheCampaign) {
    ASSERT_EQ(runHeadless(campaign(AutoplayPolicy::Full)), 0) << logText();
    const std::string log = logText();
    EXPECT_NE(log.find("autoplay: 10 levels won"), std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_EQ(dump()["activeScene"], "LevelSelection");
    auto bytes = readFile(dir_ / "data" / "LevelData.dat");
    ASSERT_TRUE(bytes);
    auto data = LevelData::decode(*bytes);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->getLevels().size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(data->getLevels()[i]) << "level " << i + 1;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(data->getStars().at(i), 3) << "level " << i + 1;
    // Each form had its turn: the car on the long road, the wings for the mesa.
    EXPECT_NE(log.find("sound RobotToCar"), std::string::npos);
    EXPECT_NE(log.find("sound RobotToFly"), std::string::npos);
    // Each level at the first try, the form it asks for taken, and hurt on the way in most.
    const auto lines = levelLines(log);
    ASSERT_EQ(lines.size(), 10u) << log.substr(log.rfind("autoplay: "));
    int hurt = 0;
    for (const LevelLine& l : lines) {
        SCOPED_TRACE("level " + std::to_string(l.level));
        EXPECT_TRUE(l.won);
        if (std::string(kFormOf[l.level - 1]) != "on foot") {
            EXPECT_GT(l.formChanges, 0);
        }
        hurt += l.damage > 0;
    }
    EXPECT_GE(hurt, 8);
}

// The weaker bots measure the levels (a level they lose is played again by the full bot to open the next):
// standing at the start and firing wins level 1 at most, and is hurt on every later one; never changing
// form loses every level that asks for the car or the wings.
class AutoplayPolicyRun : public HeadlessRun, public ::testing::WithParamInterface<AutoplayPolicy> {};

TEST_P(AutoplayPolicyRun, LosesTheLevelsItCannotPlay) {
    const AutoplayPolicy policy = GetParam();
    ASSERT_EQ(runHeadless(campaign(policy)), 0) << logText();
    const std::string log = logText();
    const auto lines = levelLines(log);
    ASSERT_EQ(lines.size(), 10u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    int lost = 0;
    for (const LevelLine& l : lines) {
        SCOPED_TRACE("level " + std::to_string(l.level));
        EXPECT_EQ(l.formChanges, 0);
        const bool onFoot = std::string(kFormOf[l.level - 1]) == "on foot";
        if (policy == AutoplayPolicy::Turret && l.level > 1) {
            EXPECT_FALSE(l.won);
            EXPECT_GT(l.damage, 0) << "standing at the start hurts";
        }
        if (policy == AutoplayPolicy::OnFoot && !onFoot) {
            EXPECT_FALSE(l.won);
        }
        lost += !l.won;
    }
    EXPECT_GE(lost, policy == AutoplayPolicy::Turret ? 9 : 4);
    EXPECT_NE(log.find("autoplay: 10 levels won"), std::string::npos) << "the full bot opened the way on";
}

INSTANTIATE_TEST_SUITE_P(Policies, AutoplayPolicyRun,
                         ::testing::Values(AutoplayPolicy::Turret, AutoplayPolicy::OnFoot),
                         [](const auto& info) { return info.param == AutoplayPolicy::Turret ? "Turret" : "OnFoot"; });

}  // namespace
}  // namespace ms::shell
