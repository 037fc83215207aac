#pragma once
// The navigation service's parts: the walkable mesh (its build, its cache and the queries on it) and the
// crowd that walks the agents over it, held together by NavigationImpl. Internal to src/physics: it
// names Detour types.
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "physics/navigation.h"

namespace ms {

namespace nav {

constexpr int kMaxPathPolys = 256;

struct MeshDeleter {
    void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
    void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
    void operator()(dtCrowd* c) const { dtFreeCrowd(c); }
};

inline Vec3 v3(const float* f) { return {f[0], f[1], f[2]}; }

struct BuildInput;

}  // namespace nav

// ---- the mesh --------------------------------------------------------------------------------------------

// The walkable mesh of the active scene: built from the static colliders (or loaded from the cache when
// that is current), and the point and path queries on it.
class WalkMesh {
public:
    explicit WalkMesh(Engine& e) : engine(e) {}

    Engine& engine;
    std::unique_ptr<dtNavMesh, nav::MeshDeleter> mesh;
    std::unique_ptr<dtNavMeshQuery, nav::MeshDeleter> query;
    bool dirty = true;
    bool fromCache = false;    // read from a shipped mesh or the data folder's cache
    bool fromShipped = false;  // read from a mesh shipped with the assets
    uint64_t inputHash = 0;    // of what the last build was made from (0: nothing to build from)
    std::string sceneName;
    int tiles = 0;
    float climb = 0.4f;
    // Told just before the old mesh goes (the crowd on it goes with it).
    std::function<void()> onRebuild;

    bool build();
    bool ensureMesh();
    // Writes the current mesh as a shipped one into dir; the file written, or empty.
    std::filesystem::path ship(const std::filesystem::path& dir);
    static std::filesystem::path shippedDir(const Engine& e);

    static dtQueryFilter filterFor(int areaMask);
    bool nearest(const Vec3& p, const Vec3& half, const dtQueryFilter& filter, dtPolyRef& ref, Vec3& out) const;
    bool endOnMesh(const Vec3& p, const dtQueryFilter& f, dtPolyRef& ref, Vec3& out) const;
    bool path(const Vec3& from, const Vec3& to, int areaMask, NavPath& result);
    bool pathBetween(dtPolyRef sref, const Vec3& s, dtPolyRef eref, const Vec3& e, const dtQueryFilter& f,
                     NavPath& result) const;

private:
    bool initMesh(const dtNavMeshParams& p);
    bool buildTiles(const nav::BuildInput& in);
    bool save(const std::filesystem::path& file, uint64_t hash);
    bool load(const std::filesystem::path& file, uint64_t hash);
};

// ---- the crowd -------------------------------------------------------------------------------------------

struct NavAgentRec {
    NavAgent* agent = nullptr;
    int idx = -1;
    bool warned = false;
    bool hasTarget = false;
    bool requested = false;  // the crowd is walking us to the target
    bool arrived = false;
    bool stopped = false;    // as applied
    Vec3 target{0};          // as asked
    Vec3 targetOnMesh{0};
    dtPolyRef targetRef = 0;
    Vec3 lastWritten{0};
    NavPathStatus status = NavPathStatus::Invalid;
    mutable long cachedFrame = -1;
    mutable float cachedRemaining = 0;
    dtCrowdAgentParams applied{};
    int filter = 0;
};

// The agents and the Detour crowd that moves them over the mesh.
class NavCrowd {
public:
    NavCrowd(Engine& e, WalkMesh& w) : engine(e), walk(w) {}

    std::unique_ptr<dtCrowd, nav::MeshDeleter> crowd;
    std::vector<std::unique_ptr<NavAgentRec>> agents;

    void dropCrowd();
    bool attach(NavAgentRec& r);
    void attachAll();
    bool setDestination(NavAgentRec& r, const Vec3& target);
    bool pending(const NavAgentRec& r) const;
    float remaining(const NavAgentRec& r) const;
    bool warp(NavAgentRec& r, const Vec3& objectPos);
    void update(float dt);
    void add(NavAgent& a);
    void remove(NavAgent& a);

    bool focusSet = false;
    Vec3 focus{0};

private:
    // Avoidance bands by distance to the focus (squared metres); the crowd's avoidance setting of the
    // same index samples more finely the nearer the band.
    static constexpr float kNearBand = 20 * 20, kMidBand = 45 * 45;
    Ref<SceneObject> player;  // the focus when none is set
    long playerSearchFrame = -1000;
    bool focusOf(Vec3& at);
    int bandOf(const NavAgent& a, bool haveFocus, const Vec3& at) const;
    Engine& engine;
    WalkMesh& walk;
    int crowdCapacity = 0;
    float crowdRadius = 0;
    std::map<int, int> filterOfMask;  // area mask → crowd filter index

    int filterIndex(int mask);
    bool ensureCrowd(int needed, float radius);
    static dtCrowdAgentParams paramsOf(const NavAgent& a, int filter, int band = 0);
    static bool sameParams(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b);
    Vec3 feetOf(const NavAgent& a) const { return a.transform().position() - Vec3(0, a.baseOffset, 0); }
    Vec3 placementHalf(const NavAgent& a) const;
    void detach(NavAgentRec& r);
    void request(NavAgentRec& r);
    void writePose(NavAgentRec& r, const Vec3& feet, const Vec3& vel, float dt);
    bool pathFromAgent(const NavAgentRec& r, const dtQueryFilter& f, NavPath& p);
};

// ---- the whole -------------------------------------------------------------------------------------------

struct NavigationImpl {
    explicit NavigationImpl(Engine& e) : walk(e), crowd(e, walk) {
        walk.onRebuild = [this] { crowd.dropCrowd(); };
    }

    WalkMesh walk;
    NavCrowd crowd;
};

}  // namespace ms
