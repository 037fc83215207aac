/*
 * Turns button clicks and screen changes into sequencer requests, and rewarded-ad flags into the
 * state of a button. Click handlers are added on enable and removed on disable, so a component
 * that is switched off and on again doesn't fire twice per click. Two frame-driven parts work
 * together through the flags: one has failed networks try again, the other reads the result and
 * switches the button.
 */
#include "ads/ad_triggers.h"

#include "ads/ads_sequence.h"
#include "engine/engine.h"
#include "presentation/ui.h"
#include "promo/promo_image.h"

namespace ms {

namespace {

// The handler goes on the button of the component's own object; every code handler comes off again.
void addClick(Component& c, void (*fn)(Component&)) {
    // An object without a button gets no handler. The handler keeps a Ref, so a click after the
    // component is gone finds null and does nothing.
    if (auto* b = c.getComponent<UIButton>())
        b->addClickHandler([ref = Ref<Component>(&c), fn] {
            if (Component* self = ref.get()) fn(*self);
        });
}
void removeClicks(Component& c) {
    if (auto* b = c.getComponent<UIButton>()) b->onClick.removeAllListeners();
}

}  // namespace

void Ad::onEnable() {
    addClick(*this, [](Component& c) { static_cast<Ad&>(c).OnButtonClick(); });
}
void Ad::onDisable() {
    removeClicks(*this);
}
void Ad::OnButtonClick() {
    AdsSequence* s = AdsSequence::instance.get();
    if (s && !s->NoInternet) s->ShowInterstitialAds(argu);
}

void Rewarded_ad::onEnable() {
    addClick(*this, [](Component& c) { static_cast<Rewarded_ad&>(c).OnButtonClick(); });
}
void Rewarded_ad::onDisable() {
    removeClicks(*this);
}
void Rewarded_ad::OnButtonClick() {
    // Unlike the interstitial button, this doesn't look at NoInternet; the adapters' readiness
    // decides.
    if (AdsSequence* s = AdsSequence::instance.get()) s->ShowRewardedAds(argu);
}

void ShowNativeBanner::onEnable() {
    if (Promo_Image* promo = Promo_Image::ins.get()) promo->showPopUp();
    if (AdsSequence* s = AdsSequence::instance.get()) s->ShowBannerAds(BanerArgue);
}
void ShowNativeBanner::onDisable() {
    if (Promo_Image* promo = Promo_Image::ins.get()) promo->destroyPopUp();
    if (AdsSequence* s = AdsSequence::instance.get()) s->DestroyBannerAds();
}

void DestroyNativeBanner::onEnable() {
    addClick(*this, [](Component& c) { static_cast<DestroyNativeBanner&>(c).OnButtonClick(); });
}
void DestroyNativeBanner::onDisable() {
    removeClicks(*this);
}
void DestroyNativeBanner::OnButtonClick() {
    if (AdsSequence* s = AdsSequence::instance.get()) {
        s->DestroyBannerAds();
        s->NativeDestroy();
    }
}

void LoadRewarded::onStart() {
    interval = 5;
}
void LoadRewarded::onFrame() {
    // The remainder is dropped: at 0.01 left, a 0.03 s frame gives -0.02 and returns, the next
    // frame does the check and the count restarts at 5. A check that falls while offline is
    // skipped and the wait starts over.
    if (interval > 0) {
        interval -= gameTime().deltaTime;
        return;
    }
    interval = 5;
    AdsSequence* s = AdsSequence::instance.get();
    if (s && !s->NoInternet) s->LoadRewarded();
}

void adAvailable::onFrame() {
    AdsSequence* s = AdsSequence::instance.get();
    if (!s || s->NoInternet) return;
    auto* button = getComponent<UIButton>();
    if (!button) return;
    // Other combinations leave the button as it was. With Unity at Failed and Admob going Failed,
    // Called, Loaded, the button is off, off, then on.
    if (UnityRewardLoaded == RewardFlag::kLoaded || AdmobRewardLoaded == RewardFlag::kLoaded)
        button->interactable = true;
    if (UnityRewardLoaded == RewardFlag::kFailed &&
        (AdmobRewardLoaded == RewardFlag::kFailed || AdmobRewardLoaded == RewardFlag::kCalled))
        button->interactable = false;
}

}  // namespace ms
