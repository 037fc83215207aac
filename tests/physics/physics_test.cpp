#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "physics/physics.h"
#include "support/engine_fixture.h"

namespace ms {
namespace {

// Writes every physics notification its object hears into a shared journal.
std::vector<std::string> g_events;

// An entry reads label, kind, other object: "zone:enter:Crate" means that the object labelled zone
// heard about Crate. The label belongs to the hearing side, so the two sides of one touch can be
// counted apart.
class Listener : public Component {
public:
    std::string label;
    void onTriggerEnter(Collider& c) override { g_events.push_back(label + ":enter:" + c.object().name()); }
    void onTriggerStay(Collider& c) override { g_events.push_back(label + ":stay:" + c.object().name()); }
    void onTriggerExit(Collider& c) override { g_events.push_back(label + ":exit:" + c.object().name()); }
    void onCollision(const Contact& c) override {
        g_events.push_back(label + ":hit:" + c.object->name());
        lastContact = c;
    }
    // Overwritten by each collision, so it describes the latest one only.
    Contact lastContact;
};

// Matches whole entries, so a wrong label, kind or name counts as zero.
int countOf(const std::string& e) { return int(std::count(g_events.begin(), g_events.end(), e)); }

class PhysicsTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The journal is a global and outlives each test; without this, entries from an earlier
        // test would be counted in the next.
        g_events.clear();
    }

    // Position and layer are set before the caller adds any component, so colliders are added to
    // an object that is already in place.
    SceneObject* object(const std::string& name, const Vec3& pos, int layer = 0) {
        auto* o = engine().createObject(name);
        o->transform().setPosition(pos);
        o->setLayer(layer);
        return o;
    }
    // The size is the full edge length: 1 reaches 0.5 to each side of the position. The box has no
    // RigidBody, so it stays where it is put unless a test adds one.
    SceneObject* box(const std::string& name, const Vec3& pos, const Vec3& size, int layer = 0) {
        auto* o = object(name, pos, layer);
        o->addComponent<BoxCollider>()->size = size;
        return o;
    }
    // Marks its collider as a trigger, so it reports touches through enter, stay and exit; plain
    // queries pass over it unless they ask for TriggerQuery::Collide.
    SceneObject* sphereTrigger(const std::string& name, const Vec3& pos, float radius, int layer = 0) {
        auto* o = object(name, pos, layer);
        auto* s = o->addComponent<SphereCollider>();
        s->radius = radius;
        s->isTrigger = true;
        return o;
    }
    Listener* listen(SceneObject* o, const std::string& label) {
        auto* l = o->addComponent<Listener>();
        l->label = label;
        return l;
    }
    Physics& ph() { return engine().service<Physics>(); }
    // One frame of exactly one physics step.
    void stepOnce() {
        // A frame exactly as long as the fixed step gives one physics step, which is what lets
        // tests equate calls with enter, stay and exit counts.
        const float dt = engine().time().fixedDeltaTime;
        engine().step(dt);
    }
};

TEST_F(PhysicsTest, TriggerEnterStayExitInOrderOncePerStep) {
    auto* zone = sphereTrigger("Zone", {0, 0, 0}, 1);
    listen(zone, "zone");
    auto* mover = box("Crate", {-3, 0, 0}, {0.4f, 0.4f, 0.4f});
    listen(mover, "crate");
    stepOnce();
    EXPECT_TRUE(g_events.empty());

    // Through the sphere in steps of 0.25: touching while |x| <= 1.2 (box half size 0.2).
    int insideSteps = 0;
    // 0.25 and its multiples are exact in floating point, so the positions don't drift and the
    // count below is reliable.
    for (float x = -2.75f; x <= 3.0f; x += 0.25f) {
        mover->transform().setPosition({x, 0, 0});
        stepOnce();
        // The nine positions from -1 to 1 count as inside. At 1.25 the near side of the box is at
        // 1.05, already outside the radius of 1.
        if (std::fabs(x) <= 1.2f) ++insideSteps;
    }
    ASSERT_GE(insideSteps, 3);
    EXPECT_EQ(countOf("zone:enter:Crate"), 1);
    EXPECT_EQ(countOf("zone:exit:Crate"), 1);
    // The step that reports the enter reports no stay, so nine steps inside give eight stays.
    EXPECT_EQ(countOf("zone:stay:Crate"), insideSteps - 1);
    // Both sides hear it, each about the other.
    EXPECT_EQ(countOf("crate:enter:Zone"), 1);
    EXPECT_EQ(countOf("crate:exit:Zone"), 1);
    // Order: enter first, exit last, nothing but stays between.
    std::vector<std::string> zoneSide;
    // Both listeners write to the same journal; only entries that start with the zone's label are
    // kept, in the order they came.
    for (auto& e : g_events)
        if (e.rfind("zone:", 0) == 0) zoneSide.push_back(e);
    EXPECT_EQ(zoneSide.front(), "zone:enter:Crate");
    EXPECT_EQ(zoneSide.back(), "zone:exit:Crate");
}

TEST_F(PhysicsTest, StayIsReportedOnEveryPhysicsStepNotEveryFrame) {
    auto* zone = sphereTrigger("Zone", {0, 0, 0}, 2);
    listen(zone, "zone");
    box("Crate", {0, 0, 0}, {1, 1, 1});
    engine().time().fixedDeltaTime = 0.01f;
    engine().step(0.05f);  // five steps in one frame
    EXPECT_EQ(countOf("zone:enter:Crate"), 1);
    // Of the five steps the first reports the enter, which leaves four stays.
    EXPECT_EQ(countOf("zone:stay:Crate"), 4);
    // No step this frame (time stopped): no news.
    engine().time().timeScale = 0;
    // With the time scale at 0 the frame's 0.05 seconds add no game time, so the stay count must
    // stand still.
    engine().step(0.05f);
    EXPECT_EQ(countOf("zone:stay:Crate"), 4);
}

