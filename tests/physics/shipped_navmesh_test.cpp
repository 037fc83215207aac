// Walkable meshes shipped with the assets: read when they were made from the scene as it is, never
// otherwise, and current for every opening of the game's own scenes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "io/files.h"
#include "navmesh_bake.h"
#include "physics/navigation.h"
#include "physics/navigation_internal.h"
#include "physics/physics.h"
#include "support/engine_fixture.h"

namespace ms {
namespace {

namespace fs = std::filesystem;

// A floor with a wall across it that leaves a gap at the east end.
const char* kLevel = R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [40, 1, 40]}]},
    {"name": "Wall", "position": [-4, 1, 0], "components": [{"type": "BoxCollider", "size": [32, 2, 1]}]}
]})";

// The engine reads its assets (and so its shipped meshes) from a folder of the test's own.
class ShippedNavMeshTest : public test::EngineTest {
protected:
    EngineConfig config() override {
        EngineConfig c;
        c.assetsDir = (dataDir() / "assets").string();
        return c;
    }
    Navigation& nav() { return engine().service<Navigation>(); }
    fs::path shippedDir() { return navigation_internal::shippedMeshDir(engine()); }
    NavPathStatus across() {
        NavPath path;
        nav().calculatePath({-10, 0, -5}, {-10, 0, 5}, kAllAreas, path);
        return path.status;
    }
    void closeTheGap() {
        auto* wall = engine().scenes().active()->find("Wall");
        wall->getComponent<BoxCollider>()->size = {80, 2, 1};
        wall->transform().setPosition({0, 1, 0});
    }
};

TEST_F(ShippedNavMeshTest, ReadOnlyWhenMadeFromTheSceneAsItIs) {
    nav();  // there before the load, which then builds the mesh
    loadSceneJson("NavLevel", kLevel);
    ASSERT_TRUE(nav().hasMesh());
    ASSERT_FALSE(nav().loadedFromShipped());
    const fs::path open = navigation_internal::shipMesh(nav(), shippedDir());
    ASSERT_FALSE(open.empty());
    removeFile(dataDir() / "navmesh-NavLevel.bin");

    // The same input: the shipped mesh is read, and the data folder gets no cache of its own.
    ASSERT_TRUE(nav().build());
    EXPECT_TRUE(nav().loadedFromShipped());
    EXPECT_EQ(across(), NavPathStatus::Complete);
    EXPECT_FALSE(fileExists(dataDir() / "navmesh-NavLevel.bin"));

    // The scene changed since: that mesh has another name and goes unread; the right one is built.
    closeTheGap();
    ASSERT_TRUE(nav().build());
    EXPECT_FALSE(nav().loadedFromShipped());
    EXPECT_EQ(across(), NavPathStatus::Partial);
    const fs::path closed = navigation_internal::shipMesh(nav(), shippedDir());
    ASSERT_FALSE(closed.empty());
    EXPECT_NE(open, closed);

    // What a wrong file under the right name must never do: give the other scene's mesh.
    const struct {
        const char* what;
        std::function<void()> spoil;
    } wrongFiles[] = {
        {"a mesh of the open wall named as the closed one's",
         [&] { fs::copy_file(open, closed, fs::copy_options::overwrite_existing); }},
        {"a damaged file", [&] {
             fs::copy_file(open, closed, fs::copy_options::overwrite_existing);  // any mesh, then spoilt
             std::fstream f(closed, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(200);
             f.write("garbage!", 8);
         }},
        {"a cut-off file", [&] { fs::resize_file(closed, 100); }},
    };
    for (const auto& c : wrongFiles) {
        SCOPED_TRACE(c.what);
        c.spoil();
        removeFile(dataDir() / "navmesh-NavLevel.bin");
        ASSERT_TRUE(nav().build());
        EXPECT_FALSE(nav().loadedFromShipped());
        EXPECT_FALSE(nav().loadedFromCache());
        EXPECT_EQ(across(), NavPathStatus::Partial);
    }
}

// Fails when a scene's static geometry changed without its shipped meshes being made again: run
// tools/bake-navmesh and commit assets/navmesh.
TEST(ShippedNavMesh, EveryOpeningOfTheGameFindsItsOwnAndNoneIsLeftOver) {
    const fs::path assets = MS_ASSETS_DIR;
    const fs::path root = test::freshTestFolder(), scratch = root / "data", made = root / "made";
    fs::create_directories(made);
    std::set<fs::path> used;
    int openings = 0;
    const std::string failed =
        navbake::forEachOpening(assets, scratch, [&](const std::string& scene, int level, Navigation& nav) {
            if (!nav.hasMesh()) return;
            ++openings;
            EXPECT_TRUE(nav.loadedFromShipped())
                << scene << " at level " << level << " has no current shipped mesh: run tools/bake-navmesh";
            const fs::path mine = navigation_internal::shipMesh(nav, made);
            used.insert(mine.filename());
        });
    EXPECT_EQ(failed, "");
    EXPECT_GE(openings, 10);  // the play scene's levels at least
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(assets / "navmesh", ec))
        EXPECT_TRUE(used.count(f.path().filename()))
            << f.path().filename() << " is made from no scene as it is now: run tools/bake-navmesh";
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace ms
