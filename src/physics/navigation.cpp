// Navigation on Recast (mesh build), Detour (queries) and DetourCrowd (agents).
#include "physics/navigation.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include "io/files.h"
#include "engine/log.h"
#include "physics/physics.h"

namespace ms {

namespace {

constexpr uint32_t kCacheMagic = 0x564e534d;  // "MSNV"
constexpr uint32_t kCacheVersion = 1;
constexpr int kMaxPathPolys = 256;
constexpr int kQueryNodes = 4096;
constexpr float kArriveEpsilon = 0.05f;

struct MeshDeleter {
    void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
    void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
    void operator()(dtCrowd* c) const { dtFreeCrowd(c); }
};

struct Settings {
    float cellSize, cellHeight, agentHeight, agentRadius, agentMaxClimb, agentMaxSlope;
    int tileSize;
    float regionMinSize, regionMergeSize, edgeMaxLength, edgeMaxError, detailSampleDistance, detailSampleMaxError;
};

Settings settingsOf(const NavMeshSettings& s) {
    return {std::max(s.cellSize, 0.05f), std::max(s.cellHeight, 0.05f), s.agentHeight, s.agentRadius,
            s.agentMaxClimb, s.agentMaxSlope, std::clamp(s.tileSize, 16, 1024), s.regionMinSize,
            s.regionMergeSize, s.edgeMaxLength, s.edgeMaxError, s.detailSampleDistance, s.detailSampleMaxError};
}

uint64_t fnv(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
    auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

struct BuildInput {
    std::vector<float> verts;
    std::vector<int> tris;
    Settings s;
    float bmin[3], bmax[3];
};

struct TileData {
    int tx = 0, ty = 0;
    unsigned char* data = nullptr;
    int size = 0;
};

// One tile of the mesh, as in the usual tiled build. Null when the tile has no walkable surface.
unsigned char* buildTile(const BuildInput& in, int tx, int ty, int maxPolysPerTile, int& outSize) {
    outSize = 0;
    const Settings& s = in.s;
    rcContext ctx(false);
    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    cfg.walkableHeight = int(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = int(std::floor(s.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = int(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = int(s.edgeMaxLength / s.cellSize);
    cfg.maxSimplificationError = s.edgeMaxError;
    cfg.minRegionArea = int(rcSqr(s.regionMinSize));
    cfg.mergeRegionArea = int(rcSqr(s.regionMergeSize));
    cfg.maxVertsPerPoly = 6;
    cfg.tileSize = s.tileSize;
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.tileSize + cfg.borderSize * 2;
    cfg.detailSampleDist = s.detailSampleDistance < 0.9f ? 0 : s.cellSize * s.detailSampleDistance;
    cfg.detailSampleMaxError = s.cellHeight * s.detailSampleMaxError;
    const float tcs = s.tileSize * s.cellSize;
    cfg.bmin[0] = in.bmin[0] + tx * tcs;
    cfg.bmin[1] = in.bmin[1];
    cfg.bmin[2] = in.bmin[2] + ty * tcs;
    cfg.bmax[0] = in.bmin[0] + (tx + 1) * tcs;
    cfg.bmax[1] = in.bmax[1];
    cfg.bmax[2] = in.bmin[2] + (ty + 1) * tcs;
    cfg.bmin[0] -= cfg.borderSize * cfg.cs;
    cfg.bmin[2] -= cfg.borderSize * cfg.cs;
    cfg.bmax[0] += cfg.borderSize * cfg.cs;
    cfg.bmax[2] += cfg.borderSize * cfg.cs;

    // The triangles that reach into this tile.
    std::vector<int> tris;
    const int ntAll = int(in.tris.size() / 3);
    for (int i = 0; i < ntAll; ++i) {
        const int* t = &in.tris[3 * i];
        float mn[2] = {1e30f, 1e30f}, mx[2] = {-1e30f, -1e30f};
        for (int k = 0; k < 3; ++k) {
            const float* v = &in.verts[3 * t[k]];
            mn[0] = std::min(mn[0], v[0]);
            mx[0] = std::max(mx[0], v[0]);
            mn[1] = std::min(mn[1], v[2]);
            mx[1] = std::max(mx[1], v[2]);
        }
        if (mx[0] < cfg.bmin[0] || mn[0] > cfg.bmax[0] || mx[1] < cfg.bmin[2] || mn[1] > cfg.bmax[2]) continue;
        tris.insert(tris.end(), t, t + 3);
    }
    if (tris.empty()) return nullptr;
    const int nt = int(tris.size() / 3);
    const int nv = int(in.verts.size() / 3);

    rcHeightfield* solid = rcAllocHeightfield();
    rcCompactHeightfield* chf = nullptr;
    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;
    rcPolyMeshDetail* dmesh = nullptr;
    unsigned char* navData = nullptr;
    auto cleanup = [&] {
        rcFreeHeightField(solid);
        rcFreeCompactHeightfield(chf);
        rcFreeContourSet(cset);
        rcFreePolyMesh(pmesh);
        rcFreePolyMeshDetail(dmesh);
    };
    do {
        if (!rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) break;
        std::vector<unsigned char> areas(size_t(nt), 0);
        rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, in.verts.data(), nv, tris.data(), nt, areas.data());
        if (!rcRasterizeTriangles(&ctx, in.verts.data(), nv, tris.data(), areas.data(), nt, *solid, cfg.walkableClimb))
            break;
        rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
        rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
        rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);
        chf = rcAllocCompactHeightfield();
        if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) break;
        if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) break;
        if (!rcBuildDistanceField(&ctx, *chf)) break;
        if (!rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) break;
        cset = rcAllocContourSet();
        if (!rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) break;
        if (cset->nconts == 0) break;
        pmesh = rcAllocPolyMesh();
        if (!rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) break;
        dmesh = rcAllocPolyMeshDetail();
        if (!rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) break;
        if (pmesh->npolys == 0 || pmesh->nverts >= 0xffff) break;
        if (pmesh->npolys > maxPolysPerTile) {
            log::error("navigation: a tile has more polygons than fit; raise the tile count");
            break;
        }
        for (int i = 0; i < pmesh->npolys; ++i) {
            if (pmesh->areas[i] == RC_WALKABLE_AREA) pmesh->areas[i] = 0;
            pmesh->flags[i] = uint16_t(1u << pmesh->areas[i]);
        }
        dtNavMeshCreateParams params{};
        params.verts = pmesh->verts;
        params.vertCount = pmesh->nverts;
        params.polys = pmesh->polys;
        params.polyAreas = pmesh->areas;
        params.polyFlags = pmesh->flags;
        params.polyCount = pmesh->npolys;
        params.nvp = pmesh->nvp;
        params.detailMeshes = dmesh->meshes;
        params.detailVerts = dmesh->verts;
        params.detailVertsCount = dmesh->nverts;
        params.detailTris = dmesh->tris;
        params.detailTriCount = dmesh->ntris;
        params.walkableHeight = s.agentHeight;
        params.walkableRadius = s.agentRadius;
        params.walkableClimb = s.agentMaxClimb;
        params.tileX = tx;
        params.tileY = ty;
        params.tileLayer = 0;
        rcVcopy(params.bmin, pmesh->bmin);
        rcVcopy(params.bmax, pmesh->bmax);
        params.cs = cfg.cs;
        params.ch = cfg.ch;
        params.buildBvTree = true;
        if (!dtCreateNavMeshData(&params, &navData, &outSize)) {
            navData = nullptr;
            outSize = 0;
        }
    } while (false);
    cleanup();
    return navData;
}

int ilog2(unsigned v) {
    int r = 0;
    while (v > 1) {
        v >>= 1;
        ++r;
    }
    return r;
}
unsigned nextPow2(unsigned v) {
    unsigned p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Keeps scene names out of paths: only letters, digits, '-' and '_'.
std::string cacheName(const std::string& scene) {
    std::string s;
    for (char c : scene) s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (s.empty()) s = "scene";
    return "navmesh-" + s + ".bin";
}

template <class T>
void put(std::vector<uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}
template <class T>
bool take(const std::vector<uint8_t>& in, size_t& at, T& v) {
    if (at + sizeof(T) > in.size()) return false;
    std::memcpy(&v, in.data() + at, sizeof(T));
    at += sizeof(T);
    return true;
}

Vec3 v3(const float* f) { return {f[0], f[1], f[2]}; }

}  // namespace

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

struct NavigationImpl {
    Engine& engine;
    std::unique_ptr<dtNavMesh, MeshDeleter> mesh;
    std::unique_ptr<dtNavMeshQuery, MeshDeleter> query;
    std::unique_ptr<dtCrowd, MeshDeleter> crowd;
    int crowdCapacity = 0;
    float crowdRadius = 0;
    std::vector<std::unique_ptr<NavAgentRec>> agents;
    std::map<int, int> filterOfMask;  // area mask → crowd filter index
    bool dirty = true;
    bool fromCache = false;
    int tiles = 0;
    float climb = 0.4f;

    explicit NavigationImpl(Engine& e) : engine(e) {}

    // ---- building ------------------------------------------------------------------------------------

    bool build() {
        dirty = false;
        dropCrowd();
        query.reset();
        mesh.reset();
        tiles = 0;
        fromCache = false;

        BuildInput in;
        NavMeshSettings defaults;
        NavMeshSettings* ns = engine.findObjectOfType<NavMeshSettings>();
        in.s = settingsOf(ns ? *ns : defaults);
        climb = in.s.agentMaxClimb;
        engine.service<Physics>().collectStaticTriangles(in.verts, in.tris, [](const Collider& c) {
            return c.object().getComponentInParent<NavAgent>() == nullptr;
        });
        if (in.tris.empty()) return false;
        rcCalcBounds(in.verts.data(), int(in.verts.size() / 3), in.bmin, in.bmax);

        uint64_t h = fnv(&kCacheVersion, sizeof kCacheVersion);
        h = fnv(&in.s, sizeof in.s, h);
        h = fnv(in.verts.data(), in.verts.size() * sizeof(float), h);
        h = fnv(in.tris.data(), in.tris.size() * sizeof(int), h);

        const std::string scene = engine.scenes().active() ? engine.scenes().active()->name() : "";
        const auto file = dataDir() / cacheName(scene);
        if (load(file, h)) {
            fromCache = true;
        } else if (!buildTiles(in)) {
            return false;
        } else {
            save(file, h);
        }
        query.reset(dtAllocNavMeshQuery());
        if (!query || dtStatusFailed(query->init(mesh.get(), kQueryNodes))) {
            query.reset();
            mesh.reset();
            return false;
        }
        for (auto& a : agents) a->idx = -1;
        return true;
    }

    bool initMesh(const dtNavMeshParams& p) {
        mesh.reset(dtAllocNavMesh());
        if (!mesh || dtStatusFailed(mesh->init(&p))) {
            mesh.reset();
            return false;
        }
        return true;
    }

    bool buildTiles(const BuildInput& in) {
        const Settings& s = in.s;
        int gw = 0, gh = 0;
        rcCalcGridSize(in.bmin, in.bmax, s.cellSize, &gw, &gh);
        const int tw = (gw + s.tileSize - 1) / s.tileSize;
        const int th = (gh + s.tileSize - 1) / s.tileSize;
        const int tileBits = std::min(ilog2(nextPow2(unsigned(tw * th))), 14);
        const int polyBits = 22 - tileBits;
        dtNavMeshParams params{};
        rcVcopy(params.orig, in.bmin);
        params.tileWidth = s.tileSize * s.cellSize;
        params.tileHeight = s.tileSize * s.cellSize;
        params.maxTiles = 1 << tileBits;
        params.maxPolys = 1 << polyBits;
        if (tw * th > params.maxTiles) {
            log::error("navigation: the level is too large for its tile size");
            return false;
        }
        if (!initMesh(params)) return false;

        std::vector<TileData> built(size_t(tw * th));
        std::atomic<int> next{0};
        auto work = [&] {
            for (int i = next++; i < tw * th; i = next++) {
                TileData& t = built[size_t(i)];
                t.tx = i % tw;
                t.ty = i / tw;
                t.data = buildTile(in, t.tx, t.ty, params.maxPolys, t.size);
            }
        };
        const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
        std::vector<std::thread> pool;
        for (int i = 1; i < std::min(threads, tw * th); ++i) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
        for (auto& t : built) {
            if (!t.data) continue;
            if (dtStatusFailed(mesh->addTile(t.data, t.size, DT_TILE_FREE_DATA, 0, nullptr)))
                dtFree(t.data);
            else
                ++tiles;
        }
        return tiles > 0;
    }

    // The cache: magic, version, input hash, mesh parameters, tiles, and a checksum of it all.
    void save(const std::filesystem::path& file, uint64_t hash) {
        std::vector<uint8_t> out;
        put(out, kCacheMagic);
        put(out, kCacheVersion);
        put(out, hash);
        put(out, *mesh->getParams());
        const dtNavMesh& m = *mesh;
        std::vector<const dtMeshTile*> list;
        for (int i = 0; i < m.getMaxTiles(); ++i) {
            const dtMeshTile* t = m.getTile(i);
            if (t && t->header && t->dataSize > 0) list.push_back(t);
        }
        put(out, uint32_t(list.size()));
        for (auto* t : list) {
            put(out, uint32_t(t->dataSize));
            out.insert(out.end(), t->data, t->data + t->dataSize);
        }
        put(out, fnv(out.data(), out.size()));
        if (!writeFileAtomic(file, std::span<const uint8_t>(out))) log::error("navigation: cannot write the mesh cache");
    }

    bool load(const std::filesystem::path& file, uint64_t hash) {
        auto bytes = readFile(file);
        if (!bytes || bytes->size() < 8) return false;
        const std::vector<uint8_t>& in = *bytes;
        uint64_t sum = 0;
        std::memcpy(&sum, in.data() + in.size() - 8, 8);
        if (fnv(in.data(), in.size() - 8) != sum) return false;  // damaged: build afresh
        size_t at = 0;
        uint32_t magic = 0, version = 0, count = 0;
        uint64_t h = 0;
        dtNavMeshParams params{};
        if (!take(in, at, magic) || !take(in, at, version) || !take(in, at, h) || !take(in, at, params) ||
            !take(in, at, count))
            return false;
        if (magic != kCacheMagic || version != kCacheVersion || h != hash) return false;
        if (!initMesh(params)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t size = 0;
            if (!take(in, at, size) || size < sizeof(dtMeshHeader) || at + size > in.size() - 8) {
                mesh.reset();
                return false;
            }
            auto* data = static_cast<unsigned char*>(dtAlloc(size, DT_ALLOC_PERM));
            std::memcpy(data, in.data() + at, size);
            at += size;
            if (dtStatusFailed(mesh->addTile(data, int(size), DT_TILE_FREE_DATA, 0, nullptr))) {
                dtFree(data);
                mesh.reset();
                return false;
            }
            ++tiles;
        }
        return tiles > 0;
    }

    bool ensureMesh() {
        if (dirty) build();
        return mesh && query;
    }

    // ---- queries -------------------------------------------------------------------------------------

    static dtQueryFilter filterFor(int areaMask) {
        dtQueryFilter f;
        f.setIncludeFlags(uint16_t(areaMask & 0xffff));
        f.setExcludeFlags(0);
        return f;
    }

    // The mesh point nearest to p (true distance) within the box of the given half extents.
    bool nearest(const Vec3& p, const Vec3& half, const dtQueryFilter& filter, dtPolyRef& ref, Vec3& out) const {
        struct Best : dtPolyQuery {
            const dtNavMeshQuery* q;
            float pos[3];
            float bestD = std::numeric_limits<float>::max();
            dtPolyRef best = 0;
            float bestPt[3] = {0, 0, 0};
            void process(const dtMeshTile*, dtPoly**, dtPolyRef* refs, int count) override {
                for (int i = 0; i < count; ++i) {
                    float c[3];
                    bool over = false;
                    if (dtStatusFailed(q->closestPointOnPoly(refs[i], pos, c, &over))) continue;
                    const float d = dtVdistSqr(pos, c);
                    if (d < bestD) {
                        bestD = d;
                        best = refs[i];
                        dtVcopy(bestPt, c);
                    }
                }
            }
        } b;
        b.q = query.get();
        b.pos[0] = p.x;
        b.pos[1] = p.y;
        b.pos[2] = p.z;
        const float ext[3] = {half.x, half.y, half.z};
        query->queryPolygons(b.pos, ext, &filter, &b);
        if (!b.best) return false;
        ref = b.best;
        out = v3(b.bestPt);
        return true;
    }

    bool endOnMesh(const Vec3& p, const dtQueryFilter& f, dtPolyRef& ref, Vec3& out) const {
        return nearest(p, Vec3(Navigation::kEndSearchHorizontal, Navigation::kEndSearchVertical,
                               Navigation::kEndSearchHorizontal),
                       f, ref, out);
    }

    bool path(const Vec3& from, const Vec3& to, int areaMask, NavPath& result) {
        result.corners.clear();
        result.status = NavPathStatus::Invalid;
        if (!ensureMesh()) return false;
        const dtQueryFilter f = filterFor(areaMask);
        dtPolyRef sref = 0, eref = 0;
        Vec3 s, e;
        if (!endOnMesh(from, f, sref, s) || !endOnMesh(to, f, eref, e)) return false;
        return pathBetween(sref, s, eref, e, f, result);
    }

    bool pathBetween(dtPolyRef sref, const Vec3& s, dtPolyRef eref, const Vec3& e, const dtQueryFilter& f,
                     NavPath& result) const {
        dtPolyRef polys[kMaxPathPolys];
        int n = 0;
        const dtStatus st = query->findPath(sref, eref, &s.x, &e.x, &f, polys, &n, kMaxPathPolys);
        if (dtStatusFailed(st) || n == 0) return false;
        Vec3 end = e;
        const bool partial = polys[n - 1] != eref || dtStatusDetail(st, DT_PARTIAL_RESULT);
        if (polys[n - 1] != eref) {
            // The end is out of reach: stop at the point nearest to it on the last polygon.
            bool over = false;
            query->closestPointOnPoly(polys[n - 1], &e.x, &end.x, &over);
        }
        float straight[kMaxPathPolys * 3];
        int ns = 0;
        query->findStraightPath(&s.x, &end.x, polys, n, straight, nullptr, nullptr, &ns, kMaxPathPolys, 0);
        for (int i = 0; i < ns; ++i) result.corners.push_back(v3(&straight[3 * i]));
        result.status = partial ? NavPathStatus::Partial : NavPathStatus::Complete;
        return true;
    }

    // ---- the crowd -----------------------------------------------------------------------------------

    void dropCrowd() {
        crowd.reset();
        crowdCapacity = 0;
        for (auto& a : agents) {
            a->idx = -1;
            a->requested = false;
        }
    }

    int filterIndex(int mask) {
        auto it = filterOfMask.find(mask);
        if (it != filterOfMask.end()) return it->second;
        if (filterOfMask.size() >= DT_CROWD_MAX_QUERY_FILTER_TYPE) return 0;
        const int i = int(filterOfMask.size());
        filterOfMask[mask] = i;
        if (crowd) *crowd->getEditableFilter(i) = filterFor(mask);
        return i;
    }

    bool ensureCrowd(int needed, float radius) {
        if (crowd && needed <= crowdCapacity && radius <= crowdRadius) return true;
        int cap = std::max(crowdCapacity, 64);
        while (cap < needed) cap *= 2;
        const float r = std::max({crowdRadius, radius, 1.0f});
        // Re-made bigger: everyone is placed again.
        for (auto& a : agents) {
            a->idx = -1;
            a->requested = false;
        }
        crowd.reset(dtAllocCrowd());
        if (!crowd || !crowd->init(cap, r, mesh.get())) {
            crowd.reset();
            return false;
        }
        crowdCapacity = cap;
        crowdRadius = r;
        dtObstacleAvoidanceParams oa = *crowd->getObstacleAvoidanceParams(0);
        oa.velBias = 0.5f;
        oa.adaptiveDivs = 5;
        oa.adaptiveRings = 2;
        oa.adaptiveDepth = 2;
        crowd->setObstacleAvoidanceParams(0, &oa);
        for (auto& [mask, i] : filterOfMask) *crowd->getEditableFilter(i) = filterFor(mask);
        return true;
    }

    static dtCrowdAgentParams paramsOf(const NavAgent& a, int filter) {
        dtCrowdAgentParams p{};
        p.radius = std::max(a.radius, 0.05f);
        p.height = std::max(a.height, 0.1f);
        p.maxAcceleration = std::max(a.acceleration, 0.0f);
        p.maxSpeed = std::max(a.speed, 0.0f);
        p.collisionQueryRange = p.radius * 12;
        p.pathOptimizationRange = p.radius * 30;
        p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                        DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        p.separationWeight = 2;
        p.obstacleAvoidanceType = 0;
        p.queryFilterType = uint8_t(filter);
        return p;
    }

    static bool sameParams(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b) {
        return a.radius == b.radius && a.height == b.height && a.maxAcceleration == b.maxAcceleration &&
               a.maxSpeed == b.maxSpeed && a.queryFilterType == b.queryFilterType;
    }

    Vec3 feetOf(const NavAgent& a) const { return a.transform().position() - Vec3(0, a.baseOffset, 0); }

    Vec3 placementHalf(const NavAgent& a) const {
        return Vec3(std::max(Navigation::kEndSearchHorizontal, a.radius * 4),
                    std::max(Navigation::kEndSearchVertical, a.height * 2),
                    std::max(Navigation::kEndSearchHorizontal, a.radius * 4));
    }

    // Places the agent on the mesh near its object. False (and one log line) when it is not near any.
    bool attach(NavAgentRec& r) {
        if (r.idx >= 0) return true;
        if (!ensureMesh()) return false;
        NavAgent& a = *r.agent;
        r.filter = filterIndex(a.areaMask);
        const dtQueryFilter f = filterFor(a.areaMask);
        dtPolyRef ref = 0;
        Vec3 p;
        if (!nearest(feetOf(a), placementHalf(a), f, ref, p)) {
            if (!r.warned) log::error("nav agent " + a.object().name() + " is not close enough to the navigation mesh");
            r.warned = true;
            return false;
        }
        const int count = int(std::count_if(agents.begin(), agents.end(), [](auto& x) { return x->idx >= 0; }));
        if (!ensureCrowd(count + 1, a.radius)) return false;
        r.applied = paramsOf(a, r.filter);
        int idx = crowd->addAgent(&p.x, &r.applied);
        if (idx < 0) {
            if (!ensureCrowd(crowdCapacity * 2, a.radius)) return false;
            return attach(r);
        }
        r.idx = idx;
        r.stopped = a.isStopped;
        r.requested = false;
        r.cachedFrame = -1;
        writePose(r, p, Vec3(0), 0);
        if (r.hasTarget && !r.arrived) {
            // Polygon ids do not outlive a rebuilt mesh: find the destination again.
            Vec3 on;
            if (endOnMesh(r.target, f, r.targetRef, on))
                r.targetOnMesh = on;
            else
                r.targetRef = 0;
            if (!r.stopped) request(r);
        }
        return true;
    }

    void detach(NavAgentRec& r) {
        if (r.idx >= 0 && crowd) crowd->removeAgent(r.idx);
        r.idx = -1;
        r.requested = false;
    }

    void request(NavAgentRec& r) {
        if (r.idx < 0 || !r.targetRef) return;
        crowd->requestMoveTarget(r.idx, r.targetRef, &r.targetOnMesh.x);
        r.requested = true;
        r.cachedFrame = -1;
    }

    void writePose(NavAgentRec& r, const Vec3& feet, const Vec3& vel, float dt) {
        NavAgent& a = *r.agent;
        Transform& t = a.transform();
        if (a.updatePosition) t.setPosition(feet + Vec3(0, a.baseOffset, 0));
        if (a.updateRotation && dt > 0) {
            const Vec3 flat(vel.x, 0, vel.z);
            if (glm::length(flat) > 0.1f) {
                const Quat want = lookRotation(glm::normalize(flat));
                const Quat have = t.rotation();
                const float angle = angleBetween(have * kForward, want * kForward);
                const float step = a.angularSpeed * dt;
                t.setRotation(angle <= step || angle < 1e-3f ? want : glm::slerp(have, want, step / angle));
            }
        }
        r.lastWritten = t.position();
    }

    bool setDestination(NavAgentRec& r, const Vec3& target) {
        NavAgent& a = *r.agent;
        if (!attach(r)) return false;
        const dtQueryFilter f = filterFor(a.areaMask);
        dtPolyRef ref = 0;
        Vec3 p;
        if (!endOnMesh(target, f, ref, p)) {
            r.status = NavPathStatus::Invalid;
            return false;
        }
        r.hasTarget = true;
        r.arrived = false;
        r.target = target;
        r.targetOnMesh = p;
        r.targetRef = ref;
        r.cachedFrame = -1;
        if (a.isStopped) {
            // Kept for when the agent is let go again.
            r.requested = false;
        } else {
            r.stopped = false;
            request(r);
        }
        return true;
    }

    bool pending(const NavAgentRec& r) const {
        if (!r.requested || r.idx < 0) return false;
        const dtCrowdAgent* ag = crowd->getAgent(r.idx);
        return ag->targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
               ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
               ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
    }

    float remaining(const NavAgentRec& r) const {
        if (!r.hasTarget) return 0;
        if (r.idx < 0) return NavAgent::kUnknownDistance;
        const long frame = engine.time().frameCount;
        if (r.cachedFrame == frame) return r.cachedRemaining;
        float d = NavAgent::kUnknownDistance;
        const dtCrowdAgent* ag = crowd->getAgent(r.idx);
        const Vec3 pos = v3(ag->npos);
        if (r.arrived) {
            d = glm::length(r.targetOnMesh - pos);
        } else if (r.requested) {
            if (!pending(r) && ag->targetState == DT_CROWDAGENT_TARGET_VALID) {
                const dtPathCorridor& c = ag->corridor;
                float straight[kMaxPathPolys * 3];
                int ns = 0;
                query->findStraightPath(ag->npos, c.getTarget(), c.getPath(), c.getPathCount(), straight, nullptr,
                                        nullptr, &ns, kMaxPathPolys, 0);
                d = 0;
                Vec3 prev = pos;
                for (int i = 0; i < ns; ++i) {
                    d += glm::length(v3(&straight[3 * i]) - prev);
                    prev = v3(&straight[3 * i]);
                }
                if (ns == 0) d = glm::length(v3(c.getTarget()) - pos);
            }
        } else {
            // Halted with a destination: measure the path it would take.
            NavPath p;
            const dtQueryFilter f = filterFor(r.agent->areaMask);
            if (const_cast<NavigationImpl*>(this)->pathFromAgent(r, f, p)) d = p.length();
        }
        r.cachedFrame = frame;
        r.cachedRemaining = d;
        return d;
    }

    bool pathFromAgent(const NavAgentRec& r, const dtQueryFilter& f, NavPath& p) {
        const dtCrowdAgent* ag = crowd->getAgent(r.idx);
        dtPolyRef sref = ag->corridor.getFirstPoly();
        if (!sref) return false;
        return pathBetween(sref, v3(ag->npos), r.targetRef, r.targetOnMesh, f, p);
    }

    void update(float dt) {
        if (agents.empty()) return;
        if (!ensureMesh()) return;
        for (auto& rp : agents) {
            NavAgentRec& r = *rp;
            NavAgent& a = *r.agent;
            if (!a.isActiveAndEnabled()) continue;
            if (r.idx < 0 && !attach(r)) continue;
            // Moved by code: jump there.
            if (a.updatePosition && glm::length(a.transform().position() - r.lastWritten) > 1e-4f)
                warp(r, a.transform().position());
            const dtCrowdAgentParams want = paramsOf(a, filterIndex(a.areaMask));
            if (!sameParams(want, r.applied)) {
                if (want.radius > crowdRadius) {
                    ensureCrowd(crowdCapacity, want.radius);
                    attachAll();
                }
                if (r.idx < 0) continue;
                r.applied = want;
                crowd->updateAgentParameters(r.idx, &r.applied);
            }
            if (a.isStopped != r.stopped) {
                r.stopped = a.isStopped;
                if (r.stopped) {
                    crowd->resetMoveTarget(r.idx);
                    r.requested = false;
                } else if (r.hasTarget && !r.arrived) {
                    request(r);
                }
                r.cachedFrame = -1;
            }
        }
        if (!crowd) return;
        if (dt > 0) crowd->update(dt, nullptr);
        for (auto& rp : agents) {
            NavAgentRec& r = *rp;
            if (r.idx < 0 || !r.agent->isActiveAndEnabled()) continue;
            const dtCrowdAgent* ag = crowd->getAgent(r.idx);
            if (r.requested && ag->targetState == DT_CROWDAGENT_TARGET_FAILED) {
                r.status = NavPathStatus::Invalid;
                r.requested = false;
            } else if (r.requested && ag->targetState == DT_CROWDAGENT_TARGET_VALID && !pending(r)) {
                const dtPathCorridor& c = ag->corridor;
                r.status = (c.getPathCount() > 0 && c.getLastPoly() == r.targetRef) ? NavPathStatus::Complete
                                                                                     : NavPathStatus::Partial;
            }
            r.cachedFrame = -1;
            writePose(r, v3(ag->npos), v3(ag->vel), dt);
            // Arrival: close enough, the crowd lets go and the agent stands. The path is never shorter
            // than the straight line, so only an agent that is near measures it.
            if (r.requested && !pending(r) && ag->targetState == DT_CROWDAGENT_TARGET_VALID) {
                const float stop = std::max(r.agent->stoppingDistance, kArriveEpsilon);
                const float straight = glm::length(v3(ag->corridor.getTarget()) - v3(ag->npos));
                const float left = straight > stop ? straight
                                   : ag->corridor.getPathCount() <= 1 ? straight
                                                                       : remaining(r);
                if (left <= stop) {
                    crowd->resetMoveTarget(r.idx);
                    r.requested = false;
                    r.arrived = true;
                    r.cachedFrame = -1;
                }
            }
        }
    }

    void attachAll() {
        for (auto& r : agents)
            if (r->idx < 0 && r->agent->isActiveAndEnabled()) attach(*r);
    }

    bool warp(NavAgentRec& r, const Vec3& objectPos) {
        NavAgent& a = *r.agent;
        if (!ensureMesh()) return false;
        detach(r);
        const Vec3 keep = a.transform().position();
        a.transform().setPosition(objectPos);
        r.lastWritten = objectPos;
        if (!attach(r)) {
            a.transform().setPosition(keep);
            return false;
        }
        return true;
    }

    void add(NavAgent& a) {
        auto r = std::make_unique<NavAgentRec>();
        r->agent = &a;
        r->lastWritten = a.transform().position();
        a.rec_ = r.get();
        agents.push_back(std::move(r));
    }

    void remove(NavAgent& a) {
        NavAgentRec* r = a.rec_;
        if (!r) return;
        detach(*r);
        a.rec_ = nullptr;
        std::erase_if(agents, [r](auto& x) { return x.get() == r; });
    }
};

// ---- NavPath -------------------------------------------------------------------------------------------

float NavPath::length() const {
    float d = 0;
    for (size_t i = 1; i < corners.size(); ++i) d += glm::length(corners[i] - corners[i - 1]);
    return d;
}

// ---- Navigation ----------------------------------------------------------------------------------------

Navigation::Navigation(Engine& engine) : engine_(engine), impl_(std::make_unique<NavigationImpl>(engine)) {
    // Each scene gets its mesh as it loads; the old one goes with the old scene.
    loadedListener_ = engine_.scenes().addLoadedListener([this](Scene&) {
        impl_->dirty = true;
        impl_->build();
        impl_->attachAll();
    });
}

Navigation::~Navigation() { engine_.scenes().removeListener(loadedListener_); }

Navigation& navigation() { return Engine::current().service<Navigation>(); }

bool Navigation::build() {
    const bool ok = impl_->build();
    impl_->attachAll();
    return ok;
}
bool Navigation::hasMesh() const { return impl_->mesh != nullptr; }
bool Navigation::loadedFromCache() const { return impl_->fromCache; }
int Navigation::tileCount() const { return impl_->tiles; }
void Navigation::invalidate() { impl_->dirty = true; }
int Navigation::agentCount() const { return int(impl_->agents.size()); }

bool Navigation::samplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask) {
    hit = NavMeshHit{};
    if (!impl_->ensureMesh() || !(maxDistance >= 0)) return false;
    const dtQueryFilter f = NavigationImpl::filterFor(areaMask);
    dtPolyRef ref = 0;
    Vec3 p;
    if (!impl_->nearest(source, Vec3(maxDistance), f, ref, p)) return false;
    const float d = glm::length(p - source);
    if (d > maxDistance) return false;
    unsigned char area = 0;
    impl_->mesh->getPolyArea(ref, &area);
    hit.position = p;
    hit.distance = d;
    hit.mask = 1 << area;
    hit.hit = true;
    return true;
}

bool Navigation::calculatePath(const Vec3& from, const Vec3& to, int areaMask, NavPath& path) {
    return impl_->path(from, to, areaMask, path);
}

void Navigation::lateUpdate(float dt) { impl_->update(dt); }

void Navigation::onSceneUnloaded() {
    impl_->dropCrowd();
    impl_->query.reset();
    impl_->mesh.reset();
    impl_->dirty = true;
}

// ---- NavAgent ------------------------------------------------------------------------------------------

void NavAgent::onEnable() { navigation().impl().add(*this); }

void NavAgent::onDisable() {
    if (auto* n = engine().findService<Navigation>()) n->impl().remove(*this);
}

bool NavAgent::setDestination(const Vec3& target) {
    return rec_ && navigation().impl().setDestination(*rec_, target);
}

Vec3 NavAgent::destination() const { return rec_ && rec_->hasTarget ? rec_->target : transform().position(); }

float NavAgent::remainingDistance() const {
    if (!rec_) return 0;
    return navigation().impl().remaining(*rec_);
}

bool NavAgent::hasPath() const { return rec_ && rec_->hasTarget && rec_->idx >= 0 && !pathPending(); }

bool NavAgent::pathPending() const { return rec_ && navigation().impl().pending(*rec_); }

NavPathStatus NavAgent::pathStatus() const { return rec_ ? rec_->status : NavPathStatus::Invalid; }

bool NavAgent::calculatePath(const Vec3& target, NavPath& path) const {
    path = NavPath{};
    if (!rec_) return false;
    auto& impl = navigation().impl();
    if (!impl.attach(*rec_)) return false;
    const dtQueryFilter f = NavigationImpl::filterFor(areaMask);
    dtPolyRef eref = 0;
    Vec3 e;
    if (!impl.endOnMesh(target, f, eref, e)) return false;
    const dtCrowdAgent* ag = impl.crowd->getAgent(rec_->idx);
    return impl.pathBetween(ag->corridor.getFirstPoly(), v3(ag->npos), eref, e, f, path);
}

bool NavAgent::warp(const Vec3& p) { return rec_ && navigation().impl().warp(*rec_, p + Vec3(0, baseOffset, 0)); }

void NavAgent::resetPath() {
    if (!rec_) return;
    auto& impl = navigation().impl();
    if (rec_->idx >= 0 && impl.crowd) impl.crowd->resetMoveTarget(rec_->idx);
    rec_->hasTarget = false;
    rec_->requested = false;
    rec_->arrived = false;
    rec_->cachedFrame = -1;
}

Vec3 NavAgent::velocity() const {
    if (!rec_ || rec_->idx < 0) return Vec3(0);
    return v3(navigation().impl().crowd->getAgent(rec_->idx)->vel);
}

bool NavAgent::isOnNavMesh() const { return rec_ && rec_->idx >= 0; }

}  // namespace ms

#include "physics/navigation_internal.h"

namespace ms::navigation_internal {

const dtNavMesh* detourMesh(Navigation& n) {
    n.impl().ensureMesh();
    return n.impl().mesh.get();
}

}  // namespace ms::navigation_internal
