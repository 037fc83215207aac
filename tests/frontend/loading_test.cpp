/*
 * Checks the timed screens between scenes: the loading bar with its tip, the cover panel and the
 * start card. A test loads a scene from inline JSON or from the shipped file, then moves the clock
 * to just before and just after a deadline and looks at what is still there. The bar and the panel
 * are timed with runGameSeconds, the start card with runSeconds, since it must go on while the
 * game clock nearly stands still. CurrentLevel must be in the store before the loading scene
 * starts, because the tip depends on it.
 */
#include "frontend/frontend_test_support.h"
#include "frontend/loading.h"
#include "io/store.h"
#include "presentation/ui.h"

namespace ms::test {

class LoadingTest : public FrontendTest {
protected:
    // The loading screen's own data, aimed at a scene that loads in a frame or two.
    void openLoading(const char* target = "LevelSelection") {
        // The target is spliced into the JSON as it is, so it must need no escaping. The fill
        // begins at 0.5 so that the reset to empty at start can be seen.
        loadSceneJson("Loading", std::string(R"({"name": "Loading", "objects": [
            {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
              {"name": "Fill", "components": [{"type": "UIImage", "filled": true, "fillAmount": 0.5}]}]},
            {"name": "Loader", "components": [{"type": "Loading", "sceneName": ")") + target + R"(",
                                               "imgLoadingFill": "Canvas/Fill:UIImage"}]}]})");
    }
    UIImage& fill() { return *object("Canvas/Fill").getComponent<UIImage>(); }
    Loading& loader() { return *object("Loader").getComponent<Loading>(); }
};

TEST_F(LoadingTest, PlaySceneTakesOverOnlyWhenTheBarIsFull) {
    openLoading();
    engine().step();
    EXPECT_LT(fill().fillAmount, 0.01f);  // reset to empty at start
    ASSERT_TRUE(loader().operation());
    EXPECT_FALSE(loader().operation()->allowSceneActivation);

    // The mark lies at about ten seconds: 9.7 leaves the bar just short of full, and the 0.4 added
    // below makes 10.1.
    runGameSeconds(9.7);
    EXPECT_EQ(engine().scenes().activeName(), "Loading");
    EXPECT_GT(fill().fillAmount, 0.95f);
    EXPECT_FALSE(loader().operation()->allowSceneActivation);

    runGameSeconds(0.4);
    EXPECT_EQ(engine().scenes().activeName(), "LevelSelection");
}

TEST_F(LoadingTest, LastStepPastTheMarkSetsTheBarFull) {
    // With a target that cannot load, the loading scene stays, so its bar can still be read after
    // the mark.
    openLoading("NoSuchScene");
    engine().step();
    runGameSeconds(10.5);
    EXPECT_FLOAT_EQ(fill().fillAmount, 1.0f);
    EXPECT_TRUE(loader().operation()->allowSceneActivation);
    // A scene that cannot load leaves the player on the full bar.
    runGameSeconds(1);
    EXPECT_EQ(engine().scenes().activeName(), "Loading");
}

TEST_F(LoadingTest, BarStopsWhenTheClockStops) {
    openLoading();
    engine().step();
    engine().time().timeScale = 0;
    engine().runFrames(900);
    EXPECT_LT(fill().fillAmount, 0.01f);
    EXPECT_EQ(engine().scenes().activeName(), "Loading");
    engine().time().timeScale = 1;
    // The frozen frames counted for nothing, so the whole ten seconds are still to run.
    runGameSeconds(10.2);
    EXPECT_EQ(engine().scenes().activeName(), "LevelSelection");
}

TEST_F(LoadingTest, TheShippedLoadingSceneHasItsBar) {
    engine().scenes().loadNow("Loading");
    engine().step();
    auto* img = object("LoadingCanvas/Bar/Fill").getComponent<UIImage>();
    ASSERT_NE(img, nullptr);
    runGameSeconds(5);
    // Five of ten seconds is half the bar; the tolerance of 0.03 allows about 0.3 seconds.
    EXPECT_NEAR(img->fillAmount, 0.5f, 0.03f);
}

// The tip fits the level being loaded: no talk of jets before the level that has them.
TEST_F(LoadingTest, TheTipFitsTheLevelBeingLoaded) {
    struct Case {
        int level;
        const char* mentions;  // a word the tip must hold
        bool jets;
    };
    // Level 99 lies past the last level and must still get a tip.
    for (const Case& c : {Case{1, "punches", false}, Case{2, "car", false}, Case{4, "jets", true},
                          Case{6, "mesa", false}, Case{99, "T turns", false}}) {
        SCOPED_TRACE(c.level);
        store().setInt("CurrentLevel", c.level);
        engine().scenes().loadNow("Loading");
        engine().step();
        const std::string tip = object("LoadingCanvas/Tip").getComponent<UIText>()->text;
        EXPECT_NE(tip.find(c.mentions), std::string::npos) << tip;
        // Compares both ways: the word must be there for level 4 and absent for the others.
        EXPECT_EQ(tip.find("jets") != std::string::npos, c.jets) << tip;
    }
}

TEST_F(LoadingTest, CoverPanelResetsTheClockAndGoesAfterSevenSeconds) {
    engine().time().timeScale = 0.00099f;
    loadSceneJson("Cover", R"({"name": "Cover", "objects": [{"name": "Panel", "components": [{"type": "loadingPanel"}]}]})");
    engine().step();
    EXPECT_FLOAT_EQ(engine().time().timeScale, 1.0f);
    // 6.8 seconds is short of seven, and 0.4 more makes 7.2.
    runGameSeconds(6.8);
    EXPECT_NE(engine().scenes().active()->find("Panel"), nullptr);
    runGameSeconds(0.4);
    EXPECT_EQ(engine().scenes().active()->find("Panel"), nullptr);
}

TEST_F(LoadingTest, StartCardMovesOnToTheMenuOnRealTime) {
    loadSceneJson("Start", R"({"name": "Start", "objects": [{"name": "Flow", "components": [
        {"type": "StartScreen", "nextScene": "MainMenu", "seconds": 2}]}]})");
    engine().time().timeScale = 0.00099f;  // a game left paused does not hold the title
    // 1.5 is short of the card's two seconds and 2.5 is past them, while the scaled clock moves
    // only about 0.0025 seconds.
    engine().runSeconds(1.5);
    EXPECT_EQ(engine().scenes().activeName(), "Start");
    engine().runSeconds(1.0);
    EXPECT_EQ(engine().scenes().activeName(), "MainMenu");
    EXPECT_TRUE(UIManager::ins);
    EXPECT_TRUE(UIManager::ins->rootMainMenu->activeInHierarchy());
}

}  // namespace ms::test
