#include "shell/session/input_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/log.h"
#include "presentation/ui.h"
#include "shell/session/sandbox.h"
#include "support/engine_fixture.h"
#include "support/fifo_watchdog.h"
#include "support/test_folder.h"

namespace ms::shell {
namespace {

using Kind = ScriptAction::Kind;

// ---- parsing -------------------------------------------------------------------------------------------

TEST(InputScriptParse, GoodLines) {
    const ParsedScript p = parseInputScript(
        "# a replay\n"
        "\n"
        "0.5 press Space\n"
        "1 hold w 0.25   # lower-case letters name keys too\n"
        "1 hold LeftShift\n"
        "2.5 axis Horizontal -0.5\n"
        "3 click \"UI/Menu Panel/Play\"\n"
        "3.5 call Level/GameManager GameManager LevelUP 2.5\n"
        "call Level/GameManager GameManager Pause\n"
        "wait-scene MainScene\n"
        "0.25 release LeftShift\n"
        "quit\n");
    ASSERT_FALSE(p.error) << p.error->text();
    // Twelve source lines give ten actions, as the comment and the blank line make none.
    ASSERT_EQ(p.actions.size(), 10u);
    struct Expect {
        Kind kind;
        int line;
        double time;
    };
    const Expect expect[] = {{Kind::Press, 3, 0.5},  {Kind::Hold, 4, 1},       {Kind::Hold, 5, 1},
                             {Kind::Axis, 6, 2.5},   {Kind::Click, 7, 3},      {Kind::Call, 8, 3.5},
                             {Kind::Call, 9, 3.5},   {Kind::WaitScene, 10, 3.5}, {Kind::Release, 11, 0.25},
                             {Kind::Quit, 12, 0.25}};
    for (size_t i = 0; i < p.actions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.actions[i].kind, expect[i].kind);
        EXPECT_EQ(p.actions[i].line, expect[i].line);
        EXPECT_DOUBLE_EQ(p.actions[i].time, expect[i].time);
    }
    EXPECT_EQ(p.actions[0].key, KeyCode::Space);
    EXPECT_EQ(p.actions[1].key, KeyCode::W);
    EXPECT_DOUBLE_EQ(p.actions[1].duration, 0.25);
    // A negative duration marks a hold with no time of its own, which lasts until a release line.
    EXPECT_LT(p.actions[2].duration, 0);  // until released
    EXPECT_EQ(p.actions[3].name, "Horizontal");
    EXPECT_FLOAT_EQ(p.actions[3].value, -0.5f);
    EXPECT_EQ(p.actions[4].path, "UI/Menu Panel/Play");
    EXPECT_EQ(p.actions[5].component, "GameManager");
    EXPECT_EQ(p.actions[5].operation, "LevelUP");
    EXPECT_EQ(p.actions[5].argument, "2.5");
    // The argument is optional, and a call without one leaves it unset rather than empty text.
    EXPECT_FALSE(p.actions[6].argument);
    EXPECT_EQ(p.actions[7].name, "MainScene");
}

TEST(InputScriptParse, BadLinesNameTheirLine) {
    struct Case {
        const char* script;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"1 press A\n2 jump Space", 2, "unknown action 'jump'"},
        {"1 press Space\n2 press Spacebar", 2, "unknown key 'Spacebar'"},
        {"1 press", 1, "missing arguments: press KEY"},
        {"1 press A B", 1, "unexpected 'B'"},
        {"1 press A\nx1 press A", 2, "unknown action 'x1'"},
        {"1 press A\n1.5.2 press A", 2, "bad time '1.5.2'"},
        {"-1 press A", 1, "bad time '-1'"},
        {"2 press A\n\n1 press B", 3, "before the time of the line above"},
        {"1 hold W 0", 1, "bad hold time '0'"},
        {"1 hold W soon", 1, "bad hold time 'soon'"},
        {"1 axis Horizontal", 1, "missing arguments: axis NAME VALUE"},
        {"1 axis Horizontal fast", 1, "bad axis value 'fast'"},
        {"1 axis Horizontal nan", 1, "bad axis value 'nan'"},
        {"1 click", 1, "missing arguments"},
        {"1 click \"UI/Play", 1, "a quote is not closed"},
        {"1 call A B", 1, "missing arguments: call OBJECT/PATH COMPONENT OPERATION"},
        {"wait-scene", 1, "missing arguments: wait-scene SCENE"},
        {"quit now", 1, "unexpected 'now'"},
        {"1 press A\n3", 2, "a time without an action"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ParsedScript p = parseInputScript(c.script);
        ASSERT_TRUE(p.error);
        EXPECT_EQ(p.error->line, c.line);
        EXPECT_NE(p.error->message.find(c.message), std::string::npos) << p.error->message;
        EXPECT_TRUE(p.actions.empty());
    }
}

TEST(InputScriptParse, TimesRestartAfterAWait) {
    // A 1 after a 5 would be refused as running backwards if the wait did not stand between them.
    const ParsedScript p = parseInputScript("5 press A\nwait-scene Two\n1 press B\n");
    ASSERT_FALSE(p.error) << p.error->text();
    EXPECT_DOUBLE_EQ(p.actions[2].time, 1);
}

// A file that is no script (a key file, a password list pointed at by mistake) is refused without its words.
TEST(InputScriptParse, ANonScriptIsRefusedWithoutEchoingItsText) {
    const char* const files[] = {
        "root:$6$salt$hashhashhash:19000:0:99999:7:::\ndaemon:*:19000:0:99999:7:::\n",
        "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n",
        "\n# a comment\n   \nsecret-token-1234\n",
        "12345 hunter2\n",
    };
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const ParsedScript p = parseInputScript(f);
        ASSERT_TRUE(p.error);
        EXPECT_EQ(p.error->message, "not an input script (its text is not shown)");
    }
    // A script with a fault on its first line still hears what is wrong with it.
    const ParsedScript typo = parseInputScript("1 press Spacebar\n");
    ASSERT_TRUE(typo.error);
    EXPECT_NE(typo.error->message.find("unknown key 'Spacebar'"), std::string::npos);
}

