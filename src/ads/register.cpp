/*
 * Makes the ad enumerations and components known to the registry by name, along with the fields
 * and methods that can be reached by name. It also hooks a reset that puts the class-wide ad state
 * back to its starting values.
 */
#include "game/register.h"

#include "ads/ad_triggers.h"
#include "ads/ads_sequence.h"
#include "ads/reader.h"
#include "engine/engine.h"
#include "engine/registry.h"

namespace ms {

void registerAdsComponents(Registry& r) {
    // The initializer of a local static runs once, so a second call with another registry repeats
    // the registrations below but does not add the reset again.
    static const bool resetsAdded = [] {
        Engine::addStaticReset([] {
            AdsSequence::instance.reset();
            AdsSequence::onRewardedVideoAdCompletedEvent.clear();
            // "Failed" is also the value both flags are born with.
            adAvailable::UnityRewardLoaded.set(RewardFlag::kFailed);
            adAvailable::AdmobRewardLoaded.set(RewardFlag::kFailed);
            Reader::xmlObj = xml::Element();
        });
        return true;
    }();
    (void)resetsAdded;

    // These name and code pairs repeat the enums by hand, so a new enumerator needs an entry here
    // too; CHARTBOOST, for example, is 5 in both places.
    r.enumeration<MyInterstitialAdsMediation>("MyInterstitialAdsMediation", {{"EMPTY", -1},
                                                                             {"FACEBOOKINTERSTITIAL", 0},
                                                                             {"UNITYADS", 1},
                                                                             {"ADMOBINTERSTITIAL", 2},
                                                                             {"APPLOVININTERSTITIAL", 3},
                                                                             {"STARTAPPINTERSTITIAL", 4},
                                                                             {"CHARTBOOST", 5}});
    r.enumeration<MyRewardedVideoAdsMediation>(
        "MyRewardedVideoAdsMediation",
        {{"EMPTY", -1}, {"UNITYADSREWARDEDVIDEO", 0}, {"ADMOBREWARDEDVIDEO", 1}, {"FACEBOOKREWARDED", 2}});
    r.enumeration<MyNativeAdsMediation>("MyNativeAdsMediation",
                                        {{"EMPTY", -1}, {"FacebookNative", 0}, {"AdmobNative", 1}});

    // The Show and Destroy methods are virtual, so a call through these member pointers reaches an
    // override in a derived sequencer.
    r.component<AdsSequence>("AdsSequence")
        .field("NoInternet", &AdsSequence::NoInternet)
        .op("ShowInterstitialAds", &AdsSequence::ShowInterstitialAds)
        .op("ShowRewardedAds", &AdsSequence::ShowRewardedAds)
        .op("ShowBannerAds", &AdsSequence::ShowBannerAds)
        .op("DestroyBannerAds", &AdsSequence::DestroyBannerAds)
        .op("NativeDestroy", &AdsSequence::NativeDestroy)
        .op("LoadRewarded", &AdsSequence::LoadRewarded)
        .op("onRewardedVideoAdCompleted", &AdsSequence::onRewardedVideoAdCompleted);

    // seturl already calls SendRequest when there is a connection, so invoking both asks for the
    // document twice. getIDs reads xmlObj, which is filled once an answer has been parsed.
    r.component<Reader>("Reader")
        .op("seturl", &Reader::seturl)
        .op("SendRequest", &Reader::SendRequest)
        .op("getIDs", &Reader::getIDs);

    r.component<Ad>("Ad").field("argu", &Ad::argu).op("OnButtonClick", &Ad::OnButtonClick);
    r.component<Rewarded_ad>("Rewarded_ad")
        .field("argu", &Rewarded_ad::argu)
        .op("OnButtonClick", &Rewarded_ad::OnButtonClick);
    r.component<ShowNativeBanner>("ShowNativeBanner").field("BanerArgue", &ShowNativeBanner::BanerArgue);
    r.component<DestroyNativeBanner>("DestroyNativeBanner")
        .op("OnButtonClick", &DestroyNativeBanner::OnButtonClick);
    r.component<LoadRewarded>("LoadRewarded").field("interval", &LoadRewarded::interval);
    r.component<adAvailable>("adAvailable");
}

}  // namespace ms
