/*
 * Checks the ads SDK through its three networks, display, preload and video, whose settings decide
 * whether a load fills, how long it takes and how a show ends. Answers are raised on an SDK worker
 * thread, so a test typically starts a load or show, waits with idle() or steps the clock, and
 * then compares the recorded events. One ad is on screen at a time, and showing() reports it with
 * its network, kind and unit. The SDK's state is global, so the fixture resets it before and after
 * each test.
 */
#include "sdk/ads_sdk.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "support/net_test_support.h"
#include "sdk/sdk_worker.h"

namespace ms::test {
namespace {

using namespace ms::ads_sdk;
using display::Interstitial;
using display::Reward;
using display::RewardedVideo;
using namespace std::chrono_literals;

// What the SDK raised, in order, and whether any of it arrived on the test's (main) thread.
class Recorder {
public:
    // Takes the id of the thread that runs the test, so that add() can tell events raised there
    // from those raised by the worker.
    explicit Recorder(std::thread::id main) : main_(main) {}
    void add(std::string what) {
        std::lock_guard lock(mutex_);
        // Once set, the flag stays set: a single event off the worker is enough to fail the test,
        // whatever follows it.
        if (std::this_thread::get_id() == main_ || !sdk::onWorkerThread()) offWorker_ = true;
        events_.push_back(std::move(what));
    }
    // The handler keeps a plain pointer to this Recorder, so the Recorder has to outlive the
    // subscription or the events that could still reach it.
    std::function<void()> on(std::string what) {
        return [this, what] { add(what); };
    }
    // Returns a copy made under the lock, so the test can compare it while the worker goes on
    // adding events.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Reads through events() and takes no lock of its own. The mutex is not recursive, so holding
    // it across that call would lock it twice on one thread.
    bool has(const std::string& what) const {
        auto e = events();
        return std::find(e.begin(), e.end(), what) != e.end();
    }
    bool offWorker() const {
        std::lock_guard lock(mutex_);
        return offWorker_;
    }

private:
    std::thread::id main_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    bool offWorker_ = false;
};

class AdsSdkTest : public TempDataDirTest {
protected:
    void SetUp() override {
        TempDataDirTest::SetUp();
        // Clears what an earlier test left in the SDK before the quick settings go in.
        resetForTests();
        configure({});
    }
    void TearDown() override {
        // Done here rather than in the tests that step the clock, because a failed ASSERT leaves
        // the test body early and would skip it there.
        sdk::useSteppedClock(false);
        resetForTests();
        EXPECT_FALSE(rec_.offWorker()) << "an SDK event was raised off the SDK worker thread";
        TempDataDirTest::TearDown();
    }
    // Quick loads and shows; `patch` is merged over every network's block.
    void configure(nlohmann::json patch) {
        nlohmann::json net = {{"fill", true},        {"fail", false},   {"loadDelay", 0.01},
                              {"showSeconds", 0.05}, {"retryDelay", 0.02}, {"rewardedOutcome", "finish"}};
        // configure({}) passes a JSON null, and update() throws on anything that is not an object,
        // hence the check. Every call starts again from the block above, so a patch from an
        // earlier call does not carry over.
        if (patch.is_object()) net.update(patch);
        settings::setOverride({{"ads", {{"display", net}, {"preload", net}, {"video", net}}}});
    }
    // Returns false if the SDK still has work due after ten seconds. With auto-complete on, that
    // work includes the end of a running show; with it off, an ad may still be on screen when this
    // returns true.
    bool idle() { return sdk::waitIdle(10s); }

    void subscribe(Interstitial& ad) {
        ad.loaded.subscribe(rec_.on("loaded"));
        ad.failedToLoad.subscribe([this](std::string m) { rec_.add("failed:" + m); });
        ad.opening.subscribe(rec_.on("opening"));
        ad.closed.subscribe(rec_.on("closed"));
        ad.leavingApplication.subscribe(rec_.on("left"));
    }
    void subscribe(RewardedVideo& ad) {
        ad.loaded.subscribe(rec_.on("loaded"));
        ad.failedToLoad.subscribe([this](std::string m) { rec_.add("failed:" + m); });
        ad.opening.subscribe(rec_.on("opening"));
        // Only the fact that a reward came is recorded, not its content.
        ad.rewarded.subscribe([this](Reward) { rec_.add("rewarded"); });
        ad.closed.subscribe(rec_.on("closed"));
        ad.leavingApplication.subscribe(rec_.on("left"));
    }
    display::AdRequest request() const { return display::AdRequest::Builder().build(); }

