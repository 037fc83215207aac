// The small world behaviours levels are wired from.
#include <gtest/gtest.h>

#include "enemies/world_behaviours.h"
#include "engine/engine.h"
#include "engine/scenes.h"
#include "presentation/animation.h"
#include "presentation/audio.h"
#include "presentation/render.h"
#include "presentation/ui.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

// Exercises small behaviours one scene at a time: trigger events, removal and hiding timers, a
// walker, and a mixed scene for materials, sounds, transforms and a UI container. Each test loads
// its objects from JSON, mostly leaving component fields at their defaults, then moves objects or
// calls methods directly and runs frames or game seconds before reading the outcome. Objects are
// reached by path through obj(), which throws when nothing is found, so exists() is the one to use
// where absence is a valid answer.
class WorldTest : public EngineTest {
protected:
    SceneObject& obj(const std::string& path) const {
        SceneObject* o = engine_->scenes().active()->find(path);
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    bool exists(const std::string& path) const { return engine_->scenes().active()->find(path) != nullptr; }
};

TEST_F(WorldTest, TriggerEventsFollowTheTagOfTheCollidersOwnObject) {
    // The gate's box reaches 2 units either way from the origin, and both tagged objects start 20
    // units off, so nothing overlaps until the test moves it. "Other" has the tag on its root but
    // the collider on an untagged child.
    loadSceneJson("T", R"({"objects": [
        {"name": "Gate", "components": [{"type": "BoxCollider", "isTrigger": true, "size": [4, 4, 4]},
                                        {"type": "TriggerEventHandler"}]},
        {"name": "Hero", "tag": "Player", "position": [20, 0, 0],
         "components": [{"type": "BoxCollider"}, {"type": "RigidBody", "isKinematic": true}]},
        {"name": "Other", "tag": "Player", "position": [-20, 0, 0], "components": [{"type": "RigidBody", "isKinematic": true}],
         "children": [{"name": "Arm", "components": [{"type": "BoxCollider"}]}]}]})");
    auto& h = *obj("Gate").getComponent<TriggerEventHandler>();
    int enter = 0, stay = 0, exit = 0;
    h.Enter.addListener([&] { ++enter; });
    h.Stay.addListener([&] { ++stay; });
    h.Exit.addListener([&] { ++exit; });

    // A tagged root whose untagged child carries the collider: nothing.
    obj("Other").transform().setPosition(Vec3(0));
    runGameSeconds(0.5);
    obj("Other").transform().setPosition(Vec3(-20, 0, 0));
    runGameSeconds(0.2);
    // The counters only go up, so a zero sum means each of the three is zero.
    EXPECT_EQ(enter + stay + exit, 0);

    obj("Hero").transform().setPosition(Vec3(0));
    // The overlap is noticed by the physics steps inside these frames and not by setPosition
    // itself.
    engine().runFrames(10);
    // Kept before the hero leaves, to be compared afterwards: the departure must bring one exit
    // and no further stay.
    const int stepsInside = stay;
    obj("Hero").transform().setPosition(Vec3(20, 0, 0));
    engine().runFrames(3);
    EXPECT_EQ(enter, 1);
    EXPECT_GE(stepsInside, 5);  // one per physics step after the first
    EXPECT_EQ(stay, stepsInside);
    EXPECT_EQ(exit, 1);
}

