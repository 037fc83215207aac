// The walkable mesh: built in parallel tiles with Recast from the scene's static colliders, or read from a
// mesh shipped with the assets or cached in the data folder when either was made from the same input (its
// hash), and queried with Detour for nearest points and paths.
#include <DetourCommon.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/log.h"
#include "io/files.h"
#include "physics/navigation_world.h"
#include "physics/physics.h"

namespace ms {

using namespace nav;

namespace nav {

// Every field is four bytes wide, so the struct has no padding and build() can hash its raw bytes.
// A field that brought padding in would make that hash unstable.
struct Settings {
    float cellSize, cellHeight, agentHeight, agentRadius, agentMaxClimb, agentMaxSlope;
    int tileSize;
    float regionMinSize, regionMergeSize, edgeMaxLength, edgeMaxError, detailSampleDistance, detailSampleMaxError;
};

// Vertices are x, y, z triples and each three indices in tris make a triangle. The tile workers
// read this at the same time without a lock, so it must not change while buildTiles runs.
struct BuildInput {
    std::vector<float> verts;
    std::vector<int> tris;
    Settings s;
    float bmin[3], bmax[3];
};

}  // namespace nav

namespace {

constexpr uint32_t kCacheMagic = 0x564e534d;  // "MSNV"
// Goes into both the file header and the input hash. The hash covers the input but not the build
// steps, so raise this when the steps or the file layout change, or old meshes are still accepted.
constexpr uint32_t kCacheVersion = 1;
// Search nodes for one path query. When a long search runs out, Detour returns the route to the
// polygon it got nearest to the goal, which pathBetween reports as Partial.
constexpr int kQueryNodes = 4096;

Settings settingsOf(const NavMeshSettings& s) {
    return {std::max(s.cellSize, 0.05f), std::max(s.cellHeight, 0.05f), s.agentHeight, s.agentRadius,
            s.agentMaxClimb, s.agentMaxSlope, std::clamp(s.tileSize, 16, 1024), s.regionMinSize,
            s.regionMergeSize, s.edgeMaxLength, s.edgeMaxError, s.detailSampleDistance, s.detailSampleMaxError};
}

// Passing an earlier result as h continues it, so several buffers hash as one stream and their
// order counts. With n of 0, h comes back unchanged.
uint64_t fnv(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
    auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The result slot of one tile. It owns data until the mesh takes it over or buildTiles frees it.
struct TileData {
    int tx = 0, ty = 0;
    unsigned char* data = nullptr;
    int size = 0;
};

// One tile of the mesh, as in the usual tiled build. Null when the tile has no walkable surface.
unsigned char* buildTile(const BuildInput& in, int tx, int ty, int maxPolysPerTile, int& outSize) {
    outSize = 0;
    const Settings& s = in.s;
    // Logging and timing are off, and each call has its own context, so the worker threads share
    // none.
    rcContext ctx(false);
    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    // Sizes turn into whole voxels, rounded against the agent: height and radius up, climb down.
    // With cells 0.3 wide and 0.2 high, a height of 1.9 gives 10, a climb of 0.5 gives 2 and a
    // radius of 0.5 gives 2.
    cfg.walkableHeight = int(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = int(std::floor(s.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = int(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = int(s.edgeMaxLength / s.cellSize);
    cfg.maxSimplificationError = s.edgeMaxError;
    // The region settings are side lengths in cells, while Recast wants areas: 8 becomes 64 cells.
    cfg.minRegionArea = int(rcSqr(s.regionMinSize));
    cfg.mergeRegionArea = int(rcSqr(s.regionMergeSize));
    cfg.maxVertsPerPoly = 6;
    cfg.tileSize = s.tileSize;
    // Padding that lets erosion and regions at the tile's edge see the neighbours' geometry, so
    // that adjoining tiles meet. A radius of 2 gives a border of 5, and a tile of 64 cells is
    // built on a grid of 74.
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
    // The box grows on x and z to match the padded grid; y already spans the whole level. Five
    // cells of 0.3 add 1.5 on each side.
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
        // Compares bounds on x and z only (index 1 holds z). A triangle that merely touches the
        // padded box stays, and one triangle may go to several tiles.
        if (mx[0] < cfg.bmin[0] || mn[0] > cfg.bmax[0] || mx[1] < cfg.bmin[2] || mn[1] > cfg.bmax[2]) continue;
        tris.insert(tris.end(), t, t + 3);
    }
    if (tris.empty()) return nullptr;
    const int nt = int(tris.size() / 3);
    // The kept triangles still index the level's full vertex list, so the whole list is passed on.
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
    // Runs once; a break at any stage goes straight to cleanup, which accepts the objects that are
    // still null. navData then stays null, so the caller sees a failed tile as an empty one.
    do {
        if (!rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) break;
        std::vector<unsigned char> areas(size_t(nt), 0);
        // Only triangles within the slope limit get the walkable area. Steeper ones keep 0 but are
        // still rasterized, so they block.
        rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, in.verts.data(), nv, tris.data(), nt, areas.data());
        if (!rcRasterizeTriangles(&ctx, in.verts.data(), nv, tris.data(), areas.data(), nt, *solid, cfg.walkableClimb))
            break;
        // This filter can make low obstacles walkable, such as kerbs within the climb height. The
        // next two remove ledges and spans without headroom, so they must run after it to judge
        // those as well.
        rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
        rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
        rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);
        chf = rcAllocCompactHeightfield();
        if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) break;
        // Pulls the walkable area back from walls and edges by the agent's radius, so that paths
        // can treat the agent as a point.
        if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) break;
        // The region step partitions the surface by this distance field, so it has to be built
        // first.
        if (!rcBuildDistanceField(&ctx, *chf)) break;
        if (!rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) break;
        cset = rcAllocContourSet();
        if (!rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) break;
        if (cset->nconts == 0) break;
        pmesh = rcAllocPolyMesh();
        if (!rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) break;
        dmesh = rcAllocPolyMeshDetail();
        if (!rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh)) break;
        // Detour indexes a tile's vertices with 16 bits and refuses 0xffff or more.
        if (pmesh->npolys == 0 || pmesh->nverts >= 0xffff) break;
        if (pmesh->npolys > maxPolysPerTile) {
            log::error("navigation: a tile has more polygons than fit; raise the tile count");
            break;
        }
        for (int i = 0; i < pmesh->npolys; ++i) {
            // Moves Recast's walkable area to area 0, and the flag becomes one bit per area: area
            // 0 gives flag 1. filterFor matches its mask against these bits.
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
        // These three are in world units, unlike the voxel counts in cfg.
        params.walkableHeight = s.agentHeight;
        params.walkableRadius = s.agentRadius;
        params.walkableClimb = s.agentMaxClimb;
        params.tileX = tx;
        params.tileY = ty;
        params.tileLayer = 0;
        // The bounds come from the polygon mesh because Recast has already taken the border off
        // there; those in cfg still include it.
        rcVcopy(params.bmin, pmesh->bmin);
        rcVcopy(params.bmax, pmesh->bmax);
        params.cs = cfg.cs;
        params.ch = cfg.ch;
        params.buildBvTree = true;
        // The data is allocated by Detour and passes to the caller, who must hand it to a mesh or
        // release it with dtFree.
        if (!dtCreateNavMeshData(&params, &navData, &outSize)) {
            navData = nullptr;
            outSize = 0;
        }
    } while (false);
    cleanup();
    return navData;
}

// Rounds down: 12 gives 3, and both 0 and 1 give 0. buildTiles passes a power of two, for which
// the result is exact.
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
std::string safeName(const std::string& scene) {
    std::string s;
    for (char c : scene) s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (s.empty()) s = "scene";
    return s;
}

// One file per scene name, overwritten when the input changes. Names that become equal, such as "a
// b" and "a_b", share a file; the hash inside tells whether it fits.
std::string cacheName(const std::string& scene) { return "navmesh-" + safeName(scene) + ".bin"; }

// Shipped meshes carry their input's hash in the name: one scene may have several (the play scene has one
// per level), and a scene that changed simply finds none and builds.
std::string shippedName(const std::string& scene, uint64_t hash) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return safeName(scene) + "-" + hex + ".bin";
}

// Copies the value's bytes in this machine's layout, so T must be plain data without pointers, and
// load must take the same types in the same order.
template <class T>
void put(std::vector<uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}
// When too few bytes are left, neither at nor v changes. The copy goes through memcpy because the
// position may not be aligned for T.
template <class T>
bool take(const std::vector<uint8_t>& in, size_t& at, T& v) {
    if (at + sizeof(T) > in.size()) return false;
    std::memcpy(&v, in.data() + at, sizeof(T));
    at += sizeof(T);
    return true;
}

}  // namespace