TEST(InputScriptRead, WhatCannotBeReadSaysWhy) {
    const auto dir = test::freshTestFolder();
    test::makeFifo(dir / "pipe.txt");
    std::filesystem::create_directory(dir / "folder.txt");
    std::ofstream(dir / "huge.txt").close();
    std::filesystem::resize_file(dir / "huge.txt", kMaxInputScriptBytes + 1);
    std::ofstream(dir / "binary.txt") << std::string("1 quit\0\0", 8);
    std::ofstream(dir / "good.txt") << "1 quit\n";
    struct Case {
        const char* name;
        const char* says;  // "" when read
    };
    const Case cases[] = {
        {"pipe.txt", "a FIFO (named pipe), not a regular file"},
        {"folder.txt", "a directory, not a regular file"},
        {"huge.txt", "larger than 67108864 bytes"},
        {"binary.txt", "not a text file (it holds NUL bytes)"},
        {"missing.txt", "cannot open: No such file or directory"},
        {"good.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        std::optional<std::string> text;
        EXPECT_TRUE(test::returnsWithout(dir / "pipe.txt",
                                         [&] { text = readInputScript((dir / c.name).string(), &why); }));
        EXPECT_EQ(text.has_value(), *c.says == 0);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    std::filesystem::remove_all(dir);
}

TEST(InputScriptParse, ErrorTextCarriesTheLine) {
    EXPECT_EQ((ScriptError{3, "unknown key 'Q1'"}).text(), "line 3: unknown key 'Q1'");
}

class InputScriptCalls : public test::EngineTest {};

TEST_F(InputScriptCalls, CallsAreCheckedAgainstTheRegistry) {
    // The shell's own components must be registered before parsing, or SandboxToggle would be an
    // unknown type here.
    registerShellComponents(engine().registry());
    struct Case {
        const char* script;
        const char* message;  // "" when the line is good
    };
    // The operation decides what its argument must be: a number for SetValue, true or false for
    // SetActive, text for PlaySfx, and none for Toggle. SceneObject stands in the component's
    // place for operations on the object itself.
    const Case cases[] = {
        {"1 call UI/Button SandboxToggle Toggle", ""},
        {"1 call UI/Slider UISlider SetValue 0.5", ""},
        {"1 call Sounds SoundPlayer PlaySfx \"Button Sound\"", ""},
        {"1 call Ball SceneObject SetActive false", ""},
        {"1 call Ball SceneObject Destroy", ""},
        {"1 call UI/Button NoSuchThing Toggle", "unknown component type 'NoSuchThing'"},
        {"1 call UI/Button SandboxToggle Explode", "unknown operation 'Explode' of SandboxToggle"},
        {"1 call UI/Button SandboxToggle Toggle now", "Toggle takes no argument"},
        {"1 call UI/Slider UISlider SetValue", "SetValue needs an argument"},
        {"1 call UI/Slider UISlider SetValue half", "SetValue expects a number, not 'half'"},
        {"1 call Ball SceneObject SetActive yes", "SetActive expects true or false, not 'yes'"},
        {"1 call Ball SceneObject Spin", "unknown operation 'Spin' of SceneObject"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The registry is what turns the checks on. Without it, a call is accepted by its form
        // alone, as the GameManager lines in the first parsing test are.
        const ParsedScript p = parseInputScript(c.script, &engine().registry());
        if (*c.message == 0) {
            EXPECT_FALSE(p.error) << p.error->text();
        } else {
            ASSERT_TRUE(p.error);
            EXPECT_EQ(p.error->line, 1);
            EXPECT_NE(p.error->message.find(c.message), std::string::npos) << p.error->message;
        }
    }
}

// ---- running -------------------------------------------------------------------------------------------

// A button that calls a toggle on a ball, inside a canvas.
constexpr const char* kScene = R"({"objects": [
  {"name": "Ball"},
  {"name": "UI", "components": [{"type": "Canvas"}, {"type": "UIRect", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
   "children": [
     {"name": "Button", "components": [
        {"type": "UIRect"},
        {"type": "UIButton", "onClick": [{"target": "UI/Button", "component": "SandboxToggle", "op": "Toggle"}]},
        {"type": "SandboxToggle", "target": "Ball"}]},
     {"name": "Locked", "components": [{"type": "UIRect"}, {"type": "UIButton", "interactable": false}]},
     {"name": "Slider", "components": [{"type": "UIRect"}, {"type": "UISlider"}]}]}
]})";

class InputScriptRun : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        registerShellComponents(engine().registry());
        loadSceneJson("Play", kScene);
    }
    // Parses with the registry and hands the actions over to the runner. The check is an EXPECT
    // because gtest's ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    ScriptRunner runner(const std::string& text) {
        ParsedScript p = parseInputScript(text, &engine().registry());
        EXPECT_FALSE(p.error) << p.error->text();
        return ScriptRunner(engine(), std::move(p.actions));
    }
    // One frame with the runner at the input step, as the session wires it.
    void frame(ScriptRunner& r) {
        // The callback refers to the caller's runner, so it is taken off again after the step and
        // cannot outlive it.
        engine().setInputCallback([&r] { r.update(); });
        engine().step();
        engine().setInputCallback({});
    }
    // Looked up afresh on each call, so after a scene switch it gives the new scene's component
    // and not a pointer into the old one.
    SandboxToggle* toggle() { return engine().scenes().active()->find("UI/Button")->getComponent<SandboxToggle>(); }
};

