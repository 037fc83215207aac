#pragma once
// The command line of `mechshift`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ms::shell {

// How the --autoplay bot plays: every form as needed (full), from the start point without moving or
// changing form (turret), or as full but never changing form (on-foot).
enum class AutoplayPolicy { Full, Turret, OnFoot };
// "full", "turret", "on-foot"; nothing for another word.
std::optional<AutoplayPolicy> autoplayPolicyNamed(const std::string& name);
const char* autoplayPolicyName(AutoplayPolicy p);

struct Options {
    bool headless = false;
    std::string dataDir;                  // empty: the default data folder
    std::optional<std::uint64_t> seed;
    std::optional<long> frames;           // stop after this many frames
    std::optional<double> seconds;        // stop after this many real seconds
    std::string scene;                    // empty: build index 0
    std::string inputFile;
    std::string recordFile;               // --record: the run's input, written as an input script
    std::string logFile;
    std::string dumpFile;
    std::string screenshotFile;
    std::string statsFile;                // frame timings as JSON at the end of the run
    std::optional<int> fpsCap;            // windowed frames a second at most; 0: uncapped; none: the game's own
    bool autoplay = false;
    int autoplayLevels = 0;  // the bot stops after winning this many levels; 0: the whole campaign
    AutoplayPolicy autoplayPolicy = AutoplayPolicy::Full;
    bool help = false;
    std::string assetsDir;                // --assets-dir; empty = built-in assets
};

struct ParsedArgs {
    Options options;
    std::string error;  // a usage error; the options are not to be used then
};

// args without the program name.
ParsedArgs parseArgs(const std::vector<std::string>& args);
std::string helpText();

// A headless run without --frames or --seconds stops after this many frames; one with an input script runs
// until the script quits, or this many frames after its last line, or after kScriptWallLimit seconds of real
// time (headless frames race ahead of the network, so a frame budget cannot bound a wait on a server).
constexpr long kDefaultHeadlessFrames = 600;
// Headless autoplay without a limit: the bot ends the run; this many frames (an hour of play) at most.
constexpr long kBotFrameLimit = 60L * 60 * 60;
constexpr double kScriptWallLimit = 60;

}  // namespace ms::shell
