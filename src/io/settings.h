#pragma once
// Platform settings: what the machine running the game decides, not the game's own configuration — the
// configuration server, the developer page, a forced reachability, and how the simulated ad networks and
// analytics service behave.
//
// Read from assets/platform.json, then <dataDir>/platform.json merged over it (objects key by key, any
// other value replaced), then the in-memory test override merged over both. A file that is missing is
// skipped; one that is malformed, or a value of the wrong type, is reported on the error log and the
// default stands: a bad local file never stops the game.
//
// Thread-safe: every accessor returns a snapshot, so SDK worker threads may read it too.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ms::settings {

// Forced network reachability ("reachability": "auto" | "none" | "carrier" | "local").
enum class ReachabilityOverride { Auto, None, Carrier, Local };

// How a rewarded show ends when nobody closes it by hand ("rewardedOutcome": "finish" | "skip" | "fail").
//   finish: it runs its full time and pays out;   skip: it is closed early, no reward;
//   fail:   it does not play at all (the network reports a failed show).
enum class RewardedOutcome { Finish, Skip, Fail };

// One simulated ad network.
struct AdNetworkSim {
    double fill = 1.0;          // chance that a load gets an ad ("fill": true/false or 0..1)
    bool fail = false;          // every load ends in an SDK error instead of an ad
    double loadDelay = 0.5;     // seconds from a load request to its answer
    double showSeconds = 3.0;   // length of a shown ad
    double retryDelay = 5.0;    // self-loading networks try again this long after a load came back empty
    RewardedOutcome rewardedOutcome = RewardedOutcome::Finish;
};

struct AdsSim {
    AdNetworkSim display;  // interstitial objects, the shared rewarded video, banners ("display")
    AdNetworkSim preload;  // SDK key, preloaded interstitial ("preload")
    AdNetworkSim video;    // placements, show with result ("video")
    // Placements the video network knows; the first is its default placement.
    std::vector<std::string> videoPlacements{"video", "rewardedVideo"};
    // Of those, the ones that play as rewarded videos (the shell labels them so).
    std::vector<std::string> videoRewardedPlacements{"rewardedVideo"};
};

struct AnalyticsSim {
    // Status the dependency check ends with ("available", "missing", "disabled", "updating", ...).
    std::string dependencyStatus = "available";
    double checkDelay = 0.2;  // seconds until the dependency check completes
};

struct Platform {
    std::string configHost = "http://127.0.0.1:8642";  // scheme://host[:port] of the configuration server
    std::string developerPage;
    ReachabilityOverride reachability = ReachabilityOverride::Auto;
    AdsSim ads;
    AnalyticsSim analytics;
};

// The merged settings, typed. Loaded on first use.
Platform platform();
// The merged settings as JSON (for keys a module reads itself).
nlohmann::json raw();

// Reads the files again (after the data folder changed, or a file was edited).
void reload();
// Tests: merges `patch` over the files (replacing any earlier override); pass nullptr to drop it.
void setOverride(nlohmann::json patch);

}  // namespace ms::settings