TEST_F(InputScriptRun, PressIsDownForOneFrame) {
    auto r = runner("0.05 press Space\n");
    // Frame numbers are kept instead of counts, so the test pins both when the key goes down and
    // for how long.
    std::vector<long> downFrames, heldFrames;
    for (int i = 0; i < 10; ++i) {
        frame(r);
        if (engine().input().getKeyDown(KeyCode::Space)) downFrames.push_back(engine().time().frameCount);
        if (engine().input().getKey(KeyCode::Space)) heldFrames.push_back(engine().time().frameCount);
    }
    // 1/60 s frames: the input step of frame 4 is the first to see 0.05 s.
    EXPECT_EQ(downFrames, std::vector<long>{4});
    EXPECT_EQ(heldFrames, std::vector<long>{4});
    EXPECT_TRUE(engine().input().keyboardKeyDown(KeyCode::Space) == false);
}

TEST_F(InputScriptRun, HoldForAWhileOrUntilReleased) {
    // W ends by its own duration and LeftShift by the release line. The 30 frames below cover half
    // a second, well past the last line.
    auto r = runner("0 hold W 0.1\n0 hold LeftShift\n0.2 release LeftShift\n");
    int wFrames = 0, shiftFrames = 0;
    for (int i = 0; i < 30; ++i) {
        frame(r);
        wFrames += engine().input().getKey(KeyCode::W);
        shiftFrames += engine().input().getKey(KeyCode::LeftShift);
    }
    EXPECT_EQ(wFrames, 6);       // 0.1 s of 1/60 s frames
    EXPECT_EQ(shiftFrames, 12);  // 0.2 s
    EXPECT_TRUE(r.done());
}