    // Outlives the subscriptions made on it, because TearDown resets the SDK before the fixture
    // and its members are destroyed.
    Recorder rec_{std::this_thread::get_id()};
};

using Events = std::vector<std::string>;

TEST_F(AdsSdkTest, InterstitialLoadsShowsAndCloses) {
    auto ad = display::Interstitial::create("unit-i");
    subscribe(*ad);
    ad->loadAd(request());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(ad->isLoaded());
    EXPECT_EQ(rec_.events(), Events{"loaded"});

    ad->show();
    // The ad is on screen as soon as show() returns, so no wait is needed here. The opening event
    // is only compared after idle().
    auto s = showing();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->network, Network::Display);
    EXPECT_EQ(s->kind, AdKind::Interstitial);
    EXPECT_EQ(s->unit, "unit-i");
    EXPECT_LE(s->secondsLeft, s->seconds);
    EXPECT_FALSE(ad->isLoaded());  // one show per load

    ASSERT_TRUE(idle());  // headless: the worker ends it after its show time
    EXPECT_FALSE(showing());
    EXPECT_EQ(rec_.events(), (Events{"loaded", "opening", "closed"}));
    ad->show();  // nothing loaded any more
    EXPECT_FALSE(showing());
}

TEST_F(AdsSdkTest, LoadOutcomesFollowTheSettings) {
    struct Case {
        nlohmann::json patch;
        std::string unit;
        std::string expected;
    };
    // Fill may be a bool or a rate, and 0.0 acts like false. The fourth case keeps the default
    // fill of true, so it shows that fail wins over fill. The last one keeps all defaults and
    // fails on its empty unit id alone.
    const Case cases[] = {
        {{{"fill", true}}, "u", "loaded"},
        {{{"fill", false}}, "u", "failed:No fill"},
        {{{"fill", 0.0}}, "u", "failed:No fill"},
        {{{"fail", true}}, "u", "failed:Internal error"},
        {{}, "", "failed:Invalid ad unit id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch.dump() + " unit=" + c.unit);
        configure(c.patch);
        // A Recorder for each case, so the comparison below starts from an empty list.
        Recorder rec(std::this_thread::get_id());
        auto inter = display::Interstitial::create(c.unit);
        inter->loaded.subscribe(rec.on("loaded"));
        inter->failedToLoad.subscribe([&rec](std::string m) { rec.add("failed:" + m); });
        auto rewarded = RewardedVideo::instance();
        int id1 = rewarded->loaded.subscribe(rec.on("loaded"));
        int id2 = rewarded->failedToLoad.subscribe([&rec](std::string m) { rec.add("failed:" + m); });
        inter->loadAd(request());
        rewarded->loadAd(request(), c.unit);
        ASSERT_TRUE(idle());
        // One answer from the interstitial and one from the rewarded video. Both carry the same
        // text, so it does not matter which arrives first.
        EXPECT_EQ(rec.events(), (Events{c.expected, c.expected}));
        EXPECT_EQ(inter->isLoaded(), c.expected == "loaded");
        EXPECT_EQ(rewarded->isLoaded(), c.expected == "loaded");
        // TearDown looks only at rec_, so this local Recorder needs its own check.
        EXPECT_FALSE(rec.offWorker());
        // The rewarded video is shared, and its handlers point at rec, which is gone at the end of
        // this round.
        rewarded->loaded.unsubscribe(id1);
        rewarded->failedToLoad.unsubscribe(id2);
        resetForTests();
    }
}

TEST_F(AdsSdkTest, FillRateDrawsBothWays) {
    configure({{"fill", 0.5}});
    int loaded = 0, failed = 0;
    // The handlers run on the worker thread. The counters are read without the lock further down,
    // but only after idle() has returned, when no load is left to answer.
    std::mutex m;
    auto ad = display::Interstitial::create("u");
    ad->loaded.subscribe([&] { std::lock_guard l(m); ++loaded; });
    ad->failedToLoad.subscribe([&](std::string) { std::lock_guard l(m); ++failed; });
    for (int i = 0; i < 200; ++i) ad->loadAd(request());
    ASSERT_TRUE(idle());
    // Each of the 200 requests gets exactly one answer, even though they all come from the same
    // ad. At a rate of one half, the chance that all go the same way is 2 in 2^200, so the two
    // checks below are not a matter of luck.
    EXPECT_EQ(loaded + failed, 200);
    EXPECT_GT(loaded, 0);
    EXPECT_GT(failed, 0);
}

TEST_F(AdsSdkTest, AnswerComesOnlyAfterTheLoadDelay) {
    // Ten minutes is far longer than the test runs, so both requests are still pending when it
    // looks.
    configure({{"loadDelay", 600.0}});
    auto ad = display::Interstitial::create("u");
    subscribe(*ad);
    ad->loadAd(request());
    ad->loadAd(request());  // a second load while the first is pending is its own request
    EXPECT_FALSE(ad->isLoaded());
    EXPECT_EQ(ad->loadRequests(), 2);
    EXPECT_EQ(sdk::pending(), 2);
    EXPECT_TRUE(rec_.events().empty());
}

// Headless runs step the SDK clock with their frames: answers and show ends come when the stepped time
// reaches them, and advanceClock returns only after they have run.
TEST_F(AdsSdkTest, SteppedClockDrivesLoadsAndShows) {
    configure({{"loadDelay", 0.5}, {"showSeconds", 3.0}});
    sdk::useSteppedClock(true);
    auto ad = display::Interstitial::create("u");
    subscribe(*ad);
    ad->loadAd(request());
    // Longer than the load delay of half a second, so the ad would be loaded here if real time
    // counted.
    std::this_thread::sleep_for(600ms);  // real time does not count
    EXPECT_FALSE(ad->isLoaded());
    sdk::advanceClock(0.25);
    EXPECT_FALSE(ad->isLoaded());
    // The second quarter reaches the delay of 0.5 exactly. Both values are exact in binary, so no
    // rounding can leave the answer just out of reach.
    sdk::advanceClock(0.25);
    EXPECT_TRUE(ad->isLoaded());

    ad->show();
    sdk::advanceClock(1.0);
    ASSERT_TRUE(showing());
    EXPECT_NEAR(showing()->secondsLeft, 2.0, 1e-6);
    // Together with the second stepped above, this makes up the full show time of 3.0.
    sdk::advanceClock(2.0);
    EXPECT_FALSE(showing());
    EXPECT_EQ(rec_.events(), (Events{"loaded", "opening", "closed"}));

    // Back on real time, a task still waiting keeps the delay it had left.
    ad->loadAd(request());
    // Uses up 0.3 of the 0.5 second delay, which leaves about 0.2 seconds for the worker to wait
    // in real time.
    sdk::advanceClock(0.3);
    sdk::useSteppedClock(false);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(ad->isLoaded());
}

TEST_F(AdsSdkTest, DroppedOrDestroyedAdsAnswerNothing) {
    configure({{"loadDelay", 0.05}});
    auto kept = display::Interstitial::create("u");
    auto destroyed = display::Interstitial::create("u");
    subscribe(*kept);
    subscribe(*destroyed);
    {
        // The only owner goes away at the closing brace, with the load still pending. That load
        // must neither keep the ad alive nor call its handlers.
        auto dropped = display::Interstitial::create("u");
        subscribe(*dropped);
        dropped->loadAd(request());
    }
    destroyed->loadAd(request());
    // The test still holds this ad, so it is destroy() that silences it, not the loss of its last
    // owner.
    destroyed->destroy();
    kept->loadAd(request());
    ASSERT_TRUE(idle());
    // All three ads report to the same Recorder, so a single "loaded" means that only the kept one
    // answered.
    EXPECT_EQ(rec_.events(), Events{"loaded"});
    EXPECT_FALSE(destroyed->isLoaded());
}

TEST_F(AdsSdkTest, RequestBuilderCarriesTagAndExtras) {
    auto ad = display::Interstitial::create("u");
    EXPECT_FALSE(ad->lastRequest());
    ad->loadAd(display::AdRequest::Builder()
                   .tagForChildDirectedTreatment(false)
                   .addExtra("color_bg", "9B30FF")
                   .build());
    auto r = ad->lastRequest();
    ASSERT_TRUE(r);
    // The tag has three states. An explicit false is not the same as a tag left unset, which is
    // nullopt, and an empty optional does not compare equal to false.
    EXPECT_EQ(r->childDirected(), false);
    EXPECT_EQ(r->extras(), (std::map<std::string, std::string>{{"color_bg", "9B30FF"}}));
    EXPECT_EQ(request().childDirected(), std::nullopt);
    EXPECT_TRUE(request().extras().empty());
}

TEST_F(AdsSdkTest, RewardedVideoIsOneSharedObject) {
    auto a = RewardedVideo::instance();
    EXPECT_EQ(a, RewardedVideo::instance());
    // A handler subscribed twice hears every event twice.
    subscribe(*a);
    subscribe(*a);
    a->loadAd(request(), "unit-r");
    ASSERT_TRUE(idle());
    a->show();
    ASSERT_TRUE(idle());
    // Both handlers hear one event before the next is raised, so the names come in pairs.
    EXPECT_EQ(rec_.events(), (Events{"loaded", "loaded", "opening", "opening", "rewarded", "rewarded", "closed",
                                     "closed"}));
    EXPECT_EQ(a->lastAdUnitId(), "unit-r");
    resetForTests();
    // The old object is still held by a, so the new one cannot have been given the same address
    // and the comparison means something.
    EXPECT_NE(RewardedVideo::instance(), a);
    EXPECT_EQ(RewardedVideo::instance()->opening.subscribers(), 0);
}

TEST_F(AdsSdkTest, RewardedFinishPaysCloseEarlyDoesNot) {
    // With auto-complete off the worker does not end a show. The test does that itself through
    // finishShowing, clickShowing and closeShowing.
    setAutoComplete(false);
    auto ad = RewardedVideo::instance();
    subscribe(*ad);

    ad->loadAd(request(), "r");
    ASSERT_TRUE(idle());
    ad->show();
    ASSERT_TRUE(idle());
    auto s = showing();
    ASSERT_TRUE(s);  // stays on screen until the shell ends it
    EXPECT_EQ(s->kind, AdKind::Rewarded);
    // The time left runs down to 0 and the ad stays on screen, waiting for the call that ends it.
    EXPECT_TRUE(waitFor([] { auto now = showing(); return now && now->secondsLeft == 0; }));
    ASSERT_TRUE(finishShowing());
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec_.events(), (Events{"loaded", "opening", "rewarded", "closed"}));
    EXPECT_FALSE(finishShowing());

    ad->loadAd(request(), "r");
    ASSERT_TRUE(idle());
    ad->show();
    // Loading the next video while one shows is allowed.
    ad->loadAd(request(), "r");
    ASSERT_TRUE(idle());
    // This is the next video's load. The one on screen used up its own when it was shown.
    EXPECT_TRUE(ad->isLoaded());
    // A click raises the leaving event but does not end the show, which is why closeShowing still
    // finds an ad on the next line.
    ASSERT_TRUE(clickShowing());
    ASSERT_TRUE(closeShowing());
    ASSERT_TRUE(idle());
    // The second show adds no "rewarded", as it was closed early, and its "loaded" between
    // "opening" and "left" belongs to the video fetched during the show.
    EXPECT_EQ(rec_.events(), (Events{"loaded", "opening", "rewarded", "closed", "loaded", "opening", "loaded", "left",
                                     "closed"}));
    EXPECT_FALSE(closeShowing());
    EXPECT_FALSE(clickShowing());
}

TEST_F(AdsSdkTest, UnattendedRewardedOutcomes) {
    // "skip" and "fail" raise the same events. They differ only in that a failed show puts nothing
    // on screen, which is checked right after show().
    const std::pair<const char*, Events> cases[] = {
        {"finish", {"loaded", "opening", "rewarded", "closed"}},
        {"skip", {"loaded", "opening", "closed"}},
        {"fail", {"loaded", "opening", "closed"}},
    };
    for (const auto& [outcome, expected] : cases) {
        SCOPED_TRACE(outcome);
        // Also drops the handlers of the previous round from the shared video, since they point at
        // a Recorder that no longer exists.
        resetForTests();
        configure({{"rewardedOutcome", outcome}});
        Recorder rec(std::this_thread::get_id());
        auto ad = RewardedVideo::instance();
        ad->loaded.subscribe(rec.on("loaded"));
        ad->opening.subscribe(rec.on("opening"));
        ad->rewarded.subscribe([&rec](Reward) { rec.add("rewarded"); });
        ad->closed.subscribe(rec.on("closed"));
        ad->loadAd(request(), "r");
        ASSERT_TRUE(idle());
        ad->show();
        // Wrapped in a string so that the text is compared and not the pointers.
        EXPECT_EQ(showing().has_value(), std::string(outcome) != "fail");
        ASSERT_TRUE(idle());
        EXPECT_EQ(rec.events(), expected);
        EXPECT_FALSE(showing());
    }
}

TEST_F(AdsSdkTest, OneAdShowsAtATime) {
    setAutoComplete(false);
    auto first = display::Interstitial::create("a");
    auto second = display::Interstitial::create("b");
    subscribe(*first);
    first->loadAd(request());
    second->loadAd(request());
    ASSERT_TRUE(idle());
    first->show();
    second->show();
    EXPECT_EQ(showing()->unit, "a");
    EXPECT_TRUE(second->isLoaded());  // the refused show did not use it up
    ASSERT_TRUE(closeShowing());
    // No wait is needed in between: the screen is free once closeShowing() has returned.
    second->show();
    EXPECT_EQ(showing()->unit, "b");
}

TEST_F(AdsSdkTest, BannersShowOnceLoadedUntilHiddenOrDestroyed) {
    using display::AdPosition;
    using display::AdSize;
    auto fixed = display::Banner::create("b1", AdSize::custom(280, 50), 50, 260);
    auto top = display::Banner::create("b2", AdSize::smartBanner(), AdPosition::Top);
    EXPECT_TRUE(display::visibleBanners().empty());
    fixed->loadAd(request());
    top->loadAd(request());
    ASSERT_TRUE(idle());
    auto shown = display::visibleBanners();
    // Nobody has called show() on these two. Being loaded is enough for a banner to appear.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->adUnitId(), "b1");
    EXPECT_EQ(shown[0]->size().width, 280);
    EXPECT_EQ(shown[0]->size().height, 50);
    EXPECT_FALSE(shown[0]->anchor());
    EXPECT_EQ(shown[0]->x(), 50);
    EXPECT_EQ(shown[0]->y(), 260);
    EXPECT_TRUE(shown[1]->size().fullWidth);
    EXPECT_EQ(shown[1]->anchor(), AdPosition::Top);
    // The list holds shared pointers. Left filled, it would keep the fixed banner alive after
    // fixed.reset() below, and the banner would still count as visible.
    shown.clear();

    fixed->hide();
    EXPECT_EQ(display::visibleBanners().size(), 1u);
    fixed->show();
    EXPECT_EQ(display::visibleBanners().size(), 2u);
    top->hide();
    top->destroy();
    EXPECT_TRUE(top->isDestroyed());
    // Still one and not zero: only the top banner went away, and the fixed one is untouched.
    EXPECT_EQ(display::visibleBanners().size(), 1u);
    fixed.reset();  // nobody holds it any more
    EXPECT_TRUE(display::visibleBanners().empty());

    configure({{"fill", false}});
    auto empty = display::Banner::create("b3", AdSize::custom(280, 50), AdPosition::Bottom);
    empty->loadAd(request());
    ASSERT_TRUE(idle());
    EXPECT_FALSE(empty->isLoaded());
    EXPECT_TRUE(display::visibleBanners().empty());
}

TEST_F(AdsSdkTest, ABannerMadeWhereAnotherIsReplacesItAndTheListStaysBounded) {
    using display::AdPosition;
    using display::AdSize;
    auto fixed = display::Banner::create("old", AdSize::custom(280, 50), 50, 260);
    auto top = display::Banner::create("top", AdSize::smartBanner(), AdPosition::Top);
    // Same size and x as the first banner but a different y, so it counts as another place and
    // must survive the loop below.
    auto elsewhere = display::Banner::create("elsewhere", AdSize::custom(280, 50), 50, 300);
    for (auto& b : {fixed, top, elsewhere}) b->loadAd(request());
    ASSERT_TRUE(idle());

    // Asked again and again, as a menu does each time it opens: one view per place, the newest.
    std::shared_ptr<display::Banner> latest;
    for (int i = 0; i < 50; ++i) {
        // The unit id changes each time while the place stays at 50, 260, so it is the place that
        // decides which banner is replaced.
        latest = display::Banner::create("new" + std::to_string(i), AdSize::custom(280, 50), 50, 260);
        latest->loadAd(request());
    }
    ASSERT_TRUE(idle());
    EXPECT_TRUE(fixed->isDestroyed());  // still held by its owner, but gone from the screen
    EXPECT_FALSE(fixed->isVisible());
    // Top, elsewhere and the latest one. The first banner and the 49 earlier replacements are no
    // longer counted.
    EXPECT_EQ(display::trackedBanners(), 3u);
    std::vector<std::string> shown;
    for (auto& b : display::visibleBanners()) shown.push_back(b->adUnitId());
    // The list follows the order of creation, so the replacement comes last instead of taking the
    // old banner's slot.
    EXPECT_EQ(shown, (std::vector<std::string>{"top", "elsewhere", "new49"}));

    // Views nobody holds leave the list when the next one is made.
    top.reset();
    // This one is still held, but a destroyed banner leaves the list as well. With top released
    // too, only the latest and the new bottom banner remain.
    elsewhere->destroy();
    auto bottom = display::Banner::create("bottom", AdSize::smartBanner(), AdPosition::Bottom);
    EXPECT_EQ(display::trackedBanners(), 2u);
}

TEST_F(AdsSdkTest, PreloadNetworkNeedsAKeyAndPreloadsAgainAfterAShow) {
    preload::initialize();
    EXPECT_FALSE(preload::initialized());
    // Without a key, initialize() leaves the network off and writes one log line.
    EXPECT_EQ(log::lines().size(), 1u);
    EXPECT_FALSE(preload::hasPreloadedInterstitial());
    preload::showInterstitial();
    EXPECT_FALSE(showing());

    preload::setSdkKey("key-1");
    preload::initialize();
    preload::initialize();  // once is enough
    preload::setEventReceiver("AdsManager");
    EXPECT_EQ(preload::sdkKey(), "key-1");
    EXPECT_EQ(preload::eventReceiver(), "AdsManager");
    EXPECT_TRUE(preload::initialized());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(preload::hasPreloadedInterstitial());
    // A single request, although initialize() was called twice with the key set.
    EXPECT_EQ(preload::loadRequests(), 1);

    preload::showInterstitial();
    auto s = showing();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->network, Network::Preload);
    EXPECT_EQ(s->kind, AdKind::Interstitial);
    EXPECT_FALSE(preload::hasPreloadedInterstitial());
    // Waits for the end of the show and also for the load that follows it, so the next ad is ready
    // below.
    ASSERT_TRUE(idle());
    EXPECT_FALSE(showing());
    EXPECT_TRUE(preload::hasPreloadedInterstitial());
    // The first preload plus the one started by itself after the show.
    EXPECT_EQ(preload::loadRequests(), 2);
}

