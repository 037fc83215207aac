/*
 * Checks when a cut scene raises its start and completion events: after a set time, on being
 * hidden, or through a call to Complete. load() builds a scene with one object and attaches
 * counters before the first step, so the start event is not missed. The tests then slow game time
 * almost to a stop and advance the engine in real seconds.
 */
#include <gtest/gtest.h>

#include "level/cut_scene_manager.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

class LevelCutSceneTest : public EngineTest {
protected:
    CutSceneManager& load(bool timeBased, bool completeOnDisable, float time) {
        loadSceneJson("Cut", R"({"name":"Cut","objects":[{"name":"Cut","components":[{"type":"CutSceneManager",
            "timeBased":)" + std::string(timeBased ? "true" : "false") +
                                 R"(,"completeOnDisable":)" + (completeOnDisable ? "true" : "false") +
                                 R"(,"time":)" + std::to_string(time) + "}]}]}");
        auto* c = engine().find("Cut")->getComponent<CutSceneManager>();
        c->OnStart.addListener([this] { ++started; });
        c->OnComplete.addListener([this] { ++completed; });
        // Kept as a pointer because the tests go on using the object while it is hidden.
        obj = &c->object();
        return *c;
    }
    // At this scale 2 real seconds are about 0.002 s of game time, so a timer on game time would
    // not run out in these tests.
    void pause() { engine().time().timeScale = 0.00099f; }

    int started = 0, completed = 0;
    SceneObject* obj = nullptr;
};

TEST_F(LevelCutSceneTest, TimedCompletionInRealTimeDuringPause) {
    load(true, false, 2);
    pause();
    engine().step();
    EXPECT_EQ(started, 1);
    engine().runSeconds(1.9);
    EXPECT_EQ(completed, 0);
    // 1.9 + 0.2 = 2.1 s, just past the set 2 s.
    engine().runSeconds(0.2);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(obj->activeSelf());
    engine().runSeconds(3);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(started, 1);
}

TEST_F(LevelCutSceneTest, TimedHideFiresCompletionOnceFromTheHiding) {
    load(true, true, 2);
    pause();
    engine().step();
    engine().runSeconds(1.9);
    EXPECT_TRUE(obj->activeSelf());
    EXPECT_EQ(completed, 0);
    engine().runSeconds(0.2);
    EXPECT_FALSE(obj->activeSelf());
    // The timer hides the object and the hiding completes the scene; a count of 1 shows that the
    // two do not both fire.
    EXPECT_EQ(completed, 1);
    engine().runSeconds(3);
    EXPECT_EQ(completed, 1);
}

TEST_F(LevelCutSceneTest, UntimedCompleteOnDisableFiresOnEveryHiding) {
    load(false, true, 2);
    pause();
    engine().step();
    engine().runSeconds(3);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(completed, 0);
    for (int i = 1; i <= 2; ++i) {
        obj->setActive(false);
        // No step in between: completion is raised within setActive(false) itself.
        EXPECT_EQ(completed, i);
        obj->setActive(true);
        engine().runSeconds(0.1);
    }
    EXPECT_EQ(started, 1);  // showing again does not repeat the start
}

TEST_F(LevelCutSceneTest, UntimedWithoutDisableCompletesOnlyThroughComplete) {
    auto& c = load(false, false, 2);
    pause();
    engine().step();
    engine().runSeconds(3);
    obj->setActive(false);
    obj->setActive(true);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(completed, 0);
    // The argument is a delay in real seconds: nothing at 0.4, done by 0.6.
    c.Complete(0.5f);
    engine().runSeconds(0.4);
    EXPECT_EQ(completed, 0);
    engine().runSeconds(0.2);
    EXPECT_EQ(completed, 1);
}

}  // namespace
}  // namespace ms::test
