// Presentation services driven through scene data and the real frame loop: UI rules and layout,
// animation controllers, timelines, the sound-effect player, cameras, localization and render bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "presentation/animation.h"
#include "presentation/audio.h"
#include "presentation/camera.h"
#include "engine/engine.h"
#include "presentation/localization.h"
#include "presentation/particles.h"
#include "engine/log.h"
#include "io/store.h"
#include "presentation/render.h"
#include "presentation/timeline.h"
#include "presentation/ui.h"
#include "support/engine_fixture.h"

namespace ms {
namespace {

// Receives operations from scene events and animation events.
class Receiver : public Component {
public:
    // Each operation records into its own field, one for a call without an argument, one for
    // numbers and one for text. Tests can therefore check how often an event came, in what order
    // and with which argument.
    int marks = 0;
    std::vector<float> hits;
    std::vector<std::string> words;
    void Mark() { ++marks; }
    void Hit(float v) { hits.push_back(v); }
    void Say(const std::string& w) { words.push_back(w); }
};

class Presentation : public test::EngineTest {
protected:
    // The type and its operations are registered before any scene loads, because scene data refers
    // to them by these strings: an event with "op": "Hit" finds the method through this table.
    void SetUp() override {
        EngineTest::SetUp();
        engine().registry()
            .component<Receiver>("TestReceiver")
            .op("Mark", &Receiver::Mark)
            .op("Hit", &Receiver::Hit)
            .op("Say", &Receiver::Say);
    }

public:  // table cases reach the scene through these
    // Searches the active scene by path and gives null when nothing is there, which some tests use
    // to prove that an object has removed itself.
    SceneObject* at(const std::string& path) { return engine().scenes().active()->find(path); }
    template <class T>
    T* get(const std::string& path) {
        // A missing object gives null here instead of a crash inside the helper, so a wrong path
        // and a missing component look the same to the caller.
        auto* o = at(path);
        return o ? o->getComponent<T>() : nullptr;
    }
};

// ---- UI ----------------------------------------------------------------------------------------------

using UiButtons = Presentation;

// Every case starts from the same working button and changes one thing. A click has to be refused
// whether the obstacle is on the button, on its parent or on the canvas two levels up.
TEST_F(UiButtons, ClickRunsOnlyForShownEnabledInteractableButtonsOnEnabledCanvases) {
    struct Case {
        const char* what;
        std::function<void(UiButtons&)> change;
        bool fires;
    };
    const std::vector<Case> cases = {
        {"plain", [](UiButtons&) {}, true},
        {"object hidden", [](UiButtons& t) { t.at("Canvas/Panel/Button")->setActive(false); }, false},
        {"parent hidden", [](UiButtons& t) { t.at("Canvas/Panel")->setActive(false); }, false},
        {"component disabled", [](UiButtons& t) { t.get<UIButton>("Canvas/Panel/Button")->setEnabled(false); },
         false},
        {"not interactable", [](UiButtons& t) { t.get<UIButton>("Canvas/Panel/Button")->interactable = false; },
         false},
        {"canvas disabled", [](UiButtons& t) { t.get<Canvas>("Canvas")->setEnabled(false); }, false},
    };
    for (auto& c : cases) {
        // Loaded again for each case, so a button hidden or disabled by one row does not affect
        // the next.
        loadSceneJson("S", R"({"objects": [
            {"name": "Target", "components": [{"type": "TestReceiver"}]},
            {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
              {"name": "Panel", "components": [{"type": "UIRect"}], "children": [
                {"name": "Button", "components": [{"type": "UIRect"}, {"type": "UIButton",
                  "onClick": [{"target": "Target", "component": "TestReceiver", "op": "Hit", "arg": 2.5}]}]}]}]}]})");
        engine().step();
        auto* button = get<UIButton>("Canvas/Panel/Button");
        int codeClicks = 0;
        // The button has two kinds of listener, one from scene data and one added in code. Both
        // are counted, since a refused click must reach neither and an accepted one must reach
        // both once.
        button->addClickHandler([&] { ++codeClicks; });
        c.change(*this);
        EXPECT_EQ(button->click(), c.fires) << c.what;
        auto* target = get<Receiver>("Target");
        EXPECT_EQ(target->hits, c.fires ? std::vector<float>{2.5f} : std::vector<float>{}) << c.what;
        EXPECT_EQ(codeClicks, c.fires ? 1 : 0) << c.what;
    }
}

// Order is decided first by the canvas's sortOrder and then by position among siblings, with later
// siblings drawn on top. An image with raycastTarget stops the search for what lies under it, but
// the icon inside B does not hide B, its own parent.
TEST_F(UiButtons, ButtonsAtPutsHigherCanvasesAndLaterSiblingsFirstAndImagesBlock) {
    loadSceneJson("S", R"({"objects": [
        {"name": "Low", "components": [{"type": "Canvas", "sortOrder": 0}], "children": [
          {"name": "A", "components": [{"type": "UIRect", "sizeDelta": [200, 200]}, {"type": "UIButton"}]},
          {"name": "B", "components": [{"type": "UIRect", "sizeDelta": [100, 100]}, {"type": "UIButton"}],
           "children": [{"name": "Icon", "components": [{"type": "UIRect"}, {"type": "UIImage", "raycastTarget": true}]}]},
          {"name": "Off", "components": [{"type": "UIRect"}, {"type": "UIButton", "interactable": false}]}]},
        {"name": "High", "components": [{"type": "Canvas", "sortOrder": 5}], "children": [
          {"name": "C", "components": [{"type": "UIRect", "anchoredPosition": [300, 0]}, {"type": "UIButton"}]}]},
        {"name": "Cover", "active": false, "components": [{"type": "Canvas", "sortOrder": 3}], "children": [
          {"name": "Shade", "components": [{"type": "UIRect", "anchorMin": [0, 0], "anchorMax": [1, 1],
            "sizeDelta": [0, 0]}, {"type": "UIImage", "raycastTarget": true}]}]}]})");
    engine().step();
    // Turns the hits into names, front one first, so that a failed comparison prints something
    // readable.
    auto names = [&](const Vec2& p) {
        std::vector<std::string> out;
        for (auto* b : buttonsAt(engine(), p)) out.push_back(b->object().name());
        return out;
    };
    const Vec2 centre{640, 360};
    // The disabled-looking button still sits on top and takes the click (which it then ignores).
    EXPECT_EQ(names(centre), (std::vector<std::string>{"Off", "B", "A"}));
    // A is 200 wide and so reaches 100 to each side of the centre, while B reaches 50. At 90 to
    // the right, A is hit and B is not.
    EXPECT_EQ(names({640 + 90, 360}), (std::vector<std::string>{"A"}));
    // C's anchor is the screen centre, so its offset of 300 puts it at x 640 + 300 = 940.
    EXPECT_EQ(names({940, 360}), (std::vector<std::string>{"C"}));
    EXPECT_TRUE(names({10, 10}).empty());
    // A full-screen panel on a canvas between the two hides what is beneath it, not what is above.
    at("Cover")->setActive(true);
    // Cover has sortOrder 3, between Low at 0 and High at 5. Its stretched image therefore takes
    // the centre away from the three buttons on Low, while C still answers on the canvas above.
    EXPECT_TRUE(names(centre).empty());
    EXPECT_EQ(names({940, 360}), (std::vector<std::string>{"C"}));
}

using UiSliders = Presentation;

// One slider has a listener from scene data and one from code, and both must see the same
// sequence. The value passed on is the clamped one, so a request for 3 arrives as 1.
TEST_F(UiSliders, SetValueClampsAndNotifiesWithTheNewValue) {
    loadSceneJson("S", R"({"objects": [
        {"name": "Target", "components": [{"type": "TestReceiver"}]},
        {"name": "Slider", "components": [{"type": "UISlider", "minValue": 0, "maxValue": 1, "value": 0.5,
          "onValueChanged": [{"target": "Target", "component": "TestReceiver", "op": "Hit"}]}]},
        {"name": "Driver", "components": [{"type": "UIButton",
          "onClick": [{"target": "Slider", "component": "UISlider", "op": "SetValue", "arg": 0.25}]}]}]})");
    engine().step();
    auto* slider = get<UISlider>("Slider");
    auto* target = get<Receiver>("Target");
    std::vector<double> seen;
    slider->onValueChanged.addListener([&](const Value& v) { seen.push_back(v.number); });

    slider->setValue(0.75f);
    slider->setValue(3.0f);   // clamped to 1
    slider->setValue(1.0f);   // unchanged: no notification
    slider->setValue(-2.0f);  // clamped to 0
    // Changes the stored value silently. The 0.6 therefore appears in neither list below, although
    // the slider reads 0.6 straight afterwards.
    slider->setValueWithoutNotify(0.6f);
    EXPECT_FLOAT_EQ(slider->value, 0.6f);
    get<UIButton>("Driver")->click();  // scene data reaches the operation
    // Six changes were asked for and four reported: the repeated 1 changed nothing, and the silent
    // one does not notify. The final 0.25 comes from the Driver button, which calls the slider's
    // operation by name.
    EXPECT_EQ(target->hits, (std::vector<float>{0.75f, 1.0f, 0.0f, 0.25f}));
    EXPECT_EQ(seen, (std::vector<double>{0.75, 1.0, 0.0, 0.25}));
    // With a range of 0 to 1 the normalized value equals the value itself.
    EXPECT_FLOAT_EQ(slider->normalizedValue(), 0.25f);
}

