// The preload network: an SDK key, initialise, an event receiver name, one interstitial preloaded (and
// loaded again after each show or failure), and show.
#include "sdk/ads_sdk.h"

#include "engine/log.h"
#include "sdk/ads_sdk_state.h"

namespace ms::ads_sdk {

using namespace detail;

namespace preload {
namespace {

// Caller holds the lock. Work on the worker reuses `sim` rather than reading the settings there.
void startPreload(Sdk& s, const AdNetworkSim& sim) {
    // Counts requests rather than ads: the retry below calls this again, so one failed load
    // followed by a successful one leaves the count at 2.
    ++s.preloadLoads;
    const std::uint64_t epoch = s.epoch;
    // later() checks the epoch but lets go of the lock before it calls this, so a reset can slip
    // in between. The check is repeated here under the same lock as the write to `preloaded`.
    later(sim.loadDelay, epoch, [sim, epoch] {
        auto& s = sdk();
        std::lock_guard lock(s.mutex);
        if (s.epoch != epoch) return;
        // The key is read when the answer is due, not when the load was requested, so a key
        // changed in the meantime decides the outcome.
        if (!loadFailure(s, sim, s.preloadKey)) {
            s.preloaded = true;
            return;
        }
        later(sim.retryDelay, epoch, [sim, epoch] {
            auto& s = sdk();
            std::lock_guard lock(s.mutex);
            if (s.epoch == epoch && s.preloadInitialized && !s.preloaded) startPreload(s, sim);
        });
    });
}

}  // namespace

void setSdkKey(std::string key) {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    s.preloadKey = std::move(key);
}

void initialize() {
    AdNetworkSim sim = simOf(Network::Preload);
    auto& s = sdk();
    {
        // The inner scope lets the lock go before the error is logged. With a key set, a second
        // call returns at once and starts no second load.
        std::lock_guard lock(s.mutex);
        if (!s.preloadKey.empty()) {
            if (s.preloadInitialized) return;
            s.preloadInitialized = true;
            startPreload(s, sim);
            return;
        }
    }
    log::error("preload network: initialise without an SDK key");
}

void setEventReceiver(std::string objectName) {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    s.preloadReceiver = std::move(objectName);
}

bool hasPreloadedInterstitial() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.preloadInitialized && s.preloaded;
}

void showInterstitial() {
    AdNetworkSim sim = simOf(Network::Preload);
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    // `current` is shared by the three networks, so an ad from another one blocks this show too.
    // The preloaded ad is then kept for a later call.
    if (!s.preloadInitialized || !s.preloaded || s.current) return;
    s.preloaded = false;
    ShowState show{Network::Preload, AdKind::Interstitial, "default", sim.showSeconds, {}, {}, {}, 0, 0};
    // endShow() queues this on the worker after releasing the lock, so locking the non-recursive
    // mutex here cannot deadlock. The epoch is the one at show time, so a show begun before a
    // reset starts no load after it.
    show.onEnd = [sim, epoch = s.epoch](EndReason) {
        auto& s = sdk();
        std::lock_guard lock(s.mutex);
        if (s.epoch == epoch && s.preloadInitialized) startPreload(s, sim);
    };
    beginShow(s, std::move(show), nullptr, EndReason::Finished, sim.showSeconds);
}

std::string sdkKey() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.preloadKey;
}

bool initialized() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.preloadInitialized;
}

std::string eventReceiver() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.preloadReceiver;
}

int loadRequests() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.preloadLoads;
}

}  // namespace preload

}  // namespace ms::ads_sdk