// One way for a collider to leave the world while it is touching. The test puts the crate inside
// the zone, calls leave on one of the two and compares the whole journal with what the other side
// should hear.
struct LeaveCase {
    const char* name;
    bool leaverIsTrigger;  // the trigger goes away rather than the crate
    // A plain function pointer is enough because the lambdas in the cases capture nothing; all
    // they need comes in as arguments.
    void (*leave)(Engine&, SceneObject*);
    bool leaverHears = false;  // only the collider went: the rest of its object still listens
};

class PhysicsLeave : public PhysicsTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(PhysicsLeave, LeavingTheWorldReportsExitOnceToTheOtherSide) {
    const LeaveCase& c = GetParam();
    auto* zone = sphereTrigger("Zone", {0, 0, 0}, 2);
    listen(zone, "zone");
    auto* crate = box("Crate", {0, 0, 0}, {1, 1, 1});
    listen(crate, "crate");
    stepOnce();
    // The second step takes the pair past its enter, so the leaving happens during an established
    // touch.
    stepOnce();
    ASSERT_EQ(countOf("zone:enter:Crate"), 1);
    // From here on, the journal holds only what the leaving causes.
    g_events.clear();

    c.leave(engine(), c.leaverIsTrigger ? zone : crate);
    engine().step(0);  // end of frame: destroyed objects are torn down
    // More than one step, so that an exit sent again, or a stay for a pair that is gone, would
    // show up.
    for (int i = 0; i < 3; ++i) stepOnce();