using UiLayout = Presentation;

// Each rectangle is worked out from its parent's: the anchors pick points or spans on the parent,
// sizeDelta adds to the span between them, and the pivot says which point of the rectangle sits at
// the anchored position. Coordinates start at the bottom left with y going up.
TEST_F(UiLayout, RectsResolveAnchorsPivotAndSizeThroughParents) {
    loadSceneJson("S", R"({"objects": [
        {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "UIRect"}], "children": [
          {"name": "Centre", "components": [{"type": "UIRect", "sizeDelta": [100, 50]}]},
          {"name": "TopLeft", "components": [{"type": "UIRect", "anchorMin": [0, 1], "anchorMax": [0, 1],
            "pivot": [0, 1], "anchoredPosition": [20, -10], "sizeDelta": [200, 40]}]},
          {"name": "Bar", "components": [{"type": "UIRect", "anchorMin": [0, 0], "anchorMax": [1, 0],
            "pivot": [0.5, 0], "sizeDelta": [-40, 60]}], "children": [
            {"name": "Fill", "components": [{"type": "UIRect", "anchorMin": [0, 0], "anchorMax": [0.5, 1],
              "sizeDelta": [0, 0]}]},
            {"name": "Loose", "children": [
              {"name": "Knob", "components": [{"type": "UIRect", "anchorMin": [1, 0.5], "anchorMax": [1, 0.5],
                "sizeDelta": [10, 10]}]}]}]}]}]})");
    struct Case {
        const char* path;
        Vec2 min, max;
    };
    // Bar spans the full 1280 less 40, so it runs from 20 to 1260. Fill takes the left half of
    // those 1240 units and ends at 20 + 620 = 640. TopLeft hangs from y 720 with its own top edge
    // as pivot: 720 - 10 = 710 at the top and 670 at the bottom. Knob is centred on Bar's right
    // edge at (1260, 30), five units each way.
    for (auto& c : std::vector<Case>{
             {"Canvas", {0, 0}, {1280, 720}},  // a canvas covers the reference screen
             {"Canvas/Centre", {590, 335}, {690, 385}},
             {"Canvas/TopLeft", {20, 670}, {220, 710}},
             {"Canvas/Bar", {20, 0}, {1260, 60}},
             {"Canvas/Bar/Fill", {20, 0}, {640, 60}},
             {"Canvas/Bar/Loose/Knob", {1255, 25}, {1265, 35}},  // an object without a rect is skipped
         }) {
        auto r = get<UIRect>(c.path)->rect();
        EXPECT_NEAR(r.min.x, c.min.x, 1e-3) << c.path;
        EXPECT_NEAR(r.min.y, c.min.y, 1e-3) << c.path;
        EXPECT_NEAR(r.max.x, c.max.x, 1e-3) << c.path;
        EXPECT_NEAR(r.max.y, c.max.y, 1e-3) << c.path;
    }
    // The search for the owning canvas also passes through Loose, which has no rectangle of its
    // own.
    EXPECT_EQ(get<UIRect>("Canvas/Bar/Loose/Knob")->canvas(), get<Canvas>("Canvas"));
}

using UiTween = Presentation;

// The object rests at scale 2 instead of 1, so a tween that settles on a fixed scale of 1 would be
// caught.
TEST_F(UiTween, PunchSettlesOnItsOwnScaleAndRestartsDoNotCompound) {
    loadSceneJson("S", R"({"objects": [{"name": "Counter", "scale": [2, 2, 2], "components": [
        {"type": "Tween", "kind": "Punch", "duration": 0.5, "amount": [1, 1, 1], "playOnEnable": false}]}]})");
    auto* tween = get<Tween>("Counter");
    Transform& t = at("Counter")->transform();
    tween->restart();
    engine().runFrames(15);  // a quarter second: swollen
    EXPECT_GT(t.localScale().x, 2.5f);
    // Restarted while the object is swollen. If the tween took the current scale as its new base,
    // it would settle above 2 and grow further with each restart.
    tween->restart();        // again mid-way: still around the object's own scale
    engine().runFrames(60);
    EXPECT_FALSE(tween->playing());
    EXPECT_FLOAT_EQ(t.localScale().x, 2.0f);
    tween->restart();
    engine().runFrames(10);
    // Disabling in the middle of a punch has to put the resting scale back at once. No frame runs
    // between this line and the check.
    tween->setEnabled(false);  // cut short
    EXPECT_FLOAT_EQ(t.localScale().x, 2.0f);
}

// Two components that show stored values. The text looks at the store again as frames pass, so a
// change made elsewhere appears without anyone telling it.
TEST_F(UiButtons, StoreBackedTextsAndTheMouseLookSettingsFollowTheStore) {
    // Stored before the scene loads, so that the first text shown is already 120.
    store().setInt("coins", 120);
    loadSceneJson("S", R"({"objects": [
        {"name": "Coins", "components": [{"type": "UIText"}, {"type": "StoreValueText", "format": "COINS {}"}]},
        {"name": "Settings", "components": [{"type": "MouseLookSettings", "slider": "Settings/Slider",
                                              "invertLabel": "Settings/Label"}],
         "children": [{"name": "Slider", "components": [{"type": "UISlider", "minValue": 0.25, "maxValue": 3}]},
                      {"name": "Label", "components": [{"type": "UIText"}]}]}]})");
    engine().step();
    EXPECT_EQ(get<UIText>("Coins")->text, "COINS 120");
    store().setInt("coins", 150);  // a reward lands while the panel is up
    engine().step();
    EXPECT_EQ(get<UIText>("Coins")->text, "COINS 150");

    auto* look = get<MouseLookSettings>("Settings");
    EXPECT_FLOAT_EQ(get<UISlider>("Settings/Slider")->value, 1) << "the default sensitivity";
    // The sensitivity is stored as a whole number of hundredths, so 2.5 becomes 250 and is divided
    // back when read.
    look->SetSensitivity(2.5f);
    // Not-a-number fails every comparison and could slip through an ordinary range check. The
    // stored 250 below shows that it was turned away.
    look->SetSensitivity(NAN);  // ignored
    EXPECT_EQ(store().getInt("MouseSensitivity"), 250);
    EXPECT_FLOAT_EQ(MouseLookSettings::sensitivity(), 2.5f);
    look->ToggleInvertY();
    EXPECT_TRUE(MouseLookSettings::invertY());
    EXPECT_EQ(get<UIText>("Settings/Label")->text, "INVERT Y: ON");
}

// ---- animation ---------------------------------------------------------------------------------------

constexpr const char* kAnimatorScene = R"({"objects": [{"name": "Bot", "components": [
    {"type": "TestReceiver"},
    {"type": "TestReceiver"},
    {"type": "Animator", "defaultState": "Idle",
     "boolParameters": ["running"], "triggerParameters": ["attack"],
     "states": [
       {"name": "Idle", "length": 1, "loop": true},
       {"name": "Run", "length": 0.5, "loop": true, "events": [{"time": 0.1, "operation": "Say", "arg": "step"}]},
       {"name": "Attack", "length": 0.5, "next": "Idle", "events": [
          {"time": 0.2, "operation": "Hit", "arg": 7},
          {"time": 0.5, "operation": "Mark"}]},
       {"name": "Silent", "length": 0.2, "events": [{"time": 0.05, "operation": "NoSuchOperation"}]}],
     "transitions": [
       {"from": "Any", "to": "Attack", "conditions": [{"parameter": "attack"}]},
       {"from": "Idle", "to": "Run", "conditions": [{"parameter": "running", "value": true}]},
       {"from": "Run", "to": "Idle", "conditions": [{"parameter": "running", "value": false}]}]}]}]})";

using AnimatorRules = Presentation;

