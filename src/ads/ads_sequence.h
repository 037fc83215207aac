#pragma once
// The ad sequencer: per-placement network lists, the interstitial rotation, rewarded videos, banners,
// the identifier cache ("ID_" keys) and the offline fallback. One lives for the whole run.
//
// Threads. Everything here runs on the main loop except two things the ad SDKs touch from their worker
// thread: the reward-availability flags (atomic, see RewardFlag) and the reward event's subscriber list
// (copy-on-write, swapped atomically, so subscribing and unsubscribing are safe from any thread and
// against a raise in progress). The adapters hand the reward itself over to the main loop before they
// raise the event, so subscribers run on the main loop.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/object.h"
#include "engine/ref.h"

namespace ms {

class AdmobInit;
class AdmobrewardedInit;
class UnityInit;
class ApplovinInit;
class AdmobBanner;
class UIButton;

// ---- network enumerations (the codes are what the lists hold) ----

enum class MyInterstitialAdsMediation {
    EMPTY = -1,
    FACEBOOKINTERSTITIAL = 0,
    UNITYADS = 1,
    ADMOBINTERSTITIAL = 2,
    APPLOVININTERSTITIAL = 3,
    STARTAPPINTERSTITIAL = 4,
    CHARTBOOST = 5,
};
enum class MyRewardedVideoAdsMediation {
    EMPTY = -1,
    UNITYADSREWARDEDVIDEO = 0,
    ADMOBREWARDEDVIDEO = 1,
    FACEBOOKREWARDED = 2,
};
enum class MyNativeAdsMediation {
    EMPTY = -1,
    FacebookNative = 0,
    AdmobNative = 1,
};

// Member names, as the remote document writes them ("" for a code that has none).
const char* toString(MyInterstitialAdsMediation v);
const char* toString(MyRewardedVideoAdsMediation v);
const char* toString(MyNativeAdsMediation v);

// ---- list holders; a list is absent until set ----

struct InterstitialAds {
    std::optional<std::vector<MyInterstitialAdsMediation>> interstitialAndVideoDetails;
};
struct RewardedAds {
    std::optional<std::vector<MyRewardedVideoAdsMediation>> RewardedVideoDetails;
};
struct NativeAds {
    std::optional<std::vector<MyNativeAdsMediation>> NativeDetails;
};

// One placement.
struct AdScene {
    InterstitialAds interstialScene;
    RewardedAds rewardedScene;
    NativeAds nativeAdScene;
};

// The identifier record. Fields without an identifier index are never set.
struct AdNetworkIDs {
    std::string ChartboostAppID;
    std::string ChartboostAppSignature;
    std::string AdmobBannerAdUnitID;
    std::string AdmobInterstitialAdUnitID;
    std::string AdmobRewardedVideoAdUnitID;
    std::string AdmobNativeAdUnitID;
    std::string UnityadsAppID;
    std::string ApplovinID;
    std::string FacebookBannerId;
    std::string FacebookInterstitialUnitId;
    std::string FacebookRewardedUnitId;
    std::string FacebookNativeId;
    std::string StartappApplicationId;
    std::string KidozPubId;
    std::string KidozSecToken;
};

// Number of identifier slots handed over and cached ("ID_0" … "ID_14").
inline constexpr int kAdIdCount = 15;
// Number of placements.
inline constexpr int kPlacementCount = 5;

// ---- the reward event ----

// A class-wide event of actions without arguments. The subscriber list is never edited in place: every
// change builds a new list and swaps it in with a compare-and-swap, so a raise on one thread and a
// subscribe/unsubscribe on another never meet on the same list. (The slot holding the current list is
// guarded by a tiny lock of its own rather than std::atomic<shared_ptr>, whose implementation here the
// thread checker cannot follow; the lock covers only the pointer, never a handler.)
class RewardEvent {
  public:
    using Handler = std::function<void()>;

    RewardEvent();
    // Returns a token for unsubscribe (never 0).
    int subscribe(Handler handler);
    // Removes the subscription of that token; an unknown token changes nothing.
    void unsubscribe(int token);
    // Each subscriber once, in subscription order. Subscriptions made or removed meanwhile count from the
    // next raise.
    void raise() const;
    int subscribers() const;
    void clear();

  private:
    using List = std::vector<std::pair<int, Handler>>;
    std::shared_ptr<const List> load() const;
    // Puts `next` in the slot if it still holds `expected`; otherwise `expected` takes the current list.
    bool compareExchange(std::shared_ptr<const List>& expected, std::shared_ptr<const List> next);