// ---- building --------------------------------------------------------------------------------------------

bool WalkMesh::build() {
    // Cleared before the work, so a build that fails is not tried again by every ensureMesh call
    // until something sets dirty again.
    dirty = false;
    if (onRebuild) onRebuild();
    // The query points into the mesh, so it goes first.
    query.reset();
    mesh.reset();
    tiles = 0;
    fromCache = false;
    fromShipped = false;
    inputHash = 0;

    BuildInput in;
    NavMeshSettings defaults;
    NavMeshSettings* ns = engine.findObjectOfType<NavMeshSettings>();
    in.s = settingsOf(ns ? *ns : defaults);
    climb = in.s.agentMaxClimb;
    // An agent's own colliders are left out, or the mesh would be shaped by where the agents
    // happen to stand.
    engine.service<Physics>().collectStaticTriangles(in.verts, in.tris, [](const Collider& c) {
        return c.object().getComponentInParent<NavAgent>() == nullptr;
    });
    if (in.tris.empty()) return false;
    rcCalcBounds(in.verts.data(), int(in.verts.size() / 3), in.bmin, in.bmax);

    // Chains version, settings, vertices and triangles. The bounds follow from the vertices and
    // need no hashing. The same geometry collected in another order gives another hash and so a
    // new build.
    uint64_t h = fnv(&kCacheVersion, sizeof kCacheVersion);
    h = fnv(&in.s, sizeof in.s, h);
    h = fnv(in.verts.data(), in.verts.size() * sizeof(float), h);
    h = fnv(in.tris.data(), in.tris.size() * sizeof(int), h);

    inputHash = h;
    const std::string scene = engine.scenes().active() ? engine.scenes().active()->name() : "";
    sceneName = scene;
    const auto file = dataDir() / cacheName(scene);
    // Tries the shipped mesh, then the cache, then a build. A load that fails leaves no mesh and
    // no tile count behind for the next source.
    fromShipped = load(shippedDir(engine) / shippedName(scene, h), h);
    if (fromShipped || load(file, h)) {
        fromCache = true;
    } else if (!buildTiles(in)) {
        return false;
    } else {
        // The result is ignored on purpose: without the file the mesh still works, and only the
        // next start has to build again.
        save(file, h);
    }
    query.reset(dtAllocNavMeshQuery());
    if (!query || dtStatusFailed(query->init(mesh.get(), kQueryNodes))) {
        query.reset();
        mesh.reset();
        return false;
    }
    return true;
}

