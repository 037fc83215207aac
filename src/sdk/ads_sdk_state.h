#pragma once
// What the three simulated ad networks share: the one SDK state and its lock, fill draws, work deferred
// to the SDK worker, and the ad on screen. Internal to src/sdk.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "io/settings.h"
#include "sdk/ads_sdk.h"

namespace ms::ads_sdk::detail {

using settings::AdNetworkSim;
using settings::RewardedOutcome;

enum class EndReason { Finished, ClosedEarly };

struct ShowState {
    Network network;
    AdKind kind;
    std::string unit;
    double seconds;
    double start = 0;  // on the SDK clock
    std::function<void(EndReason)> onEnd;  // raised on the worker
    std::function<void()> onClick;         // raised on the worker
    std::uint64_t serial = 0;
    std::uint64_t autoTask = 0;
};

struct PlacementState {
    bool ready = false;
    int loads = 0;
};

// Everything the networks share. One lock: SDK calls are rare, and one lock cannot deadlock with itself.
struct Sdk {
    std::mutex mutex;
    std::uint64_t epoch = 1;  // bumped by resetForTests; work scheduled before it then does nothing
    std::mt19937_64 fillRng{1};
    bool autoComplete = true;
    std::optional<ShowState> current;
    std::uint64_t nextShowSerial = 1;

    std::shared_ptr<display::RewardedVideo> rewarded;
    std::vector<std::weak_ptr<display::Banner>> banners;

    std::string preloadKey;
    std::string preloadReceiver;
    bool preloadInitialized = false;
    bool preloaded = false;
    int preloadLoads = 0;

    std::string videoGameId;
    bool videoTestMode = false;
    bool videoInitialized = false;
    std::vector<std::string> videoPlacements;  // as configured when initialised; first is the default
    std::map<std::string, PlacementState, std::less<>> placements;
};


// Never torn down: SDK worker tasks may still touch it while the process exits.
Sdk& sdk();

// Caller holds the lock.
bool drawFill(Sdk& s, double fill);

// The answer to one load: nothing for an ad, else the failure message. Caller holds the lock.
std::optional<std::string> loadFailure(Sdk& s, const AdNetworkSim& sim, const std::string& unit);

// Runs `fn` on the worker unless the SDK was reset in between.
void later(double delay, std::uint64_t epoch, std::function<void()> fn);

// Puts an ad on screen. Caller holds the lock and has checked that nothing is showing.
void beginShow(Sdk& s, ShowState show, std::function<void()> onOpen, std::optional<EndReason> autoEnd,
               double autoAfter);

// Takes the ad off screen (only the show `onlySerial` when given); false when there was none.
bool endShow(EndReason reason, std::optional<std::uint64_t> onlySerial = std::nullopt);

// The network's block of the platform settings, read now.
AdNetworkSim simOf(Network n);

}  // namespace ms::ads_sdk::detail
