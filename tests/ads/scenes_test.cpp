/*
 * Runs the Start and MainMenu scenes of the real engine against a loopback server that hands out
 * the example ads document and its promo images. The fixture points the configuration host at that
 * server before a scene loads, then each test pumps frames until the stored values or the scene
 * change show that the document has arrived. The checks follow the ads sequencer, a single
 * instance that outlives scene changes, and the menu objects that send requests through it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ads/ad_adapters.h"
#include "ads/ad_triggers.h"
#include "ads/ads_sequence.h"
#include "ads/ads_test_support.h"
#include "analytics/fb_analytics.h"
#include "engine/log.h"
#include "frontend/ui_manager.h"
#include "io/store.h"
#include "presentation/ui.h"
#include "promo/promo_image.h"

namespace ms::test {
namespace {

constexpr const char* kPath = "/AdsXML/com.vantorix.mechshift.xml";

// Binary mode keeps image bytes unchanged. A file that cannot be opened gives an empty string
// rather than an error, so a wrong path shows up later as a failed wait or check.
std::string readAsset(const std::string& rel) {
    std::ifstream in(std::string(MS_ASSETS_DIR) + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The shipped scenes against a local configuration server serving the shipped example document.
class AdsScenesTest : public AdsTest {
  protected:
    void SetUp() override {
        AdsTest::SetUp();
        // This builds the whole settings override anew, with the quick simulated networks plus
        // this host. It has to come before a test loads Start, which reads the configuration.
        configure({{"configHost", server.base()}});
        std::string doc = readAsset(std::string("dev-server") + kPath);
        // The example points its images at the usual local port; here they come from this test's server.
        for (std::size_t at; (at = doc.find("http://127.0.0.1:8642")) != std::string::npos;)
            doc.replace(at, 21, server.base());
        // The server's port is picked at run time, so the document can be served only after its
        // image addresses are rewritten. The 21 replaced above is the length of the address text
        // searched for.
        server.serveText(kPath, doc);
        for (const char* img : {"/promo/skyforge.png", "/promo/roadraiders.jpg"}) {
            const std::string bytes = readAsset(std::string("dev-server") + img);
            server.serveBytes(img, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        }
    }
    // Destroyed after TearDown has run, so requests still being waited for there can get their
    // answers.
    LoopbackServer server;
};

TEST_F(AdsScenesTest, StartSceneConfiguresTheAdsAndTheMenuShowsThePromoAndBanner) {
    engine().scenes().loadNow("Start");
    engine().step();
    AdsSequence* seq = AdsSequence::instance.get();
    ASSERT_TRUE(seq);
    ASSERT_TRUE(Promo_Image::ins);
    ASSERT_TRUE(FbAnalytics::f_base);
    // The document's values reach the store while frames are pumped; the checks below read others
    // of them and rely on this wait.
    ASSERT_TRUE(pumpUntil([] { return store().getString("ImageName_1") == "roadraiders.jpg"; }));
    EXPECT_EQ(store().getString("ID_0"), "dev-display-interstitial");
    EXPECT_EQ(*seq->scenesArray[0].interstialScene.interstitialAndVideoDetails,
              (std::vector<MyInterstitialAdsMediation>{MyInterstitialAdsMediation::UNITYADS,
                                                       MyInterstitialAdsMediation::ADMOBINTERSTITIAL,
                                                       MyInterstitialAdsMediation::APPLOVININTERSTITIAL}));

    // No button is pressed here: the Start scene moves on to the menu by itself while frames run.
    ASSERT_TRUE(pumpUntil([&] { return engine().scenes().activeName() == "MainMenu"; }));
    engine().step();
    EXPECT_EQ(AdsSequence::instance.get(), seq);  // the sequencer and its pop-up came along
    SceneObject* popup = engine().find("AdsSequence/PromoCanvas/PromoPopup");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->activeSelf());
    ASSERT_TRUE(popup->getComponent<UIImage>()->texture());
    EXPECT_EQ(popup->getComponent<UIImage>()->texture()->w, 320);
    EXPECT_TRUE(seq->admobBanner->bannerView);
    EXPECT_EQ(seq->admobBanner->bannerView->adUnitId(), "dev-display-banner");

    // The pop-up opens its store link and goes; the close button takes the banner away.
    const int drawn = Promo_Image::ins->random_No;
    // The drawn number is read before the click because the click is counted under it: a draw of 1
    // must leave "Imageclick_1" at 1.
    ASSERT_TRUE(popup->getComponent<UIButton>()->click());
    ASSERT_EQ(links::requests().size(), 1u);
    EXPECT_EQ(store().getInt("Imageclick_" + std::to_string(drawn)), 1);
    EXPECT_FALSE(popup->activeSelf());

    SceneObject* watch = engine().find("AdTriggers/FreeCoinsButton");
    SceneObject* sponsor = engine().find("AdTriggers/SponsorButton");
    ASSERT_TRUE(watch && sponsor);
    EXPECT_TRUE(watch->getComponent<CoinVideoReward>());  // always clickable: it says when none is ready
    EXPECT_TRUE(engine().find("AdTriggers")->getComponent<LoadRewarded>());
    ASSERT_TRUE(sponsor->getComponent<UIButton>()->click());
    // The whole list is compared, so a request for another placement would fail as well as a
    // missing one.
    EXPECT_EQ(seq->requestedPlacements(AdsSequence::RequestKind::Interstitial), std::vector<int>{0});
    ASSERT_TRUE(watch->getComponent<UIButton>()->click());
    EXPECT_EQ(seq->requestedPlacements(AdsSequence::RequestKind::Rewarded), std::vector<int>{3});
}

TEST_F(AdsScenesTest, StartSceneEnteredAgainKeepsOneSequencerAndReadsAgain) {
    engine().scenes().loadNow("Start");
    engine().step();
    AdsSequence* seq = AdsSequence::instance.get();
    // Without this wait the scene could be entered again before the first read has finished, and
    // the two reads would overlap.
    ASSERT_TRUE(pumpUntil([] { return !store().getString("ID_0").empty(); }));
    engine().scenes().loadNow("Start");
    settle();
    EXPECT_EQ(AdsSequence::instance.get(), seq);
    EXPECT_EQ(engine().findObjectsOfType<AdsSequence>().size(), 1u);
    EXPECT_EQ(engine().findObjectsOfType<Promo_Image>().size(), 1u);
    // One read for each entry: the kept sequencer must fetch the document again, not rest on what
    // it stored the first time.
    EXPECT_EQ(server.hitsOf(kPath), 2);
}

}  // namespace
}  // namespace ms::test
