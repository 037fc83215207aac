// The simulated ad SDK's shared parts: its state, fills, deferred work, the ad on screen and the reset for
// tests. The networks are in ads_display.cpp, ads_preload.cpp and ads_video.cpp.
#include "sdk/ads_sdk.h"

#include <algorithm>
#include <chrono>

#include "sdk/ads_sdk_state.h"
#include "sdk/sdk_worker.h"

namespace ms::ads_sdk {

namespace detail {

Sdk& sdk() {
    static Sdk& s = *new Sdk;
    return s;
}

// The two limits answer without drawing, so only fills strictly between 0 and 1 advance the seeded
// generator. With a fill of 0.3, a draw of 0.25 gives an ad and 0.3 does not.
bool drawFill(Sdk& s, double fill) {
    if (fill >= 1) return true;
    if (fill <= 0) return false;
    return std::uniform_real_distribution<double>(0, 1)(s.fillRng) < fill;
}

// The order decides the message: an empty unit wins over a forced failure, and both return before
// the fill draw, leaving the random sequence untouched.
std::optional<std::string> loadFailure(Sdk& s, const AdNetworkSim& sim, const std::string& unit) {
    if (unit.empty()) return std::string("Invalid ad unit id");
    if (sim.fail) return std::string("Internal error");
    if (!drawFill(s, sim.fill)) return std::string("No fill");
    return std::nullopt;
}

void later(double delay, std::uint64_t epoch, std::function<void()> fn) {
    // The lock is released before `fn` runs because the mutex is not recursive and the tasks lock
    // it themselves. The epoch can therefore still move after this check, and a task that changes
    // shared state has to compare it again.
    sdk::schedule(delay, [epoch, fn = std::move(fn)] {
        {
            auto& s = sdk();
            std::lock_guard lock(s.mutex);
            if (s.epoch != epoch) return;
        }
        fn();
    });
}

void beginShow(Sdk& s, ShowState show, std::function<void()> onOpen, std::optional<EndReason> autoEnd,
               double autoAfter) {
    show.start = sdk::now();
    show.serial = s.nextShowSerial++;
    // Queued even with no delay: the caller holds the lock, and a handler that called back into
    // the SDK from here would deadlock.
    if (onOpen) later(0, s.epoch, std::move(onOpen));
    if (s.autoComplete && autoEnd) {
        std::uint64_t serial = show.serial;
        EndReason reason = *autoEnd;
        // The serial ties the timer to this one ad. If show 4 is closed by hand and show 5 begins,
        // a late timer for 4 finds serial 5 and ends nothing. Should the timer fire at once,
        // endShow() waits for the caller's lock, by which time `current` is set.
        show.autoTask = sdk::schedule(autoAfter, [reason, serial] { endShow(reason, serial); });
    }
    s.current = std::move(show);
}

// Takes the show out under the lock and does the rest outside it. Whoever comes first, shell or
// timer, gets true; the other finds no matching show, so `onEnd` is queued once per show.
bool endShow(EndReason reason, std::optional<std::uint64_t> onlySerial) {
    auto& s = sdk();
    ShowState ended;
    std::uint64_t epoch;
    {
        std::lock_guard lock(s.mutex);
        if (!s.current || (onlySerial && s.current->serial != *onlySerial)) return false;
        ended = std::move(*s.current);
        // Moving from the value leaves the optional engaged, so without this reset the ad would
        // still count as showing.
        s.current.reset();
        epoch = s.epoch;
    }
    if (ended.autoTask) sdk::cancel(ended.autoTask);  // harmless when it is the task running this
    if (ended.onEnd) later(0, epoch, [onEnd = std::move(ended.onEnd), reason] { onEnd(reason); });
    return true;
}

AdNetworkSim simOf(Network n) {
    auto p = settings::platform();
    switch (n) {
        case Network::Display: return p.ads.display;
        case Network::Preload: return p.ads.preload;
        case Network::Video: return p.ads.video;
    }
    return {};
}

}  // namespace detail

using namespace detail;

const char* toString(Network n) {
    switch (n) {
        case Network::Display: return "display";
        case Network::Preload: return "preload";
        case Network::Video: return "video";
    }
    return "?";
}

const char* toString(AdKind k) { return k == AdKind::Rewarded ? "rewarded" : "interstitial"; }

std::optional<Showing> showing() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    if (!s.current) return std::nullopt;
    // After 7 seconds of a 5-second show the difference is -2, which is clamped to 0 below; the ad
    // remains current until something ends it.
    const double elapsed = sdk::now() - s.current->start;
    return Showing{s.current->network, s.current->kind, s.current->unit,
                   std::max(0.0, s.current->seconds - elapsed), s.current->seconds};
}

bool finishShowing() { return endShow(EndReason::Finished); }
bool closeShowing() { return endShow(EndReason::ClosedEarly); }

bool clickShowing() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    if (!s.current) return false;
    // The handler is copied, not moved, because the ad stays on screen and may be clicked again.
    if (s.current->onClick) later(0, s.epoch, s.current->onClick);
    return true;
}

void setAutoComplete(bool on) {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    // beginShow() reads this once per show, so a change affects the next ad; a timer already set
    // for the current one still runs.
    s.autoComplete = on;
}

bool autoComplete() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.autoComplete;
}

void resetForTests(std::uint64_t fillSeed) {
    auto& s = sdk();
    {
        std::lock_guard lock(s.mutex);
        // `nextShowSerial` is deliberately not reset below: auto-complete timers carry only a
        // serial, and reusing numbers could let an old timer end a new show.
        ++s.epoch;
        s.fillRng.seed(fillSeed);
        s.autoComplete = true;
        s.current.reset();
        s.rewarded.reset();
        s.banners.clear();
        s.preloadKey.clear();
        s.preloadReceiver.clear();
        s.preloadInitialized = s.preloaded = false;
        s.preloadLoads = 0;
        s.videoGameId.clear();
        s.videoTestMode = s.videoInitialized = false;
        s.videoPlacements.clear();
        s.placements.clear();
    }
    // Called with the lock released, since a task still running may need it to finish, and waiting
    // while holding it would stall until the timeout.
    sdk::cancelAll();
    sdk::waitIdle(std::chrono::seconds(5));  // a task that was running when the epoch moved finishes
}

}  // namespace ms::ads_sdk
