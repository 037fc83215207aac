#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/session/cli.h"

namespace ms::shell {
namespace {

TEST(ShellArgs, EveryFlag) {
    const ParsedArgs p = parseArgs({"--headless", "--data-dir", "/tmp/d", "--seed", "42", "--frames=300",
                                    "--seconds", "2.5", "--scene", "Sandbox", "--input", "in.txt", "--log",
                                    "out.log", "--dump", "out.json", "--autoplay", "--record", "rec.txt",
                                    "--assets-dir", "/tmp/a", "--stats", "stats.json", "--fps-cap", "0"});
    ASSERT_EQ(p.error, "");
    const Options& o = p.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.dataDir, "/tmp/d");
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.frames, 300);
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.scene, "Sandbox");
    EXPECT_EQ(o.inputFile, "in.txt");
    EXPECT_EQ(o.logFile, "out.log");
    EXPECT_EQ(o.dumpFile, "out.json");
    EXPECT_TRUE(o.autoplay);
    EXPECT_EQ(o.recordFile, "rec.txt");
    EXPECT_EQ(o.assetsDir, "/tmp/a");
    EXPECT_EQ(o.statsFile, "stats.json");
    EXPECT_EQ(o.fpsCap, 0);
    EXPECT_FALSE(o.help);

    const ParsedArgs w = parseArgs({"--screenshot", "shot.png"});
    ASSERT_EQ(w.error, "");
    EXPECT_FALSE(w.options.headless);
    EXPECT_EQ(w.options.screenshotFile, "shot.png");
    EXPECT_FALSE(w.options.frames);
    EXPECT_FALSE(w.options.fpsCap);  // the game's own cap
    EXPECT_EQ(parseArgs({"--fps-cap=30"}).options.fpsCap, 30);
    EXPECT_TRUE(parseArgs({"--help"}).options.help);
}

TEST(ShellArgs, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--fly"}, "unknown option '--fly'"},
        {{"--scene"}, "--scene needs a value"},
        {{"--scene="}, "--scene needs a value"},
        {{"--frames", "0"}, "--frames expects a whole number above 0"},
        {{"--frames", "12x"}, "--frames expects a whole number above 0"},
        {{"--seconds", "-1"}, "--seconds expects a number of seconds above 0"},
        {{"--seconds", "inf"}, "--seconds expects a number of seconds above 0"},
        {{"--seed", "-3"}, "--seed expects a whole number"},
        {{"--stats"}, "--stats needs a value"},
        {{"--fps-cap", "-1"}, "--fps-cap expects frames a second from 0"},
        {{"--fps-cap", "60.5"}, "--fps-cap expects frames a second from 0"},
        {{"--fps-cap", "100000"}, "--fps-cap expects frames a second from 0"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--headless", "--screenshot", "a.png"}, "--screenshot needs the window"},
        {{"--record"}, "--record needs a value"},
        {{"--input", "run.txt", "--record", "run.txt"}, "--record names a file the run reads or writes already"},
        {{"--record", "out.json", "--dump", "out.json"}, "--record names a file the run reads or writes already"},
        {{"--autoplay", "sniper"}, "--autoplay expects full, turret or on-foot, not 'sniper'"},
        {{"--autoplay="}, "--autoplay expects full, turret or on-foot, not ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const ParsedArgs p = parseArgs(c.args);
        EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
    }
}

// The bot's policy follows --autoplay as a word of its own or after "="; a following option is not one.
TEST(ShellArgs, AutoplayPolicy) {
    struct Case {
        std::vector<std::string> args;
        AutoplayPolicy policy;
    };
    const Case cases[] = {
        {{"--autoplay"}, AutoplayPolicy::Full},
        {{"--autoplay", "--headless"}, AutoplayPolicy::Full},
        {{"--autoplay", "full"}, AutoplayPolicy::Full},
        {{"--autoplay", "turret", "--headless"}, AutoplayPolicy::Turret},
        {{"--autoplay=on-foot"}, AutoplayPolicy::OnFoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        const ParsedArgs p = parseArgs(c.args);
        ASSERT_EQ(p.error, "");
        EXPECT_TRUE(p.options.autoplay);
        EXPECT_EQ(p.options.autoplayPolicy, c.policy);
        EXPECT_EQ(autoplayPolicyNamed(autoplayPolicyName(c.policy)), c.policy);
    }
    EXPECT_TRUE(parseArgs({"--autoplay", "--headless"}).options.headless);
}

}  // namespace
}  // namespace ms::shell
