/*
 * Checks how ad buttons, a banner screen, a periodic loader and an availability button drive one
 * AdsSequence. The fixture creates the sequencer before each test body. The tests then add a
 * trigger component, act on it through a click, an enable or disable, or a stretch of game time,
 * and read back the requests the sequencer recorded. What a test expects depends on the sequencer,
 * its NoInternet switch and the static adAvailable flags, so these are set before the action that
 * reads them.
 */
#include <gtest/gtest.h>

#include "ads/ad_adapters.h"
#include "ads/ad_triggers.h"
#include "ads/ads_sequence.h"
#include "ads/ads_test_support.h"
#include "engine/log.h"
#include "presentation/ui.h"
#include "promo/promo_image.h"

namespace ms::test {
namespace {

using Kind = AdsSequence::RequestKind;
using Req = AdsSequence::Request;

class AdsTriggersTest : public AdsTest {
  protected:
    // The sequencer exists and has run one frame before a test body starts, so triggers built
    // there find it in place.
    void SetUp() override {
        AdsTest::SetUp();
        seq = engine().createObject("AdsSequence")->addComponent<AdsSequence>();
        engine().step();
    }
    // The UIButton goes on first, so it is already on the object when the trigger component is
    // added.
    template <class T>
    std::pair<T*, UIButton*> button(const char* name) {
        SceneObject* o = engine().createObject(name);
        auto* b = o->addComponent<UIButton>();
        return {o->addComponent<T>(), b};
    }
    AdsSequence* seq = nullptr;
};

TEST_F(AdsTriggersTest, ButtonsKeepExactlyOneClickHandlerAcrossEnableAndDisable) {
    auto [ad, adButton] = button<Ad>("Interstitial");
    ad->argu = 2;
    auto [rew, rewButton] = button<Rewarded_ad>("Rewarded");
    rew->argu = 3;
    auto [des, desButton] = button<DestroyNativeBanner>("Close");
    // Had disabling left its handler behind, the first enable plus three more would make four
    // handlers per button, and one click would record four requests.
    for (int i = 0; i < 3; ++i)
        for (Component* c : std::initializer_list<Component*>{ad, rew, des}) {
            c->setEnabled(false);
            c->setEnabled(true);
        }
    adButton->onClick.invoke();
    rewButton->onClick.invoke();
    desButton->onClick.invoke();
    // The whole list is compared in order. The last three entries all come from the single click
    // on the close button.
    EXPECT_EQ(seq->requests(), (std::vector<Req>{{Kind::Interstitial, 2},
                                                 {Kind::Rewarded, 3},
                                                 {Kind::DestroyBanner, 0},
                                                 {Kind::NativeDestroy, 0},
                                                 {Kind::DestroyBanner, 0}}));
    // The click is invoked by hand on a disabled trigger, so the count stays at the one request
    // made earlier.
    ad->setEnabled(false);
    adButton->onClick.invoke();
    EXPECT_EQ(seq->requestedPlacements(Kind::Interstitial).size(), 1u);
}

TEST_F(AdsTriggersTest, OfflineTheInterstitialButtonAsksNothingButTheRewardedOneStillAsks) {
    seq->NoInternet = true;
    auto [ad, adButton] = button<Ad>("Interstitial");
    auto [rew, rewButton] = button<Rewarded_ad>("Rewarded");
    adButton->onClick.invoke();
    rewButton->onClick.invoke();
    // argu was never set on the rewarded button, so its request carries placement 0.
    EXPECT_EQ(seq->requests(), (std::vector<Req>{{Kind::Rewarded, 0}}));
}

TEST_F(AdsTriggersTest, WithoutASequencerButtonsDoNothing) {
    // From here seq points to a destroyed component and must not be used again in this test.
    engine().destroy(&seq->object());
    engine().step();
    auto [ad, adButton] = button<Ad>("Interstitial");
    auto [rew, rewButton] = button<Rewarded_ad>("Rewarded");
    auto [des, desButton] = button<DestroyNativeBanner>("Close");
    adButton->onClick.invoke();
    rewButton->onClick.invoke();
    desButton->onClick.invoke();
    auto* screen = engine().createObject("Screen")->addComponent<ShowNativeBanner>();
    // Disabling runs the screen's hide path as well, which must also cope without a sequencer.
    screen->setEnabled(false);
    engine().step();
    SUCCEED();
}

TEST_F(AdsTriggersTest, BannerScreenShowsThePopUpAndTheBannerWhileShown) {
    SceneObject* popup = engine().createObject("Popup");
    auto* img = popup->addComponent<UIImage>();
    auto* promo = engine().createObject("Promo")->addComponent<Promo_Image>();
    promo->promoImage = img;
    engine().step();

    SceneObject* screenObj = engine().createObject("Screen");
    // The object is inactive while the component is set up, so BanerArgue is in place before
    // activation asks for the banner.
    screenObj->setActive(false);
    auto* screen = screenObj->addComponent<ShowNativeBanner>();
    screen->BanerArgue = 2;  // no such banner: the pop-up alone
    log::clear();
    screenObj->setActive(true);
    EXPECT_TRUE(log::contains("In"));
    // The request is recorded even though no view exists and none is loading afterwards.
    EXPECT_EQ(seq->requests().back(), (Req{Kind::Banner, 2}));
    EXPECT_FALSE(seq->admobBanner->bannerView);
    EXPECT_FALSE(seq->admobBanner->bannerViewloading);

    popup->setActive(true);
    screenObj->setActive(false);
    EXPECT_FALSE(popup->activeSelf());
    EXPECT_EQ(seq->requests().back(), (Req{Kind::DestroyBanner, 0}));

    screen->BanerArgue = 1;
    screenObj->setActive(true);
    EXPECT_TRUE(seq->admobBanner->bannerViewloading);
}

TEST_F(AdsTriggersTest, BannerScreenWithoutPromoStillShowsTheBanner) {
    auto* screen = engine().createObject("Screen")->addComponent<ShowNativeBanner>();
    EXPECT_TRUE(seq->admobBanner->bannerView);
    screen->setEnabled(false);
    EXPECT_EQ(seq->requests().back(), (Req{Kind::DestroyBanner, 0}));
}

TEST_F(AdsTriggersTest, PeriodicReloadWaitsFiveSecondsOfGameTimeThenRepeats) {
    auto* reload = engine().createObject("Reload")->addComponent<LoadRewarded>();
    EXPECT_EQ(reload->interval, 10);
    // The checks fall at 4.5, 5.5 and 10.7 seconds. Counts of 0, 1 and 2 place the first request
    // between the first two and the second before the last.
    runGameSeconds(4.5);
    EXPECT_TRUE(seq->requestedPlacements(Kind::LoadRewarded).empty());
    runGameSeconds(1.0);
    EXPECT_EQ(seq->requestedPlacements(Kind::LoadRewarded).size(), 1u);
    runGameSeconds(5.2);
    EXPECT_EQ(seq->requestedPlacements(Kind::LoadRewarded).size(), 2u);

    seq->NoInternet = true;
    // Eleven seconds cover at least two more periods, so an unchanged count means offline periods
    // pass without a request.
    runGameSeconds(11);
    EXPECT_EQ(seq->requestedPlacements(Kind::LoadRewarded).size(), 2u);
}

TEST_F(AdsTriggersTest, PeriodicReloadWithBothFlagsLoadedReachesTheSequencerAndLoadsNothing) {
    adAvailable::UnityRewardLoaded.set("Loaded");
    adAvailable::AdmobRewardLoaded.set("Loaded");
    engine().createObject("Reload")->addComponent<LoadRewarded>();
    runGameSeconds(5.5);
    // The loader does not look at the flags itself: the request reaches the sequencer, which then
    // starts no load.
    EXPECT_EQ(seq->requestedPlacements(Kind::LoadRewarded).size(), 1u);
    EXPECT_FALSE(seq->admobrewarded->rewarded);  // never asked to load
    EXPECT_EQ(adAvailable::AdmobRewardLoaded.get(), "Loaded");
}

TEST_F(AdsTriggersTest, AvailabilityButtonFollowsTheFlags) {
    struct Case {
        const char* unity;
        const char* admob;
        bool start;
        bool want;
    };
    // The button is wanted when either flag reads "Loaded". Each start value is the opposite of
    // the wanted one, so a component that did nothing would fail every row.
    const Case cases[] = {
        {"Loaded", "Failed", false, true}, {"Failed", "Loaded", false, true},
        {"Loaded", "called", false, true}, {"Failed", "Failed", true, false},
        {"Failed", "called", true, false}, {"Loaded", "Loaded", false, true},
    };
    auto [avail, b] = button<adAvailable>("Watch");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unity) + "/" + c.admob);
        adAvailable::UnityRewardLoaded.set(c.unity);
        adAvailable::AdmobRewardLoaded.set(c.admob);
        b->interactable = c.start;
        engine().step();
        EXPECT_EQ(b->interactable, c.want);
    }
}

TEST_F(AdsTriggersTest, AvailabilityButtonOfflineKeepsItsSceneState) {
    seq->NoInternet = true;
    auto [avail, b] = button<adAvailable>("Watch");
    b->interactable = true;
    engine().step();
    EXPECT_TRUE(b->interactable);
    // Back online, the next frame evaluates the flags again and switches the button off, as this
    // test never set either to "Loaded".
    seq->NoInternet = false;
    engine().step();
    EXPECT_FALSE(b->interactable);
}

}  // namespace
}  // namespace ms::test