TEST_F(WorldTest, SelfDestructAndSelfHideTimers) {
    // Neither component is given a time, so this pins the defaults: 2 s until the shell is
    // destroyed and 3 s until the flash is hidden.
    loadSceneJson("T", R"({"objects": [
        {"name": "Shell", "components": [{"type": "Destroy"}]},
        {"name": "Flash", "components": [{"type": "DisableGameObject"}]}]})");
    runGameSeconds(1.9);
    EXPECT_TRUE(exists("Shell"));
    runGameSeconds(0.2);
    EXPECT_FALSE(exists("Shell"));

    // The clock already stands at about 2.1 s, so this runs only the remaining 0.8 s and stops
    // just short of the three-second mark.
    runGameSeconds(2.9 - engine().time().time);
    EXPECT_TRUE(obj("Flash").activeSelf());
    runGameSeconds(0.2);
    // Looked up without obj() so that a missing object fails the assertion below: the flash has to
    // be inactive and yet still in the scene, unlike the shell. The pointer is then used to show
    // it again.
    SceneObject* flash = engine().scenes().active()->find("Flash");
    ASSERT_NE(flash, nullptr);
    EXPECT_FALSE(flash->activeSelf());
    // Shown again: a fresh three seconds.
    flash->setActive(true);
    runGameSeconds(2.9);
    EXPECT_TRUE(flash->activeSelf());
    runGameSeconds(0.2);
    EXPECT_FALSE(flash->activeSelf());
}

TEST_F(WorldTest, AWalkerStopsForGoodAtTheFirstEnemy) {
    loadSceneJson("T", R"({"objects": [
        {"name": "Goal", "position": [0, 0, 100]},
        {"name": "Walker", "components": [
            {"type": "BoxCollider", "isTrigger": true}, {"type": "RigidBody", "isKinematic": true},
            {"type": "Animator", "states": [{"name": "idle", "loop": true}, {"name": "walk", "loop": true}]},
            {"type": "MoveTowards", "target": "Goal", "speed": 5}]},
        {"name": "Grunt", "tag": "Enemy", "position": [0, 0, 12], "components": [{"type": "BoxCollider"}]}]})");
    runGameSeconds(1);
    // One second at speed 5 covers 5 units towards the goal at z = 100.
    EXPECT_NEAR(obj("Walker").transform().position().z, 5, 0.2);
    EXPECT_EQ(obj("Walker").getComponent<Animator>()->currentState(), "walk");
    runGameSeconds(2);  // reaches the enemy at about 11
    const float stopped = obj("Walker").transform().position().z;
    // The enemy's centre is at 12, so a smaller value means that the walker stopped on touching
    // its collider and did not walk into its middle.
    EXPECT_LT(stopped, 12);
    EXPECT_TRUE(obj("Walker").getComponent<MoveTowards>()->Trig);
    // Gone or not, the enemy was met: the walker stays where it is, idle.
    engine().destroy(&obj("Grunt"));
    // Had it resumed, two seconds at speed 5 would have carried it another 10 units, far beyond
    // what the float comparison allows.
    runGameSeconds(2);
    EXPECT_FLOAT_EQ(obj("Walker").transform().position().z, stopped);
    EXPECT_EQ(obj("Walker").getComponent<Animator>()->currentState(), "idle");
}

