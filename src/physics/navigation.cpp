// Navigation on Recast (mesh build), Detour (queries) and DetourCrowd (agents): the service itself. The
// mesh is in navigation_mesh.cpp, the agents in navigation_crowd.cpp, their shared state in
// navigation_world.h.
#include "physics/navigation.h"

#include "physics/navigation_internal.h"
#include "physics/navigation_world.h"

namespace ms {

// ---- NavPath -------------------------------------------------------------------------------------------

float NavPath::length() const {
    // Fewer than two corners give a length of 0.
    float d = 0;
    for (size_t i = 1; i < corners.size(); ++i) d += glm::length(corners[i] - corners[i - 1]);
    return d;
}

// ---- Navigation ----------------------------------------------------------------------------------------

Navigation::Navigation(Engine& engine) : engine_(engine), impl_(std::make_unique<NavigationImpl>(engine)) {
    // Each scene gets its mesh as it loads; the old one goes with the old scene.
    loadedListener_ = engine_.scenes().addLoadedListener([this](Scene&) {
        impl_->walk.dirty = true;
        impl_->walk.build();
        impl_->crowd.attachAll();
    });
}

// The listener captures this, so it must be removed before the object is gone.
Navigation::~Navigation() { engine_.scenes().removeListener(loadedListener_); }

Navigation& navigation() { return Engine::current().service<Navigation>(); }

bool Navigation::build() {
    const bool ok = impl_->walk.build();
    // Runs even when the build failed; the result reports the mesh alone.
    impl_->crowd.attachAll();
    return ok;
}
bool Navigation::hasMesh() const { return impl_->walk.mesh != nullptr; }
bool Navigation::loadedFromCache() const { return impl_->walk.fromCache; }
bool Navigation::loadedFromShipped() const { return impl_->walk.fromShipped; }
int Navigation::tileCount() const { return impl_->walk.tiles; }
// Only raises the flag; the present mesh stays in place until something rebuilds it.
void Navigation::invalidate() { impl_->walk.dirty = true; }
int Navigation::agentCount() const { return int(impl_->crowd.agents.size()); }

// Clears hit first, so a failed call never leaves an earlier result in it.
bool Navigation::samplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask) {
    hit = NavMeshHit{};
    // Written as a negated comparison so that a NaN distance is turned away along with negative
    // ones.
    if (!impl_->walk.ensureMesh() || !(maxDistance >= 0)) return false;
    const dtQueryFilter f = WalkMesh::filterFor(areaMask);
    dtPolyRef ref = 0;
    Vec3 p;
    if (!impl_->walk.nearest(source, Vec3(maxDistance), f, ref, p)) return false;
    const float d = glm::length(p - source);
    // The search takes maxDistance per axis, which can admit points farther off in a straight
    // line: with 2, an offset of (1.5, 1.5, 1.5) is about 2.6 away and is rejected here.
    if (d > maxDistance) return false;
    unsigned char area = 0;
    impl_->walk.mesh->getPolyArea(ref, &area);
    hit.position = p;
    hit.distance = d;
    // Turns the area number into its mask bit: area 0 gives 1, which is kWalkableAreaMask, and
    // area 3 would give 8.
    hit.mask = 1 << area;
    hit.hit = true;
    return true;
}

bool Navigation::calculatePath(const Vec3& from, const Vec3& to, int areaMask, NavPath& path) {
    return impl_->walk.path(from, to, areaMask, path);
}

void Navigation::lateUpdate(float dt) { impl_->crowd.update(dt); }

void Navigation::setFocus(const Vec3& p) {
    impl_->crowd.focusSet = true;
    impl_->crowd.focus = p;
}
// The stored point is left as it was; the flag alone says whether it counts.
void Navigation::clearFocus() { impl_->crowd.focusSet = false; }

void Navigation::onSceneUnloaded() {
    // Users go before what they use: a Detour query keeps a plain pointer to its mesh, so the mesh
    // is released last.
    impl_->crowd.dropCrowd();
    impl_->walk.query.reset();
    impl_->walk.mesh.reset();
    // Makes the next use build again instead of taking the empty state as current.
    impl_->walk.dirty = true;
}

}  // namespace ms

namespace ms::navigation_internal {

// May build the mesh first, and returns null when there is none. The pointer is borrowed: the walk
// mesh keeps ownership and drops it when the scene unloads, so callers should not hold on to it.
const dtNavMesh* detourMesh(Navigation& n) {
    n.impl().walk.ensureMesh();
    return n.impl().walk.mesh.get();
}

std::filesystem::path shipMesh(Navigation& n, const std::filesystem::path& dir) { return n.impl().walk.ship(dir); }

std::filesystem::path shippedMeshDir(const Engine& e) { return WalkMesh::shippedDir(e); }

}  // namespace ms::navigation_internal