bool WalkMesh::initMesh(const dtNavMeshParams& p) {
    mesh.reset(dtAllocNavMesh());
    if (!mesh || dtStatusFailed(mesh->init(&p))) {
        mesh.reset();
        return false;
    }
    return true;
}

bool WalkMesh::buildTiles(const BuildInput& in) {
    const Settings& s = in.s;
    int gw = 0, gh = 0;
    rcCalcGridSize(in.bmin, in.bmax, s.cellSize, &gw, &gh);
    // Rounds up so a part tile at the edge counts: 130 cells with tiles of 64 give 3.
    const int tw = (gw + s.tileSize - 1) / s.tileSize;
    const int th = (gh + s.tileSize - 1) / s.tileSize;
    // Tile and polygon numbers share 22 bits of Detour's 32-bit reference, which leaves the 10 it
    // needs for its salt. 12 tiles round up to 16, so 4 bits go to tiles and 18 to polygons, or
    // 262144 per tile.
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

    // Sized before the threads start and never resized, so each worker writes its own slots
    // without a lock.
    std::vector<TileData> built(size_t(tw * th));
    std::atomic<int> next{0};
    auto work = [&] {
        // The atomic counter gives each tile to exactly one thread, and a thread that finishes
        // early simply takes the next.
        for (int i = next++; i < tw * th; i = next++) {
            TileData& t = built[size_t(i)];
            t.tx = i % tw;
            t.ty = i / tw;
            t.data = buildTile(in, t.tx, t.ty, params.maxPolys, t.size);
        }
    };
    // hardware_concurrency may return 0, hence the lower bound. The calling thread works too, so 8
    // threads and 3 tiles start only 2 extra.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    std::vector<std::thread> pool;
    for (int i = 1; i < std::min(threads, tw * th); ++i) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    for (auto& t : built) {
        if (!t.data) continue;
        // Tiles are added on this thread after the joins, since Detour's mesh has no locking. On
        // success the mesh owns the data and frees it; on failure it is still ours.
        if (dtStatusFailed(mesh->addTile(t.data, t.size, DT_TILE_FREE_DATA, 0, nullptr)))
            dtFree(t.data);
        else
            ++tiles;
    }
    return tiles > 0;
}

std::filesystem::path WalkMesh::shippedDir(const Engine& e) { return std::filesystem::path(e.config().assetsDir) / "navmesh"; }

// Uses the scene name and hash noted by the last build, so a later build from the same input finds
// the file. A directory that cannot be made shows up as a failed write.
std::filesystem::path WalkMesh::ship(const std::filesystem::path& dir) {
    if (!mesh) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto file = dir / shippedName(sceneName, inputHash);
    return save(file, inputHash) ? file : std::filesystem::path();
}