    // By default only the side that remains is told. An object that is destroyed or hidden hears
    // nothing about its own leaving.
    std::vector<std::string> want{c.leaverIsTrigger ? "crate:exit:Zone" : "zone:exit:Crate"};
    if (c.leaverHears) want.push_back(c.leaverIsTrigger ? "zone:exit:Crate" : "crate:exit:Zone");
    // The order in which the two sides hear is not part of the rule, so both lists are sorted.
    // Comparing them whole also rules out stray enters and stays.
    std::sort(want.begin(), want.end());
    std::sort(g_events.begin(), g_events.end());
    EXPECT_EQ(g_events, want);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PhysicsLeave,
    ::testing::Values(
        LeaveCase{"DestroyCrate", false, [](Engine& e, SceneObject* o) { e.destroy(o); }},
        LeaveCase{"HideCrate", false, [](Engine&, SceneObject* o) { o->setActive(false); }},
        LeaveCase{"DisableCrateCollider", false,
                  [](Engine&, SceneObject* o) { o->getComponent<Collider>()->setEnabled(false); }, true},
        LeaveCase{"DestroyTrigger", true, [](Engine& e, SceneObject* o) { e.destroy(o); }},
        LeaveCase{"HideTrigger", true, [](Engine&, SceneObject* o) { o->setActive(false); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, DestroyedDuringANotificationHearsNoMore) {
    // A component that destroys its own object on the first touch (a projectile).
    struct SelfDestruct : Component {
        // Destroys the object in the middle of the notification, while physics is still reporting
        // this very touch.
        void onTriggerEnter(Collider&) override { engine().destroy(&object()); }
    };
    auto* zone = sphereTrigger("Zone", {0, 0, 0}, 2);
    listen(zone, "zone");
    auto* shot = box("Shot", {0, 0, 0}, {0.2f, 0.2f, 0.2f});
    // Added before the Listener, so that the object is already marked as destroyed when the
    // Listener's turn would come.
    shot->addComponent<SelfDestruct>();
    listen(shot, "shot");
    engine().time().fixedDeltaTime = 0.01f;
    engine().step(0.03f);  // three steps in the frame; the shot is gone after the first
    engine().step(0.01f);
    EXPECT_EQ(countOf("zone:enter:Shot"), 1);
    // The two later steps of the same frame must not see the shot as still touching, even though
    // the frame has not ended. The zone hears one enter and one exit, with no stay between.
    EXPECT_EQ(countOf("zone:stay:Shot"), 0);
    EXPECT_EQ(countOf("zone:exit:Shot"), 1);
    EXPECT_EQ(countOf("shot:enter:Zone"), 0);  // its own object was already destroyed
}

TEST_F(PhysicsTest, IgnoredPairNeverReportsAgain) {
    // Ignores every collider that is not the player, at first contact, as detection spheres do.
    struct Filter : Component {
        void onTriggerEnter(Collider& c) override {
            // The pair is switched off from inside its own notification, so physics must cope with
            // its set of pairs changing while it reports.
            if (!c.object().compareTag("Player")) physics().ignoreCollision(*object().getComponent<Collider>(), c);
        }
    };
    auto* zone = sphereTrigger("Zone", {0, 0, 0}, 3);
    zone->addComponent<Filter>();
    listen(zone, "zone");
    auto* rock = box("Rock", {0, 0, 0}, {1, 1, 1});
    // Starts at x = 10, well outside the radius of 3, and is tagged before it comes near, so the
    // filter lets it through.
    auto* player = box("Hero", {10, 0, 0}, {1, 1, 1});
    player->setTag("Player");
    for (int i = 0; i < 3; ++i) stepOnce();
    // Out and back in again: still nothing.
    rock->transform().setPosition({10, 10, 0});
    stepOnce();
    rock->transform().setPosition({0.5f, 0, 0});
    for (int i = 0; i < 3; ++i) stepOnce();
    // The player still counts.
    player->transform().setPosition({1, 0, 0});
    // Two steps with the player inside: the first gives the enter, the second the stay.
    for (int i = 0; i < 2; ++i) stepOnce();
    // The enter that triggered the filter is still heard. After that the pair is silent: even its
    // exit is left out, unlike that of a collider which leaves the world.
    EXPECT_EQ(countOf("zone:enter:Rock"), 1);
    EXPECT_EQ(countOf("zone:stay:Rock"), 0);
    EXPECT_EQ(countOf("zone:exit:Rock"), 0);
    EXPECT_EQ(countOf("zone:enter:Hero"), 1);
    EXPECT_EQ(countOf("zone:stay:Hero"), 1);
    EXPECT_TRUE(ph().collisionIgnored(*zone->getComponent<Collider>(), *rock->getComponent<Collider>()));
    // Hiding and showing the rock does not forget it.
    rock->setActive(false);
    rock->setActive(true);
    // The rock stands at x = 0.5, inside the zone, so a forgotten pair would report a second enter
    // here.
    for (int i = 0; i < 2; ++i) stepOnce();
    EXPECT_EQ(countOf("zone:enter:Rock"), 1);
}

TEST_F(PhysicsTest, TriggersMeetOnlyTheLayersTheyAskFor) {
    constexpr int kPlayerLayer = 8;
    auto* zone = sphereTrigger("Zone", {0, 0, 0}, 50);
    // The mask on one side is enough: the enemy's own collider is left as it was, and still the
    // pair does not form.
    zone->getComponent<Collider>()->collisionMask = 1 << kPlayerLayer;
    listen(zone, "zone");
    box("Enemy", {5, 0, 0}, {1, 1, 1});
    box("Hero", {-5, 0, 0}, {1, 1, 1}, kPlayerLayer);
    listen(sphereTrigger("OtherZone", {1, 0, 0}, 5), "other");  // triggers never sense triggers
    stepOnce();
    stepOnce();
    EXPECT_EQ(countOf("zone:enter:Hero"), 1);
    EXPECT_EQ(countOf("zone:enter:Enemy"), 0);
    EXPECT_EQ(countOf("zone:enter:OtherZone"), 0);
    EXPECT_EQ(countOf("other:enter:Zone"), 0);
    EXPECT_EQ(countOf("other:enter:Enemy"), 1);  // an unmasked trigger does sense it
    // The pairs are Zone with Hero and OtherZone with Enemy. OtherZone reaches from x = -4 to 6,
    // so it touches the enemy at 5, but not the hero, whose near side is at -4.5.
    EXPECT_EQ(ph().triggerPairCount(), 2);
}

TEST_F(PhysicsTest, FallingBodyReportsOneCollisionWithTheGround) {
    auto* ground = box("Ground", {0, -0.5f, 0}, {20, 1, 20});
    listen(ground, "ground");
    auto* crate = box("Crate", {0, 2, 0}, {1, 1, 1});
    crate->addComponent<RigidBody>();
    auto* l = listen(crate, "crate");
    runGameSeconds(2);
    // The crate goes on resting on the ground after it lands, yet a collision is reported when
    // contact begins, not on each step that it lasts.
    EXPECT_EQ(countOf("crate:hit:Ground"), 1);
    EXPECT_EQ(countOf("ground:hit:Crate"), 1);
    // The contact lies on the ground's top: -0.5 + 0.5 = 0.
    EXPECT_NEAR(l->lastContact.point.y, 0, 0.05f);
    EXPECT_GT(l->lastContact.normal.y, 0.9f);  // from the ground toward the crate
    // The contact names the other side's collider, not the listener's own.
    EXPECT_EQ(l->lastContact.collider, ground->getComponent<Collider>());
    // Resting on the ground, written back to its object.
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, IgnoredBodiesPassThroughEachOther) {
    auto* ground = box("Ground", {0, -0.5f, 0}, {20, 1, 20});
    listen(ground, "ground");
    auto* ghost = box("Ghost", {0, 2, 0}, {1, 1, 1});
    ghost->addComponent<RigidBody>();
    listen(ghost, "ghost");
    // Set before the first step, so no contact between the two can come first.
    ph().ignoreCollision(*ghost->getComponent<Collider>(), *ground->getComponent<Collider>());
    runGameSeconds(1.5);
    // The ground's underside is at y = -1, so below -2 the box has gone right through and has not
    // merely sunk in.
    EXPECT_LT(ghost->transform().position().y, -2);
    EXPECT_EQ(countOf("ghost:hit:Ground"), 0);
}

// A collider that goes takes its own ignored pairs with it, and only those.
TEST_F(PhysicsTest, AGoneColliderDropsOnlyItsOwnIgnoredPairs) {
    auto* ground = box("Ground", {0, -0.5f, 0}, {20, 1, 20});
    // The ground's collider is shared by two of the ignored pairs, so clearing by the wrong side
    // of a pair would show on the bodies that remain.
    Collider& g = *ground->getComponent<Collider>();
    auto* gone = box("Gone", {-3, 2, 0}, {1, 1, 1});
    gone->addComponent<RigidBody>();
    auto* kept = box("Kept", {3, 2, 0}, {1, 1, 1});
    kept->addComponent<RigidBody>();
    auto* lands = box("Lands", {0, 2, 0}, {1, 1, 1});
    lands->addComponent<RigidBody>();
    ph().ignoreCollision(*gone->getComponent<Collider>(), g);
    ph().ignoreCollision(*kept->getComponent<Collider>(), g);
    // This pair names Gone first and Lands second. Dropping it must leave Lands as it was: it
    // never ignored the ground.
    ph().ignoreCollision(*gone->getComponent<Collider>(), *lands->getComponent<Collider>());
    // The colliders have been through a step before one of them is destroyed, so the removal works
    // on a world in use.
    stepOnce();
    engine().destroy(gone);
    runGameSeconds(1.5);
    // Kept still falls through, so its pair with the ground outlived Gone. Lands comes to rest
    // with its centre at half its height.
    EXPECT_LT(kept->transform().position().y, -2);
    EXPECT_NEAR(lands->transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, SwitchedOffLayerPairsNeverTouch) {
    box("Ground", {0, -0.5f, 0}, {20, 1, 20}, 0);
    auto* a = box("A", {0, 2, 0}, {1, 1, 1}, 9);
    a->addComponent<RigidBody>();
    // On the same layer as the ground and clear of the other box, this one shows that only the
    // pair of layers 9 and 0 was switched off, not collisions in general.
    auto* b = box("B", {3, 2, 0}, {1, 1, 1}, 0);
    b->addComponent<RigidBody>();
    ph().ignoreLayerCollision(9, 0);
    // Set as 9 and 0, asked as 0 and 9: the order of the two layers does not matter.
    EXPECT_FALSE(ph().layersCollide(0, 9));
    runGameSeconds(1.5);
    EXPECT_LT(a->transform().position().y, -2);
    EXPECT_NEAR(b->transform().position().y, 0.5f, 0.05f);
}

// One ray through the same row of objects; only the layer mask and the treatment of triggers
// change. The distance is not read when no hit is expected.
struct RayCase {
    const char* name;
    int mask;
    TriggerQuery triggers;
    const char* expect;  // "" = no hit
    float distance;
};

class PhysicsRay : public PhysicsTest, public ::testing::WithParamInterface<RayCase> {};

TEST_P(PhysicsRay, NearestHitOnTheAskedLayers) {
    const RayCase& c = GetParam();
    // Along +Z from the origin: a trigger at 3, then boxes at 5 (layer 0), 10 (layer 8), 15 (layer 9).
    sphereTrigger("Sensor", {0, 0, 3}, 0.5f);
    // Boxes are one unit deep, so a centre at 5.5 puts the near face at 5, and the others follow
    // in the same way.
    box("Near", {0, 0, 5.5f}, {1, 1, 1}, 0)->setTag("Crate");
    box("Middle", {0, 0, 10.5f}, {1, 1, 1}, 8);
    box("Far", {0, 0, 15.5f}, {1, 1, 1}, 9);
    // Nearer along Z than any other box, but it spans x = 2.5 to 3.5 and the ray runs along x = 0,
    // so it must not be hit.
    box("Aside", {3, 0, 2}, {1, 1, 1}, 0);
    RaycastHit hit;
    const bool got = ph().raycast({0, 0, 0}, {0, 0, 1}, 100, &hit, c.mask, c.triggers);
    if (std::string(c.expect).empty()) {
        EXPECT_FALSE(got);
        return;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(hit.object->name(), c.expect);
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    EXPECT_NEAR(hit.point.z, c.distance, 1e-3f);
    // The normal points out of the face that was hit, back toward the start of the ray.
    EXPECT_NEAR(hit.normal.z, -1, 1e-3f);
    EXPECT_EQ(hit.collider->object().name(), c.expect);
    if (std::string(c.expect) == "Near") {
        EXPECT_EQ(hit.tag(), "Crate");
    }
}

// Bit n of a mask stands for layer n: ~1 leaves out layer 0 and 1 << 9 keeps layer 9 alone. With
// triggers included, the sensor is nearest, because its surface begins at 3 - 0.5 = 2.5.
INSTANTIATE_TEST_SUITE_P(
    Masks, PhysicsRay,
    ::testing::Values(RayCase{"All", kAllLayers, TriggerQuery::Ignore, "Near", 5},
                      RayCase{"SkipLayer0", ~1, TriggerQuery::Ignore, "Middle", 10},
                      RayCase{"Only9", 1 << 9, TriggerQuery::Ignore, "Far", 15},
                      RayCase{"None", 0, TriggerQuery::Ignore, "", 0},
                      RayCase{"WithTriggers", kAllLayers, TriggerQuery::Collide, "Sensor", 2.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, LinecastStopsAtItsEndAndRaysNeedALength) {
    box("Wall", {0, 0, 5.5f}, {4, 4, 1});
    RaycastHit hit;
    // The wall's near face is at z = 5, so a line that ends at 4.9 stops just short of it.
    EXPECT_FALSE(ph().linecast({0, 0, 0}, {0, 0, 4.9f}, &hit));
    ASSERT_TRUE(ph().linecast({0, 0, 0}, {0, 0, 6}, &hit));
    EXPECT_NEAR(hit.distance, 5, 1e-3f);
    EXPECT_FALSE(ph().raycast({0, 0, 0}, {0, 0, 1}, 4.9f));
    EXPECT_FALSE(ph().raycast({0, 0, 0}, {0, 0, 0}, 100));  // no direction
    // Starting inside a collider does not hit it.
    EXPECT_FALSE(ph().raycast({0, 0, 5.5f}, {0, 1, 0}, 100));
    // A ray that goes in and out of the wall gives one hit for that collider, at its near face:
    // from -10 to 5 is 15.
    auto all = ph().raycastAll({0, 0, -10}, {0, 0, 1}, 100);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NEAR(all[0].distance, 15, 1e-3f);
}

TEST_F(PhysicsTest, CollidersFollowTheirObjectsWhenMovedByCode) {
    auto* wall = box("Wall", {0, 0, 5.5f}, {4, 4, 1});
    RaycastHit hit;
    ASSERT_TRUE(ph().raycast({0, 0, 0}, {0, 0, 1}, 100, &hit));
    wall->transform().setPosition({0, 0, 20.5f});
    // A query does not have to wait for a step: this call alone carries the new position into the
    // physics world.
    ph().syncTransforms();
    ASSERT_TRUE(ph().raycast({0, 0, 0}, {0, 0, 1}, 100, &hit));
    EXPECT_NEAR(hit.distance, 20, 1e-3f);
    // Its box too, whether asked for after a sync or after a step.
    auto* wallCollider = wall->getComponent<BoxCollider>();
    EXPECT_NEAR(wallCollider->bounds().center.z, 20.5f, 1e-3f);
    wall->transform().setPosition({0, 3, 20.5f});
    stepOnce();
    EXPECT_NEAR(wallCollider->bounds().center.y, 3, 1e-3f);
    EXPECT_NEAR(wallCollider->bounds().extents.x, 2, 0.1f);
    wall->transform().setPosition({0, 0, 20.5f});
    // A child follows its moving parent too.
    auto* child = box("Child", {0, 0, 0}, {1, 1, 1});
    // The local position is set after the parent, so the child ends up 10 units along X from the
    // wall, wherever it stood before.
    child->transform().setParent(&wall->transform(), false);
    child->transform().setLocalPosition({10, 0, 0});
    // Only the parent is moved. The child goes to (10, 0, 8) with it, which puts its near face at
    // 7.5.
    wall->transform().setPosition({0, 0, 8});
    stepOnce();
    ASSERT_TRUE(ph().raycast({10, 0, 0}, {0, 0, 1}, 100, &hit));
    EXPECT_EQ(hit.object->name(), "Child");
    EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
    // An offset sphere turns about its object's origin.
    auto* ball = object("Ball", {30, 0, 0});
    auto* sphere = ball->addComponent<SphereCollider>();
    sphere->radius = 1;
    sphere->center = {2, 0, 0};
    // A quarter turn about Y takes the offset (2, 0, 0) to (0, 0, -2), so the sphere's centre
    // belongs at (30, 0, -2). The ray from y = 10 then meets its top at y = 1, after 9 units.
    ball->transform().setRotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0)));
    stepOnce();
    EXPECT_NEAR(glm::distance(sphere->bounds().center, Vec3(30, 0, -2)), 0, 1e-3f);
    ASSERT_TRUE(ph().raycast({30, 10, -2}, {0, -1, 0}, 100, &hit));
    EXPECT_EQ(hit.object->name(), "Ball");
    EXPECT_NEAR(hit.distance, 9, 1e-3f);
    // A capsule laid on its side is boxed along its length.
    auto* log = object("Log", {-30, 0, 0});
    auto* capsule = log->addComponent<CapsuleCollider>();
    capsule->radius = 0.5f;
    capsule->height = 4;
    // A quarter turn about Z lays the capsule's Y axis along X. The height of 4 includes the round
    // ends, so the half length is 2 and the other two extents equal the radius.
    log->transform().setRotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 0, 1)));
    stepOnce();
    const Bounds lb = capsule->bounds();
    EXPECT_NEAR(lb.extents.x, 2, 1e-3f);
    EXPECT_NEAR(lb.extents.y, 0.5f, 1e-3f);
    EXPECT_NEAR(lb.extents.z, 0.5f, 1e-3f);
}

// A collider that only slides keeps the turn it had; one on a turning parent follows where the turn
// takes it, and its own turn is what it was.
TEST_F(PhysicsTest, SlidesKeepTheTurnAndChildrenFollowTheirParentsTurn) {
    auto* log = object("Log", {0, 0, 0});
    auto* capsule = log->addComponent<CapsuleCollider>();
    capsule->radius = 0.5f;
    capsule->height = 4;
    log->transform().setRotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 0, 1)));
    stepOnce();
    for (float z : {3.0f, 6.0f}) {
        log->transform().setPosition({0, 0, z});
        stepOnce();
        const Bounds b = capsule->bounds();
        EXPECT_NEAR(glm::distance(b.center, Vec3(0, 0, z)), 0, 1e-4f);
        EXPECT_NEAR(b.extents.x, 2, 1e-3f);
        EXPECT_NEAR(b.extents.y, 0.5f, 1e-3f);
    }
    // A sphere child two units out along the parent's x: a quarter turn of the parent carries it round.
    auto* arm = object("Arm", {20, 0, 0});
    auto* ball = object("Ball", {0, 0, 0});
    ball->transform().setParent(&arm->transform(), false);
    ball->transform().setLocalPosition({2, 0, 0});
    auto* sphere = ball->addComponent<SphereCollider>();
    sphere->radius = 0.5f;
    sphere->isTrigger = true;
    stepOnce();
    EXPECT_NEAR(glm::distance(sphere->bounds().center, Vec3(22, 0, 0)), 0, 1e-4f);
    arm->transform().setRotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0)));
    stepOnce();
    EXPECT_NEAR(glm::distance(sphere->bounds().center, Vec3(20, 0, -2)), 0, 1e-4f);
    // Given an offset of its own after the turn, the sphere turns it with its object.
    sphere->center = {0, 0, 1};
    stepOnce();
    EXPECT_NEAR(glm::distance(sphere->bounds().center, Vec3(21, 0, -2)), 0, 1e-4f);
}

