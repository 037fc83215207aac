#include "sdk/ads_sdk.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "engine/log.h"
#include "sdk/sdk_worker.h"
#include "io/settings.h"

namespace ms::ads_sdk {
namespace {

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
Sdk& sdk() {
    static Sdk& s = *new Sdk;
    return s;
}

// Caller holds the lock.
bool drawFill(Sdk& s, double fill) {
    if (fill >= 1) return true;
    if (fill <= 0) return false;
    return std::uniform_real_distribution<double>(0, 1)(s.fillRng) < fill;
}

// The answer to one load: nothing for an ad, else the failure message. Caller holds the lock.
std::optional<std::string> loadFailure(Sdk& s, const AdNetworkSim& sim, const std::string& unit) {
    if (unit.empty()) return std::string("Invalid ad unit id");
    if (sim.fail) return std::string("Internal error");
    if (!drawFill(s, sim.fill)) return std::string("No fill");
    return std::nullopt;
}

// Runs `fn` on the worker unless the SDK was reset in between.
void later(double delay, std::uint64_t epoch, std::function<void()> fn) {
    sdk::schedule(delay, [epoch, fn = std::move(fn)] {
        {
            auto& s = sdk();
            std::lock_guard lock(s.mutex);
            if (s.epoch != epoch) return;
        }
        fn();
    });
}

bool endShow(EndReason reason, std::optional<std::uint64_t> onlySerial = std::nullopt);

// Puts an ad on screen. Caller holds the lock and has checked that nothing is showing.
void beginShow(Sdk& s, ShowState show, std::function<void()> onOpen, std::optional<EndReason> autoEnd,
               double autoAfter) {
    show.start = sdk::now();
    show.serial = s.nextShowSerial++;
    if (onOpen) later(0, s.epoch, std::move(onOpen));
    if (s.autoComplete && autoEnd) {
        std::uint64_t serial = show.serial;
        EndReason reason = *autoEnd;
        show.autoTask = sdk::schedule(autoAfter, [reason, serial] { endShow(reason, serial); });
    }
    s.current = std::move(show);
}

bool endShow(EndReason reason, std::optional<std::uint64_t> onlySerial) {
    auto& s = sdk();
    ShowState ended;
    std::uint64_t epoch;
    {
        std::lock_guard lock(s.mutex);
        if (!s.current || (onlySerial && s.current->serial != *onlySerial)) return false;
        ended = std::move(*s.current);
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

}  // namespace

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
    if (s.current->onClick) later(0, s.epoch, s.current->onClick);
    return true;
}

void setAutoComplete(bool on) {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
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
    sdk::cancelAll();
    sdk::waitIdle(std::chrono::seconds(5));  // a task that was running when the epoch moved finishes
}

// ---- display network ----
namespace display {

std::shared_ptr<Interstitial> Interstitial::create(std::string adUnitId) {
    return std::shared_ptr<Interstitial>(new Interstitial(std::move(adUnitId)));
}

void Interstitial::loadAd(const AdRequest& request) {
    AdNetworkSim sim = simOf(Network::Display);
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    if (destroyed_) return;
    ++loads_;
    lastRequest_ = request;
    std::weak_ptr<Interstitial> weak = weak_from_this();
    later(sim.loadDelay, s.epoch, [weak, sim, epoch = s.epoch] {
        auto self = weak.lock();
        if (!self) return;
        std::optional<std::string> failure;
        {
            auto& s = sdk();
            std::lock_guard lock(s.mutex);
            if (s.epoch != epoch || self->destroyed_) return;
            failure = loadFailure(s, sim, self->adUnitId_);
            if (!failure) self->loaded_ = true;
        }
        if (failure)
            self->failedToLoad.raise(*failure);
        else
            self->loaded.raise();
    });
}

bool Interstitial::isLoaded() const {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return loaded_ && !destroyed_;
}

void Interstitial::show() {
    AdNetworkSim sim = simOf(Network::Display);
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    if (!loaded_ || destroyed_ || s.current) return;
    loaded_ = false;
    auto self = shared_from_this();  // the ad on screen stays alive until it is closed
    ShowState show{Network::Display, AdKind::Interstitial, adUnitId_, sim.showSeconds, {}, {}, {}, 0, 0};
    show.onEnd = [self](EndReason) { self->closed.raise(); };
    show.onClick = [self] { self->leavingApplication.raise(); };
    beginShow(s, std::move(show), [self] { self->opening.raise(); }, EndReason::Finished, sim.showSeconds);
}

void Interstitial::destroy() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    destroyed_ = true;
    loaded_ = false;
}

int Interstitial::loadRequests() const {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return loads_;
}

std::optional<AdRequest> Interstitial::lastRequest() const {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return lastRequest_;
}

std::shared_ptr<RewardedVideo> RewardedVideo::instance() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    if (!s.rewarded) s.rewarded = std::shared_ptr<RewardedVideo>(new RewardedVideo());
    return s.rewarded;
}

void RewardedVideo::loadAd(const AdRequest& request, std::string adUnitId) {
    AdNetworkSim sim = simOf(Network::Display);
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    ++loads_;
    lastRequest_ = request;
    lastAdUnitId_ = adUnitId;
    auto self = shared_from_this();
    later(sim.loadDelay, s.epoch, [self, sim, unit = std::move(adUnitId), epoch = s.epoch] {
        std::optional<std::string> failure;
        {
            auto& s = sdk();
            std::lock_guard lock(s.mutex);
            if (s.epoch != epoch) return;
            failure = loadFailure(s, sim, unit);
            if (!failure) self->loaded_ = true;
        }
        if (failure)
            self->failedToLoad.raise(*failure);
        else
            self->loaded.raise();
    });
}

bool RewardedVideo::isLoaded() const {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return loaded_;
}

void RewardedVideo::show() {
    AdNetworkSim sim = simOf(Network::Display);
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    if (!loaded_ || s.current) return;
    loaded_ = false;
    auto self = shared_from_this();
    if (sim.rewardedOutcome == RewardedOutcome::Fail) {
        // The video cannot play: it opens and closes at once, without a reward.
        later(0, s.epoch, [self] {
            self->opening.raise();
            self->closed.raise();
        });
        return;
    }
    ShowState show{Network::Display, AdKind::Rewarded, lastAdUnitId_, sim.showSeconds, {}, {}, {}, 0, 0};
    show.onEnd = [self](EndReason reason) {
        if (reason == EndReason::Finished) self->rewarded.raise(Reward{"reward", 1});
        self->closed.raise();
    };
    show.onClick = [self] { self->leavingApplication.raise(); };
    bool skip = sim.rewardedOutcome == RewardedOutcome::Skip;
    beginShow(s, std::move(show), [self] { self->opening.raise(); },
              skip ? EndReason::ClosedEarly : EndReason::Finished, skip ? sim.showSeconds / 2 : sim.showSeconds);
}

int RewardedVideo::loadRequests() const {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return loads_;
}

std::optional<AdRequest> RewardedVideo::lastRequest() const {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return lastRequest_;
}

std::string RewardedVideo::lastAdUnitId() const {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return lastAdUnitId_;
}

std::shared_ptr<Banner> Banner::create(std::string adUnitId, AdSize size, AdPosition position) {
    auto b = std::shared_ptr<Banner>(new Banner(std::move(adUnitId), size, position, 0, 0));
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    s.banners.push_back(b);
    return b;
}

std::shared_ptr<Banner> Banner::create(std::string adUnitId, AdSize size, int x, int y) {
    auto b = std::shared_ptr<Banner>(new Banner(std::move(adUnitId), size, std::nullopt, x, y));
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    s.banners.push_back(b);
    return b;
}

void Banner::loadAd(const AdRequest&) {
    AdNetworkSim sim = simOf(Network::Display);
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    if (destroyed_) return;
    std::weak_ptr<Banner> weak = weak_from_this();
    later(sim.loadDelay, s.epoch, [weak, sim, epoch = s.epoch] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = sdk();
        std::lock_guard lock(s.mutex);
        if (s.epoch == epoch && !self->destroyed_ && !loadFailure(s, sim, self->adUnitId_)) self->loaded_ = true;
    });
}