// Two receivers sit on the same object, and an animation event goes to both of them. Attack has
// one event in the middle and one exactly at its end, where leaving the state could lose it or
// fire it twice.
TEST_F(AnimatorRules, TriggerIsConsumedAndStateEventsReachEveryReceiverOnce) {
    loadSceneJson("S", kAnimatorScene);
    auto* anim = get<Animator>("Bot");
    auto receivers = at("Bot")->getComponents<Receiver>();
    engine().step();
    EXPECT_EQ(anim->currentState(), "Idle");
    // The transition to Attack starts from Any, so a trigger that stayed set would start the
    // attack again as soon as it ended. The single hit after a full second shows that it was used
    // up.
    anim->setTrigger("attack");
    engine().step();
    EXPECT_EQ(anim->currentState(), "Attack");
    engine().runFrames(60);  // through the end of Attack, back to Idle for good
    EXPECT_EQ(anim->currentState(), "Idle");
    for (auto* r : receivers) {
        EXPECT_EQ(r->hits, std::vector<float>{7.0f});
        EXPECT_EQ(r->marks, 1) << "an event at the state's end fires once";
    }
}

// Unlike a trigger, a bool keeps its value, so Run goes on until the parameter is set back and the
// opposite transition applies.
TEST_F(AnimatorRules, BoolTransitionsFollowTheParameterAndLoopingStatesRepeatTheirEvents) {
    loadSceneJson("S", kAnimatorScene);
    auto* anim = get<Animator>("Bot");
    auto* r = at("Bot")->getComponent<Receiver>();
    engine().step();
    anim->setBool("running", true);
    // Run lasts 0.5 s with its event at 0.1 s, so within this second the event falls at about 0.1
    // and 0.6, which gives the two words.
    engine().runFrames(60);  // one second of Run: two passes of its loop
    EXPECT_EQ(anim->currentState(), "Run");
    EXPECT_EQ(r->words, (std::vector<std::string>{"step", "step"}));
    anim->setBool("running", false);
    engine().step();
    EXPECT_EQ(anim->currentState(), "Idle");
}

TEST_F(AnimatorRules, PlayRestartsAStateSpeedScalesTimeAndProblemsAreLogged) {
    loadSceneJson("S", kAnimatorScene);
    auto* anim = get<Animator>("Bot");
    engine().step();
    // Speed stays at 2 for the rest of the test, and it scales the state's time, not the frame
    // length. Six frames are 0.1 s of game time and 0.2 s of animation.
    anim->speed = 2;
    anim->play("Attack");
    EXPECT_FLOAT_EQ(anim->stateTime(), 0);
    engine().runFrames(6);  // 0.1 s of game time at double speed
    EXPECT_NEAR(anim->stateTime(), 0.2f, 1e-4);
    // An unknown name is logged and the state being played goes on, so a typing error does not
    // leave the animator without a state.
    anim->play("Nowhere");
    EXPECT_EQ(anim->currentState(), "Attack");
    EXPECT_TRUE(log::contains("Animator on Bot has no state Nowhere"));
    anim->play("Silent");
    // Ten frames at double speed are about 0.33 s, well past Silent's length of 0.2. The time
    // stops at the length because the state neither loops nor names a next one.
    engine().runFrames(10);
    EXPECT_EQ(log::count("Animation event NoSuchOperation of Silent has no receiver"), 1);
    EXPECT_FLOAT_EQ(anim->stateTime(), 0.2f) << "a state without next holds its last pose";
}

// No time passes for a hidden animator: a full second hidden would otherwise have carried Attack
// past its hit at 0.2 s.
TEST_F(AnimatorRules, HiddenAnimatorsDoNotAdvanceAndStartOverWhenShown) {
    loadSceneJson("S", kAnimatorScene);
    auto* anim = get<Animator>("Bot");
    engine().step();
    anim->play("Attack");
    at("Bot")->setActive(false);
    engine().runFrames(60);
    EXPECT_EQ(at("Bot")->getComponent<Receiver>()->hits.size(), 0u);
    at("Bot")->setActive(true);
    // Checked without running a frame, because showing the object again is itself what returns the
    // animator to its default state.
    EXPECT_EQ(anim->currentState(), "Idle");
}

// Tracks: Arm's height rises 0 → 1 over half a second and falls back; Swing turns Arm 90° about x.
constexpr const char* kTrackScene = R"({"objects": [{"name": "Bot", "components": [
    {"type": "TestReceiver"},
    {"type": "Animator", "defaultState": "Wave", "blendTime": 0.2, "boolParameters": ["swing"],
     "states": [
       {"name": "Wave", "length": 1, "loop": true,
        "events": [{"time": 0.5, "operation": "Mark"}],
        "tracks": [{"target": "Arm", "property": "Position",
                    "keys": [{"time": 0, "value": [0, 0, 0]}, {"time": 0.5, "value": [0, 1, 0]},
                             {"time": 1, "value": [0, 0, 0]}]}]},
       {"name": "Swing", "length": 1, "loop": true,
        "tracks": [{"target": "Body/Arm", "property": "Rotation", "keys": [{"time": 0, "value": [90, 0, 0]}]}]}],
     "transitions": [{"from": "Wave", "to": "Swing", "conditions": [{"parameter": "swing"}]}]}],
  "children": [{"name": "Body", "children": [{"name": "Arm", "position": [0, 0, 0.5]}]}]}]})";

TEST_F(AnimatorRules, TracksSampleBetweenAndAtTheirKeysAndLoop) {
    loadSceneJson("S", kTrackScene);
    // The scene names this part in two ways: Wave's track says Arm and Swing's says Body/Arm. Both
    // must lead to the same object, although Arm is not a direct child of Bot.
    Transform& arm = at("Bot")->transform().find("Body/Arm")->object().transform();
    // Frames of 1/60 s: sampled at exactly 0.25, 0.5 (a key), 0.75, 1.25 and 1.5 (wrapped) seconds.
    struct Case {
        int frames;
        float y;
    } cases[] = {{15, 0.5f}, {15, 1.0f}, {15, 0.5f}, {30, 0.5f}, {15, 1.0f}};
    // The frame counts add up, since the scene is not reloaded between rows. The fourth row goes
    // on from 0.75 to 1.25 s, which is 0.25 s into the second pass and gives 0.5 again.
    for (auto& c : cases) {
        engine().runFrames(c.frames);
        EXPECT_NEAR(arm.localPosition().y, c.y, 1e-3) << "after " << c.frames << " more frames";
        // Arm rests at z 0.5 in the scene, but Wave's keys say 0. The track replaces the whole
        // position instead of adding to the rest pose or changing y alone.
        EXPECT_NEAR(arm.localPosition().z, 0, 1e-6) << "a track sets its whole property";
    }
    engine().step();  // just past the second pass's event
    auto* r = at("Bot")->getComponent<Receiver>();
    EXPECT_EQ(r->marks, 2) << "the event fires once per pass of the loop";
}

// Animators convert a rotation track's keys once when they bind; the poses must be the very ones the
// keys give when converted as they are sampled, before, between, on, and after the keys.
TEST(AnimTrackRotation, PreparedKeysSampleExactlyAsTheKeysThemselves) {
    AnimTrack t;
    t.property = TrackProperty::Rotation;
    // Spans: a plain turn, two keys at one time, a wide turn, two equal keys (blended linearly), and two
    // ways of writing one yaw (their quaternions face apart, so one is turned round).
    t.keys = {{0.1f, Vec3(0, 0, 0)},      {0.5f, Vec3(0, 90, 0)},     {0.5f, Vec3(10, 90, 0)},
              {1.2f, Vec3(-30, 200, 15)}, {1.6f, Vec3(-30, 200, 15)}, {2.0f, Vec3(0, 200, 0)},
              {2.4f, Vec3(0, -170, 0)}};
    // The times include one before the first key, several exactly on keys, one just after the two
    // keys that share 0.5 s, and one past the last key, where there is no second key to blend
    // with.
    const float times[] = {0.0f, 0.1f, 0.3f, 0.5f, 0.51f, 0.9f, 1.2f, 1.4f, 1.8f, 2.1f, 2.3f, 2.4f, 3.0f};
    std::vector<Quat> plain;
    // Sampled before the keys are prepared, so these are the results of converting on the spot.
    // Taken after prepareRotations, both sides of the comparison would come from the same path.
    for (float time : times) plain.push_back(t.sampleRotation(time));
    t.prepareRotations();
    ASSERT_EQ(t.rotations.size(), t.keys.size());
    for (size_t i = 0; i < std::size(times); ++i) {
        const Quat q = t.sampleRotation(times[i]);
        // Compared for exact equality on purpose. Preparing the keys is meant to save work and
        // must not change a pose even in the last bit.
        EXPECT_TRUE(q == plain[i]) << "at " << times[i];
    }
    // An independent check against a known angle, since the comparison above would also pass if
    // both ways were wrong alike. The time 0.3 lies midway between the keys at 0.1 and 0.5.
    EXPECT_NEAR(glm::angle(t.sampleRotation(0.3f)), glm::radians(45.0f), 1e-4) << "half way to 90 degrees";
}