// Colliders one, two and three levels below a root that turns, grows and moves sit where the engine's
// own transforms put their objects: solid boxes and trigger spheres alike.
TEST_F(PhysicsTest, DeepChildrenFollowEveryParentAbove) {
    struct Case {
        int depth;
        bool trigger;
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{1, true}, Case{2, true}, Case{3, true}}) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << (c.trigger ? " trigger" : " solid"));
        auto* root = object("Root", {0, 0, 0});
        SceneObject* at = root;
        for (int d = 0; d < c.depth; ++d) {
            auto* o = object("Link", {0, 0, 0});
            o->transform().setParent(&at->transform(), false);
            o->transform().setLocalPosition({1, 0.5f, 0});
            o->transform().setLocalRotation(glm::angleAxis(glm::radians(30.0f), Vec3(0, 1, 0)));
            at = o;
        }
        Collider* col;
        if (c.trigger) {
            auto* s = at->addComponent<SphereCollider>();
            s->radius = 0.25f;
            s->isTrigger = true;
            col = s;
        } else {
            col = at->addComponent<BoxCollider>();
        }
        stepOnce();
        root->transform().setLocalScale(Vec3(2));
        for (int k = 1; k <= 3; ++k) {
            root->transform().setPosition({float(k), 0, 5});
            root->transform().setRotation(glm::angleAxis(glm::radians(40.0f * float(k)), Vec3(0, 1, 0)));
            stepOnce();
            EXPECT_NEAR(glm::distance(col->bounds().center, at->transform().position()), 0, 1e-4f) << "move " << k;
        }
        engine().destroy(root);
        stepOnce();
    }
}