    mutable std::mutex slotMutex_;
    std::shared_ptr<const List> list_;
    std::atomic<int> nextToken_{1};
};

// ---- reward-availability flags ----

// One of "Loaded", "Failed" or "called"; written by SDK handlers, read on the main loop. A reader sees
// the old or the new value, never a torn one.
class RewardFlag {
  public:
    static constexpr const char* kLoaded = "Loaded";
    static constexpr const char* kFailed = "Failed";
    static constexpr const char* kCalled = "called";

    RewardFlag() = default;
    std::string_view get() const { return value_.load(std::memory_order_acquire); }
    // Any other text is taken as "Failed".
    void set(std::string_view v);
    bool operator==(std::string_view v) const { return get() == v; }
    operator std::string() const { return std::string(get()); }

  private:
    std::atomic<const char*> value_{kFailed};
};

// ---- the sequencer ----

class AdsSequence : public Component {
  public:
    // The one live sequencer (empty until one is created).
    static inline Ref<AdsSequence> instance;
    // Raised once per rewarded video watched to its end.
    static inline RewardEvent onRewardedVideoAdCompletedEvent;

    std::array<AdScene, kPlacementCount> scenesArray;
    AdNetworkIDs AdIdList;
    bool NoInternet = false;
    bool run = false;
    bool runRewarded = false;
    std::array<int, 10> sceneNumb{};
    std::array<int, 10> Sub_scene{};

    // Adapters; made when the sequencer is created.
    std::shared_ptr<AdmobInit> admob;
    std::shared_ptr<AdmobrewardedInit> admobrewarded;
    std::shared_ptr<UnityInit> unity;
    std::shared_ptr<ApplovinInit> applovin;
    std::shared_ptr<AdmobBanner> admobBanner;

    bool SneAssign = false;
    int k = 0;

    AdsSequence();
    ~AdsSequence() override;

    void onCreate() override;
    void onStart() override;

    // Requests from the game's flow and the trigger components. Virtual so a test double can stand in.
    virtual void ShowInterstitialAds(int S_no);
    virtual void ShowRewardedAds(int i);
    virtual void ShowBannerAds(int i);
    virtual void DestroyBannerAds();
    virtual void NativeDestroy();
    virtual void LoadRewarded();

    // Raises onRewardedVideoAdCompletedEvent (the adapters call it on the main loop).
    void onRewardedVideoAdCompleted();

    // Configuration from the remote document.
    void InspectorInterstitialAdsInit(const std::vector<std::string>& adsName, int index);
    void InspectorRewardAdsInit(const std::vector<std::string>& adsName, int index);
    void InspectorNativeAdsInit(const std::vector<std::string>& adsName, int index);
    void AdsIdsInit(const std::vector<std::string>& id);
    // Offline fallback.
    void InspectorInterstitialAdsInit_Withoutnet();
    void InspectorRewardAdsInit_Withoutnet();
    void InspectorNativeAdsInit_Withoutnet();
    void AdsIdsInit_withoutNet();

    // The requests made of this sequencer, in order (diagnostics, tests): the last few thousand.
    enum class RequestKind { Interstitial, Rewarded, Banner, DestroyBanner, NativeDestroy, LoadRewarded };
    struct Request {
        RequestKind kind;
        int argument;  // placement or banner kind; 0 for the others
        bool operator==(const Request&) const = default;
    };
    const std::vector<Request>& requests() const { return requests_; }
    // The placements of the interstitial (or rewarded) requests, in order.
    std::vector<int> requestedPlacements(RequestKind kind) const;

  private:
    void initAdapters();
    // A long session keeps its recent requests, not every one since the start.
    void record(Request r) {
        if (requests_.size() >= kKeptRequests) requests_.erase(requests_.begin(), requests_.begin() + kKeptRequests / 2);
        requests_.push_back(r);
    }
    static constexpr size_t kKeptRequests = 4096;
    std::vector<Request> requests_;
};

// ---- availability flags and the button that follows them ----

// A rewarded-video button that is interactable exactly while a rewarded video is ready.
class adAvailable : public Component {
  public:
    static inline RewardFlag UnityRewardLoaded;
    static inline RewardFlag AdmobRewardLoaded;

    void onFrame() override;
};

}  // namespace ms
