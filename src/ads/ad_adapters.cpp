/*
 * Puts ads on screen through the SDKs and answers with a bool: true when a show call was made,
 * false when nothing was ready, so the sequencer can move on to its next network. The outcome of a
 * load arrives in handlers, which log, set a flag or load again. A completed rewarded video, from
 * either network that offers one, ends in the same posted task, which raises the sequencer's event
 * on the main loop. The rewarded display adapter listens to an object it doesn't own alone, so it
 * tracks its subscriptions and takes them off again.
 */
#include "ads/ad_adapters.h"

#include <string>

#include "ads/ads_sequence.h"
#include "engine/dispatch.h"
#include "engine/log.h"

namespace ms {

using namespace ads_sdk;

namespace {

// SDK handlers run on the SDK's thread; their lines are written from the main loop, in order.
void logFromSdk(std::string line) {
    // The text is moved into the task, which may run after the handler and its arguments are gone.
    mainLoop().post([line = std::move(line)] { log::info(line); });
}

}  // namespace

void postRewardToMainLoop() {
    mainLoop().post([] {
        // Looked up inside the task, so the sequencer is touched on the main loop and not on the
        // SDK thread.
        if (AdsSequence* s = AdsSequence::instance.get()) s->onRewardedVideoAdCompleted();
    });
}

// ---- interstitial ----

display::AdRequest AdmobInit::CreateAdRequest() {
    return display::AdRequest::Builder()
        .tagForChildDirectedTreatment(false)
        .addExtra("color_bg", "9B30FF")
        .build();
}

void AdmobInit::RequestInterstitial(const std::string& adUnitId) {
    interstitial = display::Interstitial::create(adUnitId);
    // The handlers are stored in the interstitial itself. A shared pointer captured by one of them
    // would make the object own itself, and it would not be freed after the field is replaced.
    std::weak_ptr<display::Interstitial> ad = interstitial;
    interstitial->loaded.subscribe([] { logFromSdk("HandleInterstitialLoaded event received"); });
    interstitial->failedToLoad.subscribe([](const std::string& message) {
        logFromSdk("HandleInterstitialFailedToLoad event received with message: " + message);
    });
    interstitial->opening.subscribe([] { logFromSdk("HandleInterstitialOpened event received"); });
    // The SDK object it belongs to, not the field: the field is the main loop's.
    interstitial->closed.subscribe([ad] {
        logFromSdk("HandleInterstitialClosed event received");
        // Loads the next ad on the same object once this one is closed, so a later ShowAdmob can
        // find one ready. Nothing happens if the interstitial has been replaced and freed
        // meanwhile.
        if (auto a = ad.lock()) a->loadAd(CreateAdRequest());
    });
    interstitial->leavingApplication.subscribe(
        [] { logFromSdk("HandleInterstitialLeftApplication event received"); });
    // Comes after the subscriptions, so that even an immediate answer finds its handlers in place.
    interstitial->loadAd(CreateAdRequest());
}

// Before the first RequestInterstitial there is no object and the answer is plain false. With an
// unloaded one, false lets the caller try another network while this one loads for a later
// request.
bool AdmobInit::ShowAdmob() {
    if (!interstitial) return false;
    if (interstitial->isLoaded()) {
        interstitial->show();
        return true;
    }
    interstitial->loadAd(CreateAdRequest());
    return false;
}

// ---- rewarded video ----

AdmobrewardedInit::~AdmobrewardedInit() {
    // The shared video object can outlive this adapter and would otherwise keep its handlers.
    unsubscribe();
}

std::string AdmobrewardedInit::adID() const {
    // The string is copied out under the lock, so the caller holds no reference into a field that
    // initialize may rewrite.
    std::lock_guard lock(idMutex_);
    return adID_;
}

void AdmobrewardedInit::initialize(const std::string& id) {
    {
        // The lock covers just the assignment. Held across the SDK calls below, it would block an
        // opening handler that asks for adID().
        std::lock_guard lock(idMutex_);
        adID_ = id;
    }
    Requestrewarded(id);
    subscribe();
}

void AdmobrewardedInit::Requestrewarded(const std::string& adUnitId) {
    rewarded = display::RewardedVideo::instance();
    rewarded->loadAd(AdmobInit::CreateAdRequest(), adUnitId);
}

// One set of handlers per adapter on the shared object, however often initialize runs: a second set
// would pay every reward twice.
void AdmobrewardedInit::subscribe() {
    if (!rewarded) return;
    // An object that has died locks to null and so differs from `rewarded`, which leads to a fresh
    // subscription.
    if (subscribedTo_.lock() == rewarded) return;
    unsubscribe();
    // Needs the adapter to be owned by a shared_ptr. Otherwise this is empty and the opening
    // handler would load nothing.
    std::weak_ptr<AdmobrewardedInit> self = weak_from_this();
    std::weak_ptr<display::RewardedVideo> video = rewarded;
    subscribedTo_ = rewarded;
    // The order here is a contract with unsubscribe, which takes tokens by position: index 2, for
    // example, must be the opening handler. A new handler needs a matching line and a new count
    // there.
    tokens_ = {
        rewarded->loaded.subscribe([] {
            logFromSdk("HandlerewardedLoaded event received");
            adAvailable::AdmobRewardLoaded.set(RewardFlag::kLoaded);
        }),
        rewarded->failedToLoad.subscribe([](const std::string& message) {
            logFromSdk("HandlerewardedFailedToLoad event received with message: " + message);
            adAvailable::AdmobRewardLoaded.set(RewardFlag::kFailed);
        }),
        rewarded->opening.subscribe([self, video] {
            logFromSdk("HandlerewardedOpened event received");
            // The next video loads while this one plays.
            auto me = self.lock();
            auto v = video.lock();
            if (me && v) v->loadAd(AdmobInit::CreateAdRequest(), me->adID());
        }),
        rewarded->rewarded.subscribe([](const display::Reward&) { postRewardToMainLoop(); }),
        rewarded->closed.subscribe([] { logFromSdk("HandlerewardedClosed event received"); }),
        rewarded->leavingApplication.subscribe(
            [] { logFromSdk("HandlerewardedLeftApplication event received"); }),
    };
}

// Once the video object is gone its handlers went with it, so just the local record is cleared.
// Before the first subscribe both parts are empty and the call does nothing, which lets subscribe
// and the destructor call it freely.
void AdmobrewardedInit::unsubscribe() {
    auto v = subscribedTo_.lock();
    if (v && tokens_.size() == 6) {
        v->loaded.unsubscribe(tokens_[0]);
        v->failedToLoad.unsubscribe(tokens_[1]);
        v->opening.unsubscribe(tokens_[2]);
        v->rewarded.unsubscribe(tokens_[3]);
        v->closed.unsubscribe(tokens_[4]);
        v->leavingApplication.unsubscribe(tokens_[5]);
    }
    tokens_.clear();
    subscribedTo_.reset();
}

// The flag goes from Failed to Called here, then to Loaded or Failed in the handlers. The
// sequencer's periodic check acts on Failed, so it sends no second request while this one is
// pending.
void AdmobrewardedInit::Loadreward() {
    if (rewarded && rewarded->isLoaded()) return;
    // Marked before asking: the SDK may answer before the request call has even returned.
    adAvailable::AdmobRewardLoaded.set(RewardFlag::kCalled);
    Requestrewarded(adID());
}

// True means the video was started, not that it was watched: the reward arrives later through the
// `rewarded` handler.
bool AdmobrewardedInit::ShowAdmob() {
    if (rewarded && rewarded->isLoaded()) {
        rewarded->show();
        return true;
    }
    if (rewarded) rewarded->loadAd(AdmobInit::CreateAdRequest(), adID());
    return false;
}

// ---- video network ----

void UnityInit::initialize(const std::string& id) {
    video::initialize(id, false);
}

bool UnityInit::Show() {
    if (!video::isReady()) return false;
    video::show();
    return true;
}

bool UnityInit::ShowRewardedAd(const std::string& zone) {
    // Stored before the readiness check, so Loadreward asks about this placement even when the
    // show fails.
    Zone = zone;
    video::ShowOptions options;
    options.resultCallback = &UnityInit::HandleShowResult;
    if (!video::isReady(zone)) return false;
    video::show(zone, std::move(options));
    return true;
}

void UnityInit::HandleShowResult(video::ShowResult result) {
    // A result other than Finished pays nothing.
    if (result == video::ShowResult::Finished) postRewardToMainLoop();
}

void UnityInit::Loadreward() {
    // Starts no load. It turns the SDK's present readiness into a flag, so this flag goes straight
    // to Loaded or Failed without passing through Called.
    adAvailable::UnityRewardLoaded.set(video::isReady(Zone) ? RewardFlag::kLoaded : RewardFlag::kFailed);
}

// ---- preload network ----

void ApplovinInit::initialize(const std::string& id) {
    preload::setSdkKey(id);
    preload::initialize();
    // The receiver is given by object name, empty when no sequencer is live.
    AdsSequence* s = AdsSequence::instance.get();
    preload::setEventReceiver(s ? s->name() : std::string());
}

bool ApplovinInit::ShowInterstitial() {
    if (!preload::hasPreloadedInterstitial()) return false;
    preload::showInterstitial();
    return true;
}

// ---- banners ----

void AdmobBanner::RequestBanner(const std::string& adUnitId) {
    adSize = display::AdSize::custom(280, 50);
    bannerView = display::Banner::create(adUnitId, adSize, 50, 260);
    bannerView->loadAd(display::AdRequest::Builder().build());
}

void AdmobBanner::RequestBannerLoding(const std::string& adUnitId) {
    bannerViewloading =
        display::Banner::create(adUnitId, display::AdSize::smartBanner(), display::AdPosition::Top);
    bannerViewloading->loadAd(display::AdRequest::Builder().build());
}

// Takes down both kinds of banner, as the caller doesn't say which one is up. One that was never
// requested is null and is skipped.
void AdmobBanner::DestroyBanner() {
    log::info("destroyed");
    if (bannerView) {
        bannerView->hide();
        bannerView->destroy();
    }
    if (bannerViewloading) {
        bannerViewloading->hide();
        bannerViewloading->destroy();
    }
}

}  // namespace ms