// Wave moves Arm and Swing only turns it. On entering Swing, the position therefore has no track
// and has to blend back to the rest pose, while the rotation blends towards its key.
TEST_F(AnimatorRules, EnteringAStateBlendsFromThePoseOnShowAndRestoresUntrackedParts) {
    loadSceneJson("S", kTrackScene);
    auto* anim = get<Animator>("Bot");
    Transform& arm = at("Bot")->transform().find("Body/Arm")->object().transform();
    engine().runFrames(30);  // Wave at its top: y = 1
    anim->setBool("swing", true);
    engine().step();
    EXPECT_EQ(anim->currentState(), "Swing");
    EXPECT_NEAR(arm.localPosition().y, 1, 1e-3) << "the first frame of a blend shows the old pose";
    engine().runFrames(6);  // 0.1 s of a 0.2 s blend
    // Half of the 0.2 s blend has passed, so every part of the pose is half way: y from 1 to its
    // rest at 0, z from 0 to 0.5, and the turn from 0 to 90 degrees.
    EXPECT_NEAR(arm.localPosition().y, 0.5f, 1e-3);
    EXPECT_NEAR(arm.localPosition().z, 0.25f, 1e-3) << "half way from Wave's z = 0 to its rest z = 0.5";
    EXPECT_NEAR(angleBetween(arm.localRotation() * kUp, kUp), 45, 0.5);
    // Together with the six frames before, this makes about 0.22 s, just past the blend, so what
    // is left is the pure pose of Swing.
    engine().runFrames(7);
    EXPECT_NEAR(arm.localPosition().y, 0, 1e-4);
    EXPECT_NEAR(arm.localPosition().z, 0.5f, 1e-4) << "a part no track of the state moves is at rest";
    EXPECT_NEAR(angleBetween(arm.localRotation() * kUp, kUp), 90, 1e-2);
}

// Three cases in one state: a clip that does not exist, a track for a part that does not exist,
// and a valid track. The first two are logged, and the third still has to work.
TEST_F(AnimatorRules, ATrackOnAMissingPartOrClipIsLoggedAndTheRestStillPlays) {
    loadSceneJson("S", R"({"objects": [{"name": "Bot", "components": [{"type": "Animator", "states": [
        {"name": "A", "clip": "NoSuchClip", "tracks": [
           {"target": "Ghost", "keys": [{"value": [0, 90, 0]}]},
           {"target": "", "property": "Scale", "keys": [{"value": [2, 2, 2]}]}]}]}]}]})");
    engine().step();
    EXPECT_TRUE(log::contains("Animator on Bot: no animation clip NoSuchClip"));
    EXPECT_TRUE(log::contains("Animator on Bot: state A animates Ghost, which it does not have"));
    // An empty target means the animator's own object, so Bot itself takes the scale of 2.
    EXPECT_FLOAT_EQ(at("Bot")->transform().localScale().x, 2);
}

// Every model template of assets/ dropped into a scene as a child: its clips resolve, its tracks find their
// parts, and the named points other templates rely on are there.
TEST_F(AnimatorRules, ModelTemplatesNestAsChildrenAndTheirClipsFitTheirParts) {
    const char* models[] = {"Model_Mech", "Model_MechCar", "Model_MechFlyer", "Model_EnemyRobotLight",
                            "Model_EnemyRobotHeavy", "Model_EnemyCar", "Model_Tank", "Model_Jet",
                            "Model_RobotToCar", "Model_CarToRobot", "Model_RobotToFly", "Model_FlyToRobot"};
    std::string children;
    // Builds a list of children that consist of a template name and nothing else. The created
    // objects are later found under those same template names.
    for (auto* m : models) children += std::string(children.empty() ? "" : ",") + R"({"template": ")" + m + R"("})";
    loadSceneJson("S", R"({"objects": [{"name": "Holder", "position": [0, 1, 0], "children": [)" + children + "]}]}");
    engine().runFrames(90);
    // Every line in the log counts as a failure. Missing clips, missing parts and events without a
    // receiver are reported by logging alone, so this loop is what finds a template that does not
    // fit its animations.
    for (auto& l : log::lines()) ADD_FAILURE() << l.text;
    SceneObject* holder = at("Holder");
    // Has to match the length of the models list above, so adding a model means changing both.
    ASSERT_EQ(holder->transform().childCount(), 12);
    EXPECT_TRUE(at("Holder/Model_Tank/Turret/Barrel/Muzzle"));
    EXPECT_TRUE(at("Holder/Model_Mech")->getComponent<Animator>());
    // After RobotToCar the car body has grown out of the robot.
    auto* shell = holder->transform().find("Model_RobotToCar/Rig/CarShell");
    ASSERT_TRUE(shell);
    EXPECT_GT(shell->localScale().x, 0.1f);
}

// Uses the real model templates, so it depends on their transitions as well as on the animator's
// rules.
TEST_F(AnimatorRules, ARobotKilledByAHitStaysDownAndAMovingOneWalks) {
    loadSceneJson("S", R"({"objects": [{"name": "Bot", "template": "Model_EnemyRobotLight"},
                                       {"name": "Mech", "template": "Model_Mech"}]})");
    auto* bot = get<Animator>("Bot");
    engine().step();
    bot->setTrigger("Hit");  // the killing blow is a hit as well
    // Both triggers are set before a frame runs. Death has to win whichever transition is tried
    // first, and a leftover Hit must not lift the robot out of it during the two seconds that
    // follow.
    bot->setTrigger("Dead");
    engine().runFrames(120);
    EXPECT_EQ(bot->currentState(), "Death");

    auto* mech = get<Animator>("Mech");
    mech->setBool("IsGrounded", true);
    mech->setBool("IsWalking", true);
    // Walking needs both bools set above. A few frames are enough, since the check looks at the
    // state's name and not at a finished blend.
    engine().runFrames(3);
    EXPECT_EQ(mech->currentState(), "Walk");
    mech->setTrigger("Attack");
    // Each punch needs its own trigger, because setting one is used up by the transition it
    // causes. The second arrives while PunchL is still playing and leads on to PunchR instead of
    // restarting the same punch.
    engine().step();
    EXPECT_EQ(mech->currentState(), "PunchL");
    mech->setTrigger("Attack");  // a second punch while the first plays: the other fist
    engine().step();
    EXPECT_EQ(mech->currentState(), "PunchR");
}

// ---- particles ---------------------------------------------------------------------------------------

using Particles = Presentation;

// A flash reaches the meshes of its object and children as they are in each frame of it: a part added
// during a flash flashes too; one hidden, moved away or destroyed is left alone.
TEST_F(Particles, AHitFlashFollowsItsModelThroughTheFlash) {
    loadSceneJson("S", R"({"objects": [{"name": "Bot", "components": [
        {"type": "MeshRenderer"}, {"type": "HitFlash", "duration": 1}],
        "children": [{"name": "A", "components": [{"type": "MeshRenderer"}]},
                     {"name": "B", "components": [{"type": "MeshRenderer"}]},
                     {"name": "C", "components": [{"type": "MeshRenderer"}]}]}]})");
    SceneObject* bot = engine().find("Bot");
    auto mesh = [&](const char* path) { return bot->transform().find(path)->object().getComponent<MeshRenderer>(); };
    MeshRenderer *body = bot->getComponent<MeshRenderer>(), *a = mesh("A"), *b = mesh("B");
    engine().step();
    bot->getComponent<HitFlash>()->Flash();
    engine().step();
    // One frame into a flash of one second the strength is still close to full, on the object
    // itself and on its children.
    for (MeshRenderer* m : {body, a, b}) EXPECT_GT(m->flash, 0.9f);

    mesh("B")->object().setActive(false);
    // With no parent the mesh is outside the model, though it still exists. The flash has to look
    // at the hierarchy again and not keep a list made when it began.
    a->object().transform().setParent(nullptr);
    // Destroyed in the middle of the flash, so a stored pointer to this mesh would be left
    // dangling in the frames that follow.
    engine().destroy(&mesh("C")->object());
    auto* d = engine().createObject("D", bot);
    auto* added = d->addComponent<MeshRenderer>();
    // Taken after the changes and before the next frames, so the later checks can tell a value
    // that stood still from one that went on fading.
    const float aWas = a->flash, bWas = b->flash;
    engine().runFrames(3);  // C torn down meanwhile
    EXPECT_LT(body->flash, aWas);
    // The part added late takes the same strength as the body, not a full flash of its own
    // starting from the beginning.
    EXPECT_FLOAT_EQ(added->flash, body->flash);
    EXPECT_EQ(a->flash, aWas) << "moved away";
    EXPECT_EQ(b->flash, bWas) << "hidden";
}

