// The display network: interstitial objects, the app-wide rewarded-video object and banner views. No
// start-up call: the first ad request is the first contact.
#include "sdk/ads_sdk.h"

#include "sdk/ads_sdk_state.h"

namespace ms::ads_sdk {

using namespace detail;

namespace display {

// Shared ownership has to exist from the start: loadAd takes weak_from_this and show takes
// shared_from_this, which throws on an object no shared_ptr owns.
std::shared_ptr<Interstitial> Interstitial::create(std::string adUnitId) {
    return std::shared_ptr<Interstitial>(new Interstitial(std::move(adUnitId)));
}

// Records the request, then lets later deliver the result after the simulated delay, through
// loaded or failedToLoad. A destroyed interstitial neither counts nor records the call.
void Interstitial::loadAd(const AdRequest& request) {
    AdNetworkSim sim = simOf(Network::Display);
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    if (destroyed_) return;
    ++loads_;
    lastRequest_ = request;
    // The pending load holds only a weak reference, so an interstitial the game has dropped can
    // go, and its result raises nothing.
    std::weak_ptr<Interstitial> weak = weak_from_this();
    later(sim.loadDelay, s.epoch, [weak, sim, epoch = s.epoch] {
        auto self = weak.lock();
        if (!self) return;
        std::optional<std::string> failure;
        {
            auto& s = sdk();
            std::lock_guard lock(s.mutex);
            // The epoch was copied when the load was requested; a result from an earlier epoch, or
            // for an object destroyed meanwhile, is dropped without an event.
            if (s.epoch != epoch || self->destroyed_) return;
            failure = loadFailure(s, sim, self->adUnitId_);
            if (!failure) self->loaded_ = true;
        }
        // The inner scope has released this callback's lock, so handlers may call methods that
        // take the mutex, such as show or loadAd.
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
    // One load pays for one show: another needs a fresh loadAd.
    loaded_ = false;
    auto self = shared_from_this();  // the ad on screen stays alive until it is closed
    ShowState show{Network::Display, AdKind::Interstitial, adUnitId_, sim.showSeconds, {}, {}, {}, 0, 0};
    show.onEnd = [self](EndReason) { self->closed.raise(); };
    show.onClick = [self] { self->leavingApplication.raise(); };
    beginShow(s, std::move(show), [self] { self->opening.raise(); }, EndReason::Finished, sim.showSeconds);
}

// Nothing here clears destroyed_ again: pending results are dropped and new loads refused. A show
// already begun is not ended by this, and its callbacks keep the object alive.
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
    // Unlike the interstitial's load, this holds a strong reference. Each request keeps its own
    // unit, so a second loadAd with another unit does not change which one the first is checked
    // against.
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
    // loaded_ is already cleared, so a failed play uses up the load too. The events are queued
    // because the mutex is held here.
    if (sim.rewardedOutcome == RewardedOutcome::Fail) {
        // The video cannot play: it opens and closes at once, without a reward.
        later(0, s.epoch, [self] {
            self->opening.raise();
            self->closed.raise();
        });
        return;
    }
    ShowState show{Network::Display, AdKind::Rewarded, lastAdUnitId_, sim.showSeconds, {}, {}, {}, 0, 0};
    // The reward comes before closed, and only for a video that ran to its end; ClosedEarly raises
    // closed alone.
    show.onEnd = [self](EndReason reason) {
        if (reason == EndReason::Finished) self->rewarded.raise(Reward{"reward", 1});
        self->closed.raise();
    };
    show.onClick = [self] { self->leavingApplication.raise(); };
    // A skipped video ends at half time: with showSeconds at 10 it closes after 5, as ClosedEarly.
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

// One view per place on screen: a banner made where another one is takes its place (the old one is
// destroyed), and views nobody holds or that were destroyed leave the list, so it stays as small as the
// screen's places however often a game asks for a banner.
void Banner::track(const std::shared_ptr<Banner>& b) {
    // The caller must hold the mutex, as both create functions do.
    auto& s = sdk();
    std::erase_if(s.banners, [&b](const std::weak_ptr<Banner>& w) {
        auto old = w.lock();
        if (!old || old->destroyed_) return true;
        // Anchored views clash when their anchors are equal; views without an anchor clash on
        // equal x and y, so (0, 50) and (0, 60) both stay.
        if (old->anchor_ != b->anchor_ || (!b->anchor_ && (old->x_ != b->x_ || old->y_ != b->y_))) return false;
        // Whoever still holds the old view sees it invisible, and a load still pending for it has
        // no effect.
        old->destroyed_ = true;
        old->loaded_ = false;
        return true;
    });
    s.banners.push_back(b);
}

std::shared_ptr<Banner> Banner::create(std::string adUnitId, AdSize size, AdPosition position) {
    auto b = std::shared_ptr<Banner>(new Banner(std::move(adUnitId), size, position, 0, 0));
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    track(b);
    return b;
}

std::shared_ptr<Banner> Banner::create(std::string adUnitId, AdSize size, int x, int y) {
    auto b = std::shared_ptr<Banner>(new Banner(std::move(adUnitId), size, std::nullopt, x, y));
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    track(b);
    return b;
}

// May count views already released or destroyed: they leave the list at the next track or
// visibleBanners.
size_t trackedBanners() {
    auto& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.banners.size();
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
        // No event tells of the outcome; a failure leaves loaded_ as it was.
        if (s.epoch == epoch && !self->destroyed_ && !loadFailure(s, sim, self->adUnitId_)) self->loaded_ = true;
    });
}

// Only lifts the hidden flag, so it may come before or after the load; isVisible also needs the
// load to have succeeded.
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
    // Locked again because the last owner may let go between the two passes; the returned pointers
    // then keep the views alive.
    for (auto& w : s.banners)
        if (auto b = w.lock(); b && b->loaded_ && !b->hidden_) out.push_back(b);
    return out;
}

}  // namespace display

}  // namespace ms::ads_sdk
