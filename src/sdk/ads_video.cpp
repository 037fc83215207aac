// The video network: initialise with a game id, readiness per placement, and show (the default placement,
// or a named one with a result callback: finished, skipped or failed).
#include "sdk/ads_sdk.h"

#include <algorithm>

#include "engine/log.h"
#include "sdk/ads_sdk_state.h"

namespace ms::ads_sdk {

using namespace detail;

namespace video {
namespace {

// Caller holds the lock. Work on the worker reuses `sim` rather than reading the settings there.
void startLoad(Sdk& s, const std::string& placement, const AdNetworkSim& sim) {
    // The index creates the entry on a placement's first load, with `ready` false. Retries and
    // reloads come through here as well, so `loads` counts them all.
    s.placements[placement].loads++;
    const std::uint64_t epoch = s.epoch;
    later(sim.loadDelay, epoch, [sim, placement, epoch] {
        auto& s = sdk();
        std::lock_guard lock(s.mutex);
        // later() has already compared the epoch, but without keeping the lock; this second look
        // covers a reset in between.
        if (s.epoch != epoch) return;
        auto it = s.placements.find(placement);
        if (it == s.placements.end()) return;
        // The game id stands in for the ad unit here, and the placement name plays no part in the
        // answer. Since initialize() refuses an empty id, a load fails through the forced failure
        // or the fill draw.
        if (!loadFailure(s, sim, s.videoGameId)) {
            it->second.ready = true;
            return;
        }
        later(sim.retryDelay, epoch, [placement, sim, epoch] {
            auto& s = sdk();
            std::lock_guard lock(s.mutex);
            if (s.epoch != epoch) return;
            // Looked up again because an iterator from the first task would not be protected once
            // its lock was released. A placement that became ready during the delay needs no
            // retry.
            auto it = s.placements.find(placement);
            if (it != s.placements.end() && !it->second.ready) startLoad(s, placement, sim);
        });
    });
}

// Caller holds the lock. The placement an id names ("" = the default), or nothing.
const std::string* resolve(const Sdk& s, std::string_view id) {
    // The returned pointer refers into `videoPlacements`, so it is valid only while the caller
    // keeps the lock.
    if (s.videoPlacements.empty()) return nullptr;
    if (id.empty()) return &s.videoPlacements.front();
    for (auto& p : s.videoPlacements)
        if (p == id) return &p;
    return nullptr;
}

void showPlacement(std::string_view placementId, std::function<void(ShowResult)> result) {
    // One copy of the settings serves the whole show, so the outcome, the show length and the list
    // of rewarded placements agree with each other.
    auto p = settings::platform();
    AdNetworkSim sim = p.ads.video;
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    // Reports through the worker because the lock is held here; calling `result` directly would
    // deadlock if it used the SDK. Without a callback the failure is silent.
    auto fail = [&] {
        if (result) later(0, s.epoch, [result] { result(ShowResult::Failed); });
    };
    const std::string* placement = s.videoInitialized ? resolve(s, placementId) : nullptr;
    // These checks come before `ready` is cleared, so a call made while another ad is showing
    // reports Failed but does not use up the loaded one.
    if (!placement || !s.placements[*placement].ready || s.current) return fail();
    std::string id = *placement;
    s.placements[id].ready = false;

    bool rewarded = std::find(p.ads.videoRewardedPlacements.begin(), p.ads.videoRewardedPlacements.end(), id) !=
                    p.ads.videoRewardedPlacements.end();
    // Runs from `onEnd` on the worker without the lock, so it takes the lock that startLoad()
    // requires.
    auto reload = [id, sim, epoch = s.epoch] {
        auto& s = sdk();
        std::lock_guard lock(s.mutex);
        if (s.epoch == epoch && s.placements.count(id)) startLoad(s, id, sim);
    };
    // The loaded ad is already spent at this point and no show begins, so no `onEnd` will come;
    // the next load has to be started here or the placement would stay empty.
    if (rewarded && sim.rewardedOutcome == RewardedOutcome::Fail) {
        startLoad(s, id, sim);
        return fail();
    }
    ShowState show{Network::Video, rewarded ? AdKind::Rewarded : AdKind::Interstitial, id, sim.showSeconds,
                   {}, {}, {}, 0, 0};
    // The result is delivered first and the reload requested after it. Neither runs under the
    // lock, so the callback may query the SDK or show another placement.
    show.onEnd = [result, reload](EndReason reason) {
        if (result) result(reason == EndReason::Finished ? ShowResult::Finished : ShowResult::Skipped);
        reload();
    };
    // Affects only the automatic ending. With a show length of 30 seconds, a skipped rewarded ad
    // closes after 15 and reports Skipped, while the others run for 30 and report Finished. An ad
    // ended by the shell reports what the shell chose.
    bool skip = rewarded && sim.rewardedOutcome == RewardedOutcome::Skip;
    beginShow(s, std::move(show), nullptr, skip ? EndReason::ClosedEarly : EndReason::Finished,
              skip ? sim.showSeconds / 2 : sim.showSeconds);
}

}  // namespace

const char* toString(ShowResult r) {
    switch (r) {
        case ShowResult::Finished: return "Finished";
        case ShowResult::Skipped: return "Skipped";
        case ShowResult::Failed: return "Failed";
    }
    return "?";
}

void initialize(std::string gameId, bool testMode) {
    auto p = settings::platform();
    auto& placements = p.ads.videoPlacements;
    auto& s = sdk();
    {
        std::lock_guard lock(s.mutex);
        // Tested before the game id, so a repeated call is silent even when its id is empty.
        if (s.videoInitialized) return;
        if (!gameId.empty()) {
            s.videoInitialized = true;
            s.videoGameId = std::move(gameId);
            s.videoTestMode = testMode;
            // Kept as a copy, so later changes to the configured list neither add placements nor
            // change which one is the default.
            s.videoPlacements = placements;
            for (auto& placement : placements) startLoad(s, placement, p.ads.video);
            return;
        }
    }
    log::error("video network: initialise without a game id");
}

bool isInitialized() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.videoInitialized;
}

bool isReady() { return isReady(""); }

bool isReady(std::string_view placementId) {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    if (!s.videoInitialized) return false;
    // An unknown id resolves to nothing and counts as not ready, the same answer as before
    // initialisation.
    const std::string* p = resolve(s, placementId);
    if (!p) return false;
    auto it = s.placements.find(*p);
    return it != s.placements.end() && it->second.ready;
}

void show() { showPlacement("", nullptr); }

void show(std::string_view placementId, ShowOptions options) {
    showPlacement(placementId, std::move(options.resultCallback));
}

std::string gameId() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.videoGameId;
}

bool testMode() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.videoTestMode;
}

int loadRequests(std::string_view placementId) {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    // Looks the id up directly instead of through resolve(), so an empty id does not mean the
    // default placement here. A placement that was never requested gives 0.
    auto it = s.placements.find(placementId);
    return it == s.placements.end() ? 0 : it->second.loads;
}

}  // namespace video

}  // namespace ms::ads_sdk