// Stays are not told to a type that does nothing with them, but a listener that comes later hears every
// one from then on.
TEST_F(PhysicsTest, StaysReachAListenerAddedToAnObjectWhoseOtherTypesIgnoreThem) {
    auto* zone = sphereTrigger("Zone", {0, 0, 0}, 2);
    box("Crate", {0, 0, 0}, {1, 1, 1});
    for (int i = 0; i < 3; ++i) stepOnce();
    listen(zone, "Z");
    for (int i = 0; i < 3; ++i) stepOnce();
    EXPECT_EQ(countOf("Z:stay:Crate"), 3);
}

TEST_F(PhysicsTest, ExplosionPushesAwayWithinItsRadiusOnly) {
    // Without gravity, any velocity read below comes from the explosion alone.
    engine().service<Physics>().setGravity({0, 0, 0});
    struct Probe {
        Vec3 pos;
        SceneObject* o = nullptr;
    };
    std::vector<Probe> probes{{{2, 0, 0}}, {{0, 0, 4}}, {{-6, 0, 0}}, {{12, 0, 0}}};
    for (size_t i = 0; i < probes.size(); ++i) {
        probes[i].o = box(std::string("B").append(std::to_string(i)), probes[i].pos, {1, 1, 1});
        probes[i].o->addComponent<RigidBody>();
    }
    stepOnce();
    // An impulse changes the velocity at once, which is why it is read below with no step in
    // between.
    for (auto& p : probes) p.o->getComponent<RigidBody>()->addExplosionForce(500, {0, 0, 0}, 10, 0, ForceMode::Impulse);
    std::vector<float> speeds;
    for (auto& p : probes) {
        const Vec3 v = p.o->getComponent<RigidBody>()->velocity();
        speeds.push_back(glm::length(v));
        // A body out of reach has no velocity, and a zero vector has no direction to normalize.
        if (glm::length(v) > 0) {
            EXPECT_GT(glm::dot(glm::normalize(v), glm::normalize(p.pos)), 0.99f);
        }
    }
    EXPECT_GT(speeds[0], speeds[1]);  // nearer, stronger
    EXPECT_GT(speeds[1], speeds[2]);
    EXPECT_GT(speeds[2], 0);
    EXPECT_EQ(speeds[3], 0);  // beyond the radius
    // Nearest point counts: 5.5 to the centre, 5 to the near face.
    EXPECT_NEAR(speeds[2], 500 * (1 - 5.5f / 10), 1e-2f);
}

