/*
 * Drives AdsSequence directly, without the start scene: how its lists are filled, which network a
 * request asks, how identifiers reach the store and the adapters, and how banners and rewarded
 * loads behave. SetUp creates the sequencer; useFakes swaps four of its adapters for recorders
 * sharing one Networks object, so a test gives a placement a list, sends a request and reads back
 * who was asked. Tests of identifiers, banners and loading keep the real adapters over the
 * simulated networks. The closing tests need no sequencer and exercise RewardEvent and RewardFlag
 * alone, one of them from several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "ads/ad_adapters.h"
#include "ads/ads_sequence.h"
#include "ads/ads_test_support.h"
#include "engine/log.h"
#include "engine/random.h"
#include "io/store.h"

namespace ms::test {
namespace {

using IM = MyInterstitialAdsMediation;
using RM = MyRewardedVideoAdsMediation;

// Stand-ins for the networks: each records that it was asked and answers as configured.
struct Networks {
    // In order of asking, and growing until a test clears it. A request stops at the first network
    // that shows, so the last name is the one that showed, if any did.
    std::vector<std::string> asked;
    // Holds the names the fakes pass to ask, not enumerator names. Left empty, every network
    // shows.
    std::set<std::string> cannotShow;
    bool ask(const std::string& n) {
        asked.push_back(n);
        return !cannotShow.count(n);
    }
};
// Like the other fakes, this one borrows the fixture's Networks, which must outlive any request
// the sequencer sends through it.
struct FakeAdmob : AdmobInit {
    Networks* n;
    explicit FakeAdmob(Networks* n) : n(n) {}
    bool ShowAdmob() override { return n->ask("display"); }
};
struct FakeUnity : UnityInit {
    Networks* n;
    explicit FakeUnity(Networks* n) : n(n) {}
    bool Show() override { return n->ask("video"); }
    // The zone is part of the recorded name, so a test pins the zone as well as the network, and
    // an entry in cannotShow has to carry it too.
    bool ShowRewardedAd(const std::string& zone) override { return n->ask("video-rewarded:" + zone); }
};
struct FakeApplovin : ApplovinInit {
    Networks* n;
    explicit FakeApplovin(Networks* n) : n(n) {}
    bool ShowInterstitial() override { return n->ask("preload"); }
};
struct FakeRewarded : AdmobrewardedInit {
    Networks* n;
    explicit FakeRewarded(Networks* n) : n(n) {}
    bool ShowAdmob() override { return n->ask("display-rewarded"); }
};

class AdsSequencerTest : public AdsTest {
  protected:
    void SetUp() override {
        AdsTest::SetUp();
        seq = engine().createObject("AdsSequence")->addComponent<AdsSequence>();
        // Gives the new component its first frame, so that tests find it started and registered as
        // the instance.
        engine().step();
    }
    // Call it before the request under test. The banner adapter is not replaced, so banner
    // requests still reach the simulated network.
    void useFakes() {
        seq->admob = std::make_shared<FakeAdmob>(&nets);
        seq->unity = std::make_shared<FakeUnity>(&nets);
        seq->applovin = std::make_shared<FakeApplovin>(&nets);
        seq->admobrewarded = std::make_shared<FakeRewarded>(&nets);
    }
    // Writes the codes straight in, past the name matching of InspectorInterstitialAdsInit, and
    // leaves the rotation arrays as they were.
    void setInterstitials(int placement, std::vector<IM> codes) {
        seq->scenesArray[placement].interstialScene.interstitialAndVideoDetails = std::move(codes);
    }

    AdsSequence* seq = nullptr;
    Networks nets;
};

TEST_F(AdsSequencerTest, StartsUnconfiguredAsTheOneInstance) {
    EXPECT_EQ(AdsSequence::instance.get(), seq);
    EXPECT_TRUE(log::contains("Start"));
    for (int p = 0; p < kPlacementCount; ++p) {
        // A placement without a list is a state of its own, distinct from one with an empty list;
        // requests for it are ignored.
        EXPECT_FALSE(seq->scenesArray[p].interstialScene.interstitialAndVideoDetails) << p;
        EXPECT_FALSE(seq->scenesArray[p].rewardedScene.RewardedVideoDetails) << p;
        EXPECT_FALSE(seq->scenesArray[p].nativeAdScene.NativeDetails) << p;
    }
    for (int v : seq->sceneNumb) EXPECT_EQ(v, -1);
    // Sub_scene holds the list position reached by the last request that showed, and -1 before
    // there is one: one showing leaves 0, a second leaves 1.
    for (int v : seq->Sub_scene) EXPECT_EQ(v, -1);
    EXPECT_TRUE(seq->admob && seq->admobrewarded && seq->unity && seq->applovin && seq->admobBanner);
    EXPECT_EQ(adAvailable::UnityRewardLoaded.get(), "Failed");
    EXPECT_EQ(adAvailable::AdmobRewardLoaded.get(), "Failed");
}

TEST_F(AdsSequencerTest, SecondCopyRemovesItselfAndTheFirstSurvivesSceneChanges) {
    loadSceneJson(
        "Other",
        R"({"name": "Other", "objects": [{"name": "Ads2", "components": [{"type": "AdsSequence"}]}]})");
    // The copy in the loaded scene needs a frame to start and remove itself; only then do the
    // lookups below mean anything.
    engine().step();
    EXPECT_EQ(AdsSequence::instance.get(), seq);
    EXPECT_EQ(engine().find("Ads2"), nullptr);
    EXPECT_TRUE(engine().find("AdsSequence"));
    EXPECT_TRUE(engine().find("AdsSequence")->keptAcrossScenes());
}

// Which networks each request asks, and which one shows, for one interstitial list.
struct RotationCase {
    const char* what;
    std::vector<IM> list;
    std::set<std::string> cannotShow;
    std::vector<std::vector<std::string>> asked;  // per request
};

// A request starts one position after the last one that showed and walks to the end of the list
// until a network shows. With display refusing, request 0 shows video at position 0, request 1
// asks display at 1 and shows preload at 2, and request 2 is past the end and starts at 0 again. A
// request that reaches the end without a showing also sends the next one back to 0.
TEST_F(AdsSequencerTest, InterstitialRotation) {
    // The case titles speak in codes: 1 is recorded as video, 2 as display, 3 as preload.
    const std::vector<IM> l123{IM::UNITYADS, IM::ADMOBINTERSTITIAL, IM::APPLOVININTERSTITIAL};
    const std::vector<RotationCase> cases{
        {"every network shows: 1, 2, 3, 1, 2",
         l123,
         {},
         {{"video"}, {"display"}, {"preload"}, {"video"}, {"display"}}},
        {"2 never shows: falls through to 3, then starts again at 1",
         l123,
         {"display"},
         {{"video"}, {"display", "preload"}, {"video"}, {"display", "preload"}}},
        {"2 and 3 never show: no wrap back to 1 within a request",
         l123,
         {"display", "preload"},
         {{"video"}, {"display", "preload"}, {"video"}, {"display", "preload"}}},
        {"nothing shows: every request tries the whole list from 0",
         l123,
         {"video", "display", "preload"},
         {{"video", "display", "preload"}, {"video", "display", "preload"}, {"video", "display", "preload"}}},
        {"4 is skipped, 0 is served by the display network",
         {IM::STARTAPPINTERSTITIAL, IM::FACEBOOKINTERSTITIAL},
         {},
         {{"display"}, {"display"}, {"display"}}},
        {"5 and unknown codes go to the display network",
         {IM::CHARTBOOST, static_cast<IM>(9)},
         {},
         {{"display"}, {"display"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh sequencer per case: the rotation lasts as long as the sequencer.
        seq->sceneNumb.fill(-1);
        // The object is the same one throughout; -1 in both arrays returns it to its state before
        // any request, so a case's first request starts at position 0.
        seq->Sub_scene.fill(-1);
        useFakes();
        nets.cannotShow = c.cannotShow;
        setInterstitials(0, c.list);
        for (std::size_t r = 0; r < c.asked.size(); ++r) {
            nets.asked.clear();
            seq->ShowInterstitialAds(0);
            EXPECT_EQ(nets.asked, c.asked[r]) << "request " << r;
            // The last network asked has shown unless it refuses too. If only display refuses,
            // asked ends in preload and run must be true; if preload refuses as well, run must be
            // false.
            const bool shown = !nets.asked.empty() && !c.cannotShow.count(nets.asked.back());
            EXPECT_EQ(seq->run, shown) << "request " << r;
        }
    }
}

TEST_F(AdsSequencerTest, RotationIsPerPlacement) {
    useFakes();
    setInterstitials(0, {IM::UNITYADS, IM::ADMOBINTERSTITIAL});
    setInterstitials(1, {IM::UNITYADS, IM::ADMOBINTERSTITIAL});
    seq->ShowInterstitialAds(0);
    seq->ShowInterstitialAds(0);
    nets.asked.clear();
    seq->ShowInterstitialAds(1);  // its own first request starts at position 0
    EXPECT_EQ(nets.asked, std::vector<std::string>{"video"});
    // The name asked is not proof enough: one counter shared by both placements would have wrapped
    // from 1 to 0 and asked video as well. The separate positions 1 and 0 settle it.
    EXPECT_EQ(seq->Sub_scene[0], 1);
    EXPECT_EQ(seq->Sub_scene[1], 0);
}

TEST_F(AdsSequencerTest, RequestsWithoutAListOrOutsideThePlacementsChangeNothing) {
    useFakes();
    seq->InspectorRewardAdsInit({"ADMOBREWARDEDVIDEO"}, 3);  // placement 3 online: rewarded, no interstitial
    // Valid placements run from 0 to 4, so 5 is the first one outside. Placement 3 does have a
    // rewarded list, which would show, so its rewarded request is sent to 0 instead.
    for (int p : {-1, 3, 5, 9, 0}) {
        seq->ShowInterstitialAds(p);
        seq->ShowRewardedAds(p == 3 ? 0 : p);
    }
    EXPECT_TRUE(nets.asked.empty());
    for (int v : seq->sceneNumb) EXPECT_EQ(v, -1);
    for (int v : seq->Sub_scene) EXPECT_EQ(v, -1);
    // A request is recorded before anything is known of its outcome, so even ignored ones and
    // those out of range appear, in the order they came.
    EXPECT_EQ(seq->requestedPlacements(AdsSequence::RequestKind::Interstitial),
              (std::vector<int>{-1, 3, 5, 9, 0}));
}

TEST_F(AdsSequencerTest, RewardedListsStartAtTheFirstEntryEveryTime) {
    useFakes();
    seq->scenesArray[3].rewardedScene.RewardedVideoDetails =
        std::vector{RM::FACEBOOKREWARDED, RM::ADMOBREWARDEDVIDEO};
    // The first entry has no network behind it here and is passed over without a call, so the
    // second one shows.
    seq->ShowRewardedAds(3);
    EXPECT_EQ(nets.asked, std::vector<std::string>{"display-rewarded"});
    EXPECT_TRUE(seq->runRewarded);

    seq->scenesArray[3].rewardedScene.RewardedVideoDetails =
        std::vector{RM::UNITYADSREWARDEDVIDEO, RM::ADMOBREWARDEDVIDEO, RM::FACEBOOKREWARDED};
    nets.cannotShow = {"video-rewarded:rewardedVideo"};
    // Two equal rounds prove that nothing rotates: an interstitial list would have moved on after
    // the first showing.
    for (int r = 0; r < 2; ++r) {
        nets.asked.clear();
        seq->ShowRewardedAds(3);
        EXPECT_EQ(nets.asked, (std::vector<std::string>{"video-rewarded:rewardedVideo", "display-rewarded"}));
    }
    // Now no entry can show, and the flag, true after the first request of this test, has to fall
    // back to false.
    nets.cannotShow = {"video-rewarded:rewardedVideo", "display-rewarded"};
    seq->ShowRewardedAds(3);
    EXPECT_FALSE(seq->runRewarded);
}

// Names are neither trimmed nor folded to one case. One that does not match becomes code 0 and
// keeps its place, so a list is as long as its input. What 0 means depends on the kind:
// FACEBOOKINTERSTITIAL, UNITYADSREWARDEDVIDEO or FacebookNative.
TEST_F(AdsSequencerTest, ListsFromNamesMatchExactlyAndCountTheRestAsZero) {
    seq->InspectorInterstitialAdsInit(
        {"UNITYADS", " ADMOBINTERSTITIAL", "unityads", "", "CHARTBOOST", "STARTAPPINTERSTITIAL"}, 2);
    EXPECT_EQ(*seq->scenesArray[2].interstialScene.interstitialAndVideoDetails,
              (std::vector<IM>{IM::UNITYADS, IM::FACEBOOKINTERSTITIAL, IM::FACEBOOKINTERSTITIAL,
                               IM::FACEBOOKINTERSTITIAL, IM::CHARTBOOST, IM::STARTAPPINTERSTITIAL}));
    // Here the unmatched name turns into a real entry for the video network, not into a gap.
    seq->InspectorRewardAdsInit({"FACEBOOKREWARDED", "EMPTY"}, 3);
    EXPECT_EQ(*seq->scenesArray[3].rewardedScene.RewardedVideoDetails,
              (std::vector<RM>{RM::FACEBOOKREWARDED, RM::UNITYADSREWARDEDVIDEO}));
    seq->InspectorNativeAdsInit({"AdmobNative", "Admobnative"}, 3);
    EXPECT_EQ(*seq->scenesArray[3].nativeAdScene.NativeDetails,
              (std::vector<MyNativeAdsMediation>{MyNativeAdsMediation::AdmobNative,
                                                 MyNativeAdsMediation::FacebookNative}));
}

TEST_F(AdsSequencerTest, IdentifiersAreCopiedCachedAndHandedToTheAdapters) {
    std::vector<std::string> ids;
    for (int i = 0; i < 13; ++i) ids.push_back("id" + std::to_string(i));
    ids.resize(15);  // 13 and 14 without value
    seq->AdsIdsInit(ids);

    const AdNetworkIDs& a = seq->AdIdList;
    EXPECT_EQ(a.AdmobInterstitialAdUnitID, "id0");
    EXPECT_EQ(a.AdmobRewardedVideoAdUnitID, "id1");
    EXPECT_EQ(a.AdmobBannerAdUnitID, "id2");
    EXPECT_EQ(a.AdmobNativeAdUnitID, "id3");
    EXPECT_EQ(a.ApplovinID, "id4");
    EXPECT_EQ(a.UnityadsAppID, "id5");
    EXPECT_EQ(a.StartappApplicationId, "id6");
    EXPECT_EQ(a.ChartboostAppID, "id11");
    EXPECT_EQ(a.ChartboostAppSignature, "id12");
    // Positions 7 to 10 held id7 to id10, yet none of these six fields receives them; the loop
    // below finds them in the store.
    for (const std::string* never :
         {&a.FacebookBannerId, &a.FacebookInterstitialUnitId, &a.FacebookRewardedUnitId, &a.FacebookNativeId,
          &a.KidozPubId, &a.KidozSecToken})
        EXPECT_EQ(*never, "");
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        // Tested apart from the value, because a missing key and a stored empty string would read
        // alike for 13 and 14.
        ASSERT_TRUE(store().hasKey("ID_" + std::to_string(i)));
        EXPECT_EQ(store().getString("ID_" + std::to_string(i)), i < 13 ? "id" + std::to_string(i) : "");
    }
    ASSERT_TRUE(seq->admob->interstitial);
    EXPECT_EQ(seq->admob->interstitial->adUnitId(), "id0");
    EXPECT_EQ(seq->admobrewarded->adID(), "id1");
    EXPECT_EQ(ads_sdk::display::RewardedVideo::instance()->lastAdUnitId(), "id1");
    EXPECT_EQ(ads_sdk::video::gameId(), "id5");
    EXPECT_EQ(ads_sdk::preload::sdkKey(), "id4");
    EXPECT_EQ(ads_sdk::preload::eventReceiver(), "AdsSequence");
}

TEST_F(AdsSequencerTest, OfflineFallbackUsesTheCacheAndBuiltInLists) {
    // The cache has to be filled first, since AdsIdsInit_withoutNet takes its identifiers from
    // these keys.
    for (int i = 0; i < 15; ++i) store().setString("ID_" + std::to_string(i), "cached" + std::to_string(i));
    random().seed(7);
    // Drops earlier lines, so that a code name found below was logged by the fallback calls.
    log::clear();
    seq->InspectorInterstitialAdsInit_Withoutnet();
    seq->InspectorRewardAdsInit_Withoutnet();
    seq->InspectorNativeAdsInit_Withoutnet();
    seq->AdsIdsInit_withoutNet();

    int logged = 0;
    for (int p = 0; p < kPlacementCount; ++p) {  // placement 3 too
        SCOPED_TRACE(p);
        const auto& l = seq->scenesArray[p].interstialScene.interstitialAndVideoDetails;
        ASSERT_TRUE(l);
        ASSERT_EQ(l->size(), 4u);
        for (IM code : *l) {
            EXPECT_GE(static_cast<int>(code), 0);
            EXPECT_LE(static_cast<int>(code), 4);  // never CHARTBOOST
            // Adds one for an entry whose code name occurs anywhere in the log, so repeated codes
            // each count: 5 placements with 4 entries give 20.
            logged += log::count(toString(code)) > 0;
        }
    }
    EXPECT_EQ(logged, 20);
    EXPECT_EQ(*seq->scenesArray[3].rewardedScene.RewardedVideoDetails,
              (std::vector<RM>{RM::UNITYADSREWARDEDVIDEO, RM::ADMOBREWARDEDVIDEO, RM::FACEBOOKREWARDED}));
    EXPECT_EQ(*seq->scenesArray[3].nativeAdScene.NativeDetails,
              (std::vector<MyNativeAdsMediation>{MyNativeAdsMediation::FacebookNative,
                                                 MyNativeAdsMediation::AdmobNative}));

    const AdNetworkIDs& a = seq->AdIdList;
    EXPECT_EQ(a.AdmobInterstitialAdUnitID, "cached0");
    EXPECT_EQ(a.AdmobRewardedVideoAdUnitID, "cached1");
    EXPECT_EQ(a.AdmobBannerAdUnitID, "cached2");
    EXPECT_EQ(a.AdmobNativeAdUnitID, "cached3");
    EXPECT_EQ(a.ApplovinID, "cached4");
    EXPECT_EQ(a.UnityadsAppID, "cached5");
    EXPECT_EQ(a.StartappApplicationId, "cached6");
    EXPECT_EQ(a.ChartboostAppID, "cached11");
    EXPECT_EQ(a.ChartboostAppSignature, "cached12");
    EXPECT_EQ(a.FacebookInterstitialUnitId, "");  // 7 to 10 are not read back
    EXPECT_EQ(seq->admob->interstitial->adUnitId(), "cached0");
    EXPECT_EQ(ads_sdk::preload::sdkKey(), "cached4");
    EXPECT_EQ(ads_sdk::video::gameId(), "cached5");
}

// Four codes on five placements give 20 draws a seed and 800 over 40 seeds. Comparing the whole
// set checks both sides: 5 must not turn up, and none of 0 to 4 may be missing.
TEST_F(AdsSequencerTest, OfflineListsOverManySeedsNeverDrawChartboostButDrawTheRest) {
    std::set<int> seen;
    for (std::uint64_t s = 1; s <= 40; ++s) {
        random().seed(s);
        seq->InspectorInterstitialAdsInit_Withoutnet();
        for (auto& scene : seq->scenesArray)
            for (IM code : *scene.interstialScene.interstitialAndVideoDetails)
                seen.insert(static_cast<int>(code));
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4}));
}

// With no key stored, each identifier reads as an empty string, and the interstitial object is
// created all the same.
TEST_F(AdsSequencerTest, OfflineFallbackOnAFirstRunInitialisesWithEmptyIdentifiers) {
    seq->AdsIdsInit_withoutNet();
    ASSERT_TRUE(seq->admob->interstitial);
    EXPECT_EQ(seq->admob->interstitial->adUnitId(), "");
    EXPECT_EQ(seq->admobrewarded->adID(), "");
}

TEST_F(AdsSequencerTest, BannersReadTheCachedUnitIdAtCallTime) {
    seq->ShowBannerAds(0);  // before any identifier was stored
    ASSERT_TRUE(seq->admobBanner->bannerView);
    EXPECT_EQ(seq->admobBanner->bannerView->adUnitId(), "");

    store().setString("ID_2", "banner-a");
    // A decoy: had the banner taken its identifier from AdIdList and not from the store, this
    // value would show up below.
    seq->AdIdList.AdmobBannerAdUnitID = "not-this-one";
    seq->ShowBannerAds(0);
    // Kept in a local, so that the banner can still be asked about its state after
    // DestroyBannerAds. Kind 0 lives in bannerView and kind 1 in bannerViewloading, which lets
    // both be up at once.
    auto fixed = seq->admobBanner->bannerView;
    EXPECT_EQ(fixed->adUnitId(), "banner-a");
    EXPECT_EQ(fixed->size().width, 280);
    EXPECT_EQ(fixed->size().height, 50);
    EXPECT_FALSE(fixed->anchor());
    EXPECT_EQ(fixed->x(), 50);
    EXPECT_EQ(fixed->y(), 260);

    store().setString("ID_2", "banner-b");
    seq->ShowBannerAds(1);
    auto top = seq->admobBanner->bannerViewloading;
    ASSERT_TRUE(top);
    EXPECT_EQ(top->adUnitId(), "banner-b");
    EXPECT_TRUE(top->size().fullWidth);
    EXPECT_EQ(top->anchor(), ads_sdk::display::AdPosition::Top);

    seq->ShowBannerAds(2);  // no such kind
    EXPECT_EQ(seq->admobBanner->bannerView, fixed);
    EXPECT_EQ(seq->admobBanner->bannerViewloading, top);

    // Both banners must be visible first; otherwise the empty list at the end would prove nothing
    // about the destroying.
    ASSERT_TRUE(pumpUntil([&] { return ads_sdk::display::visibleBanners().size() == 2; }));
    seq->DestroyBannerAds();
    EXPECT_TRUE(fixed->isDestroyed());
    EXPECT_TRUE(top->isDestroyed());
    EXPECT_TRUE(ads_sdk::display::visibleBanners().empty());
    EXPECT_TRUE(log::contains("destroyed"));
}

TEST_F(AdsSequencerTest, LoadRewardedAsksOnlyTheNetworksWhoseFlagFailed) {
    seq->AdsIdsInit(std::vector<std::string>(15, "x"));
    ASSERT_TRUE(pumpUntil([] { return adAvailable::AdmobRewardLoaded == "Loaded"; }));
    auto video = ads_sdk::display::RewardedVideo::instance();
    // The baseline for the check after the wait: however often LoadRewarded runs there, a display
    // network that reads Loaded must get no further load request.
    const int loads = video->loadRequests();

    // The video network's flag reads "Failed" until it is asked; the display network is loaded.
    ASSERT_TRUE(pumpUntil([&] {
        // Runs on each try of the wait, so the request is repeated until the video network's flag
        // turns.
        seq->LoadRewarded();
        return adAvailable::UnityRewardLoaded == "Loaded";
    }));
    EXPECT_EQ(video->loadRequests(), loads);
    EXPECT_EQ(adAvailable::AdmobRewardLoaded.get(), "Loaded");

    // A failed display flag asks for a reload and reads "called" until the answer.
    configure({{"ads", {{"display", {{"loadDelay", 600}}}}}});
    adAvailable::AdmobRewardLoaded.set("Failed");
    // The loaded video goes, so the reload has something to do. Its close is awaited: a close still running
    // on the SDK thread at tear-down would schedule the 600 s reload after the drop of scheduled work, and
    // the tear-down would wait on it until its own time-out.
    auto closed = std::make_shared<std::atomic<bool>>(false);
    // The handler owns a share of the flag, so it stays valid however late it runs; the flag is
    // atomic because the SDK thread writes it while the main loop reads it.
    const int sub = video->closed.subscribe([closed] { *closed = true; });
    seq->admobrewarded->rewarded->show();
    ASSERT_TRUE(pumpUntil([&] { return !video->isLoaded() && closed->load(); }));
    engine().runFrames(2);  // the close's hand-overs to the main loop
    video->closed.unsubscribe(sub);
    // Set again after the hand-overs, so that LoadRewarded starts from a failed flag whatever the
    // close left in it.
    adAvailable::AdmobRewardLoaded.set("Failed");
    seq->LoadRewarded();
    // The long load delay holds the answer back, so the value in between can be read without a
    // race.
    EXPECT_EQ(adAvailable::AdmobRewardLoaded.get(), "called");
}

TEST_F(AdsSequencerTest, ALongSessionKeepsItsRecentRequestsOnly) {
    using K = AdsSequence::RequestKind;
    for (int i = 0; i < 10000; ++i) seq->DestroyBannerAds();
    seq->LoadRewarded();
    const auto& kept = seq->requests();
    // 10001 requests went in. The two bounds leave the sequencer free to drop old entries in
    // batches, while the newest stay at the back in order.
    EXPECT_LE(kept.size(), 4096u);
    EXPECT_GE(kept.size(), 2048u);
    EXPECT_EQ(kept.back(), (AdsSequence::Request{K::LoadRewarded, 0}));
    EXPECT_EQ(kept[kept.size() - 2], (AdsSequence::Request{K::DestroyBanner, 0}));
}

TEST(AdsRewardEvent, SubscribersRunOnceEachInOrderAndCanLeave) {
    RewardEvent e;
    e.raise();  // nobody listening
    std::vector<int> calls;
    const int a = e.subscribe([&] { calls.push_back(1); });
    const int b = e.subscribe([&] { calls.push_back(2); });
    EXPECT_NE(a, b);
    e.raise();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    e.unsubscribe(a);
    // A token that was never handed out is ignored, and the remaining subscriber stays.
    e.unsubscribe(12345);
    e.raise();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(e.subscribers(), 1);
}

TEST(AdsRewardEvent, AHandlerMayUnsubscribeItselfDuringARaise) {
    RewardEvent e;
    int calls = 0, token = 0;
    // The token is captured by reference because it gets its value only when subscribe returns,
    // before the first raise. The handler changes the subscriber list in mid-raise, so a raise
    // holding a non-recursive lock around its handlers would hang here.
    token = e.subscribe([&] {
        ++calls;
        e.unsubscribe(token);
    });
    e.raise();
    e.raise();
    EXPECT_EQ(calls, 1);
}

TEST(AdsRewardEvent, SubscribeAndUnsubscribeFromManyThreadsWhileRaising) {
    RewardEvent e;
    std::atomic<int> raisedCalls{0};
    // Stays subscribed throughout, so the final count of 1 shows that it survived the 1200 pairs
    // of subscribing and leaving, 300 on each of 4 threads.
    const int kept = e.subscribe([&] { raisedCalls.fetch_add(1); });
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        while (!stop.load()) e.raise();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) e.unsubscribe(e.subscribe([] {}));
        });
    // The workers are joined before the raiser is told to stop, so raises go on for as long as
    // subscriptions change. With the raiser joined too, the call count stands still and the last
    // raise must add exactly one.
    for (auto& t : threads) t.join();
    stop = true;
    raiser.join();
    EXPECT_EQ(e.subscribers(), 1);  // no subscription lost, none left behind
    const int before = raisedCalls.load();
    e.raise();
    EXPECT_EQ(raisedCalls.load(), before + 1);
    e.unsubscribe(kept);
    EXPECT_EQ(e.subscribers(), 0);
}

TEST(AdsRewardFlag, HoldsOneOfThreeValuesAndStartsFailed) {
    RewardFlag f;
    EXPECT_EQ(f.get(), "Failed");
    // Matching is exact, case included: loaded in lower case is not Loaded and reads back as
    // Failed, as does an empty string.
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{{"Loaded", "Loaded"},
                                                                           {"called", "called"},
                                                                           {"Failed", "Failed"},
                                                                           {"loaded", "Failed"},
                                                                           {"", "Failed"}}) {
        f.set(in);
        EXPECT_EQ(f.get(), out) << in;
    }
}

}  // namespace
}  // namespace ms::test
