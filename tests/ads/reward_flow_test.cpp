// A rewarded video from the button to the coins: the simulated network plays it and reports the reward
// on its worker thread; the sequencer's event reaches the UI manager on the main loop, which raises the
// double-coins event the level controller answers.
#include <gtest/gtest.h>

#include <thread>

#include "ads/ad_adapters.h"
#include "ads/ads_sequence.h"
#include "ads/ads_test_support.h"
#include "frontend/ui_manager.h"
#include "level/game_manager.h"
#include "level/global_value.h"
#include "engine/log.h"
#include "io/store.h"

namespace ms::test {
namespace {

class AdsRewardFlowTest : public AdsTest {
  protected:
    void SetUp() override {
        AdsTest::SetUp();
        // The sequencer as the start scene leaves it: kept, configured, rewarded list on placement 3.
        seq = engine().createObject("AdsSequence")->addComponent<AdsSequence>();
        engine().step();
        configureAds();
        engine().scenes().loadNow("MainScene");
        ASSERT_TRUE(GameManager::ins);
        ASSERT_TRUE(UIManager::ins);
        // Past the opening cutscene (and the instruction, if the level has one) into play.
        ASSERT_TRUE(pumpUntil([] {
            if (GameManager::ins->timeStop && !GameManager::ins->Message.empty()) UIManager::ins->Ok();
            return log::contains("onGameStart");
        }));
        threadCheck = AdsSequence::onRewardedVideoAdCompletedEvent.subscribe([this] {
            if (std::this_thread::get_id() != mainThread) offMainLoop = true;
            ++completions;
        });
    }
    void TearDown() override {
        AdsSequence::onRewardedVideoAdCompletedEvent.unsubscribe(threadCheck);
        AdsTest::TearDown();
    }
    void configureAds() {
        std::vector<std::string> ids(15);
        ids[1] = "rewarded-unit";
        seq->AdsIdsInit(ids);
        seq->InspectorRewardAdsInit({"ADMOBREWARDEDVIDEO"}, 3);
    }
    // Presses double coins once a video is ready, and waits for the show to end.
    void watchDoubleCoins() {
        ASSERT_TRUE(
            pumpUntil([] { return adAvailable::AdmobRewardLoaded == "Loaded" && !ads_sdk::showing(); }));
        const int before = completions;
        GameManager::levelScore = 400;  // as a won level with four robots destroyed leaves it
        UIManager::ins->Coin2XWatchVideo();
        ASSERT_TRUE(seq->runRewarded);
        ASSERT_TRUE(pumpUntil(
            [&] { return completions > before || log::contains("HandlerewardedClosed event received"); }));
        settle();
    }

    AdsSequence* seq = nullptr;
    int threadCheck = 0;
    int completions = 0;
    bool offMainLoop = false;
    std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(AdsRewardFlowTest, AWatchedVideoDoublesTheCoinsOncePerCompletion) {
    const int start = GlobalValue::TotalCoins();
    watchDoubleCoins();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(offMainLoop);
    EXPECT_EQ(log::count("onCoins2X"), 1);
    EXPECT_EQ(GlobalValue::TotalCoins(), start + 400);

    log::clear();
    watchDoubleCoins();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(log::count("onCoins2X"), 1);
    EXPECT_EQ(GlobalValue::TotalCoins(), start + 800);
}

TEST_F(AdsRewardFlowTest, ConfiguredAgainTheRewardStillPaysOnce) {
    configureAds();  // the start scene entered again
    const int start = GlobalValue::TotalCoins();
    watchDoubleCoins();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(GlobalValue::TotalCoins(), start + 400);
}

TEST_F(AdsRewardFlowTest, AVideoClosedEarlyPaysNothing) {
    configure({{"ads", {{"display", {{"rewardedOutcome", "skip"}}}}}});
    const int start = GlobalValue::TotalCoins();
    watchDoubleCoins();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(GlobalValue::TotalCoins(), start);
    EXPECT_FALSE(log::contains("onCoins2X"));
}

}  // namespace
}  // namespace ms::test