// The cache (and a shipped mesh): magic, version, input hash, mesh parameters, tiles, and a checksum of it all.
bool WalkMesh::save(const std::filesystem::path& file, uint64_t hash) {
    std::vector<uint8_t> out;
    put(out, kCacheMagic);
    put(out, kCacheVersion);
    put(out, hash);
    put(out, *mesh->getParams());
    // The const reference selects Detour's public getTile; the non-const overload is private.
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
    // The sum is computed before it is appended, so it covers everything except its own last 8
    // bytes, as load expects.
    put(out, fnv(out.data(), out.size()));
    if (writeFileAtomic(file, std::span<const uint8_t>(out))) return true;
    log::error("navigation: cannot write the mesh cache");
    return false;
}

bool WalkMesh::load(const std::filesystem::path& file, uint64_t hash) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    auto bytes = readFile(file);
    // A file shorter than its checksum would make the size subtractions below wrap around.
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
    // Anything short of the whole mesh leaves none, so the next source (or a build) starts clean.
    auto fail = [this] {
        mesh.reset();
        tiles = 0;
        return false;
    };
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        // A tile must hold at least its header and end before the checksum.
        if (!take(in, at, size) || size < sizeof(dtMeshHeader) || at + size > in.size() - 8) return fail();
        // Needs Detour's allocator because the mesh will free it, and a copy because the file's
        // bytes go away on return.
        auto* data = static_cast<unsigned char*>(dtAlloc(size, DT_ALLOC_PERM));
        std::memcpy(data, in.data() + at, size);
        at += size;
        if (dtStatusFailed(mesh->addTile(data, int(size), DT_TILE_FREE_DATA, 0, nullptr))) {
            dtFree(data);
            return fail();
        }
        ++tiles;
    }
    return tiles > 0 || fail();
}

bool WalkMesh::ensureMesh() {
    if (dirty) build();
    // Both are checked because a build that placed no tiles can leave a mesh without a query.
    return mesh && query;
}

// ---- queries ---------------------------------------------------------------------------------------------

dtQueryFilter WalkMesh::filterFor(int areaMask) {
    // Bit n of the mask admits area n. A mask of -1 admits all 16 areas, and 0 admits none.
    dtQueryFilter f;
    f.setIncludeFlags(uint16_t(areaMask & 0xffff));
    f.setExcludeFlags(0);
    return f;
}

// The mesh point nearest to p (true distance) within the box of the given half extents.
bool WalkMesh::nearest(const Vec3& p, const Vec3& half, const dtQueryFilter& filter, dtPolyRef& ref,
                       Vec3& out) const {
    // Detour's findNearestPoly discounts height within the climb for points above a polygon; this
    // visitor compares plain distance instead. Detour may call process in several batches, so the
    // best result is kept in members.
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

bool WalkMesh::endOnMesh(const Vec3& p, const dtQueryFilter& f, dtPolyRef& ref, Vec3& out) const {
    return nearest(p, Vec3(Navigation::kEndSearchHorizontal, Navigation::kEndSearchVertical,
                           Navigation::kEndSearchHorizontal),
                   f, ref, out);
}

// The result is reset first, so every failure leaves it Invalid and without corners. An
// unreachable goal is not a failure: it returns true with a Partial path.
bool WalkMesh::path(const Vec3& from, const Vec3& to, int areaMask, NavPath& result) {
    result.corners.clear();
    result.status = NavPathStatus::Invalid;
    if (!ensureMesh()) return false;
    const dtQueryFilter f = filterFor(areaMask);
    dtPolyRef sref = 0, eref = 0;
    Vec3 s, e;
    if (!endOnMesh(from, f, sref, s) || !endOnMesh(to, f, eref, e)) return false;
    return pathBetween(sref, s, eref, e, f, result);
}

// Finds a corridor of polygons, then pulls a straight line through it to get the corners. Both
// references must come from the current mesh, and corners are appended, so the caller passes an
// empty result.
bool WalkMesh::pathBetween(dtPolyRef sref, const Vec3& s, dtPolyRef eref, const Vec3& e, const dtQueryFilter& f,
                           NavPath& result) const {
    dtPolyRef polys[kMaxPathPolys];
    int n = 0;
    const dtStatus st = query->findPath(sref, eref, &s.x, &e.x, &f, polys, &n, kMaxPathPolys);
    if (dtStatusFailed(st) || n == 0) return false;
    Vec3 end = e;
    // A corridor cut off at kMaxPathPolys also ends on another polygon than the goal, so it counts
    // as partial too.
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

}  // namespace ms
