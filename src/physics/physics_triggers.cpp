// Trigger volumes: each step finds the pairs of triggers and colliders that overlap (only where layers,
// masks and ignored pairs allow) and tells both sides on entering, staying and leaving.
#include <algorithm>

#include "engine/log.h"
#include "physics/physics_world.h"

namespace ms {

using namespace phys;

// ---- overlap tests ---------------------------------------------------------------------------------------

bool TriggerTracker::shapesOverlap(PhysicsProxy& a, PhysicsProxy& b) {
    if (!a.shape || !b.shape) return false;
    if (a.prim == Prim::Sphere && b.prim != Prim::None) {
        const Vec3 c = gv(a.world.getOrigin());
        const Vec3 q = closestPoint(b, c);
        return glm::dot(q - c, q - c) <= a.radius * a.radius;
    }
    if (b.prim == Prim::Sphere && a.prim != Prim::None) return shapesOverlap(b, a);
    a.object->setWorldTransform(a.world);
    b.object->setWorldTransform(b.world);
    AnyContact cb;
    world.bullet.contactPairTest(a.object.get(), b.object.get(), cb);
    return cb.hit;
}

// The body of a trigger on a body's object (or below): looked for once, not for every pair it is in.
unsigned TriggerTracker::ownerBodyOf(const PhysicsProxy& a) const {
    const SceneObject* parent = a.collider->object().parent();
    if (!a.ownerBodyKnown || a.ownerParent != parent) {
        BodyRec* found = world.findBody(*a.collider);
        a.ownerBodyId = found ? found->id : 0;
        a.ownerParent = parent;
        a.ownerBodyKnown = true;
    }
    return a.ownerBodyId;
}

bool TriggerTracker::sameBodyOrObject(const PhysicsProxy& a, const PhysicsProxy& b) const {
    if (&a.collider->object() == &b.collider->object()) return true;
    BodyRec* bb = b.body;
    if (a.body) return a.body == bb;
    if (a.kind != Kind::Trigger) return false;
    // A trigger on a body's object (or below) belongs to it for this purpose.
    const unsigned owner = ownerBodyOf(a);
    return owner && bb && owner == bb->id;
}

// ---- evaluation ------------------------------------------------------------------------------------------

struct TriggerTracker::TreePolicy : btDbvt::ICollide {
    TriggerTracker* tracker;
    void Process(const btDbvtNode* a, const btDbvtNode* b) override {
        tracker->candidate(*static_cast<PhysicsProxy*>(a->data), *static_cast<PhysicsProxy*>(b->data));
    }
};

// An ignored pair is never among the pairs (ignoring one ends it), so the ignored set — large when a
// crowd ignores one another — is only asked about a pair that is about to begin: a moved one whose
// shapes overlap (the quick shape test costs less than the look-up). Most candidates from the trees
// neither overlap nor were pairs before: they are dropped before anything else is looked at.
void TriggerTracker::candidate(PhysicsProxy& t, PhysicsProxy& o) {
    if (!(uint32_t(t.mask) & bit(o.layer)) || !(uint32_t(o.mask) & bit(t.layer))) return;
    // Apart now (a pair that was ends for want of being seen), or nothing changed and no pair: no news.
    const bool moved = world.isMoved(t) || world.isMoved(o);
    if (moved && !shapesOverlap(t, o)) return;
    const uint64_t key = pairKey(t.id, o.id);
    auto it = pairs.find(key);
    if (!moved && it == pairs.end()) return;
    if (!t.collider->object().activeInHierarchy() || !o.collider->object().activeInHierarchy()) return;
    if (sameBodyOrObject(t, o)) return;
    if (!moved) {
        // Nothing changed since the last test: the answer stands.
        it->second.seenStep = stepNo;
        events.push_back({EventKind::Stay, t.id, o.id, it->second.gen});
        return;
    }
    if (it == pairs.end()) {
        if (world.pairIgnored(t.id, o.id)) return;
        pairs[key] = TriggerPair{stepNo, ++gen};
        ++t.pairCount;
        ++o.pairCount;
        events.push_back({EventKind::Enter, t.id, o.id, gen});
        return;
    }
    it->second.seenStep = stepNo;
    events.push_back({EventKind::Stay, t.id, o.id, it->second.gen});
}

void TriggerTracker::evaluate() {
    ++stepNo;
    events.clear();
    TreePolicy policy;
    policy.tracker = this;
    for (int tl = 0; tl < kLayers; ++tl) {
        Tree& tt = world.trees.trigger[tl];
        if (!tt.count) continue;
        for (int sl = 0; sl < kLayers; ++sl) {
            Tree& st = world.trees.solid[sl];
            if (!st.count || !(world.layerMatrix[tl] & bit(sl))) continue;
            if (!tt.maskCount[sl] || !st.maskCount[tl]) continue;
            world.trees.refresh(tt);
            world.trees.refresh(st);
            tt.tree.collideTTpersistentStack(tt.tree.m_root, st.tree.m_root, policy);
        }
    }
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->second.seenStep != stepNo) {
            const unsigned t = unsigned(it->first >> 32), o = unsigned(it->first);
            events.push_back({EventKind::Exit, t, o, it->second.gen});
            decPairs(t, o);
            it = pairs.erase(it);
        } else {
            ++it;
        }
    }
    ++world.moveEpoch;  // no proxy counts as moved any more
    ++world.trees.clock;
    std::sort(events.begin(), events.end(), [](const TriggerEvent& a, const TriggerEvent& b) {
        return a.trigger != b.trigger ? a.trigger < b.trigger : a.other < b.other;
    });
}