TEST_F(PhysicsTest, ForceOnceGivesMomentumOverOneStep) {
    engine().service<Physics>().setGravity({0, 0, 0});
    auto* shot = box("Shot", {0, 0, 0}, {0.2f, 0.2f, 0.2f});
    auto* rb = shot->addComponent<RigidBody>();
    rb->mass = 2;
    shot->transform().setRotation(eulerToQuat({0, 90, 0}));  // facing +X
    // Given in the object's own axes: after the quarter turn its +Z is the world's +X. The force
    // has to be kept until the body exists.
    rb->addRelativeForce({0, 0, 1000});  // before the body is even built
    stepOnce();
    // Force times step over mass: 1000 * 0.02 / 2 = 10.
    EXPECT_NEAR(rb->velocity().x, 1000 * 0.02f / 2, 1e-3f);
    EXPECT_NEAR(rb->velocity().z, 0, 1e-3f);
    // Kinematic bodies take no force and follow their object.
    rb->setKinematic(true);
    // This force must be dropped, not saved up. If it were kept, it would lift the body in the
    // step after setKinematic(false), and the last check would find y above 5.
    rb->addForce({0, 1000, 0});
    shot->transform().setPosition({0, 5, 0});
    stepOnce();
    EXPECT_EQ(shot->transform().position(), Vec3(0, 5, 0));
    rb->setKinematic(false);
    rb->setVelocity({0, 0, 0});
    stepOnce();
    EXPECT_NEAR(shot->transform().position().y, 5, 1e-4f);
}

TEST_F(PhysicsTest, OverlapSphereFindsTouchingColliders) {
    box("A", {2, 0, 0}, {1, 1, 1});
    box("B", {3.6f, 0, 0}, {1, 1, 1});
    sphereTrigger("T", {0, 2, 0}, 0.5f);
    // The near side of A is at x = 1.5, inside the radius of 2, and that of B is at 3.1, outside.
    // T touches as well, but it is a trigger and appears only when triggers are asked for.
    auto found = ph().overlapSphere({0, 0, 0}, 2);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->object().name(), "A");
    EXPECT_EQ(ph().overlapSphere({0, 0, 0}, 2, kAllLayers, TriggerQuery::Collide).size(), 2u);
}