// Counts are checked at chosen frames, so they depend on frames of 1/60 s. The lifetime of 0.31 s
// is not a whole number of emission steps, which keeps a particle's death from falling on the same
// moment as a check.
TEST_F(Particles, BurstAndRateEmitTheirCountsAndParticlesDieAtTheirLifetime) {
    // A burst of 5, then 20 a second (one every third frame) for half a second; each lives 0.31 s.
    loadSceneJson("S", R"({"objects": [{"name": "Fx", "components": [{"type": "ParticleEmitter",
        "burst": 5, "rate": 20, "duration": 0.5, "lifetime": [0.31, 0.31], "speed": [1, 1], "gravity": [0, -10, 0]}]}]})");
    auto* em = get<ParticleEmitter>("Fx");
    engine().step();  // starts: the burst
    EXPECT_EQ(em->emitted(), 5);
    // Twelve frames have run in all, which is 0.2 s. At 20 a second that makes four particles, and
    // none of the burst has reached 0.31 s yet.
    engine().runFrames(11);  // 0.2 s: the burst still alive, four more from the rate
    EXPECT_EQ(em->emitted(), 5 + 4);
    EXPECT_EQ(em->particles().size(), 9u);
    engine().runFrames(24);  // 0.6 s: the rate ran for its half second only; the burst has died
    EXPECT_EQ(em->emitted(), 5 + 10) << "the rate over the duration, not beyond it";
    EXPECT_FALSE(em->emitting());
    // The rate gives births every 0.05 s up to 0.5. At 0.6 s the ones younger than 0.31 s were
    // born at 0.30, 0.35, 0.40, 0.45 and 0.50, which makes five.
    EXPECT_EQ(em->particles().size(), 5u) << "those born in the last 0.31 s";
    for (auto& p : em->particles()) EXPECT_LT(p.age, p.life);
    engine().runFrames(18);  // 0.9 s: the last one, born at 0.5 s, is gone
    EXPECT_EQ(at("Fx"), nullptr) << "a finished effect removes itself";
}

// Smoke never finishes and must not grow without limit. Boom has short-lived particles of its own
// and a child whose particles live longer, and its removal has to wait for that child.
TEST_F(Particles, ALoopingEmitterKeepsItsCapAndAnEffectWaitsForItsLastEmitter) {
    loadSceneJson("S", R"({"objects": [
        {"name": "Smoke", "components": [{"type": "ParticleEmitter", "rate": 600, "loop": true,
          "lifetime": [10, 10], "maxParticles": 50, "destroyWhenDone": false}]},
        {"name": "Boom", "components": [{"type": "ParticleEmitter", "burst": 3, "lifetime": [0.1, 0.1]}],
         "children": [{"name": "Trail", "components": [{"type": "ParticleEmitter", "burst": 3,
           "lifetime": [0.5, 0.5], "destroyWhenDone": false}]}]}]})");
    engine().runFrames(30);
    // Half a second at 600 a second would give 300 particles, and with a life of ten seconds none
    // has died, so the cap alone holds the number at 50.
    EXPECT_EQ(get<ParticleEmitter>("Smoke")->particles().size(), 50u);
    // At 0.5 s Boom's own particles, which live 0.1 s, are long gone. Removing it now would take
    // Trail and its visible particles with it.
    EXPECT_TRUE(at("Boom")) << "its own particles are gone, its child's are not";
    engine().runFrames(30);
    EXPECT_EQ(at("Boom"), nullptr);
    // A looping emitter has no end, and destroyWhenDone is off as well, so nothing removes this
    // one.
    EXPECT_TRUE(at("Smoke"));
}

// ---- timeline ----------------------------------------------------------------------------------------

constexpr const char* kTimelineScene = R"({"objects": [
    {"name": "Target", "components": [{"type": "TestReceiver"}]},
    {"name": "ShotCam", "active": false},
    {"name": "Cut", "components": [{"type": "TimelineDirector", "duration": 1,
      "activations": [{"target": "ShotCam", "start": 0.2, "end": 0.6}],
      "signals": [{"time": 0.5, "signal": [{"target": "Target", "component": "TestReceiver", "op": "Say", "arg": "boom"}]}],
      "onStopped": [{"target": "Target", "component": "TestReceiver", "op": "Mark"}]}]}]})";

using TimelinePlay = Presentation;

// Stops are counted in two ways, by a listener in code and by the scene's onStopped event. Each
// may report once per run, however the run comes to its end.
TEST_F(TimelinePlay, ShowsTracksFiresSignalsOnceAndReportsTheStop) {
    loadSceneJson("S", kTimelineScene);
    auto* director = get<TimelineDirector>("Cut");
    auto* target = get<Receiver>("Target");
    SceneObject* shot = engine().scenes().active()->find("ShotCam");
    int stops = 0;
    director->addStoppedListener([&] { ++stops; });
    director->play();
    EXPECT_FALSE(shot->activeSelf());
    // The three waits end at about 0.3, 0.7 and 1.2 s. That is inside ShotCam's window of 0.2 to
    // 0.6, after both the window and the signal at 0.5, and past the duration of 1.
    runGameSeconds(0.3);
    EXPECT_TRUE(shot->activeSelf());
    EXPECT_TRUE(target->words.empty());
    runGameSeconds(0.4);
    EXPECT_FALSE(shot->activeSelf());
    EXPECT_EQ(target->words, std::vector<std::string>{"boom"});
    EXPECT_TRUE(director->playing());
    runGameSeconds(0.5);
    EXPECT_FALSE(director->playing());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(target->marks, 1);
    EXPECT_EQ(target->words.size(), 1u);
    // More time after the end must not report the stop again or repeat the signal.
    runGameSeconds(1);
    EXPECT_EQ(stops, 1);
    director->stop();  // not playing: nothing to report
    EXPECT_EQ(stops, 1);
}

// Stopped at 0.3 s, in the middle of ShotCam's window. The usual hiding at 0.6 will not come, so
// stop has to put the target back itself or the shot's camera would stay on.
TEST_F(TimelinePlay, StopRestoresTargetsAndReports) {
    loadSceneJson("S", kTimelineScene);
    auto* director = get<TimelineDirector>("Cut");
    SceneObject* shot = engine().scenes().active()->find("ShotCam");
    director->play();
    runGameSeconds(0.3);
    ASSERT_TRUE(shot->activeSelf());
    director->stop();
    EXPECT_FALSE(shot->activeSelf());
    EXPECT_EQ(get<Receiver>("Target")->marks, 1);
}

TEST_F(TimelinePlay, AHiddenDirectorWaitsUntilShownAndSaysSo) {
    loadSceneJson("S", kTimelineScene);
    auto* director = get<TimelineDirector>("Cut");
    at("Cut")->setActive(false);
    director->play();
    EXPECT_TRUE(log::contains("Timeline on Cut plays while hidden: it waits until shown"));
    // Twice the timeline's length passes while it is hidden. It still counts as playing, since its
    // clock does not move, and no stop is reported.
    runGameSeconds(2);
    EXPECT_TRUE(director->playing());
    at("Cut")->setActive(true);
    // The run begins from zero when shown, so it needs its full second here in spite of the two
    // that went by.
    runGameSeconds(1.1);
    EXPECT_FALSE(director->playing());
    EXPECT_EQ(get<Receiver>("Target")->marks, 1);
}

// At a quarter of normal speed, 1.1 real seconds are 0.275 s of game time. A director on real time
// has finished its one second by then, while one on game time is still playing.
TEST_F(TimelinePlay, GameTimeOrRealTime) {
    for (bool real : {false, true}) {
        loadSceneJson("S", kTimelineScene);
        auto* director = get<TimelineDirector>("Cut");
        director->ignoreTimeScale = real;
        engine().time().timeScale = 0.25f;
        director->play();
        engine().runSeconds(1.1);
        EXPECT_EQ(director->playing(), !real) << (real ? "real time" : "game time");
        // Now 4.1 real seconds have passed, about 1.03 s of game time, so the slow one is done
        // too.
        engine().runSeconds(3.0);
        EXPECT_FALSE(director->playing());
        // Put back before the next round, whose scene would otherwise be loaded with game time
        // still slowed.
        engine().time().timeScale = 1;
    }
}

// ---- audio -------------------------------------------------------------------------------------------

constexpr const char* kSoundScene = R"({"objects": [
    {"name": "Music", "components": [{"type": "AudioSource"}]},
    {"name": "AudioPlayer", "components": [{"type": "SoundPlayer", "sfxVolume": 0.8, "musicVolume": 0.5,
      "sounds": [{"name": "Music", "volume": 0.6}, {"name": "ButtonSound", "volume": 0.5},
                 {"name": "Boom", "clip": "Explosion"}],
      "music": [{"name": "Theme", "clip": "Music", "volume": 0.4}]}]}]})";