void TriggerTracker::decPairs(unsigned t, unsigned o) {
    if (auto it = world.byId.find(t); it != world.byId.end()) --it->second->pairCount;
    if (auto it = world.byId.find(o); it != world.byId.end()) --it->second->pairCount;
}

// Ends every trigger pair of p at once. With `notify`, both sides hear the exit (a side that is
// hidden, disabled or destroyed has no live components left to hear it).
void TriggerTracker::exitAll(PhysicsProxy& p, bool notify) {
    if (p.pairCount <= 0) return;
    std::vector<std::pair<unsigned, unsigned>> gone;
    for (auto it = pairs.begin(); it != pairs.end();) {
        const unsigned t = unsigned(it->first >> 32), o = unsigned(it->first);
        if (t == p.id || o == p.id) {
            gone.emplace_back(t, o);
            decPairs(t, o);
            it = pairs.erase(it);
        } else {
            ++it;
        }
    }
    if (!notify) return;
    std::sort(gone.begin(), gone.end());
    for (auto [t, o] : gone) {
        Collider* tc = t == p.id ? p.collider : world.colliderById(t);
        Collider* oc = o == p.id ? p.collider : world.colliderById(o);
        if (tc && oc) deliverTrigger(EventKind::Exit, *tc, *oc);
    }
}

// ---- delivery --------------------------------------------------------------------------------------------

void TriggerTracker::deliverTrigger(EventKind kind, Collider& trigger, Collider& other) {
    auto call = [kind](Component& comp, Collider& with) {
        log::Speaking who(&comp);
        switch (kind) {
            case EventKind::Enter: comp.onTriggerEnter(with); break;
            case EventKind::Stay: comp.onTriggerStay(with); break;
            case EventKind::Exit: comp.onTriggerExit(with); break;
        }
    };
    Ref<Collider> tr(&trigger), ot(&other);
    SceneObject *t1, *t2, *o1, *o2;
    hearers(trigger, t1, t2);
    hearers(other, o1, o2);
    auto alive = [&] { return tr.alive() && ot.alive(); };
    for (SceneObject* o : {t1, t2}) {
        if (!o || !alive()) continue;
        forComponents(*o, [&](Component& comp) {
            if (alive()) call(comp, *ot.get());
        });
    }
    for (SceneObject* o : {o1, o2}) {
        if (!o || !alive()) continue;
        forComponents(*o, [&](Component& comp) {
            if (alive()) call(comp, *tr.get());
        });
    }
}

// Whether a component that hears about p's collider may do something on a stay; most pairs stay step
// after step and most types do nothing then. The hearers are the collider's object and its body's (a
// trigger's body as it was last looked for).
bool TriggerTracker::hearsStays(const PhysicsProxy& p) const {
    Collider& c = *p.collider;
    SceneObject *first = &c.object(), *second = nullptr;
    if (p.kind == Kind::Trigger && !p.dirty) {
        if (const unsigned owner = ownerBodyOf(p))
            if (auto it = world.bodyById.find(owner); it != world.bodyById.end() && &it->second->rb->object() != first)
                second = &it->second->rb->object();
    } else {
        hearers(c, first, second);
    }
    for (SceneObject* o : {first, second})
        if (o)
            for (auto& comp : o->components())
                if (comp->hearsTriggerStay()) return true;
    return false;
}

void TriggerTracker::deliver() {
    // The news of this step are taken out (a callback may step or end pairs) and `events` gets the
    // spare buffer, so that no step allocates for its news.
    std::vector<TriggerEvent> batch = std::move(spareEvents);
    spareEvents.clear();
    batch.clear();
    batch.swap(events);
    for (auto& e : batch) {
        auto tp = world.byId.find(e.trigger), op = world.byId.find(e.other);
        Collider* t = tp == world.byId.end() ? nullptr : tp->second->collider;
        Collider* o = op == world.byId.end() ? nullptr : op->second->collider;
        if (e.kind == EventKind::Exit) {
            if (t && o) deliverTrigger(e.kind, *t, *o);
            continue;
        }
        // Still the same pair? An earlier call may have ended or ignored it.
        auto it = pairs.find(pairKey(e.trigger, e.other));
        if (it == pairs.end() || it->second.gen != e.gen || !t || !o) continue;
        if (t->object().destroyed() || o->object().destroyed()) continue;
        if (e.kind == EventKind::Stay && !hearsStays(*tp->second) && !hearsStays(*op->second)) continue;
        deliverTrigger(e.kind, *t, *o);
    }
    batch.clear();
    if (batch.capacity() > spareEvents.capacity()) spareEvents = std::move(batch);
}

}  // namespace ms