TEST_F(InputScriptRun, MovementKeysDriveTheirAxisLikeTheKeyboard) {
    auto r = runner("0 axis Vertical 0.5\n0 hold D 0.05\n0.1 press UpArrow\n0.1 hold A\n0.2 release A\n");
    frame(r);
    EXPECT_FLOAT_EQ(engine().input().getAxis("Horizontal"), 1);
    EXPECT_FLOAT_EQ(engine().input().getAxis("Vertical"), 0.5f);  // D leaves the other axis alone
    EXPECT_TRUE(engine().input().getKey(KeyCode::D));
    // The first frame ran at 0 s, so six more reach 6/60 = 0.1 s. The UpArrow tap then overrides
    // the 0.5 set by the axis line.
    for (int i = 0; i < 6; ++i) frame(r);  // to 0.1 s: D is up, the tap and A land
    EXPECT_FLOAT_EQ(engine().input().getAxis("Vertical"), 1);
    EXPECT_FLOAT_EQ(engine().input().getAxis("Horizontal"), -1);
    frame(r);  // a tap lasts one frame
    // The axis falls to 0 when the tap ends; the 0.5 from the earlier axis line does not come
    // back.
    EXPECT_FLOAT_EQ(engine().input().getAxis("Vertical"), 0);
    // These end at 13/60 s, one frame after A is released at 0.2 s.
    for (int i = 0; i < 6; ++i) frame(r);
    EXPECT_FLOAT_EQ(engine().input().getAxis("Horizontal"), 0);
}

TEST_F(InputScriptRun, AxisHoldsItsValue) {
    auto r = runner("0 axis Vertical 1\n0.1 axis Vertical 0\n");
    frame(r);
    EXPECT_FLOAT_EQ(engine().input().getAxis("Vertical"), 1);
    // Ten more frames end at about 0.167 s, past the second line at 0.1 s, which is what brings
    // the axis back to 0.
    for (int i = 0; i < 10; ++i) frame(r);
    EXPECT_FLOAT_EQ(engine().input().getAxis("Vertical"), 0);
}

