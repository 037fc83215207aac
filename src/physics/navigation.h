#pragma once
// Navigation: a mesh of the walkable surfaces, built when a scene loads from its static colliders (see
// Collider::navigationStatic), queries on it, and agents that walk it.
//
// The build is cached in the data folder, one file per scene, stamped with a hash of everything that goes
// into it (triangles and settings): a scene whose geometry or settings changed builds afresh, an unchanged
// one loads in a few milliseconds. The mesh is cut into square tiles, built in parallel on first build.
//
// Areas: every walkable polygon has area 0; area masks are bit sets of areas (bit 0, value 1, walkable).
// Agents are moved during the frame loop's late systems step (after routines, before onLateFrame).
#include <limits>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/math.h"
#include "engine/object.h"

namespace ms {

inline constexpr int kAllAreas = -1;
inline constexpr int kWalkableAreaMask = 1;

enum class NavPathStatus { Complete, Partial, Invalid };

struct NavMeshHit {
    Vec3 position{0};
    float distance = 0;
    int mask = 0;  // area bit of the polygon found
    bool hit = false;
};

struct NavPath {
    NavPathStatus status = NavPathStatus::Invalid;
    std::vector<Vec3> corners;  // start, turns, end
    float length() const;
};

// Optional, one per scene: how the mesh of that scene is built.
class NavMeshSettings : public Component {
public:
    float cellSize = 0.3f;
    float cellHeight = 0.1f;  // walkable surfaces sit up to one cell above the floor
    float agentHeight = 2;
    float agentRadius = 0.5f;
    float agentMaxClimb = 0.4f;
    float agentMaxSlope = 45;  // degrees
    int tileSize = 64;         // cells along a tile's side
    float regionMinSize = 8;
    float regionMergeSize = 20;
    float edgeMaxLength = 12;
    float edgeMaxError = 1.3f;
    float detailSampleDistance = 6;
    float detailSampleMaxError = 1;
};

struct NavigationImpl;
class NavCrowd;

class Navigation : public System {
public:
    explicit Navigation(Engine& engine);
    ~Navigation() override;
    Navigation(const Navigation&) = delete;

    // Builds the mesh of the active scene now (from the cache when it is current). False when the scene
    // has no walkable geometry. Scene loads do this by themselves; code that builds a level by hand calls it.
    bool build();
    bool hasMesh() const;
    bool loadedFromCache() const;    // the last build came from a shipped mesh or the data folder's cache
    bool loadedFromShipped() const;  // the last build came from a mesh shipped with the assets
    int tileCount() const;
    // The next query or agent step builds again.
    void invalidate();

    // Nearest point of the mesh within maxDistance of source, on polygons of the mask's areas.
    bool samplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask = kAllAreas);
    // Path between two points. Invalid when either end is not on the mesh (within kEndSearch of it);
    // Partial when the end cannot be reached (the path stops at the nearest reachable point); Complete
    // otherwise. Returns whether a path (complete or partial) was found.
    bool calculatePath(const Vec3& from, const Vec3& to, int areaMask, NavPath& path);
    // How far off the mesh a path's ends, or an agent's position, may be.
    static constexpr float kEndSearchHorizontal = 2;
    static constexpr float kEndSearchVertical = 4;

    int agentCount() const;

    // Where detail matters: agents near it avoid one another with the finest sampling, those further off
    // with coarser and cheaper sampling. Without a focus set, the object tagged "Player" is the focus.
    void setFocus(const Vec3& p);
    void clearFocus();

    void lateUpdate(float dt) override;
    void onSceneUnloaded() override;
    FramePhase framePhase() const override { return FramePhase::Navigation; }

    NavigationImpl& impl() { return *impl_; }

private:
    Engine& engine_;
    std::unique_ptr<NavigationImpl> impl_;
    int loadedListener_ = 0;
};

Navigation& navigation();

struct NavAgentRec;

// Walks the mesh toward a destination, avoiding other agents; moves its object (feet on the mesh, raised
// by baseOffset) and turns it to face its motion. Fields may be written directly.
class NavAgent : public Component {
public:
    static constexpr float kUnknownDistance = std::numeric_limits<float>::infinity();

    float speed = 3.5f;
    float angularSpeed = 120;  // degrees per second
    float acceleration = 8;
    float stoppingDistance = 0;
    float radius = 0.5f;
    float height = 2;
    float baseOffset = 0;  // height of the object above the mesh (flying vehicles)
    bool isStopped = false;
    bool updatePosition = true;
    bool updateRotation = true;
    int areaMask = kAllAreas;

    // False when the agent is not on the mesh or the point has no mesh near it.
    bool setDestination(const Vec3& target);
    Vec3 destination() const;
    // Along the path to the destination. kUnknownDistance while the path is still being worked out, 0
    // when no destination was ever set.
    float remainingDistance() const;
    bool hasPath() const;
    bool pathPending() const;
    NavPathStatus pathStatus() const;
    bool calculatePath(const Vec3& target, NavPath& path) const;
    // Puts the agent at the mesh point nearest to p (its path, if any, goes on from there).
    bool warp(const Vec3& p);
    void resetPath();
    Vec3 velocity() const;
    bool isOnNavMesh() const;

    void onEnable() override;
    void onDisable() override;

private:
    friend class NavCrowd;
    NavAgentRec* rec_ = nullptr;
};

}  // namespace ms
