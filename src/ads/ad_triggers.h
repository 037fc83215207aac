#pragma once
// Small components that attach ads to scene buttons and screens. Each forwards to the live sequencer
// (and, for the pop-up, to the promo component); with neither present they do nothing.
#include "engine/object.h"

namespace ms {

class UIButton;

// Interstitial button: shows the interstitial of placement `argu` when online.
class Ad : public Component {
  public:
    int argu = 0;

    void onEnable() override;
    void onDisable() override;
    void OnButtonClick();
};

// Rewarded-video button for placement `argu`.
class Rewarded_ad : public Component {
  public:
    int argu = 0;

    void onEnable() override;
    void onDisable() override;
    void OnButtonClick();
};

// A screen that shows the promo pop-up and a banner (0 fixed-size, 1 top full-width) while it is shown.
class ShowNativeBanner : public Component {
  public:
    int BanerArgue = 0;

    void onEnable() override;
    void onDisable() override;
};

// Button that removes the banners and the pop-up.
class DestroyNativeBanner : public Component {
  public:
    void onEnable() override;
    void onDisable() override;
    void OnButtonClick();
};

// Asks the rewarded networks whose flag reads "Failed" to load again, about every 5 s of game time.
class LoadRewarded : public Component {
  public:
    float interval = 10;  // seconds until the next check; 5 from start on

    void onStart() override;
    void onFrame() override;
};

}  // namespace ms