TEST_F(AdsSdkTest, PreloadNetworkRetriesAfterNoFill) {
    configure({{"fill", false}, {"retryDelay", 0.01}});
    preload::setSdkKey("k");
    preload::initialize();
    // Polls the request count instead of waiting for idle, because without a fill each answer
    // leads to another request and the work does not run out.
    EXPECT_TRUE(waitFor([] { return preload::loadRequests() >= 3; }));
    EXPECT_FALSE(preload::hasPreloadedInterstitial());
}

TEST_F(AdsSdkTest, VideoNetworkPlacements) {
    EXPECT_FALSE(video::isReady());
    // An empty game id is refused, and the network stays uninitialized until a real one is given.
    video::initialize("");
    EXPECT_FALSE(video::isInitialized());
    video::initialize("game-1");
    EXPECT_TRUE(video::isInitialized());
    EXPECT_EQ(video::gameId(), "game-1");
    EXPECT_FALSE(video::testMode());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(video::isReady());
    EXPECT_TRUE(video::isReady(""));  // empty id: the default placement
    EXPECT_TRUE(video::isReady("video"));
    EXPECT_TRUE(video::isReady("rewardedVideo"));
    EXPECT_FALSE(video::isReady("unknown"));

    // The default placement plays as an interstitial and reports nothing.
    video::show();
    auto s = showing();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->network, Network::Video);
    EXPECT_EQ(s->kind, AdKind::Interstitial);
    EXPECT_EQ(s->unit, "video");
    // The default placement was used up by the show, so it is not ready again until its next load
    // is answered.
    EXPECT_FALSE(video::isReady());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(video::isReady());  // loaded again after the show
    // Requests are counted for each placement: one from initialize() and one after the show.
    EXPECT_EQ(video::loadRequests("video"), 2);
}

