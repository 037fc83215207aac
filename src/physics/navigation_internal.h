#pragma once
// For platform code, tools and benchmarks that need Detour's own objects or the shipped meshes. Not for
// game code.
#include <filesystem>

class dtNavMesh;

namespace ms {

class Engine;
class Navigation;

namespace navigation_internal {

// The current mesh (built on demand); null when the scene has none.
const dtNavMesh* detourMesh(Navigation& n);

// Where the assets keep shipped meshes, and writing the active scene's current mesh there as one (named by
// the scene and the hash of its input). The file written, or empty when there is no mesh.
std::filesystem::path shippedMeshDir(const Engine& e);
std::filesystem::path shipMesh(Navigation& n, const std::filesystem::path& dir);

}  // namespace navigation_internal
}  // namespace ms
