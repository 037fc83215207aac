/*
 * Drives an engine one step at a time and checks what it did from the outside: the order of
 * component hooks, deferred teardown, searches by type and tag, routine waits, log speakers, scene
 * loading and transform math. Most tests attach small components that write "label.hook" into the
 * global g_journal or count their calls, then compare the whole record with the exact expected
 * list. EngineLoop clears that journal and registers Probe before each test, so scene data can
 * name it. Fixtures derived from it swap the assets directory through config(), either to
 * ready-made scenes or to files written on the spot.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/hook_listener.h"
#include "engine/log.h"
#include "presentation/audio.h"
#include "presentation/localization.h"
#include "support/engine_fixture.h"
#include "support/fifo_watchdog.h"

namespace ms {
namespace {

// Records the hooks the loop calls, in order, into a shared journal.
std::vector<std::string> g_journal;

// Labels tell several probes apart in the one journal. The label has to be in place before
// onCreate, which already writes it: the constructor sets it for probes added in code, and the
// loader sets the field for those from scene data.
class Probe : public Component {
public:
    explicit Probe(std::string l = "probe") : label(std::move(l)) {}
    std::string label;
    int frames = 0;
    Ref<SceneObject> other;
    Ref<Probe> peer;
    void note(const std::string& what) { g_journal.push_back(label + "." + what); }
    void onCreate() override { note("create"); }
    void onEnable() override { note("enable"); }
    void onStart() override { note("start"); }
    // Only the first frame is journalled, so a test can run more steps and still compare the whole
    // journal with a short list. The count goes on, and tests read it to see whether a probe is
    // still running.
    void onFrame() override {
        ++frames;
        if (frames == 1) note("frame");
    }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }
    void Ping() { note("ping"); }
    // Shares the counter with onFrame, so a test that raises an event without stepping the engine
    // can read the argument straight from `frames`.
    void Add(int n) { frames += n; }
};

// The strings given here are the names scene data, event responses and invoke() must use. A key
// that is not listed makes a load fail, as the data error test expects.
void registerProbe(Registry& r) {
    r.component<Probe>("Probe")
        .field("label", &Probe::label)
        .field("other", &Probe::other)
        .field("peer", &Probe::peer)
        .op("Ping", &Probe::Ping)
        .op("Add", &Probe::Add);
}

class EngineLoop : public test::EngineTest {
protected:
    // The base goes first because it provides the engine whose registry is filled here. The
    // journal is global and would otherwise still hold the entries of an earlier test in the same
    // process.
    void SetUp() override {
        EngineTest::SetUp();
        registerProbe(engine().registry());
        g_journal.clear();
    }
    // One string names both the object and its probe, so the same label finds the object by name
    // and its lines in the journal. Creation and enabling are journalled before this returns.
    SceneObject* probeObject(const std::string& label, SceneObject* parent = nullptr) {
        auto* o = engine().createObject(label, parent);
        o->addComponent<Probe>(label);
        return o;
    }
    // Gives the first match. An entry that is absent yields npos, the largest size_t, so it
    // compares as later than everything recorded.
    static size_t indexOf(const std::string& s) {
        for (size_t i = 0; i < g_journal.size(); ++i)
            if (g_journal[i] == s) return i;
        return std::string::npos;
    }
};

TEST_F(EngineLoop, CreationEnableStartBeforeFirstFrame) {
    loadSceneJson("S", R"({"objects": [
        {"name": "A", "components": [{"type": "Probe", "label": "a"}]},
        {"name": "B", "active": false, "components": [{"type": "Probe", "label": "b"}]}]})");
    // Created and enabled at load; nothing of the hidden object runs.
    EXPECT_EQ(g_journal, (std::vector<std::string>{"a.create", "a.enable"}));
    // Start and the first frame fall in the same step, in that order. The hidden B still adds
    // nothing, which the full list comparison proves.
    engine().step();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"a.create", "a.enable", "a.start", "a.frame"}));
    // Showing the hidden object creates it at once; it starts on the next frame.
    engine().scenes().active()->find("B")->setActive(true);
    // Read from the end of the journal, since a's entries come before: the last two must be b's
    // create and then its enable, both written by setActive itself without a step.
    EXPECT_EQ(g_journal.back(), "b.enable");
    EXPECT_EQ(g_journal[g_journal.size() - 2], "b.create");
    engine().step();
    EXPECT_LT(indexOf("b.start"), indexOf("b.frame"));
}

// Makes an object from inside the frame loop, while the engine is walking its components. The
// reference doubles as the guard: once it is set, later frames do nothing.
class Spawner : public Component {
public:
    Ref<SceneObject> spawned;
    void onFrame() override {
        if (spawned) return;
        spawned = engine().createObject("late");
        spawned->addComponent<Probe>("late");
    }
};

TEST_F(EngineLoop, ObjectsMadeMidFrameStartNextFrame) {
    engine().registry().component<Spawner>("Spawner");
    loadSceneJson("S", R"({"objects": [{"name": "Sp", "components": [{"type": "Spawner"}]}]})");
    // The new probe is created and enabled within this step, but neither starts nor gets a frame
    // in it, although it was made while frames were being handed out. Both follow in the next
    // step.
    engine().step();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"late.create", "late.enable"}));
    engine().step();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"late.create", "late.enable", "late.start", "late.frame"}));
}

TEST_F(EngineLoop, DestroyIsDeferredAndRefsReadAbsent) {
    loadSceneJson("S", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "label": "a"}],
                                        "children": [{"name": "C", "components": [{"type": "Probe", "label": "c"}]}]}]})");
    engine().step();
    SceneObject* a = engine().scenes().active()->find("A");
    Ref<SceneObject> weakA(a);
    Ref<Probe> weakC(a->transform().find("C")->object().getComponent<Probe>());
    // A raw pointer on purpose: it stays usable up to the teardown at the end of the step, and
    // must not be read after that.
    Probe* p = a->getComponent<Probe>();
    const int frames = p->frames;
    int framesAtTeardown = -1;
    engine().destroy(a);
    EXPECT_TRUE(weakA);  // torn down at the end of the frame, not before
    EXPECT_EQ(a->getComponent<Probe>(), p);
    // The probe is freed before step() returns, so its counter has to be copied out while drawing,
    // the last moment it can be read here. The initial -1 would show that the callback never ran.
    engine().setDrawCallback([&] { framesAtTeardown = p->frames; });  // step 9: before teardown
    engine().step();
    // The callback captures locals by reference and a pointer to a freed probe, so it must not
    // survive into another step.
    engine().setDrawCallback(nullptr);
    EXPECT_EQ(framesAtTeardown, frames) << "no frame step after destroy";
    EXPECT_FALSE(weakA);
    EXPECT_FALSE(weakC);
    EXPECT_EQ(engine().find("A"), nullptr);
    EXPECT_NE(indexOf("a.disable"), std::string::npos);
    // Destroying the parent takes the child along, and the child too is disabled before it is
    // destroyed.
    EXPECT_LT(indexOf("c.disable"), indexOf("c.destroy"));
}

// Searches by type come from an index kept from the first search on: it must follow creation, scene
// loads, hiding and teardown exactly as a scan of every component would, in creation order.
TEST_F(EngineLoop, TypeSearchesFollowCreationHidingAndTeardown) {
    // Never registered by name: searching by C++ type does not need an entry in the registry.
    struct Other : Component {};
    auto labels = [&](bool includeInactive) {
        std::vector<std::string> out;
        for (Probe* p : engine().findObjectsOfType<Probe>(includeInactive)) out.push_back(p->label);
        return out;
    };
    // Made before the first search, while B, C and d come after it, so the index is tested both
    // for what it gathers when it starts and for what is added later.
    auto* a = probeObject("a");
    EXPECT_EQ(labels(false), (std::vector<std::string>{"a"}));  // the index starts here
    loadSceneJson("S", R"({"objects": [{"name": "B", "components": [{"type": "Probe", "label": "b"}],
                                        "children": [{"name": "C", "components": [{"type": "Probe", "label": "c"}]}]}]})");
    auto* d = probeObject("d");
    d->addComponent<Other>();
    EXPECT_EQ(labels(false), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_NE(engine().findObjectOfType<Other>(), nullptr);

    // Hiding B hides its child C as well, so both drop out of the active search. The inactive
    // search still returns them in their old places, not at the end.
    engine().find("B")->setActive(false);
    EXPECT_EQ(labels(false), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(labels(true), (std::vector<std::string>{"a", "b", "c", "d"}));

    // Two rules are checked: a destroyed object leaves the searches in the same call, even those
    // that include inactive ones, and the teardown in the next step must not remove or reorder
    // anything else.
    engine().destroy(a);
    engine().destroy(d);
    EXPECT_EQ(labels(true), (std::vector<std::string>{"b", "c"}));  // gone at once, freed at the frame's end
    engine().step();
    EXPECT_EQ(labels(true), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(engine().findObjectOfType<Other>(true), nullptr);
    // Added after a teardown, to show that the index still takes new entries and puts them last.
    probeObject("e");
    EXPECT_EQ(labels(true), (std::vector<std::string>{"b", "c", "e"}));
}

TEST_F(EngineLoop, DestroyAfterDelayIsGameTime) {
    auto* o = probeObject("d");
    Ref<SceneObject> w(o);
    engine().destroy(o, 1.0f);
    // 0.9 s is short of the one second delay and the object is alive; another 0.2 s makes 1.1 s
    // and it is gone. The margins leave room for whole frames.
    runGameSeconds(0.9);
    EXPECT_TRUE(w);
    runGameSeconds(0.2);
    EXPECT_FALSE(w);
}

// Each routine covers one kind of wait and adds a word to `steps` when it resumes, so the list
// shows both that a wait ended and in which order.
class Waiter : public Component {
public:
    std::vector<std::string> steps;
    Routine gameWait(double s) {
        // Added before the first wait, which lets a test see that starting the routine already
        // runs its body up to that point.
        steps.push_back("begin");
        co_await WaitSeconds{s};
        steps.push_back("game");
    }
    Routine realWait(double s) {
        co_await WaitRealSeconds{s};
        steps.push_back("real");
    }
    Routine endOfFrame() {
        co_await WaitEndOfFrame{};
        steps.push_back("eof");
        co_await WaitNextFrame{};
        steps.push_back("next");
    }
    // The flag is read through a pointer each time the condition is tested, so the caller's bool
    // has to outlive the suspended routine.
    Routine until(bool* flag) {
        WaitUntil raised{[flag] { return *flag; }};
        co_await raised;
        steps.push_back("until");
    }
};

// A frame too long for the physics to catch up with takes at most kMaxFixedSteps and gives game time
// only what they cover; the next frame is ordinary again, with the step rhythm unchanged.
TEST_F(EngineLoop, ALongFrameSlowsGameTimeInsteadOfPilingUpSteps) {
    struct Steps : Component {
        int n = 0;
        void onPhysicsStep() override { ++n; }
    };
    auto* s = engine().createObject("S")->addComponent<Steps>();
    Time& t = engine().time();
    const float dt = t.fixedDeltaTime;
    // Too short for a physics step, so none runs, but the time is kept towards the next one. The
    // rest of the test depends on this remainder.
    engine().step(dt * 0.5f);  // half a step under way
    ASSERT_EQ(s->n, 0);
    const double before = t.time;
    // The real frame time stays at 0.3 s in unscaledDeltaTime, while time and deltaTime advance
    // only by the steps that ran. Time that is cut off is lost to the game, not owed to later
    // frames.
    engine().step(0.3f);  // 15 steps' worth
    EXPECT_EQ(s->n, Engine::kMaxFixedSteps);
    EXPECT_NEAR(t.time - before, Engine::kMaxFixedSteps * dt, 1e-5);
    EXPECT_NEAR(t.deltaTime, Engine::kMaxFixedSteps * dt, 1e-5);
    EXPECT_NEAR(t.unscaledDeltaTime, 0.3f, 1e-6);
    // The half step carried over: one more half step gives one step.
    engine().step(dt * 0.5f);
    // In units of dt, with k for the cap: game time went 0.5, k + 0.5, k + 1, and the physics made
    // k + 1 steps. That is why game time and fixedTime meet again here.
    EXPECT_EQ(s->n, Engine::kMaxFixedSteps + 1);
    EXPECT_NEAR(t.time - t.fixedTime, 0, 1e-5);
}

TEST_F(EngineLoop, RoutineFirstStepRunsInsideStart) {
    auto* w = engine().createObject("w")->addComponent<Waiter>();
    // No step follows, so "begin" can only come from startRoutine running the body at once, up to
    // its first wait.
    w->startRoutine(w->gameWait(1));
    EXPECT_EQ(w->steps, (std::vector<std::string>{"begin"}));
}

TEST_F(EngineLoop, GameTimeWaitsFollowTimeScaleRealTimeWaitsDoNot) {
    struct Case {
        float scale;
        double gameSeconds;
        double realSecondsToFinish;  // real seconds the game wait takes at this scale
    };
    // Real time is game time divided by the scale: 2.0 / 0.25 = 8 s. The smallest scale waits for
    // only 0.002 game seconds, which still takes about 2.02 real seconds.
    for (Case c : {Case{1.0f, 2.0, 2.0}, Case{0.25f, 2.0, 8.0}, Case{0.00099f, 0.002, 0.002 / 0.00099}}) {
        auto* w = engine().createObject("w")->addComponent<Waiter>();
        engine().time().timeScale = c.scale;
        w->startRoutine(w->gameWait(c.gameSeconds));
        w->startRoutine(w->realWait(1.0));
        // Stops at 95% of the expected time, where the game wait must still be pending. For the
        // first case that is 1.9 s, by which the one second real wait is already over.
        engine().runSeconds(c.realSecondsToFinish * 0.95);
        const bool realDoneEarly = std::find(w->steps.begin(), w->steps.end(), "real") != w->steps.end();
        EXPECT_EQ(std::count(w->steps.begin(), w->steps.end(), "game"), 0) << "scale " << c.scale;
        EXPECT_EQ(realDoneEarly, c.realSecondsToFinish * 0.95 >= 1.0) << "scale " << c.scale;
        // Brings the total to 105% and a little more, 2.15 s in the first case. Counting exactly
        // one entry also shows that neither routine resumed twice.
        engine().runSeconds(c.realSecondsToFinish * 0.1 + 0.05);
        EXPECT_EQ(std::count(w->steps.begin(), w->steps.end(), "game"), 1) << "scale " << c.scale;
        EXPECT_EQ(std::count(w->steps.begin(), w->steps.end(), "real"), 1) << "scale " << c.scale;
        // Removes this case's waiter before the next one is made; the step is needed because
        // destruction waits for the end of a frame.
        engine().destroy(&w->object());
        engine().step();
    }
}

TEST_F(EngineLoop, TimedWaitsEndOnTheFrameThatReachesThem) {
    // Frame times whose float sums fall short of the decimal: the wait must still end on time.
    struct Case {
        float step;
        double wait;
        int frames;
    };
    // The frame count is the wait divided by the step, such as 2.0 / 0.04 = 50. Steps added here
    // must fit within kMaxFixedSteps of physics, because a longer frame gives game time less than
    // its own length.
    for (Case c : {Case{0.04f, 0.08, 2}, Case{0.02f, 0.08, 4}, Case{0.04f, 2.0, 50}, Case{0.1f, 0.3, 3},
                   Case{1.0f / 60.0f, 1.0, 60}}) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << ", wait " << c.wait);
        auto* w = engine().createObject("w")->addComponent<Waiter>();
        w->startRoutine(w->gameWait(c.wait));
        w->startRoutine(w->realWait(c.wait));
        int frames = 0;
        // The cap of 1000 frames turns a wait that never ends into a failed comparison instead of
        // an endless loop.
        while (std::count(w->steps.begin(), w->steps.end(), "game") == 0 && frames < 1000) {
            engine().step(c.step);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames);
        // The real wait is not counted separately: by the frame on which the game wait ended, it
        // has to be over too.
        EXPECT_EQ(std::count(w->steps.begin(), w->steps.end(), "real"), 1);
        engine().destroy(&w->object());
        engine().step(c.step);
    }
}

TEST_F(EngineLoop, EndOfFrameNextFrameAndUntil) {
    auto* w = engine().createObject("w")->addComponent<Waiter>();
    bool flag = false;
    w->startRoutine(w->endOfFrame());
    w->startRoutine(w->until(&flag));
    EXPECT_TRUE(w->steps.empty());
    // The first step ends the end-of-frame wait only. The next-frame wait begins at the end of
    // that same step, so it must not be satisfied by it and resumes one step later.
    engine().step();
    EXPECT_EQ(w->steps, (std::vector<std::string>{"eof"}));
    engine().step();
    EXPECT_EQ(w->steps, (std::vector<std::string>{"eof", "next"}));
    // Two steps have passed with the flag down and the third routine stayed silent; it resumes in
    // the first step that finds the flag raised.
    flag = true;
    engine().step();
    EXPECT_EQ(w->steps.back(), "until");
}

// Keeps a shared pointer alive in a routine that never finishes: the parameter, the local copy and
// the copy captured by the condition all live in the suspended coroutine.
class Holder : public Component {
public:
    Routine holdShared(std::shared_ptr<int> p) {
        auto keep = p;
        WaitUntil never{[keep] { return false; }};
        co_await never;
    }
};

TEST_F(EngineLoop, DestroyingASuspendedRoutineReleasesWhatItHolds) {
    auto held = std::make_shared<int>(7);
    auto* h = engine().createObject("h")->addComponent<Holder>();
    h->startRoutine(h->holdShared(held));
    // Only "more than one" is asked, because the number of copies inside the routine does not
    // matter. After teardown the count must be exactly one, so not a single copy may remain.
    EXPECT_GT(held.use_count(), 1);
    engine().destroy(&h->object());
    engine().step();
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(EngineLoop, HidingStopsRoutinesAndDestroyFreesThem) {
    auto* w = engine().createObject("w")->addComponent<Waiter>();
    w->startRoutine(w->gameWait(0.1));
    EXPECT_EQ(engine().routineCount(), 1u);
    // Hiding ends the routine for good instead of pausing it: the count drops at once, and after
    // showing the object again the old wait never adds its "game".
    w->object().setActive(false);
    EXPECT_EQ(engine().routineCount(), 0u);
    runGameSeconds(0.5);
    EXPECT_EQ(w->steps, (std::vector<std::string>{"begin"}));
    w->object().setActive(true);
    // A routine can be started again once the object is shown, and a nonzero id says it was. It is
    // still waiting when the object is destroyed, which has to free it as well.
    EXPECT_FALSE(w->startRoutine(w->gameWait(0.1)).id == 0);
    engine().destroy(&w->object());
    engine().step();
    EXPECT_EQ(engine().routineCount(), 0u);
}

TEST_F(EngineLoop, DelayedCallByName) {
    auto* p = probeObject("p")->getComponent<Probe>();
    // The name is the one given to op() in registerProbe. Nothing at 0.4 s and a call by 0.6 s
    // bracket the half second delay.
    p->invoke("Ping", 0.5f);
    runGameSeconds(0.4);
    EXPECT_EQ(indexOf("p.ping"), std::string::npos);
    runGameSeconds(0.2);
    EXPECT_NE(indexOf("p.ping"), std::string::npos);
}

// ---- who speaks in the log ---------------------------------------------------------------------------

class Talker : public Component {
public:
    Ref<Component> other;  // asked to speak in the middle of this one's frame
    // Speaks before and after asking the other component to speak, so the log shows whether the
    // speaker is restored when the inner call returns. The guard limits this to one round, while
    // Say() leaves the other's own round untouched.
    void onFrame() override {
        if (said_) return;
        said_ = true;
        log::info("False");
        if (auto* o = other.get()) engine().registry().invoke(*o, "Say", Value::none());
        log::error("Error");
        startRoutine(later());
    }
    void Say() { log::info("Robot"); }

private:
    // Logs from a resumed routine, outside onFrame, where the line must still be credited to the
    // component that started it.
    Routine later() {
        co_await WaitNextFrame{};
        log::info("FPS detected");
    }
    bool said_ = false;
};

TEST_F(EngineLoop, EachLineNamesTheComponentThatSpokeAndKeepsItsText) {
    // The inner call goes by name through the registry, so Say has to be registered before the
    // first frame.
    engine().registry().component<Talker>("Talker").op("Say", &Talker::Say);
    auto* a = engine().createObject("Reader")->addComponent<Talker>();
    auto* b = engine().createObject("Talker")->addComponent<Talker>();
    a->other = b;
    // Drops whatever setup logged, because the expected lines are matched by position from the
    // start.
    log::clear();
    log::info("outside");
    engine().runFrames(3);
    struct Expect {
        const char* text;
        const char* speaker;
    };
    // The object's name follows the type unless it is the same; the inner speaker gives way to the outer.
    const Expect expected[] = {{"outside", ""},      {"False", "Talker@Reader"}, {"Robot", "Talker"},
                               {"Error", "Talker@Reader"}, {"False", "Talker"},  {"Error", "Talker"},
                               {"FPS detected", "Talker@Reader"}, {"FPS detected", "Talker"}};
    const auto& lines = log::lines();
    // Fatal on a mismatch, since the loop and the format checks below index both lists by the same
    // number.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i].text) << i;
        EXPECT_EQ(lines[i].speaker, expected[i].speaker) << i;
    }
    EXPECT_TRUE(log::contains("Error"));  // tests read the text as before
    // A line without a speaker loses the colon too, as the second check shows: the letter for the
    // level is followed directly by the text.
    EXPECT_EQ(log::format(lines[3]), "[" + std::to_string(lines[3].frame) + "] E Talker@Reader: Error");
    EXPECT_EQ(log::format(lines[0]), "[" + std::to_string(lines[0].frame) + "] I outside");

    // Another thread has no speaker of its own, whatever the main loop runs meanwhile.
    std::thread([] { log::info("worker"); }).join();
    EXPECT_EQ(log::lines().back().speaker, "");
}

// ---- scenes ------------------------------------------------------------------------------------------

// Each step's loop walks only those that do something in it, dropping the others as it finds them: what
// acts must still be called every time, in creation order, whatever its neighbours leave out.
TEST_F(EngineLoop, EachStepStillCallsEveryoneWithSomethingToDoInCreationOrder) {
    // With a flag off, the hook falls through to the base version, just as in a component that
    // does not override it. One type can thus stand for each mix of active and idle hooks.
    struct Steps : Component {
        std::string label;
        bool frame = false, late = false, physics = false;
        Ref<SceneObject> spawnInto;  // attaches a frame-only one mid-frame, once
        void onFrame() override {
            if (!frame) return Component::onFrame();
            g_journal.push_back(label + ".frame");
            if (SceneObject* o = spawnInto.get()) {
                // Cleared before the component is added, so later frames attach nothing more. The
                // local `late` below hides the flag of the same name.
                spawnInto = nullptr;
                auto* late = o->addComponent<Steps>();
                late->label = "new";
                late->frame = true;
            }
        }
        void onLateFrame() override {
            if (!late) return Component::onLateFrame();
            g_journal.push_back(label + ".late");
        }
        void onPhysicsStep() override {
            if (!physics) return Component::onPhysicsStep();
            g_journal.push_back(label + ".physics");
        }
    };
    auto* o = engine().createObject("O");
    auto add = [&](const std::string& label, bool frame, bool late, bool physics) {
        auto* c = o->addComponent<Steps>();
        c->label = label;
        c->frame = frame;
        c->late = late;
        c->physics = physics;
        return c;
    };
    // Idle ones stand first and between the active ones, so dropping them while the loop walks
    // along would show up as a skipped or repeated neighbour.
    add("none", false, false, false);
    add("f", true, false, false)->spawnInto = o;
    add("l", false, true, false);
    add("p", false, false, true);
    add("none2", false, false, false);
    add("all", true, true, true);
    engine().time().fixedDeltaTime = 1.0f / 60;  // one physics step a frame
    using Calls = std::vector<std::string>;
    // Physics comes first, then frames, then late frames, each in creation order. The component
    // attached during the first frame is missing from that frame's calls and runs last among the
    // frames from then on.
    const Calls first{"p.physics", "all.physics", "f.frame", "all.frame", "l.late", "all.late"};
    const Calls later{"p.physics", "all.physics", "f.frame", "all.frame", "new.frame", "l.late", "all.late"};
    // The third round repeats the second's expectation, to show that the lists stay right once the
    // idle ones have been dropped.
    for (int frame = 0; frame < 3; ++frame) {
        g_journal.clear();
        engine().step();
        EXPECT_EQ(g_journal, frame == 0 ? first : later) << "frame " << frame;
    }
}

// Searches by tag read lists gathered again after each change: they must answer as a scan of every object
// would, in allObjects() order, through retagging, hiding, new objects, teardown and scene changes.
TEST_F(EngineLoop, TagSearchesFollowRetaggingHidingTeardownAndSceneChanges) {
    auto names = [&](std::string_view tag) {
        std::vector<std::string> out;
        for (SceneObject* o : engine().findObjectsWithTag(tag)) out.push_back(o->name());
        return out;
    };
    // A dash stands for no match, so a missing object shows up as a plain string difference.
    auto first = [&](std::string_view tag) {
        SceneObject* o = engine().findWithTag(tag);
        return o ? o->name() : std::string("-");
    };
    using Names = std::vector<std::string>;
    loadSceneJson("S", R"({"objects": [{"name": "A", "tag": "Enemy"}, {"name": "B"},
        {"name": "C", "tag": "Enemy", "children": [{"name": "D", "tag": "Enemy"}]}]})");
    EXPECT_EQ(names("Enemy"), (Names{"A", "C", "D"}));
    EXPECT_EQ(first("Player"), "-");
    // Retagging moves B into the enemy list at its place in the scene, before C and D, although it
    // got the tag last.
    engine().find("B")->setTag("Enemy");
    engine().find("A")->setTag("Player");
    EXPECT_EQ(names("Enemy"), (Names{"B", "C", "D"}));
    EXPECT_EQ(first("Player"), "A");

    SceneObject* c = engine().find("C");
    // D carries the tag itself but is hidden along with its parent, so only B is left; showing C
    // brings both back in their old places.
    c->setActive(false);
    EXPECT_EQ(names("Enemy"), (Names{"B"}));
    c->setActive(true);
    SceneObject* e = engine().createObject("E");
    e->setTag("Enemy");
    EXPECT_EQ(names("Enemy"), (Names{"B", "C", "D", "E"}));
    // By now each object has been given another tag, so this finds nothing. F, made without one,
    // then answers to "Untagged".
    EXPECT_EQ(first("Untagged"), "-");
    engine().createObject("F");
    EXPECT_EQ(first("Untagged"), "F");

    engine().destroy(engine().find("B"));
    engine().destroy(engine().find("A"));
    EXPECT_EQ(names("Enemy"), (Names{"C", "D", "E"}));  // gone at once
    EXPECT_EQ(first("Player"), "-");
    engine().step();
    EXPECT_EQ(first("Enemy"), "C");

    // Without this, E would be unloaded with scene S, as C and D are.
    e->keepAcrossScenes();
    loadSceneJson("T", R"({"objects": [{"name": "G", "tag": "Enemy"}]})");
    EXPECT_EQ(names("Enemy"), (Names{"G", "E"}));  // the active scene's first, then the kept ones
}

// Teardown finds the dead in the frame's lists by creation order: whatever mix goes, in whatever order it
// was destroyed, what stays keeps its order and still runs.
TEST_F(EngineLoop, TeardownKeepsTheRestInOrderAndRunning) {
    loadSceneJson("S", R"({"objects": []})");
    std::vector<SceneObject*> objs;
    for (int i = 0; i < 10; ++i) objs.push_back(probeObject("p" + std::to_string(i)));
    probeObject("kid", objs[3]);
    // Kept in the order 7, 2, the reverse of their creation, which a search that relies on sorted
    // order would stumble over.
    objs[7]->keepAcrossScenes();
    objs[2]->keepAcrossScenes();  // kept after a younger one: that list is out of creation order
    engine().step();
    auto labels = [&] {
        std::vector<std::string> out;
        for (Probe* p : engine().findObjectsOfType<Probe>(true)) out.push_back(p->label);
        return out;
    };
    auto objectNames = [&] {
        std::vector<std::string> out;
        for (SceneObject* o : engine().allObjects()) out.push_back(o->name());
        return out;
    };
    using Names = std::vector<std::string>;
    engine().destroy(objs[9]);
    engine().destroy(objs[1]);
    engine().destroy(objs[3]);  // with its child
    engine().destroy(objs[2]);
    // Takes only the component: p6 must stay in the object list and disappear from the probe list.
    engine().destroy(objs[6]->getComponent<Probe>());
    // Built before the step, while the pointers are still valid. Afterwards those entries of
    // `objs` dangle, and only these references may be asked.
    const std::vector<Ref<SceneObject>> gone{objs[9], objs[1], objs[3], objs[2]};
    engine().step();
    for (const auto& g : gone) EXPECT_FALSE(g) << "torn down and freed";
    // The object list puts the active scene first and the kept p7 last, while the search by type
    // goes by creation, so p7 stands before p8 there.
    EXPECT_EQ(objectNames(), (Names{"p0", "p4", "p5", "p6", "p8", "p7"}));
    EXPECT_EQ(labels(), (Names{"p0", "p4", "p5", "p7", "p8"}));  // p6 without its probe, kid with p3
    // Matches the label order above: p0, p4, p5, p7, p8, so before[2] belongs to p5. Once p4 and
    // p7 are gone, p5 moves up to index 1.
    std::vector<int> before;
    for (Probe* p : engine().findObjectsOfType<Probe>()) before.push_back(p->frames);
    auto* late = probeObject("late");
    engine().destroy(objs[4]);
    engine().destroy(objs[7]);
    engine().step();
    engine().step();
    EXPECT_EQ(labels(), (Names{"p0", "p5", "p8", "late"}));
    EXPECT_EQ(engine().findObjectsOfType<Probe>()[1]->frames, before[2] + 2) << "p5 still runs";
    // Made between steps, it starts in the first of the two and gets a frame in both.
    EXPECT_EQ(late->getComponent<Probe>()->frames, 2);
}

class EngineScenes : public EngineLoop {
protected:
    // Points the engine at the fixture assets, from which scenes such as "One" and templates such
    // as "Thing" are loaded by name.
    EngineConfig config() override {
        EngineConfig c;
        c.assetsDir = std::string(MS_FIXTURES_DIR) + "/engine";
        return c;
    }
};

TEST_F(EngineScenes, LastRequestInAFrameWins) {
    engine().scenes().loadNow("One");
    // load() only records the request and the step carries it out, so each call replaces the one
    // before and neither "Two" nor "One" is loaded on the way.
    engine().scenes().load("Two");
    engine().scenes().load(0);  // "One" again by index, then:
    engine().scenes().load("Three");
    engine().step();
    EXPECT_EQ(engine().scenes().activeName(), "Three");
    EXPECT_EQ(engine().scenes().activeIndex(), 2);
}

TEST_F(EngineScenes, AsyncLoadHoldsActivation) {
    engine().scenes().loadNow("One");
    auto op = engine().scenes().loadAsync("Two");
    // Ten frames are plenty for the load, so the progress stops at 0.9 only because activation is
    // held. The last tenth and isDone come with the step after the release.
    op->allowSceneActivation = false;
    engine().runFrames(10);
    EXPECT_EQ(engine().scenes().activeName(), "One");
    EXPECT_FLOAT_EQ(op->progress, 0.9f);
    EXPECT_FALSE(op->isDone);
    op->allowSceneActivation = true;
    engine().step();
    EXPECT_EQ(engine().scenes().activeName(), "Two");
    EXPECT_TRUE(op->isDone);
    EXPECT_FLOAT_EQ(op->progress, 1.0f);
}

TEST_F(EngineScenes, KeptObjectsSurviveAndTheRestIsUnloaded) {
    int loaded = 0, unloaded = 0;
    // Added before the first load, so both scenes count as loaded and only the first as unloaded.
    engine().scenes().addLoadedListener([&](Scene&) { ++loaded; });
    engine().scenes().addUnloadedListener([&](Scene&) { ++unloaded; });
    engine().scenes().loadNow("One");
    SceneObject* keeper = engine().scenes().active()->find("Keeper");
    ASSERT_NE(keeper, nullptr);
    keeper->keepAcrossScenes();
    // Weak references, because the plain object is freed during the scene change and a raw pointer
    // to it could not be tested afterwards.
    Ref<SceneObject> k(keeper), plain(engine().scenes().active()->find("Plain"));
    engine().scenes().load("Two");
    engine().step();
    EXPECT_TRUE(k);
    EXPECT_TRUE(keeper->keptAcrossScenes());
    EXPECT_FALSE(plain);
    EXPECT_EQ(engine().find("Keeper"), keeper);
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(unloaded, 1);
}

TEST_F(EngineScenes, DataErrorNamesFileObjectPathAndField) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // Messages read file, object path, component and field, then the reason. A child whose own
    // name is unusable is reported under its parent's path, and an event response adds its index,
    // as in response[0].
    const Case cases[] = {
        {R"({"objects": [{"name": "Root", "children": [{"name": "Kid", "components": [{"type": "Probe", "label": 3}]}]}]})",
         "Bad.json: Root/Kid: Probe.label: expected a string"},
        {R"({"objects": [{"name": "Root", "components": [{"type": "Probe", "nope": 1}]}]})",
         "Bad.json: Root: Probe.nope: unknown field of Probe"},
        {R"({"objects": [{"name": "Root", "components": [{"type": "Missing"}]}]})",
         "Bad.json: Root: type: unknown component type Missing"},
        {R"({"objects": [{"name": "Root", "children": [{"name": ["Kid"]}]}]})", "Bad.json: Root: name: expected a string"},
        {R"({"objects": [{"name": "Root", "components": [{"type": "Probe", "other": "Nowhere/X"}]}]})",
         "Bad.json: Root: Probe.other: no object at path 'Nowhere/X'"},
        {R"({"objects": [{"name": "Root", "components": [{"type": "EventHookListener", "hook": "H",
             "response": [{"target": "Root", "component": "Probe", "op": "Explode"}]}]}]})",
         "Bad.json: Root: EventHookListener.response[0]: unknown operation Explode of Probe"},
    };
    for (auto& c : cases) {
        try {
            loadSceneJson("Bad", c.json);
            // Reached only if the load did not throw, which is itself the failure.
            ADD_FAILURE() << "loaded: " << c.json;
        } catch (const LoadError& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
        EXPECT_EQ(engine().scenes().active(), nullptr) << "a failed load leaves nothing behind";
    }
}

// Scene data nested far deeper than any real scene: refused with a reason, never a stack overflow.
class EngineDeepData : public EngineLoop {
protected:
    // Writes the scene and template files before handing their folder to the engine. The process
    // id keeps test processes running side by side out of each other's folder.
    EngineConfig config() override {
        dir_ = std::filesystem::temp_directory_path() / ("ms-deep-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "scenes");
        std::filesystem::create_directories(dir_ / "templates");
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // anything reads it. The lines below rely on the same.
        std::ofstream(dir_ / "scenes" / "DeepFile.json") << nested(20000);
        std::ofstream(dir_ / "scenes" / "Shallow.json") << nested(20);
        // A template that holds an instance of itself.
        std::ofstream(dir_ / "templates" / "Loop.json") << R"({"name": "L", "children": [{"template": "Loop"}]})";
        std::ofstream(dir_ / "scenes" / "Looping.json") << R"({"objects": [{"template": "Loop"}]})";
        // Forty templates of eight children each, within the nesting limit: 8^40 objects unfolded.
        for (int k = 0; k < 40; ++k) {
            // Template Fk lists F(k+1) eight times: F0 holds eight of F1, and so on up to F39,
            // which holds eight of F40. That one is written separately as a leaf and ends the
            // chain.
            std::string kids;
            for (int i = 0; i < 8; ++i)
                kids += std::string(i ? ", " : "") + R"({"template": "F)" + std::to_string(k + 1) + "\"}";
            std::ofstream(dir_ / "templates" / ("F" + std::to_string(k) + ".json"))
                << R"({"name": "f", "children": [)" + kids + "]}";
        }
        std::ofstream(dir_ / "templates" / "F40.json") << R"({"name": "leaf"})";
        std::ofstream(dir_ / "scenes" / "FanOut.json") << R"({"objects": [{"template": "F0"}]})";
        EngineConfig c;
        c.assetsDir = dir_.string();
        return c;
    }
    // The engine goes first, so the folder is not pulled away from under it.
    void TearDown() override {
        EngineLoop::TearDown();
        std::filesystem::remove_all(dir_);
    }
    // A scene whose one root holds a chain of `depth` objects, each the only child of the one before.
    static std::string nested(int depth) {
        // Every object adds two levels of JSON, its braces and its child array. A depth of 20
        // gives 2 + 40 + 1 = 43 levels and a chain of 21 objects, below both limits.
        std::string s = R"({"objects": [)";
        for (int i = 0; i < depth; ++i) s += R"({"name": "n", "children": [)";
        s += R"({"name": "leaf"})";
        for (int i = 0; i < depth; ++i) s += "]}";
        return s + "]}";
    }
    // An empty string means the load succeeded. Exceptions other than LoadError pass through and
    // fail the test.
    std::string loadError(const std::function<void()>& load) {
        try {
            load();
        } catch (const LoadError& e) {
            return e.what();
        }
        return "";
    }
    std::filesystem::path dir_;
};

TEST_F(EngineDeepData, DeepNestingIsRefusedWithAReason) {
    // The file is refused by the limit on JSON levels. The same data handed over in memory and the
    // template that contains itself get past that and meet the lower limit on nested objects.
    EXPECT_EQ(loadError([&] { engine().scenes().loadNow("DeepFile"); }),
              "scenes/DeepFile.json: nested deeper than 256 levels");
    // Already parsed (a scene handed over in memory): the build counts the levels.
    const std::string deep = loadError([&] { loadSceneJson("DeepMemory", nested(20000)); });
    EXPECT_NE(deep.find("objects nested deeper than 100 levels"), std::string::npos) << deep;
    const std::string loop = loadError([&] { engine().scenes().loadNow("Looping"); });
    EXPECT_NE(loop.find("objects nested deeper than 100 levels"), std::string::npos) << loop;
    // Loaded after the failures to show that they leave the engine able to load an ordinary scene.
    EXPECT_EQ(loadError([&] { engine().scenes().loadNow("Shallow"); }), "");
    EXPECT_NE(engine().scenes().active(), nullptr);
}

TEST_F(EngineDeepData, AFanOutOfTemplatesStopsAtTheObjectCap) {
    // Forty levels stay under the nesting limit, so only the object count can stop this load: 8^5
    // is 32768, and 8^6 is already 262144.
    const std::string fan = loadError([&] { engine().scenes().loadNow("FanOut"); });
    EXPECT_NE(fan.find("templates/F"), std::string::npos) << fan;  // the file where it stopped
    EXPECT_NE(fan.find("more than 200000 objects in one load"), std::string::npos) << fan;
    EXPECT_EQ(engine().scenes().active(), nullptr);
    EXPECT_EQ(loadError([&] { engine().scenes().loadNow("Shallow"); }), "");  // the count starts again
}

// What stands in place of a scene file is named, never waited on, never read whole.
TEST_F(EngineDeepData, AFifoFolderOrHugeFileAsASceneIsALoadError) {
    const auto scenes = dir_ / "scenes";
    test::makeFifo(scenes / "Pipe.json");
    std::filesystem::create_directory(scenes / "Folder.json");
    // Created empty first, because resize_file needs an existing file. Growing it to 1 << 30 =
    // 1073741824 bytes writes no data, so the test stays quick.
    std::ofstream(scenes / "Huge.json").close();
    std::filesystem::resize_file(scenes / "Huge.json", std::uintmax_t{1} << 30);  // sparse
    struct Case {
        const char* scene;
        const char* says;
    };
    const Case cases[] = {
        {"Pipe", "scenes/Pipe.json: cannot be read (a FIFO (named pipe), not a regular file)"},
        {"Folder", "scenes/Folder.json: cannot be read (a directory, not a regular file)"},
        {"Huge", "scenes/Huge.json: cannot be read (larger than 16777216 bytes (1073741824))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        std::string error;
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here. The load therefore runs through returnsWithout, so that waiting would fail the
        // test instead of hanging it.
        EXPECT_TRUE(test::returnsWithout(
            scenes / "Pipe.json", [&] { error = loadError([&] { engine().scenes().loadNow(c.scene); }); }));
        EXPECT_EQ(error, c.says);
    }
}

// Sounds and term tables are read the same way: a FIFO there is named, never waited on.
TEST_F(EngineDeepData, AFifoAsASoundOrATermTableIsRefused) {
    test::makeFifo(dir_ / "sounds" / "Pipe.wav");
    test::makeFifo(dir_ / "localization" / "xx.json");
    double length = 0;
    EXPECT_TRUE(test::returnsWithout(dir_ / "sounds" / "Pipe.wav",
                                     [&] { length = engine().service<AudioOutput>().clipLength("Pipe"); }));
    EXPECT_EQ(length, 1);  // the stand-in length of a missing clip
    EXPECT_TRUE(
        log::contains((dir_ / "sounds" / "Pipe.wav").string() + ": a FIFO (named pipe), not a regular file"));
    // The language is set by a free function and not on this engine, so it is put back to "en"
    // afterwards for the tests that follow.
    setLanguage("xx");
    std::string text;
    EXPECT_TRUE(test::returnsWithout(dir_ / "localization" / "xx.json", [&] { text = translate("Play"); }));
    setLanguage("en");
    // With no readable table for the language, the term itself comes back.
    EXPECT_EQ(text, "Play");
    EXPECT_TRUE(log::contains("localization/xx.json: a FIFO (named pipe), not a regular file"));
}

TEST_F(EngineScenes, ReferencesEventsAndHooksResolveFromData) {
    loadSceneJson("S", R"({"objects": [
        {"name": "A", "components": [{"type": "Probe", "label": "a", "other": "B/Kid", "peer": "B/Kid:Probe"},
                                     {"type": "EventHookListener", "hook": "Go",
                                      "response": [{"target": "B/Kid", "component": "Probe", "op": "Add", "arg": 5},
                                                   {"target": "B", "op": "SetActive", "arg": false}]}]},
        {"name": "B", "children": [{"name": "Kid", "components": [{"type": "Probe", "label": "kid"}]}]}]})");
    auto* a = engine().scenes().active()->find("A")->getComponent<Probe>();
    auto* kid = engine().scenes().active()->find("B/Kid")->getComponent<Probe>();
    // A names objects that stand later in the data, so references have to be resolved after the
    // whole scene is built. A plain path gives the object, and ":Probe" after it the component.
    EXPECT_EQ(a->other.get(), &kid->object());
    EXPECT_EQ(a->peer.get(), kid);
    // The responses run inside raise(), in the order listed and without a step: Add brings the
    // counter from 0 to 5, then B is hidden, which disables the child's probe as the last journal
    // entry.
    engine().hooks().get("Go").raise();
    EXPECT_EQ(kid->frames, 5);
    EXPECT_FALSE(engine().scenes().active()->find("B")->activeSelf());
    EXPECT_EQ(g_journal.back(), "kid.disable");
}

TEST_F(EngineScenes, TemplatesCopyAtAPose) {
    engine().scenes().loadNow("One");
    auto* o = engine().instantiate("Thing", Vec3(1, 2, 3), eulerToQuat(Vec3(0, 90, 0)));
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->transform().position().x, 1, 1e-5);
    // Forward is +Z, and a turn of 90 degrees about the vertical axis takes it to +X.
    EXPECT_NEAR(o->transform().forward().x, 1, 1e-5);
    auto* p = o->getComponent<Probe>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->other.get(), &o->transform().find("Part")->object()) << "template-internal reference";
    // An unknown template gives null instead of throwing, unlike an unknown component type in
    // scene data.
    EXPECT_EQ(engine().instantiate("NoSuchTemplate", Vec3(0), Quat(1, 0, 0, 0)), nullptr);
}

// ---- transforms --------------------------------------------------------------------------------------

TEST(TransformMath, HierarchyAndEuler) {
    Engine e;
    auto* parent = e.createObject("p");
    auto* child = e.createObject("c", parent);
    parent->transform().setPosition({10, 0, 0});
    parent->transform().setEulerAngles({0, 90, 0});
    child->transform().setLocalPosition({0, 0, 1});
    EXPECT_NEAR(child->transform().position().x, 11, 1e-5);  // +Z of a parent turned right is +X
    // Detaching keeps the world position, so x stays 11 although the local position was (0, 0, 1).
    child->transform().setParent(nullptr);
    EXPECT_NEAR(child->transform().position().x, 11, 1e-5);
    // Different angle triples can describe one rotation, so the rotations are compared and not the
    // angles. The absolute value is needed because a quaternion and its negative are the same
    // rotation.
    for (Vec3 eul : {Vec3(10, 20, 30), Vec3(350, 100, 5), Vec3(0, 270, 0)}) {
        Vec3 back = quatToEuler(eulerToQuat(eul));
        Quat a = eulerToQuat(eul), b = eulerToQuat(back);
        EXPECT_NEAR(std::abs(glm::dot(a, b)), 1, 1e-4) << eul.x << "," << eul.y << "," << eul.z;
    }
    auto* looker = e.createObject("l");
    // The object stands at the origin, so looking at a point on -Z has to turn it right round from
    // its default direction.
    looker->transform().lookAt(Vec3(0, 0, -5));
    EXPECT_NEAR(looker->transform().forward().z, -1, 1e-5);
}

}  // namespace
}  // namespace ms