TEST_F(InputScriptRun, ClickAndCallReachTheScene) {
    auto r = runner(
        "0 click UI/Button\n"
        "0.1 call Play/UI/Button SandboxToggle Toggle\n"  // a leading scene name is allowed
        "0.2 call UI/Slider UISlider SetValue 0.75\n"
        "0.3 call Ball SceneObject SetActive false\n");
    auto* ball = engine().scenes().active()->find("Ball");
    frame(r);
    // The click goes through the button's onClick entry to the toggle, which switches Ball off.
    // The call at 0.1 s reaches the same toggle directly and switches it on again.
    EXPECT_FALSE(ball->activeSelf());
    EXPECT_EQ(toggle()->toggles, 1);
    // Nine frames in all end at 8/60 = 0.133 s, after the call at 0.1 s and before the slider line
    // at 0.2 s. The next twelve end at 0.333 s, past the last line.
    for (int i = 0; i < 8; ++i) frame(r);
    EXPECT_TRUE(ball->activeSelf());
    EXPECT_EQ(toggle()->toggles, 2);
    for (int i = 0; i < 12; ++i) frame(r);
    EXPECT_FLOAT_EQ(engine().scenes().active()->find("UI/Slider")->getComponent<UISlider>()->value, 0.75f);
    EXPECT_FALSE(ball->activeSelf());
    EXPECT_FALSE(r.failed());
}

TEST_F(InputScriptRun, AClickOnALockedButtonIsLoggedNotRun) {
    auto r = runner("0 click UI/Locked\n");
    frame(r);
    // A button that exists but cannot be clicked does not stop the script, unlike a path that
    // leads nowhere.
    EXPECT_FALSE(r.failed());
    EXPECT_TRUE(log::contains(
        "input script line 1: the click on 'UI/Locked' was ignored (the button is hidden or not interactable)"));
}

TEST_F(InputScriptRun, MissingTargetsStopTheScriptAtTheirLine) {
    struct Case {
        const char* script;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"0 press A\n0 click UI/Nope\n", 2, "click: no object at path 'UI/Nope'"},
        {"0 click Ball\n", 1, "click: 'Ball' has no UIButton"},
        {"0 call Ball SandboxToggle Toggle\n", 1, "call: 'Ball' has no SandboxToggle"},
        {"0 call Gone SceneObject Destroy\n", 1, "call: no object at path 'Gone'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = runner(c.script);
        // One frame is enough, as the lines are all due at time 0.
        frame(r);
        ASSERT_TRUE(r.failed());
        EXPECT_EQ(r.error()->line, c.line);
        EXPECT_EQ(r.error()->message, c.message);
    }
}

TEST_F(InputScriptRun, WaitSceneHoldsLaterLinesAndRestartsTheClock) {
    auto r = runner("wait-scene Other\n0.1 click UI/Button\n");
    // Twenty frames are about 0.33 s, more than the 0.1 s of the click line, yet nothing may run
    // while the wait lasts.
    for (int i = 0; i < 20; ++i) frame(r);
    // The runner reports the source line it waits on, and 0 once it is not waiting.
    EXPECT_EQ(r.waitingLine(), 1);
    EXPECT_EQ(toggle()->toggles, 0);
    // The scene switch lands at the end of the frame; the same objects, a new scene name.
    engine().scenes().loadNow("Other", nlohmann::json::parse(kScene), "Other.json");
    frame(r);  // the wait ends here
    EXPECT_EQ(r.waitingLine(), 0);
    int framesToClick = 0;
    // The bound of 20 ends the loop if the click does not come, and the count below then fails.
    while (toggle()->toggles == 0 && framesToClick < 20) {
        frame(r);
        ++framesToClick;
    }
    EXPECT_EQ(framesToClick, 6);  // 0.1 s after the wait ended
    EXPECT_TRUE(r.done());
}

TEST_F(InputScriptRun, QuitStopsFurtherLines) {
    auto r = runner("0 quit\n0 click UI/Button\n");
    frame(r);
    EXPECT_TRUE(r.quitRequested());
    // Quitting is a request that the runner records; the engine can still step. The second frame
    // shows that the click, due at the same time as the quit, does not run late either.
    frame(r);
    EXPECT_EQ(toggle()->toggles, 0);
}

}  // namespace
}  // namespace ms::shell
