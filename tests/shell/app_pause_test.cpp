// The shell's side of play: the game holds still behind a full-screen ad (and resumes where it was), and
// play gives up the pointer to panels, the pause screen and ads.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine.h"
#include "io/settings.h"
#include "presentation/ui.h"
#include "sdk/ads_sdk.h"
#include "shell/session/play_state.h"
#include "shell/session/session.h"
#include "support/engine_fixture.h"

namespace ms::shell {
namespace {

namespace fs = std::filesystem;

// Quick loads, a one-second show ended by the SDK itself (auto-complete, as headless runs have it).
void quickAds() {
    nlohmann::json net = {{"fill", true}, {"fail", false}, {"loadDelay", 0.05}, {"showSeconds", 1.0}};
    settings::setOverride({{"ads", {{"display", net}, {"preload", net}, {"video", net}}}});
}

class AppPause : public test::EngineTest {};

TEST_F(AppPause, GameTimeStandsStillWhileAnAdShowsAndResumesWhereItWas) {
    quickAds();
    Options o;
    o.headless = true;
    o.dataDir = dataDir().string();
    o.scene = "Playground";
    o.frames = 100000;
    o.logFile = (dataDir() / "run.log").string();
    engine_.reset();  // the session makes its own engine
    Session s(o);
    ASSERT_EQ(s.start(), 0);
    Engine& e = s.engine();
    e.input().press(KeyCode::W, false);  // held as the ad comes up: it must not stay down behind it
    for (int i = 0; i < 30; ++i) s.step();
    auto ad = ads_sdk::display::Interstitial::create("unit");
    ad->loadAd(ads_sdk::display::AdRequest::Builder().build());
    for (int i = 0; i < 10 && !ad->isLoaded(); ++i) s.step();
    ASSERT_TRUE(ad->isLoaded());
    ad->show();
    const double time = e.time().time;
    const long frames = e.time().frameCount;
    for (int i = 0; i < 30; ++i) s.step();  // half a second of the one-second ad
    EXPECT_TRUE(s.held());
    EXPECT_DOUBLE_EQ(e.time().time, time) << "no frame, physics or routine step behind the ad";
    EXPECT_EQ(e.time().frameCount, frames);
    for (int i = 0; i < 60 && ads_sdk::showing(); ++i) s.step();  // the step the ad closes in runs the game
    ASSERT_FALSE(ads_sdk::showing());
    EXPECT_FALSE(s.held());
    EXPECT_NEAR(e.time().time, time + e.config().headlessStep, 1e-6) << "it resumes where it was";
    EXPECT_FALSE(e.input().getKey(KeyCode::W)) << "a key held as the ad came up is let go";
    EXPECT_GT(s.heldFrames(), 30);
}

// A player, the HUD (a canvas that keeps the pointer) with its pause button, and a panel with a button.
constexpr const char* kPlayScene = R"({"objects": [
    {"name": "Robot", "tag": "Player"},
    {"name": "UI", "components": [{"type": "Canvas"}, {"type": "UIRect"}], "children": [
      {"name": "HUD", "components": [{"type": "Canvas", "sortOrder": 1, "keepsPointer": true}, {"type": "UIRect"}],
       "children": [{"name": "PauseButton", "components": [{"type": "UIRect"}, {"type": "UIButton"}]}]},
      {"name": "PausePanel", "active": false, "components": [{"type": "UIRect"}],
       "children": [{"name": "ResumeButton", "components": [{"type": "UIRect"}, {"type": "UIButton"}]}]}]}]})";

TEST_F(AppPause, PlayHoldsThePointerUntilAPanelThePauseOrAnAdComesUp) {
    loadSceneJson("S", kPlayScene);
    engine().step();
    auto* scene = engine().scenes().active();
    SceneObject* panel = scene->find("UI/PausePanel");
    // The buttons pause and resume as the game's would: they show and hide the panel, and set the clock.
    scene->find("UI/HUD/PauseButton")->getComponent<UIButton>()->addClickHandler([&] {
        panel->setActive(true);
        engine().time().timeScale = 0.00099f;
    });
    panel->transform().find("ResumeButton")->object().getComponent<UIButton>()->addClickHandler([&] {
        panel->setActive(false);
        engine().time().timeScale = 1;
    });
    EXPECT_TRUE(playWantsPointer(engine())) << "the HUD's buttons leave the pointer to play";

    EXPECT_TRUE(togglePause(engine()));  // P
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_FALSE(playWantsPointer(engine()));
    engine().time().timeScale = 1;  // a panel alone (a result screen while the clock runs) frees it too
    EXPECT_FALSE(playWantsPointer(engine()));
    engine().time().timeScale = 0.00099f;
    EXPECT_TRUE(togglePause(engine()));  // P again resumes
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_TRUE(playWantsPointer(engine()));

    quickAds();
    auto ad = ads_sdk::display::Interstitial::create("unit");
    ad->loadAd(ads_sdk::display::AdRequest::Builder().build());
    ASSERT_TRUE(sdk::waitIdle(std::chrono::seconds(10)));
    ad->show();
    EXPECT_FALSE(playWantsPointer(engine())) << "an ad on screen takes the pointer";
    ASSERT_TRUE(sdk::waitIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(playWantsPointer(engine()));

    scene->find("Robot")->setActive(false);  // no player in play (a menu scene, a cut to another form)
    EXPECT_FALSE(playWantsPointer(engine()));
}

// The shipped scenes: once the level is under way (after the opening cut-scene), each form's own
// on-screen controls leave the pointer to play, so the mouse turns the camera in every form.
TEST_F(AppPause, ThePlaySceneCapturesThePointerInEveryForm) {
    engine().scenes().loadNow("MainScene");
    runGameSeconds(4);
    ASSERT_TRUE(engine().findWithTag("Player"));
    EXPECT_TRUE(playWantsPointer(engine())) << "robot";
    for (KeyCode form : {KeyCode::T, KeyCode::T, KeyCode::G}) {  // to the car and back, then to the flying form
        engine().input().press(form);
        engine().step();
        engine().input().release(form);
        runGameSeconds(3);
        EXPECT_TRUE(playWantsPointer(engine())) << keyCodeName(form);
    }
}

}  // namespace
}  // namespace ms::shell