// Colliders that moved for many steps while nothing looked for them are found where they are now, by
// queries and by triggers made later; a mask written straight onto a body's collider is picked up.
// Colliders that are not bodies sleep in the world; one moved by code is woken for the step after, so a
// body asleep where it comes is pushed away all the same.
TEST_F(PhysicsTest, AColliderMovedByCodeWakesTheBodyItPushes) {
    box("Floor", {0, -0.5f, 0}, {20, 1, 20});
    auto* crate = box("Crate", {0, 0.5f, 0}, {1, 1, 1});
    auto* rb = crate->addComponent<RigidBody>();
    auto* pusher = box("Pusher", {-3, 0.5f, 0}, {1, 1, 1});
    // Runs only until the body falls asleep; the limit keeps a body that never rests from hanging
    // the test, and the next line then fails it.
    for (int i = 0; i < 300 && !rb->isSleeping(); ++i) stepOnce();
    ASSERT_TRUE(rb->isSleeping());
    const float x0 = crate->transform().position().x;
    for (int i = 0; i < 60; ++i) {
        // Moves by 0.05 a step and ends at x = 0. It meets the crate at about x = -1, after 40
        // steps, and its front ends at 0.5, so the crate has to be pushed to about x = 1.
        pusher->transform().setPosition({-3 + 0.05f * float(i + 1), 0.5f, 0});
        stepOnce();
    }
    EXPECT_FALSE(rb->isSleeping());
    EXPECT_GT(crate->transform().position().x, x0 + 0.5f);
}

TEST_F(PhysicsTest, MovedCollidersAreFoundWhereTheyAreNow) {
    ph().setGravity({0, 0, 0});
    auto* ball = box("Ball", {0, 0, 0}, {1, 1, 1});
    auto* body = ball->addComponent<RigidBody>();
    body->setVelocity({10, 0, 0});
    auto* crate = box("Crate", {0, 0, 20}, {1, 1, 1});
    auto* zone = sphereTrigger("Zone", {0, 0, -20}, 1);
    // No query runs and no code moves a collider during these steps; the ball covers ground only
    // through its own velocity.
    for (int i = 0; i < 50; ++i) stepOnce();
    const float x = ball->transform().position().x;
    ASSERT_GT(x, 5);
    // Both are moved only after many steps at rest, so an old place remembered by the queries
    // would show up below.
    crate->transform().setPosition({0, 0, 40});
    zone->transform().setPosition({0, 30, 0});
    ph().syncTransforms();
    // The ball started here, so finding anything would mean that its old place is still on record.
    EXPECT_TRUE(ph().overlapSphere({0, 0, 0}, 2).empty());
    auto found = ph().overlapSphere({x, 0, 0}, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->object().name(), "Ball");
    found = ph().overlapSphere({0, 0, 40}, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->object().name(), "Crate");
    RaycastHit hit;
    // The ray starts at y = 20 and reaches 40, so it passes the zone's new place at 30. Triggers
    // have to be asked for, or the zone would be skipped.
    ASSERT_TRUE(ph().raycast({0, 20, 0}, {0, 1, 0}, 20, &hit, kDefaultRaycastLayers, TriggerQuery::Collide));
    EXPECT_EQ(hit.object->name(), "Zone");

    // A trigger made on the ball's path meets it, until the ball's collider stops asking for its layer.
    body->setVelocity({0, 0, 0});
    // The ball is halted first, so it stays inside the trigger that is placed on it and only the
    // mask can end the touch.
    stepOnce();
    listen(sphereTrigger("Late", ball->transform().position(), 1, 3), "late");
    stepOnce();
    EXPECT_EQ(countOf("late:enter:Ball"), 1);
    // This time the mask changes on the body's side, and layer 3 is the trigger's. Unlike an
    // ignored pair, a pair ended by its mask does report its exit.
    ball->getComponent<BoxCollider>()->collisionMask = ~(1 << 3);
    stepOnce();
    EXPECT_EQ(countOf("late:exit:Ball"), 1);
}

