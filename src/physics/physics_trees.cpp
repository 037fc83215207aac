// The per-layer bounding-volume trees that trigger evaluation and queries search.
#include "physics/physics_world.h"

namespace ms {

using namespace phys;

// Tree leaves follow their proxies lazily: a move only lists the proxy, and a tree brings its
// listed leaves up to date just before it is searched (trigger evaluation, queries).
void LayerTrees::unlistStale(PhysicsProxy& p) {
    if (!p.leafStale) return;
    Tree& t = of(p);
    const size_t i = size_t(p.staleIndex);
    t.stale[i] = t.stale.back();
    t.stale[i]->staleIndex = int(i);
    t.stale.pop_back();
    p.leafStale = false;
    p.staleIndex = -1;
}

// Leaves are kept a little larger than their boxes (more so for big ones), and a moving one also
// reaches ahead by a few steps of its speed, so that small or steady moves need no re-insertion.
// Candidates from the trees are always tested exactly.
void LayerTrees::refresh(Tree& t) {
    if (t.stale.empty()) return;
    constexpr float kStepsAhead = 4;
    for (PhysicsProxy* p : t.stale) {
        p->leafStale = false;  // staleIndex means nothing from now on
        btDbvtVolume v = volumeOf(*p);
        if (p->leaf->volume.Contain(v)) continue;
        const btVector3 centre = v.Center();
        const float m = kTreeMargin + 0.05f * maxAbs(p->box().extents);
        v.Expand(btVector3(m, m, m));
        const unsigned steps = std::max(clock - p->leafStep, 1u);
        v.SignedExpand((centre - p->leafCentre) * (kStepsAhead / float(steps)));
        p->leafCentre = centre;
        p->leafStep = clock;
        t.tree.update(p->leaf, v);
    }
    t.stale.clear();
    t.tree.optimizeIncremental(1 + t.count / 100);
}

void LayerTrees::refreshAll(int layerMask, bool triggers) {
    for (int l = 0; l < kLayers; ++l)
        if (uint32_t(layerMask) & bit(l)) {
            refresh(solid[l]);
            if (triggers) refresh(trigger[l]);
        }
}

void LayerTrees::remove(PhysicsProxy& p) {
    if (!p.leaf) return;
    unlistStale(p);
    Tree& t = of(p);
    t.tree.remove(p.leaf);
    --t.count;
    for (int l = 0; l < kLayers; ++l)
        if (uint32_t(p.mask) & bit(l)) --t.maskCount[l];
    p.leaf = nullptr;
    p.treeLayer = -1;
}

void LayerTrees::insert(PhysicsProxy& p) {
    p.treeLayer = p.layer;
    p.treeTrigger = p.kind == Kind::Trigger;
    Tree& t = of(p);
    const btDbvtVolume v = volumeOf(p);
    p.leaf = t.tree.insert(v, &p);
    p.leafCentre = v.Center();
    p.leafStep = clock;
    ++t.count;
    for (int l = 0; l < kLayers; ++l)
        if (uint32_t(p.mask) & bit(l)) ++t.maskCount[l];
}

}  // namespace ms
