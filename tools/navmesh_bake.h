#pragma once
// Opening every scene of an assets folder the way the game opens it, for the shipped walkable meshes: the
// bake tool writes one for each opening, and a test checks that each opening finds its own.
#include <filesystem>
#include <functional>
#include <string>

namespace ms {

class Navigation;

namespace navbake {

// One opening: the scene, the level it was opened at (the play scene opens once per level of its
// table; 0 for scenes without one) and the navigation service just after the load.
using Visit = std::function<void(const std::string& scene, int level, Navigation& nav)>;

// Loads each scene file of assetsDir/scenes in a fresh engine (the play scene once per level), with the
// data folder and store in scratch (a folder it empties); calls visit after each load. The scenes that
// failed to load, one line each ("Scene: why"); empty when all loaded.
std::string forEachOpening(const std::filesystem::path& assetsDir, const std::filesystem::path& scratch,
                           const Visit& visit);

}  // namespace navbake
}  // namespace ms