TEST_F(WorldTest, MaterialsHitSoundsMarkersAndContainers) {
    // Several independent set-ups share this scene. "Plain" has a changer without materials and
    // must keep its own, while "Car" has three to choose from and two child renderers that have to
    // follow the choice.
    loadSceneJson("T", R"({"objects": [
        {"name": "Sounds", "components": [{"type": "SoundPlayer", "sounds": [{"name": "RightPunch"}, {"name": "Kick"}, {"name": "LeftPunch"}]}]},
        {"name": "Plain", "components": [{"type": "MeshRenderer", "material": "Keep"}, {"type": "MaterialChanger"}]},
        {"name": "Car", "components": [{"type": "MeshRenderer"}, {"type": "MaterialChanger", "materials": ["Red", "Blue", "Green"]}],
         "children": [{"name": "Door", "components": [{"type": "MeshRenderer"}]},
                      {"name": "Roof", "components": [{"type": "MeshRenderer"}]}]},
        {"name": "Marker", "position": [4, 5, 6], "rotation": [0, 90, 0]},
        {"name": "Mover", "components": [{"type": "TransformGameObject", "pos": "Marker"}, {"type": "HitSounds"},
                                         {"type": "OnDisableEvent"}, {"type": "vTranslateObject", "speed": 2}],
         "children": [{"name": "Part", "position": [1, 1, 1], "rotation": [10, 0, 0]}]},
        {"name": "UI", "components": [{"type": "Canvas"}, {"type": "UIRect"}], "children": [
            {"name": "Box", "components": [{"type": "UIRect", "sizeDelta": [10, 10]}, {"type": "ContainerWiddth", "Child": "UI/Box/Label:UIRect"}],
             "children": [{"name": "Label", "components": [{"type": "UIRect", "sizeDelta": [120, 40]}]}]}]}]})");
    // The materials are read after one step, which gives the changers their first frame to act in.
    engine().step();
    EXPECT_EQ(obj("Plain").getComponent<MeshRenderer>()->material, "Keep");
    // Any of the three may be picked, so the test accepts each of them and then compares the door
    // and the roof with the body: one pick serves the whole car.
    const std::string chosen = obj("Car").getComponent<MeshRenderer>()->material;
    EXPECT_TRUE(chosen == "Red" || chosen == "Blue" || chosen == "Green");
    EXPECT_EQ(obj("Car/Door").getComponent<MeshRenderer>()->material, chosen);
    EXPECT_EQ(obj("Car/Roof").getComponent<MeshRenderer>()->material, chosen);

    // The fighting animations' sound names.
    auto& hits = *obj("Mover").getComponent<HitSounds>();
    hits.RightPunch();
    hits.Kick();
    hits.LeftPunch();
    const auto& played = engine().service<AudioOutput>().played();
    // Needed before the indexing below: the size is unsigned, so with fewer than three entries
    // `size() - 3` would wrap round to a huge index. Counting from the end leaves room for sounds
    // played earlier.
    ASSERT_GE(played.size(), 3u);
    EXPECT_EQ(played[played.size() - 3].clip, "RightPunch");
    EXPECT_EQ(played[played.size() - 2].clip, "Kick");
    EXPECT_EQ(played[played.size() - 1].clip, "LeftPunch");

    // Stops the object's own drift at speed 2, so that its place from here on comes from the
    // marker alone.
    obj("Mover").getComponent<vTranslateObject>()->setEnabled(false);
    obj("Mover").getComponent<TransformGameObject>()->ChangePosition();
    // Both the position and the 90-degree turn are taken over from the marker, and without a frame
    // in between.
    EXPECT_LT(glm::distance(obj("Mover").transform().position(), Vec3(4, 5, 6)), 1e-4f);
    EXPECT_NEAR(obj("Mover").transform().eulerAngles().y, 90, 1e-3);
    auto& onOff = *obj("Mover").getComponent<OnDisableEvent>();
    int raised = 0;
    onOff.EventOnDisable.addListener([&] { ++raised; });
    // The part starts at (1, 1, 1) under its parent; the reset is local, so it ends up on the
    // mover and not at the world's origin.
    onOff.ResetTransform(&obj("Mover/Part").transform());
    EXPECT_EQ(obj("Mover/Part").transform().localPosition(), Vec3(0));
    obj("Mover").setActive(false);
    // The event is raised within setActive(false) itself, once, with no step needed.
    EXPECT_EQ(raised, 1);

    // The container takes its child's width + 200 once, a second after start.
    auto& box = *obj("UI/Box").getComponent<UIRect>();
    // With the single step already run, this ends a little before the first second is over, so the
    // box must still have its own 10 by 10.
    runGameSeconds(0.9);
    EXPECT_EQ(box.sizeDelta, Vec2(10, 10));
    runGameSeconds(0.2);
    // The width is 120 + 200 = 320; the height of 40 is the label's, with nothing added.
    EXPECT_EQ(box.sizeDelta, Vec2(320, 40));
    // Were the size worked out again, the box would become 700 by 50; keeping 320 by 40 shows that
    // it is taken a single time.
    obj("UI/Box/Label").getComponent<UIRect>()->sizeDelta = Vec2(500, 50);
    runGameSeconds(2);
    EXPECT_EQ(box.sizeDelta, Vec2(320, 40));
}

}  // namespace
}  // namespace ms::test
