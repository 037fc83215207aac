#pragma once
// One small adapter per ad network and ad kind, between the sequencer and the ad SDKs. Each either starts
// loading or tries to show and says whether an ad is on screen now.
//
// SDK handlers run on the SDK worker thread. There they only write the availability flags (atomic) and
// call back into the SDK; their log lines and the reward are handed to the main loop, where the live
// sequencer raises its event. Handlers hold the adapter weakly, so an adapter may go while the SDK still
// has work queued.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/ads_sdk.h"

namespace ms {

// Hands one completed reward to the main loop, where AdsSequence::instance raises the reward event
// (nothing happens when no sequencer is live by then).
void postRewardToMainLoop();

// The show operations are virtual so a test can stand in for a network.
class AdmobInit {
  public:
    std::shared_ptr<ads_sdk::display::Interstitial> interstitial;

    virtual ~AdmobInit() = default;
    void initialize(const std::string& id) { RequestInterstitial(id); }
    // A new interstitial for the unit id in place of the earlier one, loading.
    void RequestInterstitial(const std::string& adUnitId);
    // Shows the loaded interstitial; otherwise starts loading it again and returns false.
    virtual bool ShowAdmob();

    // Child-directed treatment off, background colour extra.
    static ads_sdk::display::AdRequest CreateAdRequest();
};

class AdmobrewardedInit : public std::enable_shared_from_this<AdmobrewardedInit> {
  public:
    std::shared_ptr<ads_sdk::display::RewardedVideo> rewarded;

    virtual ~AdmobrewardedInit();

    // Remembers the unit id, loads, and listens to the shared rewarded-video object.
    void initialize(const std::string& id);
    void Requestrewarded(const std::string& adUnitId);
    // Reloads when nothing is loaded.
    void Loadreward();
    virtual bool ShowAdmob();
    std::string adID() const;

  private:
    void subscribe();
    void unsubscribe();

    mutable std::mutex idMutex_;  // adID is read by the opening handler on the SDK thread
    std::string adID_;
    std::weak_ptr<ads_sdk::display::RewardedVideo> subscribedTo_;
    std::vector<int> tokens_;  // loaded, failed, opening, rewarded, closed, left
};

class UnityInit {
  public:
    std::string Zone;  // placement of the last rewarded show

    virtual ~UnityInit() = default;
    void initialize(const std::string& id);
    // The default placement, without result handling.
    virtual bool Show();
    virtual bool ShowRewardedAd(const std::string& zone);
    static void HandleShowResult(ads_sdk::video::ShowResult result);
    // Refreshes UnityRewardLoaded from the readiness of Zone.
    void Loadreward();
};

class ApplovinInit {
  public:
    virtual ~ApplovinInit() = default;
    void initialize(const std::string& id);
    // Shows a preloaded interstitial; never asks the SDK to load.
    virtual bool ShowInterstitial();
};

class AdmobBanner {
  public:
    std::shared_ptr<ads_sdk::display::Banner> bannerView;
    std::shared_ptr<ads_sdk::display::Banner> bannerViewloading;
    ads_sdk::display::AdSize adSize = ads_sdk::display::AdSize::custom(280, 50);

    // The fixed-size banner at x 50, y 260.
    void RequestBanner(const std::string& adUnitId);
    // The full-width banner at the top.
    void RequestBannerLoding(const std::string& adUnitId);
    void DestroyBanner();
};

}  // namespace ms
