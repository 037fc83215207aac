/*
 * Decides which network gets each ad request, from per-placement lists of network codes and a set
 * of identifiers. Both come either from configuration text or from offline defaults and the store,
 * and setting the identifiers also starts the networks. A show request then walks its placement's
 * list until an adapter reports success; interstitials resume after the position tried last,
 * rewarded videos start from the top. Completed rewards come back through an event whose handler
 * list is replaced as a whole, so raising it needs no lock while handlers run.
 */
#include "ads/ads_sequence.h"

#include <algorithm>

#include "ads/ad_adapters.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/random.h"
#include "io/store.h"
#include "presentation/ui.h"
#include "promo/promo_image.h"

namespace ms {

// ---- names ----

namespace {

// The position in each table is the enum code, because names are looked up by index and codes are
// made from it. Reordering a table without its enum would send requests to the wrong network.
constexpr const char* kInterstitialNames[] = {"FACEBOOKINTERSTITIAL", "UNITYADS",
                                              "ADMOBINTERSTITIAL",    "APPLOVININTERSTITIAL",
                                              "STARTAPPINTERSTITIAL", "CHARTBOOST"};
constexpr const char* kRewardedNames[] = {"UNITYADSREWARDEDVIDEO", "ADMOBREWARDEDVIDEO", "FACEBOOKREWARDED"};
constexpr const char* kNativeNames[] = {"FacebookNative", "AdmobNative"};

template <class E, std::size_t N>
const char* nameOf(E v, const char* const (&names)[N]) {
    // Code -1 has a name of its own; other codes outside the table give an empty string, not a
    // read past its end.
    const int code = static_cast<int>(v);
    if (code == -1) return "EMPTY";
    return code >= 0 && code < static_cast<int>(N) ? names[code] : "";
}

// Exact match against the codes 0 and up; anything else counts as code 0.
template <class E, std::size_t N>
std::vector<E> codesOf(const std::vector<std::string>& adsName, const char* const (&names)[N]) {
    // The result keeps the input's length and order. Matching is case-sensitive: {"UNITYADS",
    // "unityads"} gives interstitial codes 1 and 0.
    std::vector<E> out(adsName.size(), static_cast<E>(0));
    for (std::size_t j = 0; j < adsName.size(); ++j)
        for (std::size_t c = 0; c < N; ++c)
            if (adsName[j] == names[c]) out[j] = static_cast<E>(c);
    return out;
}

bool validPlacement(int p) {
    return p >= 0 && p < kPlacementCount;
}

std::string idKey(int i) {
    return "ID_" + std::to_string(i);
}

}  // namespace

const char* toString(MyInterstitialAdsMediation v) {
    return nameOf(v, kInterstitialNames);
}
const char* toString(MyRewardedVideoAdsMediation v) {
    return nameOf(v, kRewardedNames);
}
const char* toString(MyNativeAdsMediation v) {
    return nameOf(v, kNativeNames);
}

// ---- reward event ----

RewardEvent::RewardEvent() : list_(std::make_shared<const List>()) {}

// Copies the pointer under the lock. The list behind it is const and stays alive while the caller
// holds it, whatever is published later.
std::shared_ptr<const RewardEvent::List> RewardEvent::load() const {
    std::lock_guard lock(slotMutex_);
    return list_;
}

// Publishes `next` if the list is still the one the caller started from. Otherwise it hands back
// the current list through `expected`, ready for another try. Comparing addresses is enough: the
// caller still holds the old list, so its address can't be reused.
bool RewardEvent::compareExchange(std::shared_ptr<const List>& expected, std::shared_ptr<const List> next) {
    std::lock_guard lock(slotMutex_);
    if (list_ != expected) {
        expected = list_;
        return false;
    }
    list_ = std::move(next);
    return true;
}

int RewardEvent::subscribe(Handler handler) {
    // Drawn once before the loop, so a retry keeps the same token.
    const int token = nextToken_.fetch_add(1);
    auto current = load();
    for (;;) {
        auto copy = std::make_shared<List>(*current);
        // The handler is copied, not moved, because a lost exchange needs it again for the next
        // copy.
        copy->emplace_back(token, handler);
        if (compareExchange(current, std::move(copy))) return token;
    }
}

// An unknown or already removed token changes nothing and publishes nothing. A raise that took its
// snapshot earlier may still call the removed handler, so what the handler uses must stay valid
// until then.
void RewardEvent::unsubscribe(int token) {
    auto current = load();
    for (;;) {
        auto copy = std::make_shared<List>(*current);
        std::erase_if(*copy, [token](const auto& e) { return e.first == token; });
        if (copy->size() == current->size()) return;
        if (compareExchange(current, std::move(copy))) return;
    }
}

void RewardEvent::raise() const {
    const auto snapshot = load();  // handlers run outside the lock and may subscribe or leave
    for (const auto& [token, handler] : *snapshot)
        if (handler) handler();
}

int RewardEvent::subscribers() const {
    return static_cast<int>(load()->size());
}

void RewardEvent::clear() {
    std::lock_guard lock(slotMutex_);
    // A subscribe running at the same time either lands before this and is cleared, or fails its
    // exchange and retries on the empty list. Tokens go on counting, so an old one can't remove a
    // later handler.
    list_ = std::make_shared<const List>();
}

// ---- flags ----

void RewardFlag::set(std::string_view v) {
    // Stores a pointer to one of the three constants and not to the caller's text, which may not
    // outlive the call. Text that matches neither Loaded nor Called counts as Failed.
    const char* literal = v == kLoaded ? kLoaded : v == kCalled ? kCalled : kFailed;
    value_.store(literal, std::memory_order_release);
}

// ---- sequencer ----

// The adapters are plain objects made with the sequencer, so no request ever meets a missing one (a
// banner screen in the same scene asks for its banner before any start step has run).
AdsSequence::AdsSequence() {
    // With -1, no placement matches its own number, so the first request on each starts at the
    // front of its list.
    sceneNumb.fill(-1);
    Sub_scene.fill(-1);
    initAdapters();
}

AdsSequence::~AdsSequence() = default;

void AdsSequence::onCreate() {
    // The first sequencer stays and becomes the shared instance. The root is kept, as a parent
    // left behind at a scene change would take this object with it. A later copy, say from loading
    // the same scene again, destroys its whole object, not just the component.
    if (!instance) {
        instance = this;
        object().root()->keepAcrossScenes();
    } else if (instance.get() != this) {
        engine().destroy(&object());
        return;
    }
}

void AdsSequence::initAdapters() {
    admobBanner = std::make_shared<AdmobBanner>();
    admob = std::make_shared<AdmobInit>();
    unity = std::make_shared<UnityInit>();
    applovin = std::make_shared<ApplovinInit>();
    // Must be made as a shared_ptr: its SDK handlers hold it through weak_from_this.
    admobrewarded = std::make_shared<AdmobrewardedInit>();
}

// Resets the rotation but leaves the adapters alone, since a banner or load may already have been
// requested through them.
void AdsSequence::onStart() {
    sceneNumb.fill(-1);
    Sub_scene.fill(-1);
    log::info("Start");
}

void AdsSequence::onRewardedVideoAdCompleted() {
    onRewardedVideoAdCompletedEvent.raise();
}

// ---- lists ----

void AdsSequence::InspectorInterstitialAdsInit(const std::vector<std::string>& adsName, int index) {
    // An index out of range is ignored. A valid one replaces the placement's earlier list as a
    // whole.
    if (!validPlacement(index)) return;
    scenesArray[index].interstialScene.interstitialAndVideoDetails =
        codesOf<MyInterstitialAdsMediation>(adsName, kInterstitialNames);
}

void AdsSequence::InspectorRewardAdsInit(const std::vector<std::string>& adsName, int index) {
    if (!validPlacement(index)) return;
    scenesArray[index].rewardedScene.RewardedVideoDetails =
        codesOf<MyRewardedVideoAdsMediation>(adsName, kRewardedNames);
}

void AdsSequence::InspectorNativeAdsInit(const std::vector<std::string>& adsName, int index) {
    if (!validPlacement(index)) return;
    scenesArray[index].nativeAdScene.NativeDetails = codesOf<MyNativeAdsMediation>(adsName, kNativeNames);
}

void AdsSequence::InspectorInterstitialAdsInit_Withoutnet() {
    for (auto& scene : scenesArray) {
        // Four independent draws, so a network can appear more than once in a placement's list.
        std::vector<MyInterstitialAdsMediation> list(4);
        for (auto& code : list) {
            // Up to STARTAPPINTERSTITIAL: CHARTBOOST is never drawn.
            code = static_cast<MyInterstitialAdsMediation>(random().below(5));
            log::info(toString(code));
        }
        scene.interstialScene.interstitialAndVideoDetails = std::move(list);
    }
}

void AdsSequence::InspectorRewardAdsInit_Withoutnet() {
    // Offline, placement 3 alone gets a rewarded list. The others keep what they had, and a
    // request on one without a list shows nothing.
    scenesArray[3].rewardedScene.RewardedVideoDetails = std::vector{
        MyRewardedVideoAdsMediation::UNITYADSREWARDEDVIDEO, MyRewardedVideoAdsMediation::ADMOBREWARDEDVIDEO,
        MyRewardedVideoAdsMediation::FACEBOOKREWARDED};
}

void AdsSequence::InspectorNativeAdsInit_Withoutnet() {
    scenesArray[3].nativeAdScene.NativeDetails =
        std::vector{MyNativeAdsMediation::FacebookNative, MyNativeAdsMediation::AdmobNative};
}

// ---- identifiers ----

void AdsSequence::AdsIdsInit(const std::vector<std::string>& id) {
    // Positions past the end of a short list read as empty, so the fixed indexes below need no
    // checks.
    auto at = [&](int i) { return i < static_cast<int>(id.size()) ? id[i] : std::string(); };
    AdIdList.AdmobInterstitialAdUnitID = at(0);
    AdIdList.AdmobRewardedVideoAdUnitID = at(1);
    AdIdList.AdmobBannerAdUnitID = at(2);
    AdIdList.AdmobNativeAdUnitID = at(3);
    AdIdList.ApplovinID = at(4);
    AdIdList.UnityadsAppID = at(5);
    AdIdList.StartappApplicationId = at(6);
    // Positions 7 to 10 have no field here, but the loop below still stores them.
    AdIdList.ChartboostAppID = at(11);
    AdIdList.ChartboostAppSignature = at(12);
    // Covers at least kAdIdCount keys, so a shorter list overwrites leftovers from a longer one
    // with empty text. Extra entries past that count are stored too.
    const int count = std::max(kAdIdCount, static_cast<int>(id.size()));
    // ShowBannerAds takes its unit id from the store, not from AdIdList, so these writes are what
    // makes a new banner id take effect.
    for (int i = 0; i < count; ++i) store().setString(idKey(i), at(i));
    // An empty identifier is passed on as it is.
    admob->RequestInterstitial(AdIdList.AdmobInterstitialAdUnitID);
    admobrewarded->initialize(AdIdList.AdmobRewardedVideoAdUnitID);
    unity->initialize(AdIdList.UnityadsAppID);
    applovin->initialize(AdIdList.ApplovinID);
}

// Fills the same fields from the keys AdsIdsInit wrote, then starts the networks in the same
// order. The index-to-field mapping must stay equal in both methods.
void AdsSequence::AdsIdsInit_withoutNet() {
    KeyValueStore& kv = store();
    AdIdList.AdmobInterstitialAdUnitID = kv.getString(idKey(0));
    AdIdList.AdmobRewardedVideoAdUnitID = kv.getString(idKey(1));
    AdIdList.AdmobBannerAdUnitID = kv.getString(idKey(2));
    AdIdList.AdmobNativeAdUnitID = kv.getString(idKey(3));
    AdIdList.ApplovinID = kv.getString(idKey(4));
    AdIdList.UnityadsAppID = kv.getString(idKey(5));
    AdIdList.StartappApplicationId = kv.getString(idKey(6));
    AdIdList.ChartboostAppID = kv.getString(idKey(11));
    AdIdList.ChartboostAppSignature = kv.getString(idKey(12));
    admob->RequestInterstitial(AdIdList.AdmobInterstitialAdUnitID);
    admobrewarded->initialize(AdIdList.AdmobRewardedVideoAdUnitID);
    unity->initialize(AdIdList.UnityadsAppID);
    applovin->initialize(AdIdList.ApplovinID);
}

// ---- showing ----

void AdsSequence::ShowInterstitialAds(int S_no) {
    // Recorded before the checks, so a refused placement or one without a list still shows up in
    // requestedPlacements.
    record({RequestKind::Interstitial, S_no});
    if (!validPlacement(S_no)) return;
    const auto& list = scenesArray[S_no].interstialScene.interstitialAndVideoDetails;
    if (!list) return;
    const std::vector<MyInterstitialAdsMediation> L = *list;  // a network's answer may not edit it under us
    const int n = static_cast<int>(L.size());
    // Allows one jump per request. Without it, the step below would run on each pass.
    SneAssign = true;
    int i = 0;
    // Example with 4 entries where just position 2 can show: the first request tries 0, 1, 2. The
    // next resumes at 3, fails and ends, as a request doesn't wrap around. The one after steps to
    // 4, which becomes 0, and tries 0, 1, 2 again.
    while (i < n) {
        run = false;
        // One step past the position the previous request on this placement tried last.
        if (sceneNumb[S_no] == S_no && SneAssign) {
            Sub_scene[S_no] += 1;
            // Also catches a position left over from a longer list that has since been replaced.
            if (Sub_scene[S_no] >= n) Sub_scene[S_no] = 0;
            i = Sub_scene[S_no];
            SneAssign = false;
            log::info("False");
        }
        k = static_cast<int>(L[i]);
        sceneNumb[S_no] = S_no;
        // Saved before the attempt, so the next request moves past this entry whether it showed or
        // failed.
        Sub_scene[S_no] = i;
        switch (static_cast<MyInterstitialAdsMediation>(k)) {
            case MyInterstitialAdsMediation::UNITYADS:
                run = unity->Show();
                break;
            case MyInterstitialAdsMediation::APPLOVININTERSTITIAL:
                run = applovin->ShowInterstitial();
                break;
            case MyInterstitialAdsMediation::STARTAPPINTERSTITIAL:
                run = false;
                break;
            // Takes the Facebook, Admob and Chartboost codes, so unrecognised names, which count
            // as code 0, end up at Admob too.
            default:
                run = admob->ShowAdmob();
                break;
        }
        if (run) return;
        ++i;
    }
}

void AdsSequence::ShowRewardedAds(int i) {
    record({RequestKind::Rewarded, i});
    if (!validPlacement(i)) return;
    const auto& list = scenesArray[i].rewardedScene.RewardedVideoDetails;
    if (!list) return;
    const std::vector<MyRewardedVideoAdsMediation> R = *list;
    // The list is a fixed order of preference, tried from the front on each request.
    // FACEBOOKREWARDED has no adapter here and falls through to the next entry.
    for (MyRewardedVideoAdsMediation code : R) {
        runRewarded = false;
        switch (code) {
            case MyRewardedVideoAdsMediation::UNITYADSREWARDEDVIDEO:
                runRewarded = unity->ShowRewardedAd("rewardedVideo");
                break;
            case MyRewardedVideoAdsMediation::ADMOBREWARDEDVIDEO:
                runRewarded = admobrewarded->ShowAdmob();
                break;
            default:
                break;
        }
        if (runRewarded) return;
    }
}

void AdsSequence::ShowBannerAds(int i) {
    record({RequestKind::Banner, i});
    // Read at the moment of the call: banners work before (or without) any configuration.
    const std::string id = store().getString(idKey(2));
    // Values other than 0 and 1 are recorded but request no banner.
    if (i == 0)
        admobBanner->RequestBanner(id);
    else if (i == 1)
        admobBanner->RequestBannerLoding(id);
}

void AdsSequence::DestroyBannerAds() {
    record({RequestKind::DestroyBanner, 0});
    admobBanner->DestroyBanner();
}

void AdsSequence::NativeDestroy() {
    // One call leaves two records, this one and the DestroyBanner record from DestroyBannerAds,
    // when a sequencer is live.
    record({RequestKind::NativeDestroy, 0});
    if (Promo_Image* promo = Promo_Image::ins.get()) promo->destroyPopUp();
    if (instance) DestroyBannerAds();
}

void AdsSequence::LoadRewarded() {
    record({RequestKind::LoadRewarded, 0});
    // Networks at Loaded or Called are left alone. For Unity this re-reads readiness, while for
    // Admob it sends a new load request.
    if (adAvailable::UnityRewardLoaded == RewardFlag::kFailed) unity->Loadreward();
    if (adAvailable::AdmobRewardLoaded == RewardFlag::kFailed) admobrewarded->Loadreward();
}

// Arguments come back in the order recorded, repeats included.
std::vector<int> AdsSequence::requestedPlacements(RequestKind kind) const {
    std::vector<int> out;
    for (const Request& r : requests_)
        if (r.kind == kind) out.push_back(r.argument);
    return out;
}

}  // namespace ms
