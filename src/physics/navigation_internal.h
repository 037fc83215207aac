#pragma once
// For platform code and benchmarks that need Detour's own objects. Not for game code.
class dtNavMesh;

namespace ms {

class Navigation;

namespace navigation_internal {

// The current mesh (built on demand); null when the scene has none.
const dtNavMesh* detourMesh(Navigation& n);

}  // namespace navigation_internal
}  // namespace ms
