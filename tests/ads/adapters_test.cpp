/*
 * Drives the ad adapters against simulated networks and checks what they request, show, log and
 * pay. A test configures the networks, initialises an adapter, then pumps frames until a log line,
 * a flag or a counter shows that the answer has arrived. Rewards are counted by a handler on the
 * sequencer's static event, so the tests see what reaches a listener. Settings must be in place
 * before the load or show they are meant to steer.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "ads/ad_adapters.h"
#include "ads/ads_sequence.h"
#include "ads/ads_test_support.h"
#include "engine/log.h"

namespace ms::test {
namespace {

using namespace ads_sdk;

// The adapters against the simulated networks, with a live sequencer to receive rewards.
class AdsAdaptersTest : public AdsTest {
  protected:
    // The base comes first, since it brings up the engine the sequencer is created in. The
    // object's name matters: the preload test expects it back as the event receiver.
    void SetUp() override {
        AdsTest::SetUp();
        seq = engine().createObject("Sequencer")->addComponent<AdsSequence>();
        engine().step();
        token = AdsSequence::onRewardedVideoAdCompletedEvent.subscribe([this] {
            ++rewards;
            // The flag is and-ed, so a single reward delivered on another thread keeps it false
            // for the rest of the test.
            onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        });
    }
    // The event is static and the handler captures this, so it must be unsubscribed before the
    // fixture goes away.
    void TearDown() override {
        AdsSequence::onRewardedVideoAdCompletedEvent.unsubscribe(token);
        AdsTest::TearDown();
    }
    // Sets the outcome for the display and video networks alike. configure starts from its
    // defaults on each call, so earlier extras must be passed again if still wanted.
    void showRewardedOutcome(const char* outcome) {
        configure(
            {{"ads",
              {{"display", {{"rewardedOutcome", outcome}}}, {"video", {{"rewardedOutcome", outcome}}}}}});
    }

    AdsSequence* seq = nullptr;
    int token = 0;
    int rewards = 0;
    bool onMainThread = true;
    std::thread::id mainThread = std::this_thread::get_id();
};

// The load counter marks the stages: 1 after the request, 2 after the refused show, 3 once the
// shown ad has closed.
TEST_F(AdsAdaptersTest, InterstitialShownOnlyOnceLoadedAndReloadedAfterClosing) {
    AdmobInit a;
    a.RequestInterstitial("inter-unit");
    ASSERT_TRUE(a.interstitial);
    auto req = a.interstitial->lastRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->childDirected(), false);
    EXPECT_EQ(req->extras().at("color_bg"), "9B30FF");

    // Before the load has answered: no show, and a second load starts.
    EXPECT_FALSE(a.ShowAdmob());
    EXPECT_EQ(a.interstitial->loadRequests(), 2);

    ASSERT_TRUE(pumpUntil([] { return log::contains("HandleInterstitialLoaded event received"); }));
    ASSERT_TRUE(a.interstitial->isLoaded());
    EXPECT_TRUE(a.ShowAdmob());
    ASSERT_TRUE(pumpUntil([] { return log::contains("HandleInterstitialClosed event received"); }));
    EXPECT_TRUE(log::contains("HandleInterstitialOpened event received"));
    // Waited for rather than read at once, because the closing log line does not by itself prove
    // that the reload has been asked.
    ASSERT_TRUE(pumpUntil([&] { return a.interstitial->loadRequests() == 3; }));
}

TEST_F(AdsAdaptersTest, InterstitialLoadFailureIsLoggedWithTheMessage) {
    configure({{"ads", {{"display", {{"fail", true}}}}}});
    AdmobInit a;
    a.initialize("u");
    settle();
    bool logged = false;
    for (auto& l : log::lines())
        logged =
            logged || l.text.rfind("HandleInterstitialFailedToLoad event received with message: ", 0) == 0;
    EXPECT_TRUE(logged);
    EXPECT_FALSE(a.ShowAdmob());
}

TEST_F(AdsAdaptersTest, RewardedFlagFollowsTheLoadAnswers) {
    auto r = std::make_shared<AdmobrewardedInit>();
    r->initialize("rew-unit");
    EXPECT_EQ(display::RewardedVideo::instance()->lastAdUnitId(), "rew-unit");
    ASSERT_TRUE(pumpUntil([] { return adAvailable::AdmobRewardLoaded == "Loaded"; }));
    ASSERT_TRUE(pumpUntil([] { return log::contains("HandlerewardedLoaded event received"); }));
    const int loads = r->rewarded->loadRequests();
    r->Loadreward();  // loaded: nothing to do
    EXPECT_EQ(r->rewarded->loadRequests(), loads);
    EXPECT_EQ(adAvailable::AdmobRewardLoaded.get(), "Loaded");

    // The first video is already loaded, so the failing setting takes effect on the load that
    // follows the show.
    configure({{"ads", {{"display", {{"fail", true}}}}}});
    EXPECT_TRUE(r->ShowAdmob());  // the loaded one plays; the next load fails
    ASSERT_TRUE(pumpUntil([] { return adAvailable::AdmobRewardLoaded == "Failed"; }));
    ASSERT_TRUE(pumpUntil([] { return !ads_sdk::showing(); }));
    sdk::waitIdle();

    // A reload asked and not answered yet reads "called"; its answer comes much later than this test.
    configure({{"ads", {{"display", {{"fail", true}, {"loadDelay", 600}}}}}});
    r->Loadreward();
    EXPECT_EQ(adAvailable::AdmobRewardLoaded.get(), "called");
    EXPECT_EQ(r->rewarded->lastAdUnitId(), "rew-unit");
}

// The answer to a reload may come before the caller's next line: it must not be overwritten by "called",
// or the flag would stay there and no reload would ever be asked again.
TEST_F(AdsAdaptersTest, AQuickAnswerToAReloadIsNotOverwritten) {
    configure({{"ads", {{"display", {{"fail", true}, {"loadDelay", 0}}}}}});
    auto r = std::make_shared<AdmobrewardedInit>();
    r->initialize("u");
    sdk::waitIdle();
    // Each round starts from "Failed" and gets a failing answer with no delay; twenty rounds give
    // a late "called" many chances to show. No frame is stepped, so the flag has to be right
    // without the main loop.
    for (int i = 0; i < 20; ++i) {
        r->Loadreward();
        sdk::waitIdle();
        EXPECT_EQ(adAvailable::AdmobRewardLoaded.get(), "Failed") << i;
    }
}

TEST_F(AdsAdaptersTest, RewardedVideoWatchedToTheEndPaysOnceOnTheMainLoop) {
    auto r = std::make_shared<AdmobrewardedInit>();
    r->initialize("u");
    ASSERT_TRUE(pumpUntil([&] { return r->rewarded->isLoaded(); }));
    const int loads = r->rewarded->loadRequests();
    ASSERT_TRUE(r->ShowAdmob());
    ASSERT_TRUE(pumpUntil([&] { return rewards == 1; }));
    // Reaching 1 is not enough: settling gives a second payment time to arrive before the count is
    // checked.
    settle();
    EXPECT_EQ(rewards, 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_GT(r->rewarded->loadRequests(), loads);  // the next video was asked for when this one opened
}

TEST_F(AdsAdaptersTest, RewardedVideoClosedEarlyPaysNothingButTheNextOneIsLoading) {
    showRewardedOutcome("skip");
    auto r = std::make_shared<AdmobrewardedInit>();
    r->initialize("u");
    ASSERT_TRUE(pumpUntil([&] { return r->rewarded->isLoaded(); }));
    const int loads = r->rewarded->loadRequests();
    ASSERT_TRUE(r->ShowAdmob());
    ASSERT_TRUE(pumpUntil([] { return log::contains("HandlerewardedClosed event received"); }));
    settle();
    EXPECT_EQ(rewards, 0);
    EXPECT_TRUE(log::contains("HandlerewardedOpened event received"));
    EXPECT_EQ(r->rewarded->loadRequests(), loads + 1);
}

TEST_F(AdsAdaptersTest, RewardedShowWithNothingLoadedReloadsAndSaysNo) {
    configure({{"ads", {{"display", {{"fill", false}}}}}});
    auto r = std::make_shared<AdmobrewardedInit>();
    r->initialize("u");
    const int loads = r->rewarded->loadRequests();
    EXPECT_FALSE(r->ShowAdmob());
    EXPECT_EQ(r->rewarded->loadRequests(), loads + 1);
}

// The rewarded object is one shared SDK object; a second initialize (the start scene entered again) must
// not pay each reward twice.
TEST_F(AdsAdaptersTest, SecondInitializeStillPaysOncePerReward) {
    auto r = std::make_shared<AdmobrewardedInit>();
    r->initialize("u");
    r->initialize("u2");
    EXPECT_EQ(r->adID(), "u2");
    EXPECT_EQ(r->rewarded->rewarded.subscribers(), 1);
    ASSERT_TRUE(pumpUntil([&] { return r->rewarded->isLoaded(); }));
    ASSERT_TRUE(r->ShowAdmob());
    // At least one, not exactly one: two payments within a single frame would jump past 1 and end
    // in a timeout instead of the count check below.
    ASSERT_TRUE(pumpUntil([&] { return rewards >= 1; }));
    settle();
    EXPECT_EQ(rewards, 1);
}

// The shared object is fetched first so that its subscriber counts can be read after the adapter
// is gone. The closing settle lets the pending load finish with no adapter left to hear of it.
TEST_F(AdsAdaptersTest, AdapterGoneBeforeTheSdkAnswersLeavesTheSharedObjectClean) {
    auto video = display::RewardedVideo::instance();
    {
        auto r = std::make_shared<AdmobrewardedInit>();
        r->initialize("u");
        EXPECT_EQ(video->loaded.subscribers(), 1);
    }
    EXPECT_EQ(video->loaded.subscribers(), 0);
    EXPECT_EQ(video->rewarded.subscribers(), 0);
    settle();
}

TEST_F(AdsAdaptersTest, VideoNetworkRewardedShowResults) {
    UnityInit u;
    // Not initialised: not ready, yet the zone is remembered for later readiness checks.
    EXPECT_FALSE(u.ShowRewardedAd("rewardedVideo"));
    EXPECT_EQ(u.Zone, "rewardedVideo");
    u.Loadreward();
    EXPECT_EQ(adAvailable::UnityRewardLoaded.get(), "Failed");

    u.initialize("game-1");
    EXPECT_EQ(video::gameId(), "game-1");
    EXPECT_FALSE(video::testMode());
    // Loadreward sets the flag from the readiness at the time of the call, so it is called again
    // on each pass until the zone is ready.
    ASSERT_TRUE(pumpUntil([&] {
        u.Loadreward();
        return adAvailable::UnityRewardLoaded == "Loaded";
    }));
    ASSERT_TRUE(u.ShowRewardedAd("rewardedVideo"));
    ASSERT_TRUE(pumpUntil([&] { return rewards == 1; }));

    // The counter keeps the 1 from the finished video above, so a skipped or failed one must leave
    // it at 1.
    for (const char* outcome : {"skip", "fail"}) {
        SCOPED_TRACE(outcome);
        showRewardedOutcome(outcome);
        ASSERT_TRUE(pumpUntil([&] { return video::isReady("rewardedVideo") && !ads_sdk::showing(); }));
        ASSERT_TRUE(u.ShowRewardedAd("rewardedVideo"));
        settle();
        EXPECT_EQ(rewards, 1);
    }
}

TEST_F(AdsAdaptersTest, VideoNetworkInterstitialNeverPays) {
    UnityInit u;
    EXPECT_FALSE(u.Show());
    u.initialize("g");
    ASSERT_TRUE(pumpUntil([] { return video::isReady(); }));
    ASSERT_TRUE(u.Show());
    ASSERT_TRUE(pumpUntil([] { return !ads_sdk::showing(); }));
    settle();
    EXPECT_EQ(rewards, 0);
}

// Unlike the display adapter, a refused show here starts no load: the counter stays at 0.
TEST_F(AdsAdaptersTest, PreloadNetworkShowsOnlyWhatItPreloadedAndNeverAsksForALoad) {
    ApplovinInit a;
    EXPECT_FALSE(a.ShowInterstitial());
    EXPECT_EQ(preload::loadRequests(), 0);
    a.initialize("sdk-key");
    EXPECT_EQ(preload::sdkKey(), "sdk-key");
    EXPECT_TRUE(preload::initialized());
    EXPECT_EQ(preload::eventReceiver(), "Sequencer");  // the sequencer's object, by its name now
    ASSERT_TRUE(pumpUntil([] { return preload::hasPreloadedInterstitial(); }));
    EXPECT_TRUE(a.ShowInterstitial());
}

TEST_F(AdsAdaptersTest, DestroyingBannersThatWereNeverMadeOnlyLogs) {
    AdmobBanner b;
    b.DestroyBanner();
    EXPECT_TRUE(log::contains("destroyed"));
    EXPECT_FALSE(b.bannerView);
    EXPECT_FALSE(b.bannerViewloading);
}

// The handler from SetUp is still subscribed, so a count of 0 means the event was not raised. The
// step after destroy lets the removal take effect, and seq must not be used from then on.
TEST_F(AdsAdaptersTest, RewardWithNoSequencerReachesNoOne) {
    engine().destroy(&seq->object());
    engine().step();
    ASSERT_FALSE(AdsSequence::instance);
    postRewardToMainLoop();
    engine().step();
    EXPECT_EQ(rewards, 0);
}

}  // namespace
}  // namespace ms::test