void Banner::show() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    hidden_ = false;
}

void Banner::hide() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    hidden_ = true;
}

void Banner::destroy() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    destroyed_ = true;
    loaded_ = false;
}

bool Banner::isLoaded() const {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return loaded_;
}

bool Banner::isVisible() const {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return loaded_ && !hidden_ && !destroyed_;
}

bool Banner::isDestroyed() const {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return destroyed_;
}

std::vector<std::shared_ptr<const Banner>> visibleBanners() {
    std::vector<std::shared_ptr<const Banner>> out;
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.banners, [](const std::weak_ptr<Banner>& w) {
        auto b = w.lock();
        return !b || b->destroyed_;
    });
    for (auto& w : s.banners)
        if (auto b = w.lock(); b && b->loaded_ && !b->hidden_) out.push_back(b);
    return out;
}

}  // namespace display

// ---- preload network ----
namespace preload {
namespace {

// Caller holds the lock. Work on the worker reuses `sim` rather than reading the settings there.
void startPreload(Sdk& s, const AdNetworkSim& sim) {
    ++s.preloadLoads;
    const std::uint64_t epoch = s.epoch;
    later(sim.loadDelay, epoch, [sim, epoch] {
        auto& s = sdk();
        std::lock_guard lock(s.mutex);
        if (s.epoch != epoch) return;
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
    if (!s.preloadInitialized || !s.preloaded || s.current) return;
    s.preloaded = false;
    ShowState show{Network::Preload, AdKind::Interstitial, "default", sim.showSeconds, {}, {}, {}, 0, 0};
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

// ---- video network ----
namespace video {
namespace {

// Caller holds the lock. Work on the worker reuses `sim` rather than reading the settings there.
void startLoad(Sdk& s, const std::string& placement, const AdNetworkSim& sim) {
    s.placements[placement].loads++;
    const std::uint64_t epoch = s.epoch;
    later(sim.loadDelay, epoch, [sim, placement, epoch] {
        auto& s = sdk();
        std::lock_guard lock(s.mutex);
        if (s.epoch != epoch) return;
        auto it = s.placements.find(placement);
        if (it == s.placements.end()) return;
        if (!loadFailure(s, sim, s.videoGameId)) {
            it->second.ready = true;
            return;
        }
        later(sim.retryDelay, epoch, [placement, sim, epoch] {
            auto& s = sdk();
            std::lock_guard lock(s.mutex);
            if (s.epoch != epoch) return;
            auto it = s.placements.find(placement);
            if (it != s.placements.end() && !it->second.ready) startLoad(s, placement, sim);
        });
    });
}

// Caller holds the lock. The placement an id names ("" = the default), or nothing.
const std::string* resolve(const Sdk& s, std::string_view id) {
    if (s.videoPlacements.empty()) return nullptr;
    if (id.empty()) return &s.videoPlacements.front();
    for (auto& p : s.videoPlacements)
        if (p == id) return &p;
    return nullptr;
}

void showPlacement(std::string_view placementId, std::function<void(ShowResult)> result) {
    auto p = settings::platform();
    AdNetworkSim sim = p.ads.video;
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    auto fail = [&] {
        if (result) later(0, s.epoch, [result] { result(ShowResult::Failed); });
    };
    const std::string* placement = s.videoInitialized ? resolve(s, placementId) : nullptr;
    if (!placement || !s.placements[*placement].ready || s.current) return fail();
    std::string id = *placement;
    s.placements[id].ready = false;

    bool rewarded = std::find(p.ads.videoRewardedPlacements.begin(), p.ads.videoRewardedPlacements.end(), id) !=
                    p.ads.videoRewardedPlacements.end();
    auto reload = [id, sim, epoch = s.epoch] {
        auto& s = sdk();
        std::lock_guard lock(s.mutex);
        if (s.epoch == epoch && s.placements.count(id)) startLoad(s, id, sim);
    };
    if (rewarded && sim.rewardedOutcome == RewardedOutcome::Fail) {
        startLoad(s, id, sim);
        return fail();
    }
    ShowState show{Network::Video, rewarded ? AdKind::Rewarded : AdKind::Interstitial, id, sim.showSeconds,
                   {}, {}, {}, 0, 0};
    show.onEnd = [result, reload](EndReason reason) {
        if (result) result(reason == EndReason::Finished ? ShowResult::Finished : ShowResult::Skipped);
        reload();
    };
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
        if (s.videoInitialized) return;
        if (!gameId.empty()) {
            s.videoInitialized = true;
            s.videoGameId = std::move(gameId);
            s.videoTestMode = testMode;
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
    auto it = s.placements.find(placementId);
    return it == s.placements.end() ? 0 : it->second.loads;
}

}  // namespace video

}  // namespace ms::ads_sdk