TEST_F(AdsSdkTest, VideoNetworkShowResults) {
    video::initialize("g");
    ASSERT_TRUE(idle());
    // Each call yields exactly one result, also when nothing can be shown, so the lists below grow
    // by one entry per call.
    auto showWith = [this](std::string_view placement) {
        video::show(placement, {[this](video::ShowResult r) { rec_.add(video::toString(r)); }});
    };

    showWith("rewardedVideo");
    EXPECT_EQ(showing()->kind, AdKind::Rewarded);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec_.events(), Events{"Finished"});

    setAutoComplete(false);
    showWith("rewardedVideo");
    // Ending the video before its time reports Skipped. The same placement can be shown again
    // later, as the idle() that follows also covers its reload.
    ASSERT_TRUE(closeShowing());
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec_.events(), (Events{"Finished", "Skipped"}));

    showWith("unknown");
    showWith("rewardedVideo");  // ready again
    // Refused while the rewarded video is on screen. Its Failed is recorded before the Finished of
    // the video that was already running.
    showWith("video");          // another ad is on screen
    ASSERT_TRUE(finishShowing());
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec_.events(), (Events{"Finished", "Skipped", "Failed", "Failed", "Finished"}));

    setAutoComplete(true);
    configure({{"rewardedOutcome", "fail"}});
    showWith("rewardedVideo");
    EXPECT_FALSE(showing());
    // The outcome is settled when show() is called, so changing the setting now does not alter the
    // Failed result still on its way.
    configure({{"rewardedOutcome", "skip"}});
    ASSERT_TRUE(idle());
    showWith("rewardedVideo");
    ASSERT_TRUE(idle());
    // Seven calls to showWith, seven results, in the order in which the shows ended or were
    // refused.
    EXPECT_EQ(rec_.events(), (Events{"Finished", "Skipped", "Failed", "Failed", "Finished", "Failed", "Skipped"}));
}

TEST_F(AdsSdkTest, VideoNetworkNotReadyWhenNothingFills) {
    configure({{"fill", false}, {"retryDelay", 0.01}});
    video::initialize("g");
    EXPECT_TRUE(waitFor([] { return video::loadRequests("rewardedVideo") >= 3; }));
    EXPECT_FALSE(video::isReady("rewardedVideo"));
    // A placement that is not ready still answers its caller, with Failed. The result is polled
    // for, as the retries keep the worker busy.
    video::show("rewardedVideo", {[this](video::ShowResult r) { rec_.add(video::toString(r)); }});
    EXPECT_TRUE(waitFor([this] { return rec_.has("Failed"); }));
}

}  // namespace
}  // namespace ms::test