class AudioPlayerTest : public Presentation {
protected:
    // The game installs its settings record as the provider; these tests choose their own.
    void SetUp() override {
        Presentation::SetUp();
        // The two providers are static and so shared by every test in the process. They are
        // swapped for null here and put back in TearDown. With null, the volumes written in the
        // scene apply.
        savedSfx_ = std::exchange(SoundPlayer::settingsSfxVolume, nullptr);
        savedMusic_ = std::exchange(SoundPlayer::settingsMusicVolume, nullptr);
    }
    void TearDown() override {
        SoundPlayer::settingsSfxVolume = savedSfx_;
        SoundPlayer::settingsMusicVolume = savedMusic_;
        Presentation::TearDown();
    }
    // Plain function pointers, which cannot carry any state. That is why the settings used by the
    // provider test live in globals and its lambdas capture nothing.
    float (*savedSfx_)() = nullptr;
    float (*savedMusic_)() = nullptr;
    AudioOutput& out() { return engine().service<AudioOutput>(); }
};

float g_sfxSetting = 1;
float g_musicSetting = 1;

// ButtonSound plays at 0.5 × 0.8 = 0.4. Boom names no volume and counts as 1, so it plays at 0.8,
// and its entry name differs from the clip that is really played.
TEST_F(AudioPlayerTest, EffectsPlayAtEntryVolumeTimesTheEffectFactor) {
    loadSceneJson("S", kSoundScene);
    auto* player = SoundPlayer::instance();
    ASSERT_NE(player, nullptr);
    player->playSfx("ButtonSound");
    player->playSfx("Boom");
    ASSERT_EQ(out().played().size(), 2u);
    EXPECT_EQ(out().played()[0].clip, "ButtonSound");
    EXPECT_FLOAT_EQ(out().played()[0].volume, 0.5f * 0.8f);
    EXPECT_FALSE(out().played()[0].music);
    EXPECT_EQ(out().played()[1].clip, "Explosion");
    EXPECT_FLOAT_EQ(out().played()[1].volume, 0.8f);
}

TEST_F(AudioPlayerTest, TheSettingsProviderIsReadWhenAnEffectPlays) {
    g_sfxSetting = 0.9f;
    g_musicSetting = 0.7f;
    // Both providers are installed before the scene loads, because the music volume is copied when
    // the player is created and a later change of provider would not reach it.
    SoundPlayer::settingsSfxVolume = [] { return g_sfxSetting; };
    SoundPlayer::settingsMusicVolume = [] { return g_musicSetting; };
    loadSceneJson("S", kSoundScene);
    auto* player = SoundPlayer::instance();
    EXPECT_FLOAT_EQ(player->musicVolume, 0.7f) << "copied at creation";
    player->playSfx("ButtonSound");
    // The effect volume is asked for on each play, so the second sound follows the new setting and
    // drops from 0.45 to 0.1. The scene's own 0.8 is not used while a provider is set.
    g_sfxSetting = 0.2f;  // the volume slider moved
    player->playSfx("ButtonSound");
    ASSERT_EQ(out().played().size(), 2u);
    EXPECT_FLOAT_EQ(out().played()[0].volume, 0.5f * 0.9f);
    EXPECT_FLOAT_EQ(out().played()[1].volume, 0.5f * 0.2f);
}

TEST_F(AudioPlayerTest, ALongSessionKeepsTheRecentRecordAndEveryCount) {
    // Three times the kept length makes sure that old entries have been dropped. The checks below
    // count on this number being even: the last index is then odd, and A and B are played equally
    // often.
    const int plays = static_cast<int>(3 * AudioOutput::kPlayedKept);
    for (int i = 0; i < plays; ++i) out().play(i % 2 ? "A" : "B", 1, false, false, nullptr);
    EXPECT_LE(out().played().size(), AudioOutput::kPlayedKept);
    EXPECT_EQ(out().played().back().clip, "A");  // the last one, an odd i
    // The totals are kept apart from the list of recent plays. Counting the list would fall short
    // here, since most of the plays are no longer in it.
    EXPECT_EQ(out().countPlayed("A"), plays / 2);
    EXPECT_EQ(out().playCounts().at("B"), plays / 2);
}

TEST(LogRetention, MemoryKeepsTheRecentLines) {
    log::clear();
    // Retention is a setting of the whole log and outlives this test, so it is put back at the
    // end. Otherwise later tests that look for a message could find it already dropped.
    log::setRetention(10);
    for (int i = 0; i < 25; ++i) log::info("line " + std::to_string(i));
    // The limit is an upper bound and the log may hold fewer lines after trimming, so the test
    // asks for at most 10 and for the newest line, not for an exact set.
    EXPECT_LE(log::lines().size(), 10u);
    EXPECT_TRUE(log::contains("line 24"));
    EXPECT_FALSE(log::contains("line 0"));
    log::setRetention(log::kDefaultRetention);
    log::clear();
}

// Effects and music are looked up in separate ways and log different messages. Neither may leave
// an entry in the play record when the name is unknown.
TEST_F(AudioPlayerTest, UnknownNamesLogAndPlayNothing) {
    loadSceneJson("S", kSoundScene);
    SoundPlayer::instance()->playSfx("Nope");
    SoundPlayer::instance()->playMusic("Nope");
    EXPECT_TRUE(out().played().empty());
    EXPECT_TRUE(log::contains("Sound Nope not found"));
    EXPECT_TRUE(log::contains("Music Nope not found"));
}

TEST_F(AudioPlayerTest, MusicLoopsAtItsVolumeUntilStoppedAlsoThroughTheMusicObject) {
    loadSceneJson("S", kSoundScene);
    auto* player = SoundPlayer::instance();
    player->playMusic("Theme");
    ASSERT_EQ(out().played().size(), 1u);
    EXPECT_TRUE(out().played()[0].music);
    // The entry's 0.4 times the player's music volume of 0.5 gives 0.2. The effect volume has no
    // part in it.
    EXPECT_FLOAT_EQ(out().played()[0].volume, 0.4f * 0.5f);
    engine().runSeconds(25);  // longer than the track: it loops
    EXPECT_TRUE(player->musicPlaying());
    player->stopMusic();
    EXPECT_FALSE(player->musicPlaying());

    // Through the scene's "Music" source, which the level can stop and the volume slider can reach.
    auto* source = get<AudioSource>("Music");
    // From here on, music goes through this source instead of a voice of the player's own, so
    // stopping or changing the source acts on the music directly.
    player->musicSource = source;
    player->playMusic("Music");  // found among the effects when no music entry has the name
    EXPECT_TRUE(source->isPlaying());
    // There is no music entry called Music, so the sound entry with volume 0.6 is used. It is
    // still scaled by the music factor, 0.6 × 0.5 = 0.3, and not by the effect factor of 0.8.
    EXPECT_FLOAT_EQ(source->volume, 0.6f * 0.5f);
    // Changes the volume while the track plays. The voice has to follow at once: 0.6 × 0.25 =
    // 0.15.
    source->setVolume(player->sounds.front().volume * 0.25f);
    EXPECT_FLOAT_EQ(out().voices().back().volume, 0.15f);
    source->stop();
    // The player was not told of the stop. It has to ask the source, and a flag of its own would
    // still say that music is playing.
    EXPECT_FALSE(player->musicPlaying());
}

// How long a voice lasts comes from its clip's length, and an unknown clip is treated as one
// second long so that code waiting for it to end still moves on.
TEST_F(AudioPlayerTest, OneShotsLastTheirClipLengthAndMissingClipsCountOneSecond) {
    loadSceneJson("S", R"({"objects": [
        {"name": "Gun", "components": [{"type": "AudioSource", "clip": "Shoot"}]},
        {"name": "Odd", "components": [{"type": "AudioSource", "clip": "NoSuchClip"}]}]})");
    engine().step();
    EXPECT_NEAR(out().clipLength("Shoot"), 0.2, 1e-3);
    EXPECT_NEAR(out().clipLength("Music"), 20.0, 1e-3);
    auto* gun = get<AudioSource>("Gun");
    auto* odd = get<AudioSource>("Odd");
    gun->play();
    odd->play();
    // The second play replaces the first on the same source. Both are counted as played, but Odd
    // holds one voice and Gun the other, and the missing clip is logged a single time.
    odd->play();
    EXPECT_EQ(log::count("Sound clip NoSuchClip not found"), 1);
    EXPECT_EQ(out().countPlayed("NoSuchClip"), 2);
    EXPECT_EQ(out().voices().size(), 2u) << "a source plays one clip at a time";
    // Shoot lasts 0.2 s and has ended after 0.3, while the missing clip runs on. After 0.8 s more
    // the total is 1.1, past its one second.
    engine().runSeconds(0.3);
    EXPECT_FALSE(gun->isPlaying());
    EXPECT_TRUE(odd->isPlaying());
    engine().runSeconds(0.8);
    EXPECT_FALSE(odd->isPlaying());
    at("Gun")->setActive(false);
    gun->play();  // a hidden source stays silent
    EXPECT_EQ(out().countPlayed("Shoot"), 1);
}