// Colliders that move steadily are given room ahead of them in the trees; that room must never count
// as touching: just past the turning point, or just beside the path, nothing is entered.
TEST_F(PhysicsTest, SteadyMoversMeetOnlyTheTriggersTheyTouch) {
    for (float speed : {0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(speed);
        g_events.clear();
        // Box half size 0.2, spheres radius 0.5: touching within 0.7 of a centre.
        listen(sphereTrigger("OnPath", {-5, 0, 0}, 0.5f), "on");
        listen(sphereTrigger("Ahead", {0.8f, 0, 0}, 0.5f), "ahead");
        listen(sphereTrigger("Beside", {-2, 0.75f, 0}, 0.5f), "beside");
        auto* mover = box("Crate", {-10, 0, 0}, {0.4f, 0.4f, 0.4f});
        stepOnce();
        const int n = int(std::lround(10 / speed));
        for (int i = 1; i <= n; ++i) {  // to x = 0 and back
            mover->transform().setPosition({-10 + speed * float(i), 0, 0});
            stepOnce();
        }
        for (int i = n - 1; i >= 0; --i) {
            mover->transform().setPosition({-10 + speed * float(i), 0, 0});
            stepOnce();
        }
        EXPECT_EQ(countOf("on:enter:Crate"), 2);
        EXPECT_EQ(countOf("on:exit:Crate"), 2);
        EXPECT_EQ(countOf("ahead:enter:Crate"), 0);
        EXPECT_EQ(countOf("beside:enter:Crate"), 0);
        for (const char* name : {"OnPath", "Ahead", "Beside", "Crate"}) engine().destroy(engine().find(name));
        stepOnce();
    }
}

// ---- the character mover ------------------------------------------------------------------------------

class MoverTest : public PhysicsTest {
protected:
    // With the centre one unit up, the object's position is at the feet, so standing on the ground
    // means y = 0.
    CharacterMover* character(const Vec3& feet) {
        auto* o = object("Hero", feet);
        auto* m = o->addComponent<CharacterMover>();
        m->center = {0, 1, 0};
        return m;
    }
    void ground() { box("Ground", {0, -0.5f, 0}, {100, 1, 100}); }
};

TEST_F(MoverTest, CannotPassAWallInOneMoveOrMany) {
    ground();
    box("Wall", {0, 1.5f, 5.5f}, {10, 3, 1});  // near face at z = 5
    auto* m = character({0, 0.01f, 0});
    // One move far longer than the wall is thick: the whole way must be checked, not just the end
    // point, or the character would land behind it.
    m->move({0, 0, 100});
    // The character's radius of 0.5 keeps its position half a unit from the near face. The lower
    // bound shows that it got as far as the wall and did not stop early.
    EXPECT_LT(m->transform().position().z, 5 - 0.5f + 1e-3f);
    EXPECT_GT(m->transform().position().z, 4.4f);
    EXPECT_TRUE(m->collisionFlags() & CollidedSides);

    auto* n = character({3, 0.01f, 0});
    // The moves add up to 40 units, so the wall is pressed again and again and small errors would
    // let the character creep in. The downward part keeps it on the ground, since the mover adds
    // no gravity itself.
    for (int i = 0; i < 200; ++i) n->move({0, -0.05f, 0.2f});
    EXPECT_LT(n->transform().position().z, 4.5f + 1e-3f);
    EXPECT_TRUE(n->isGrounded());
    EXPECT_NEAR(n->transform().position().y, 0, 0.05f);
}

TEST_F(MoverTest, SlidesAlongAWall) {
    ground();
    box("Wall", {0, 1.5f, 5.5f}, {40, 3, 1});
    auto* m = character({0, 0.01f, 4.4f});
    m->move({3, 0, 3});  // diagonal into the wall: the sideways part survives
    // Only 0.1 is left before the wall in Z, yet the whole 3 units along X must still be covered.
    EXPECT_NEAR(m->transform().position().x, 3, 0.05f);
    EXPECT_LT(m->transform().position().z, 4.51f);
}

TEST_F(MoverTest, StepsOverALowLedgeButNotATallOne) {
    ground();
    box("Curb", {0, 0.1f, 3}, {4, 0.2f, 1});
    box("Block", {10, 1, 3}, {4, 2, 1});
    auto* low = character({0, 0.01f, 0});
    auto* high = character({10, 0.01f, 0});
    // Sixty moves of 0.1 make 6 units. The curb, 0.2 high, ends at z = 3.5 and must be behind the
    // first character; the block, 2 high, begins at 2.5 and must hold the second.
    for (int i = 0; i < 60; ++i) {
        low->move({0, -0.05f, 0.1f});
        high->move({0, -0.05f, 0.1f});
    }
    EXPECT_GT(low->transform().position().z, 4);
    EXPECT_LT(high->transform().position().z, 2.5f + 1e-3f);
}

TEST_F(MoverTest, NoGravityOfItsOwnAndPushedOutWhenStartingInside) {
    ground();
    auto* m = character({0, 3, 0});
    m->move({0, 0, 0.5f});
    EXPECT_NEAR(m->transform().position().y, 3, 1e-4f);
    EXPECT_FALSE(m->isGrounded());
    // Teleported half into the ground by code: the next move lifts it out.
    m->transform().setPosition({0, -0.3f, 0});
    // A move of zero length still has to resolve an overlap, so the call must not return early
    // when there is nothing to travel.
    m->move({0, 0, 0});
    EXPECT_GT(m->transform().position().y, -0.05f);
}

TEST_F(MoverTest, DynamicBodiesBumpIntoIt) {
    ground();
    // The mover is never told to move; standing there is enough for bodies to collide with it.
    character({0, 0, 0});
    auto* ball = object("Ball", {0, 4, 0});
    ball->addComponent<SphereCollider>()->radius = 0.3f;
    ball->addComponent<RigidBody>();
    listen(ball, "ball");
    runGameSeconds(1.5);
    EXPECT_EQ(countOf("ball:hit:Hero"), 1);
    // Had the ball passed through, it would lie on the ground at its radius, 0.3. Above 1.5 it was
    // held up by the character.
    EXPECT_GT(ball->transform().position().y, 1.5f);
}

TEST_F(PhysicsTest, SceneDataBuildsColliders) {
    loadSceneJson("P", R"({"objects": [
        {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [10, 1, 10]}]},
        {"name": "Ball", "position": [0, 3, 0], "components": [
            {"type": "SphereCollider", "radius": 0.5},
            {"type": "RigidBody", "mass": 2, "drag": 0.1}]},
        {"name": "Zone", "components": [{"type": "CapsuleCollider", "isTrigger": true, "radius": 1, "height": 4}]},
        {"name": "Ramp", "components": [{"type": "MeshCollider",
            "vertices": [[0, 0, 0], [0, 0, 2], [2, 1, 0]], "triangles": [0, 1, 2]}]}]})");
    runGameSeconds(2);
    auto* ball = engine().scenes().active()->find("Ball");
    EXPECT_NEAR(ball->transform().position().y, 0.5f, 0.05f);
    // The ground, the ball, the trigger and the mesh each count as a collider, but only the ball
    // has a RigidBody and counts as a body.
    EXPECT_EQ(ph().colliderCount(), 4);
    EXPECT_EQ(ph().bodyCount(), 1);
}

}  // namespace
}  // namespace ms
