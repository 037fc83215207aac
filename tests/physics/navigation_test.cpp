/*
 * Checks the walkable mesh built from a scene's box colliders, and the agents that move on it. The
 * tests go from point and path queries on the mesh, through agents that are given a destination
 * and stepped until they arrive, to building the mesh and keeping it in a cache file. An agent is
 * created first, then the engine is stepped once before the agent is asked about the mesh; its
 * path becomes known in a step after setDestination, not in the call itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "io/files.h"
#include "physics/navigation.h"
#include "physics/physics.h"
#include "support/engine_fixture.h"

namespace ms {
namespace {

// A 40 × 40 floor with a wall across the middle (gap at the east end) and, apart, a platform 3 high
// that no ramp reaches.
const char* kLevel = R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [40, 1, 40]}]},
    {"name": "Wall", "position": [-4, 1, 0], "components": [{"type": "BoxCollider", "size": [32, 2, 1]}]},
    {"name": "Island", "position": [0, 1.5, 30], "components": [{"type": "BoxCollider", "size": [6, 3, 6]}]}
]})";

// Loads the level afresh for each test. The wall spans x = -4 ± 16, from -20 to 12, so the only
// way past it is between 12 and the floor's edge at 20. The floor's top is at y = 0 and the
// island's at y = 3.
class NavTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        loadSceneJson("NavLevel", kLevel);
    }
    Navigation& nav() { return engine().service<Navigation>(); }
    // Speed and acceleration are set before the first step. Travel times in the tests follow from
    // speed 4: 20 units take at least 5 seconds.
    NavAgent* agent(const Vec3& at, const std::string& name = "Walker") {
        auto* o = engine().createObject(name);
        o->transform().setPosition(at);
        auto* a = o->addComponent<NavAgent>();
        a->speed = 4;
        a->acceleration = 20;
        return a;
    }
};

TEST_F(NavTest, NearestPointWithinTheDistanceAndTheAreas) {
    NavMeshHit hit;
    ASSERT_TRUE(nav().samplePosition({5, 2, -10}, hit, 3));
    EXPECT_TRUE(hit.hit);
    EXPECT_NEAR(hit.position.x, 5, 0.3f);
    EXPECT_NEAR(hit.position.y, 0, 0.3f);
    EXPECT_NEAR(hit.distance, 2, 0.3f);
    EXPECT_EQ(hit.mask, kWalkableAreaMask);
    // Off the floor by 10 units: found only with a search that reaches.
    EXPECT_FALSE(nav().samplePosition({30, 0, -10}, hit, 5));
    // The same struct held a hit a moment ago, so a failed search has to clear the flag.
    EXPECT_FALSE(hit.hit);
    ASSERT_TRUE(nav().samplePosition({30, 0, -10}, hit, 20));
    EXPECT_NEAR(hit.position.x, 20 - 0.5f, 0.4f);  // the edge, eroded by the agent radius
    // Polygons of no asked area are not found.
    EXPECT_FALSE(nav().samplePosition({5, 0, -10}, hit, 3, 0));
    // The top of the island counts as mesh.
    ASSERT_TRUE(nav().samplePosition({0, 4, 30}, hit, 2));
    EXPECT_NEAR(hit.position.y, 3, 0.3f);
}

// The return value and the status are separate answers: a partial path still counts as found, and
// only an invalid one gives false.
struct PathCase {
    const char* name;
    Vec3 from, to;
    NavPathStatus status;
    bool found;
};

class NavPathTest : public NavTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(NavPathTest, StatusOfThePath) {
    const PathCase& c = GetParam();
    NavPath path;
    EXPECT_EQ(nav().calculatePath(c.from, c.to, kAllAreas, path), c.found);
    EXPECT_EQ(path.status, c.status);
    // An invalid path has no corners, so the test must leave before it reads the front one.
    if (c.status == NavPathStatus::Invalid) {
        EXPECT_TRUE(path.corners.empty());
        return;
    }
    ASSERT_GE(path.corners.size(), 2u);
    EXPECT_NEAR(glm::length(path.corners.front() - c.from), 0, 0.3f);
    // A partial path ends short of its target, so the last corner is compared only when the path
    // is complete.
    if (c.status == NavPathStatus::Complete) {
        EXPECT_NEAR(glm::length(path.corners.back() - c.to), 0, 0.3f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NavPathTest,
    ::testing::Values(PathCase{"Straight", {-10, 0, -10}, {10, 0, -10}, NavPathStatus::Complete, true},
                      PathCase{"AroundTheWall", {-10, 0, -5}, {-10, 0, 5}, NavPathStatus::Complete, true},
                      PathCase{"OntoTheIsland", {0, 0, -10}, {0, 3, 30}, NavPathStatus::Partial, true},
                      PathCase{"EndInTheAir", {0, 0, -10}, {0, 40, 0}, NavPathStatus::Invalid, false},
                      PathCase{"EndFarOutside", {0, 0, -10}, {500, 0, 0}, NavPathStatus::Invalid, false},
                      PathCase{"StartOffTheMesh", {0, 40, 0}, {0, 0, -10}, NavPathStatus::Invalid, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavTest, PathAroundTheWallTurnsAtItsEnd) {
    NavPath path;
    ASSERT_TRUE(nav().calculatePath({-10, 0, -5}, {-10, 0, 5}, kAllAreas, path));
    // The gap is east of x = 12: the path goes there and back.
    float maxX = -1e9f;
    for (auto& c : path.corners) maxX = std::max(maxX, c.x);
    EXPECT_GT(maxX, 11.5f);
    // From x = -10 to the wall's end at 12 is 22 units, there and back 44, so a route round the
    // wall has to be longer than that.
    EXPECT_GT(path.length(), 2 * 22.0f);
}

TEST_F(NavTest, AgentReachesItsDestinationAndStops) {
    NavAgent* a = agent({-10, 0, -10});
    engine().step();
    ASSERT_TRUE(a->isOnNavMesh());
    // Zero means there is no destination. Once one is set, the distance is kUnknownDistance until
    // the path is worked out, so callers can't take a fresh order for an arrival.
    EXPECT_EQ(a->remainingDistance(), 0);  // nowhere to go yet
    ASSERT_TRUE(a->setDestination({10, 0, -10}));
    EXPECT_EQ(a->remainingDistance(), NavAgent::kUnknownDistance);  // path not known yet
    EXPECT_TRUE(a->pathPending());

    std::vector<float> remaining;
    Vec3 facing(0);
    for (int i = 0; i < 60 * 10; ++i) {
        engine().step();
        remaining.push_back(a->remainingDistance());
        if (i == 120) facing = a->transform().forward();
    }
    // The first sample was taken after one step, so the path is already known and the value is
    // close to the full 20 units.
    EXPECT_NEAR(remaining.front(), 20, 0.5f);
    // The distance may never grow along the way beyond rounding; the index is printed to show
    // which step broke the rule.
    for (size_t i = 1; i < remaining.size(); ++i) EXPECT_LE(remaining[i], remaining[i - 1] + 1e-3f) << i;
    EXPECT_LT(remaining.back(), 0.1f);
    EXPECT_NEAR(glm::length(a->transform().position() - Vec3(10, 0, -10)), 0, 0.15f);
    EXPECT_LT(glm::length(a->velocity()), 0.05f);
    EXPECT_EQ(a->pathStatus(), NavPathStatus::Complete);
    // Turned to face the way it walks (+X).
    EXPECT_GT(glm::dot(facing, Vec3(1, 0, 0)), 0.95f);
}

TEST_F(NavTest, StoppedAgentHoldsAndResumes) {
    NavAgent* a = agent({-10, 0, -10});
    engine().step();
    ASSERT_TRUE(a->setDestination({10, 0, -10}));
    runGameSeconds(1);
    // Stopping keeps the destination: clearing the flag below is enough to go on, with no second
    // setDestination.
    a->isStopped = true;
    runGameSeconds(1);  // comes to a halt
    const Vec3 held = a->transform().position();
    const float left = a->remainingDistance();
    runGameSeconds(1);
    EXPECT_NEAR(glm::length(a->transform().position() - held), 0, 1e-3f);
    EXPECT_NEAR(a->remainingDistance(), left, 0.05f);
    // One second at speed 4 covers at most 4 of the 20 units, so plenty must be left. This shows
    // that the agent was halted on its way and had not simply arrived.
    EXPECT_GT(left, 5);
    a->isStopped = false;
    runGameSeconds(8);
    EXPECT_NEAR(glm::length(a->transform().position() - Vec3(10, 0, -10)), 0, 0.15f);
}

TEST_F(NavTest, SpeedZeroStandsStill) {
    NavAgent* a = agent({-10, 0, -10});
    a->speed = 0;
    engine().step();
    ASSERT_TRUE(a->setDestination({10, 0, -10}));
    runGameSeconds(2);
    EXPECT_NEAR(a->transform().position().x, -10, 0.05f);
}

TEST_F(NavTest, UnreachableAndOffMeshNeverCrash) {
    NavAgent* a = agent({-10, 0, -10});
    engine().step();
    EXPECT_FALSE(a->setDestination({0, 40, 0}));  // nothing near
    // Accepting a destination says only that mesh lies near it. That it can't be reached shows
    // later, in pathStatus.
    ASSERT_TRUE(a->setDestination({0, 3, 30}));   // on the island: partial
    runGameSeconds(12);
    EXPECT_EQ(a->pathStatus(), NavPathStatus::Partial);
    // The floor ends at z = 20 and the island begins at 30 - 3 = 27.
    EXPECT_LT(a->transform().position().z, 27);  // at the floor's edge below it, not on it

    // An agent with no mesh in reach must answer each call with a plain failure, and the steps at
    // the end must get through with it in the scene.
    NavAgent* lost = agent({0, 50, 0}, "Lost");
    engine().step();
    EXPECT_FALSE(lost->isOnNavMesh());
    EXPECT_FALSE(lost->setDestination({0, 0, 0}));
    EXPECT_EQ(lost->remainingDistance(), 0);
    NavPath path;
    EXPECT_FALSE(lost->calculatePath({0, 0, 0}, path));
    EXPECT_EQ(path.status, NavPathStatus::Invalid);
    runGameSeconds(0.5);
}

TEST_F(NavTest, BaseOffsetLiftsTheObject) {
    NavAgent* a = agent({0, 12, -10}, "Jet");
    // The offset must be set before the first step: at y = 12 with an offset of 12 the agent's own
    // point is at y = 0, on the mesh. Destinations are still given on the mesh, not at the
    // object's height.
    a->baseOffset = 12;
    engine().step();
    ASSERT_TRUE(a->isOnNavMesh());
    ASSERT_TRUE(a->setDestination({5, 0, -10}));
    runGameSeconds(3);
    EXPECT_NEAR(a->transform().position().y, 12, 0.2f);
    a->baseOffset = 4;  // sinking
    engine().step();
    EXPECT_NEAR(a->transform().position().y, 4, 0.2f);
}

TEST_F(NavTest, MovedByCodeTheAgentFollows) {
    NavAgent* a = agent({-10, 0, -10});
    engine().step();
    a->transform().setPosition({8, 0, 8});
    engine().step();
    ASSERT_TRUE(a->setDestination({8, 0, 12}));
    // Three seconds at speed 4 cover at most 12 units. That is enough for the 4 units from the new
    // place, but not for the 28 or more from the old one, so arriving proves that the agent took
    // over the new position.
    runGameSeconds(3);
    EXPECT_NEAR(glm::length(a->transform().position() - Vec3(8, 0, 12)), 0, 0.15f);
}

TEST_F(NavTest, CachedBuildLoadsAndAChangedSceneRebuilds) {
    ASSERT_TRUE(nav().build());
    EXPECT_FALSE(nav().loadedFromCache());
    EXPECT_GT(nav().tileCount(), 1);
    const auto file = dataDir() / "navmesh-NavLevel.bin";
    ASSERT_TRUE(fileExists(file));

    // Nothing in the scene has changed since the file was written, so this build must come from
    // the file and still give a mesh that finds paths.
    ASSERT_TRUE(nav().build());
    EXPECT_TRUE(nav().loadedFromCache());
    NavPath path;
    EXPECT_TRUE(nav().calculatePath({-10, 0, -5}, {-10, 0, 5}, kAllAreas, path));
    EXPECT_EQ(path.status, NavPathStatus::Complete);

    // The wall grows: a different input, built afresh; now there is no way round.
    auto* wall = engine().scenes().active()->find("Wall");
    // At 80 wide and centred, the wall reaches past both edges of the 40 wide floor and closes the
    // gap.
    wall->getComponent<BoxCollider>()->size = {80, 2, 1};
    wall->transform().setPosition({0, 1, 0});
    ASSERT_TRUE(nav().build());
    EXPECT_FALSE(nav().loadedFromCache());
    EXPECT_TRUE(nav().calculatePath({-10, 0, -5}, {-10, 0, 5}, kAllAreas, path));
    EXPECT_EQ(path.status, NavPathStatus::Partial);

    // A damaged cache is not trusted.
    {
        // Opening for both reading and writing keeps the existing contents. Only eight bytes in
        // the middle are replaced, so the damage has to be noticed from the data, not from a
        // missing file.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(200);
        f.write("garbage!", 8);
    }
    ASSERT_TRUE(nav().build());
    EXPECT_FALSE(nav().loadedFromCache());
    EXPECT_TRUE(nav().calculatePath({-10, 0, -5}, {-10, 0, 5}, kAllAreas, path));
    EXPECT_EQ(path.status, NavPathStatus::Partial);
}

TEST_F(NavTest, AgentsOwnCollidersAreNotGround) {
    // A tall agent-carrying crate must not turn into a walkable block under the agent.
    auto* o = engine().createObject("Crate");
    o->transform().setPosition({-10, 0, -10});
    o->addComponent<BoxCollider>()->size = {1, 6, 1};
    o->addComponent<NavAgent>();
    ASSERT_TRUE(nav().build());
    NavMeshHit hit;
    // The crate's top is at y = 3, nearer to the query at y = 6 than the floor is. If it counted
    // as ground, the hit would be at 3; a reach of 7 still gets down to the floor.
    ASSERT_TRUE(nav().samplePosition({-10, 6, -10}, hit, 7));
    EXPECT_NEAR(hit.position.y, 0, 0.3f);
}

TEST_F(NavTest, SceneLoadBuildsTheMesh) {
    nav();  // the service listens from now on
    loadSceneJson("NavLevel2", R"({"objects": [
        {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [20, 1, 20]}]},
        {"name": "Walker", "components": [{"type": "NavAgent", "speed": 5}]}]})");
    // There is no call to build() here: both the mesh and its file come from loading the scene.
    EXPECT_TRUE(nav().hasMesh());
    EXPECT_TRUE(fileExists(dataDir() / "navmesh-NavLevel2.bin"));
    auto* walker = engine().scenes().active()->find("Walker")->getComponent<NavAgent>();
    EXPECT_TRUE(walker->isOnNavMesh());
}

}  // namespace
}  // namespace ms