// Whichever player is registered first stays the instance. A later copy must not take its place,
// and destroying that copy must not clear the registration either.
TEST_F(AudioPlayerTest, ASecondPlayerLeavesTheFirstOneRegistered) {
    loadSceneJson("S", kSoundScene);
    auto* first = SoundPlayer::instance();
    auto* copy = engine().createObject("AudioPlayer2")->addComponent<SoundPlayer>();
    EXPECT_EQ(SoundPlayer::instance(), first);
    engine().destroy(&copy->object());
    engine().step();
    EXPECT_EQ(SoundPlayer::instance(), first);
    // Created while the first is still registered, so it is passed over for now. It has to take
    // over when the first is destroyed, or sounds would have no player in a scene that still
    // contains one.
    auto* late = engine().createObject("AudioPlayer3")->addComponent<SoundPlayer>();
    engine().destroy(&first->object());
    engine().step();
    EXPECT_EQ(SoundPlayer::instance(), late) << "with the first gone, a live copy serves";
}

TEST(WorldSounds, PanFollowsTheDirectionAndDistanceLowersThem) {
    // Listener at the origin, its right hand +x.
    struct Case {
        Vec3 at;
        float left, right;
    } cases[] = {
        {{0, 0, 3}, 1, 1},                  // ahead and near: both ears, full
        {{4, 0, 0}, 0, 1.41421f},           // to the right: the right ear only, at equal power
        {{-4, 0, 0}, 1.41421f, 0},          // to the left
        {{0, 0, 12}, 0.5f, 0.5f},           // twice the full-volume distance: half
        {{0, 0, 90}, 0, 0},                 // at the far distance: silent
        {{0, 0, 0}, 1, 1},                  // at the listener: centred, not undefined
    };
    for (auto& c : cases) {
        // Panning keeps the power equal: both ears at 1 have squares adding up to 2, and so does
        // one ear at 1.41421 with the other at 0. Distance then scales both sides alike, with 6 as
        // the end of full volume, so 12 gives half.
        auto [l, r] = worldSoundGains(c.at, Vec3(0), Vec3(1, 0, 0));
        EXPECT_NEAR(l, c.left, 1e-3) << c.at.x << "," << c.at.z;
        EXPECT_NEAR(r, c.right, 1e-3) << c.at.x << "," << c.at.z;
    }
}

// Covers two ways of giving a sound a place: a source marked spatial uses its object's position,
// and the static play call takes a position from the caller.
TEST_F(Presentation, SpatialSourcesAndKitSoundsPlayAtTheirPlace) {
    loadSceneJson("S", R"({"objects": [
        {"name": "Player", "components": [{"type": "SoundPlayer", "sounds": [{"name": "Hit"}]}]},
        {"name": "Boom", "position": [5, 0, 0], "components": [
          {"type": "AudioSource", "clip": "Explosion", "spatial": true, "playOnStart": true}]}]})");
    engine().step();
    const Vec3 at(1, 2, 3);
    EXPECT_TRUE(SoundPlayer::play("Hit", &at));
    // This static call returns false and stays silent in the log for a name the scene does not
    // list, whereas playSfx logs the unknown name. Shared code can use it for sounds that are
    // optional.
    EXPECT_FALSE(SoundPlayer::play("NotListed", &at)) << "a kit's sound the scene leaves out stays quiet";
    EXPECT_FALSE(log::contains("Sound NotListed not found"));
    const auto& voices = engine().service<AudioOutput>().voices();
    ASSERT_EQ(voices.size(), 2u);
    // Boom's source started by itself during the frame above, before Hit was played, so it is the
    // first voice and Hit the second.
    EXPECT_TRUE(voices[0].positioned);
    EXPECT_EQ(voices[0].position, Vec3(5, 0, 0));
    EXPECT_EQ(voices[1].position, at);
}

// ---- camera ------------------------------------------------------------------------------------------

constexpr const char* kCameraScene = R"({"objects": [
    {"name": "Other", "position": [0, 50, 0], "components": [{"type": "Camera"}]},
    {"name": "Main", "tag": "MainCamera", "components": [{"type": "Camera", "fieldOfView": 60}]},
    {"name": "Robot", "position": [10, 0, 5]},
    {"name": "CineCam", "active": false, "position": [10, 5, -5], "components": [
      {"type": "VirtualCamera", "lookAt": "Robot", "priority": 10}]},
    {"name": "LowCam", "active": false, "position": [0, 0, -3], "components": [
      {"type": "VirtualCamera", "priority": 1}]}]})";

using CameraView = Presentation;

TEST_F(CameraView, PointsAheadProjectToTheCentreAndAxesKeepTheirSides) {
    loadSceneJson("S", kCameraScene);
    Camera* cam = Camera::main();
    // Other is listed first in the scene, so this shows that the MainCamera tag decides and not
    // the order.
    ASSERT_EQ(cam, get<Camera>("Main"));
    // The camera looks along +Z, so a point straight ahead lands in the middle of the 1280 × 720
    // screen. The third number is the distance in front of the camera in world units and turns
    // negative behind it.
    const Vec3 ahead = cam->worldToScreenPoint({0, 0, 10});
    EXPECT_NEAR(ahead.x, 640, 1e-2);
    EXPECT_NEAR(ahead.y, 360, 1e-2);
    EXPECT_NEAR(ahead.z, 10, 1e-4);
    const Vec3 right = cam->worldToScreenPoint({2, 0, 10});
    const Vec3 up = cam->worldToScreenPoint({0, 2, 10});
    EXPECT_GT(right.x, 640);
    EXPECT_GT(up.y, 360);
    EXPECT_LT(cam->worldToScreenPoint({0, 0, -10}).z, 0) << "behind the camera";
    // A point at the top edge of a 60° view: tan(30°) × distance above the axis.
    const Vec3 edge = cam->worldToViewportPoint({0, std::tan(glm::radians(30.0f)) * 10, 10});
    EXPECT_NEAR(edge.y, 1.0, 1e-4);
    // The view matrix looks down −Z in view space.
    const Vec4 v = cam->viewMatrix() * Vec4(0, 0, 10, 1);
    // The sign is the opposite of the one from worldToScreenPoint: ten metres ahead is -10 in view
    // space but +10 as screen depth. Code that mixes the two has to convert.
    EXPECT_NEAR(v.z, -10, 1e-4);

    at("Main")->setTag("Untagged");
    EXPECT_EQ(Camera::main(), get<Camera>("Other")) << "without a tagged camera, the first one";
}

// The real camera object never moves here. Its view methods take position, direction and field of
// view from the live virtual camera, so callers keep using the same Camera pointer.
TEST_F(CameraView, AShownVirtualCameraTakesOverAndLooksAtItsTarget) {
    loadSceneJson("S", kCameraScene);
    Camera* cam = Camera::main();
    at("LowCam")->setActive(true);
    at("CineCam")->setActive(true);
    EXPECT_EQ(VirtualCamera::live(), get<VirtualCamera>("CineCam")) << "highest priority wins";
    EXPECT_NEAR(glm::distance(cam->viewPosition(), Vec3(10, 5, -5)), 0, 1e-5);
    // Main has 60 in the scene and CineCam sets nothing, so the 50 is the virtual camera's own
    // default replacing the main camera's value.
    EXPECT_FLOAT_EQ(cam->viewFieldOfView(), 50);
    const Vec3 robot = cam->worldToScreenPoint({10, 0, 5});
    EXPECT_NEAR(robot.x, 640, 1e-2);
    EXPECT_NEAR(robot.y, 360, 1e-2);
    EXPECT_NEAR(robot.z, glm::distance(Vec3(10, 0, 5), Vec3(10, 5, -5)), 1e-3);
    // Following the target as it moves.
    at("Robot")->transform().setPosition({14, 0, 5});
    // No frame runs between moving the robot and asking, so the look-at direction has to be worked
    // out when it is requested and not stored once per frame.
    EXPECT_NEAR(cam->worldToScreenPoint({14, 0, 5}).x, 640, 1e-2);

    at("CineCam")->setActive(false);
    // When the highest one is hidden, the next in priority takes over. With none shown, the view
    // falls back to Main's own pose at the origin.
    EXPECT_EQ(VirtualCamera::live(), get<VirtualCamera>("LowCam"));
    at("LowCam")->setActive(false);
    EXPECT_EQ(VirtualCamera::live(), nullptr);
    EXPECT_NEAR(glm::distance(cam->viewPosition(), Vec3(0)), 0, 1e-6);
    EXPECT_NEAR(cam->worldToScreenPoint({0, 0, 10}).x, 640, 1e-2);
}

TEST_F(CameraView, ScreenSizeSetsThePixelScale) {
    loadSceneJson("S", kCameraScene);
    // Projection uses the size set here, so the centre moves from (640, 360) to (400, 300) for the
    // same point straight ahead.
    Camera::setScreenSize({800, 600});
    const Vec3 p = Camera::main()->worldToScreenPoint({0, 0, 4});
    EXPECT_NEAR(p.x, 400, 1e-2);
    EXPECT_NEAR(p.y, 300, 1e-2);
}

// ---- localization and rendering ----------------------------------------------------------------------

using LocalizeText = Presentation;

// Title has its term in the scene and is translated without a call, whereas Ins starts without one
// and is filled when the term is set.
TEST_F(LocalizeText, SetTermWritesTheTranslationIntoTheText) {
    loadSceneJson("S", R"({"objects": [
        {"name": "Ins", "components": [{"type": "UIText"}, {"type": "Localize"}]},
        {"name": "Title", "components": [{"type": "UIText", "text": "x"}, {"type": "Localize", "term": "Paused"}]}]})");
    EXPECT_EQ(get<UIText>("Title")->text, "Paused") << "a set term shows when enabled";
    auto* loc = get<Localize>("Ins");
    loc->setTerm("Level1_Ins");
    EXPECT_EQ(get<UIText>("Ins")->text, "Destroy every enemy robot before time runs out.");
    // A term without a translation is shown as it is, so a gap in the table appears on screen as a
    // readable name and not as an empty text.
    loc->setTerm("NotATerm");
    EXPECT_EQ(get<UIText>("Ins")->text, "NotATerm");
    setLanguage("xx");
    EXPECT_EQ(translate("Level1_Ins"), "Level1_Ins");
    EXPECT_TRUE(log::contains("localization/xx.json: missing"));
    // The language belongs to the whole process, so it is put back or later tests would get
    // untranslated terms.
    setLanguage("en");
}

class RenderBounds : public Presentation {
protected:
    EngineConfig config() override {
        // A private assets folder with a material table.
        namespace fs = std::filesystem;
        // The process number is part of the folder name, so test programs running side by side do
        // not write to or delete each other's files.
        assets_ = fs::temp_directory_path() / ("mechshift-render-assets." + std::to_string(::getpid()));
        fs::create_directories(assets_ / "resources");
        // The stream is a temporary and closes at the end of this statement. The table is
        // therefore complete on disk before the engine is given the folder.
        std::ofstream(assets_ / "resources" / "Materials.json")
            << R"({"asset": "MaterialTable", "fields": {"materials": [{"name": "Steel", "color": [0.2, 0.3, 0.4, 1]}]}})";
        EngineConfig c;
        c.assetsDir = assets_.string();
        return c;
    }
    // The engine goes first and its folder after it, so nothing is deleted while the engine may
    // still be reading from it.
    void TearDown() override {
        Presentation::TearDown();
        std::filesystem::remove_all(assets_);
    }
    std::filesystem::path assets_;
};

TEST_F(RenderBounds, BoundsFollowShapeSizeAndWorldTransform) {
    loadSceneJson("S", R"({"objects": [
        {"name": "Crate", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 1, 1],
         "components": [{"type": "MeshRenderer", "shape": "Box", "size": [1, 2, 4], "material": "Steel"}]},
        {"name": "Holder", "position": [0, 10, 0], "scale": [3, 3, 3], "children": [
          {"name": "Ball", "position": [1, 0, 0], "components": [{"type": "MeshRenderer", "shape": "Sphere",
            "size": [2, 2, 2], "color": [1, 0, 0, 1], "material": "Unknown"}]}]},
        {"name": "Floor", "components": [{"type": "MeshRenderer", "shape": "Plane", "size": [10, 1, 20]}]}]})");
    struct Case {
        const char* path;
        Vec3 center, extents;
    };
    for (auto& c : std::vector<Case>{
             // x scale 2 stretches the box's local x (0.5 → 1), then the quarter turn swaps x and z.
             {"Crate", {1, 2, 3}, {2, 1, 1}},
             {"Holder/Ball", {3, 10, 0}, {3, 3, 3}},
             {"Floor", {0, 0, 0}, {5, 0, 10}},
         }) {
        // Bounds are boxes along the world axes, given as a centre and half sizes. Ball sits at
        // local x 1 under a parent scaled by 3, so its centre is at x 3 and its radius of 1
        // becomes 3. Floor is a flat plane: its height of 1 is ignored, which leaves extents of 5,
        // 0 and 10.
        const Bounds b = get<MeshRenderer>(c.path)->bounds();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(b.center[i], c.center[i], 1e-4) << c.path << " axis " << i;
            EXPECT_NEAR(b.extents[i], c.extents[i], 1e-4) << c.path << " axis " << i;
        }
    }
    // Crate gives no colour and takes the one from the Steel entry in the private table. Ball
    // names a material that is not in the table, so its own red remains.
    EXPECT_EQ(get<MeshRenderer>("Crate")->drawColor(), Vec4(0.2f, 0.3f, 0.4f, 1));
    EXPECT_EQ(get<MeshRenderer>("Holder/Ball")->drawColor(), Vec4(1, 0, 0, 1)) << "unknown material: own colour";
}

// A robot-like model of four parts, a model of two and a wide one (a level's root over far-apart pieces).
TEST(ModelDetail, AFarModelKeepsItsLargerPartsAndNeverVanishes) {
    // The addresses of these three, not their values, tell which model a part belongs to, so it
    // does not matter that all are zero. They must stay alive as long as the parts that point to
    // them.
    const int robot = 0, pair = 0, level = 0;
    const std::vector<PartSphere> parts = {
        {&robot, {0, 1, 0}, 0.5f},      // body
        {&robot, {0, 1.8f, 0}, 0.25f},  // head
        {&robot, {0.6f, 1.2f, 0}, 0.2f},  // arm
        {&robot, {0.6f, 0.8f, 0}, 0.05f},  // finger
        {&pair, {0, 0, 0}, 0.5f},
        {&pair, {0, 0, 0.5f}, 0.05f},
        {&level, {-200, 0, 0}, 0.05f},
        {&level, {200, 0, 0}, 0.05f},
        {&level, {0, 0, 200}, 0.05f},
    };
    // Pixels covered by one unit at a distance of one: half the screen height over the tangent of
    // half the view, 360 / 0.577, about 623. Dividing by the distance gives the scale farther
    // away.
    const float ppu = 623;  // 720 pixels high, 60 degrees of view
    struct Case {
        float distance;
        std::vector<bool> robotKept;
        const char* what;
    };
    // The robot's box is about 1.13 of radius: 48 pixels at 14.6, 12 at 58.6.
    const Case cases[] = {
        {5, {true, true, true, true}, "near: every part"},
        {30, {true, false, false, false}, "middle: a quarter of its radius (0.28) and more"},
        {12, {true, true, true, true}, "inside 48 pixels: every part"},
        {200, {true, false, false, false}, "far: half its radius is more than its body, which stays"},
    };
    // The robot covers about 1.13 × 623 / 30, or 23 pixels, at 30 metres. That is between 12 and
    // 48, so parts under a quarter of its radius go: the head at 0.25 falls just short of 0.28. At
    // 200 metres the limit would be about 0.57, more than the body's 0.5, but the largest part is
    // kept so that the model stays visible.
    for (const Case& c : cases) {
        const Vec3 eye(0, 1, -c.distance);
        const std::vector<float> least = leastPartRadius(parts, eye, ppu);
        ASSERT_EQ(least.size(), parts.size());
        // The first four entries of the parts list are the robot's, in the same order as the flags
        // in each case. Adding a part in front of them would shift the comparison.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(parts[i].radius >= least[i], c.robotKept[i]) << c.what << ", part " << i;
        // A least radius of zero means that nothing is left out. The pair has too few parts to be
        // worth thinning, and the pieces of the wide model lie 200 metres from its middle, so the
        // size of its box says nothing about how small each piece looks.
        for (size_t i = 4; i < parts.size(); ++i)
            EXPECT_EQ(least[i], 0) << c.what << ": a pair and a wide model keep every part, part " << i;
    }
}

}  // namespace
}  // namespace ms
