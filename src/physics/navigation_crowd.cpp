// Agents: the Detour crowd that places them on the mesh, walks them to their destinations (avoiding one
// another), tells when they arrive, and moves and turns their objects; and the NavAgent component.
#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "physics/navigation_world.h"

namespace ms {

using namespace nav;

namespace {

// The least stopping distance. An agent seldom lands exactly on its target, so with
// stoppingDistance 0 being within 0.05 counts as arrival.
constexpr float kArriveEpsilon = 0.05f;

}  // namespace

// ---- the crowd -------------------------------------------------------------------------------------------

void NavCrowd::dropCrowd() {
    // The slot numbers belong to the crowd that goes here, so all records give theirs up. Their
    // targets stay, and attach() requests them again in the next crowd.
    crowd.reset();
    crowdCapacity = 0;
    for (auto& a : agents) {
        a->idx = -1;
        a->requested = false;
    }
}

// Gives each area mask a filter slot in order of first use. Slots are not handed back; when all of
// them are taken, a further mask gets slot 0, which belongs to the first mask used.
int NavCrowd::filterIndex(int mask) {
    auto it = filterOfMask.find(mask);
    if (it != filterOfMask.end()) return it->second;
    if (filterOfMask.size() >= DT_CROWD_MAX_QUERY_FILTER_TYPE) return 0;
    const int i = int(filterOfMask.size());
    filterOfMask[mask] = i;
    // Without a crowd the map entry is enough, as ensureCrowd() writes the known filters into a
    // new one.
    if (crowd) *crowd->getEditableFilter(i) = WalkMesh::filterFor(mask);
    return i;
}

// Detour fixes the agent count and the largest radius at init, so outgrowing either means a new
// crowd. After that no agent has a slot, and callers must count on having to attach them again.
bool NavCrowd::ensureCrowd(int needed, float radius) {
    if (crowd && needed <= crowdCapacity && radius <= crowdRadius) return true;
    // Doubling keeps rebuilds rare as agents are added: the 65th raises the capacity from 64 to
    // 128. Neither capacity nor radius shrinks here.
    int cap = std::max(crowdCapacity, 64);
    while (cap < needed) cap *= 2;
    const float r = std::max({crowdRadius, radius, 1.0f});
    // Re-made bigger: everyone is placed again.
    for (auto& a : agents) {
        a->idx = -1;
        a->requested = false;
    }
    crowd.reset(dtAllocCrowd());
    if (!crowd || !crowd->init(cap, r, walk.mesh.get())) {
        crowd.reset();
        return false;
    }
    crowdCapacity = cap;
    crowdRadius = r;
    // Near the focus, bunched chasers sample their avoidance finely; further off, coarser is enough.
    struct Quality {
        unsigned char divs, rings, depth;
    };
    const Quality bands[] = {{5, 2, 2}, {5, 2, 1}, {3, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        // Set 0 can still serve as the base after band 0 has been written to it, since each pass
        // sets the same four fields again.
        dtObstacleAvoidanceParams oa = *crowd->getObstacleAvoidanceParams(0);
        oa.velBias = 0.5f;
        oa.adaptiveDivs = bands[i].divs;
        oa.adaptiveRings = bands[i].rings;
        oa.adaptiveDepth = bands[i].depth;
        crowd->setObstacleAvoidanceParams(i, &oa);
    }
    // A new crowd starts with default filters, so the slots already given out have to be filled in
    // again.
    for (auto& [mask, i] : filterOfMask) *crowd->getEditableFilter(i) = WalkMesh::filterFor(mask);
    return true;
}

dtCrowdAgentParams NavCrowd::paramsOf(const NavAgent& a, int filter, int band) {
    dtCrowdAgentParams p{};
    // Fields may be written directly, so the floors catch zero and negative values: a radius of 0
    // becomes 0.05. With radius 0.5 the neighbour range comes to 6, 4 or 3 units, by band.
    p.radius = std::max(a.radius, 0.05f);
    p.height = std::max(a.height, 0.1f);
    p.maxAcceleration = std::max(a.acceleration, 0.0f);
    p.maxSpeed = std::max(a.speed, 0.0f);
    // Neighbours are looked for this far: nearer in the far bands, where a crowd is seen from afar.
    p.collisionQueryRange = p.radius * (band == 0 ? 12 : band == 1 ? 8 : 6);
    p.pathOptimizationRange = p.radius * 30;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                    DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    p.separationWeight = 2;
    p.obstacleAvoidanceType = uint8_t(band);
    p.queryFilterType = uint8_t(filter);
    return p;
}

bool NavCrowd::sameParams(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b) {
    // Compares what paramsOf() can vary. Flags and separation weight are constant there, and the
    // path optimization range follows from the radius. A setting that becomes variable has to be
    // added here, or its changes will not reach the crowd.
    return a.radius == b.radius && a.height == b.height && a.maxAcceleration == b.maxAcceleration &&
           a.maxSpeed == b.maxSpeed && a.queryFilterType == b.queryFilterType &&
           a.obstacleAvoidanceType == b.obstacleAvoidanceType && a.collisionQueryRange == b.collisionQueryRange;
}

// The focus set by the game, else the player's object (searched for again at most twice a second while
// there is none).
bool NavCrowd::focusOf(Vec3& at) {
    if (focusSet) {
        at = focus;
        return true;
    }
    SceneObject* p = player.get();
    // The remembered object is checked on each call, as it may have been destroyed, switched off
    // or given another tag since.
    if (!p || p->destroyed() || !p->activeInHierarchy() || !p->compareTag("Player")) {
        const long frame = engine.time().frameCount;
        // The wait is counted in frames: 30 of them are half a second at 60 frames per second.
        if (frame - playerSearchFrame < 30) return false;
        playerSearchFrame = frame;
        p = engine.findWithTag("Player");
        player = p;
        if (!p) return false;
    }
    at = p->transform().position();
    return true;
}

int NavCrowd::bandOf(const NavAgent& a, bool haveFocus, const Vec3& at) const {
    // Without a focus, all agents get the finest band. Height is left out, and the distance stays
    // squared, so kNearBand and kMidBand have to be squared distances too.
    if (!haveFocus) return 0;
    const Vec3 d = a.transform().position() - at;
    const float d2 = d.x * d.x + d.z * d.z;
    return d2 <= kNearBand ? 0 : d2 <= kMidBand ? 1 : 2;
}

Vec3 NavCrowd::placementHalf(const NavAgent& a) const {
    // Larger agents may be further off the mesh. Radius 0.5 and height 2 give 2, 4, 2; radius 1
    // and height 3 give 4, 6, 4.
    return Vec3(std::max(Navigation::kEndSearchHorizontal, a.radius * 4),
                std::max(Navigation::kEndSearchVertical, a.height * 2),
                std::max(Navigation::kEndSearchHorizontal, a.radius * 4));
}

// ---- placing agents --------------------------------------------------------------------------------------

// Places the agent on the mesh near its object. False (and one log line) when it is not near any.
bool NavCrowd::attach(NavAgentRec& r) {
    if (r.idx >= 0) return true;
    if (!walk.ensureMesh()) return false;
    NavAgent& a = *r.agent;
    // The filter slot is taken before the crowd may be made, because ensureCrowd() fills in the
    // slots known by then.
    r.filter = filterIndex(a.areaMask);
    const dtQueryFilter f = WalkMesh::filterFor(a.areaMask);
    dtPolyRef ref = 0;
    Vec3 p;
    if (!walk.nearest(feetOf(a), placementHalf(a), f, ref, p)) {
        if (!r.warned) log::error("nav agent " + a.object().name() + " is not close enough to the navigation mesh");
        r.warned = true;
        return false;
    }
    // Agents without a slot take no room and are not counted. If the crowd has to grow here, the
    // others lose their slots as well and are placed again when update() next comes to them.
    const int count = int(std::count_if(agents.begin(), agents.end(), [](auto& x) { return x->idx >= 0; }));
    if (!ensureCrowd(count + 1, a.radius)) return false;
    r.applied = paramsOf(a, r.filter);
    int idx = crowd->addAgent(&p.x, &r.applied);
    // addAgent answers with a negative index when no slot is free. The doubled crowd starts empty
    // and attach() runs again from the top, which works because r.idx is still -1.
    if (idx < 0) {
        if (!ensureCrowd(crowdCapacity * 2, a.radius)) return false;
        return attach(r);
    }
    r.idx = idx;
    r.stopped = a.isStopped;
    r.requested = false;
    r.cachedFrame = -1;
    // A time step of 0 puts the object on the mesh without turning it.
    writePose(r, p, Vec3(0), 0);
    if (r.hasTarget && !r.arrived) {
        // Polygon ids do not outlive a rebuilt mesh: find the destination again.
        Vec3 on;
        if (walk.endOnMesh(r.target, f, r.targetRef, on))
            r.targetOnMesh = on;
        else
            r.targetRef = 0;
        // A target that was not found again has targetRef 0, and request() then does nothing. A
        // stopped agent asks later, when update() sees it released.
        if (!r.stopped) request(r);
    }
    return true;
}

void NavCrowd::detach(NavAgentRec& r) {
    // The target fields are left alone, so an agent that is detached and attached again, as in
    // warp(), goes on to its destination.
    if (r.idx >= 0 && crowd) crowd->removeAgent(r.idx);
    r.idx = -1;
    r.requested = false;
}

void NavCrowd::request(NavAgentRec& r) {
    if (r.idx < 0 || !r.targetRef) return;
    // This just files the request. Detour works on the path during later crowd updates, and
    // pending() tells whether it is still at it.
    crowd->requestMoveTarget(r.idx, r.targetRef, &r.targetOnMesh.x);
    r.requested = true;
    r.cachedFrame = -1;
}

void NavCrowd::writePose(NavAgentRec& r, const Vec3& feet, const Vec3& vel, float dt) {
    NavAgent& a = *r.agent;
    Transform& t = a.transform();
    if (a.updatePosition) t.setPosition(feet + Vec3(0, a.baseOffset, 0));
    if (a.updateRotation && dt > 0) {
        const Vec3 flat(vel.x, 0, vel.z);
        // At 0.1 units per second or less the agent keeps its facing, as the direction of so small
        // a velocity is unsteady.
        if (glm::length(flat) > 0.1f) {
            const Quat want = lookRotation(glm::normalize(flat));
            const Quat have = t.rotation();
            const float angle = angleBetween(have * kForward, want * kForward);
            const float step = a.angularSpeed * dt;
            // Turns by the share of the angle that this step allows: at 120 degrees per second and
            // 0.02 s the step is 2.4, so an angle of 24 is turned by a tenth. The small-angle test
            // avoids dividing by almost nothing.
            t.setRotation(angle <= step || angle < 1e-3f ? want : glm::slerp(have, want, step / angle));
        }
    }
    // Read back from the transform rather than taken from feet, so that update() compares with the
    // stored value and does not mistake this write for a move by other code.
    r.lastWritten = t.position();
}

bool NavCrowd::warp(NavAgentRec& r, const Vec3& objectPos) {
    NavAgent& a = *r.agent;
    if (!walk.ensureMesh()) return false;
    detach(r);
    const Vec3 keep = a.transform().position();
    // The object moves first because attach() searches the mesh around it. On failure it goes back
    // to where it was, and the agent stays without a slot until a later attach() succeeds.
    a.transform().setPosition(objectPos);
    r.lastWritten = objectPos;
    if (!attach(r)) {
        a.transform().setPosition(keep);
        return false;
    }
    return true;
}

void NavCrowd::attachAll() {
    for (auto& r : agents)
        if (r->idx < 0 && r->agent->isActiveAndEnabled()) attach(*r);
}

void NavCrowd::add(NavAgent& a) {
    auto r = std::make_unique<NavAgentRec>();
    r->agent = &a;
    r->lastWritten = a.transform().position();
    // The record sits behind a unique_ptr, so this pointer stays valid while the vector grows.
    // Placing is left to attachAll(), update() or the first call that needs a slot.
    a.rec_ = r.get();
    agents.push_back(std::move(r));
}

void NavCrowd::remove(NavAgent& a) {
    NavAgentRec* r = a.rec_;
    if (!r) return;
    // The slot is released first, as its number is lost with the record.
    detach(*r);
    a.rec_ = nullptr;
    std::erase_if(agents, [r](auto& x) { return x.get() == r; });
}

// ---- destinations ----------------------------------------------------------------------------------------

bool NavCrowd::setDestination(NavAgentRec& r, const Vec3& target) {
    NavAgent& a = *r.agent;
    if (!attach(r)) return false;
    const dtQueryFilter f = WalkMesh::filterFor(a.areaMask);
    dtPolyRef ref = 0;
    Vec3 p;
    if (!walk.endOnMesh(target, f, ref, p)) {
        // Only the status changes here: an earlier destination stays in force and the agent keeps
        // walking to it.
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
        // Brought in line here so that update() does not see a release and file the same request
        // twice.
        r.stopped = false;
        request(r);
    }
    return true;
}

bool NavCrowd::pending(const NavAgentRec& r) const {
    if (!r.requested || r.idx < 0) return false;
    const dtCrowdAgent* ag = crowd->getAgent(r.idx);
    return ag->targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
           ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

float NavCrowd::remaining(const NavAgentRec& r) const {
    if (!r.hasTarget) return 0;
    if (r.idx < 0) return NavAgent::kUnknownDistance;
    const long frame = engine.time().frameCount;
    // The measurement is shared by all callers within a frame. Setting cachedFrame to -1 elsewhere
    // forces a new one.
    if (r.cachedFrame == frame) return r.cachedRemaining;
    float d = NavAgent::kUnknownDistance;
    const dtCrowdAgent* ag = crowd->getAgent(r.idx);
    const Vec3 pos = v3(ag->npos);
    if (r.arrived) {
        d = glm::length(r.targetOnMesh - pos);
    } else if (r.requested) {
        // While the path is still being worked out, d stays at kUnknownDistance.
        if (!pending(r) && ag->targetState == DT_CROWDAGENT_TARGET_VALID) {
            const dtPathCorridor& c = ag->corridor;
            float straight[kMaxPathPolys * 3];
            int ns = 0;
            // Sums the legs between the corners of the path still ahead: from (0,0,0) by (3,0,0)
            // to (3,0,4) that is 3 + 4 = 7, where the straight line would give 5.
            walk.query->findStraightPath(ag->npos, c.getTarget(), c.getPath(), c.getPathCount(), straight,
                                         nullptr, nullptr, &ns, kMaxPathPolys, 0);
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
        const dtQueryFilter f = WalkMesh::filterFor(r.agent->areaMask);
        if (const_cast<NavCrowd*>(this)->pathFromAgent(r, f, p)) d = p.length();
    }
    r.cachedFrame = frame;
    r.cachedRemaining = d;
    return d;
}

bool NavCrowd::pathFromAgent(const NavAgentRec& r, const dtQueryFilter& f, NavPath& p) {
    const dtCrowdAgent* ag = crowd->getAgent(r.idx);
    // The crowd keeps the corridor's first polygon under the agent, which saves a search for the
    // nearest one.
    dtPolyRef sref = ag->corridor.getFirstPoly();
    if (!sref) return false;
    return walk.pathBetween(sref, v3(ag->npos), r.targetRef, r.targetOnMesh, f, p);
}

// ---- the step --------------------------------------------------------------------------------------------

void NavCrowd::update(float dt) {
    // Works in three stages: bring the crowd in line with what code changed on the agents, step it
    // once for all, then copy the results back and check for arrival.
    if (agents.empty()) return;
    if (!walk.ensureMesh()) return;
    Vec3 focusAt(0);
    const bool haveFocus = focusOf(focusAt);
    for (auto& rp : agents) {
        NavAgentRec& r = *rp;
        NavAgent& a = *r.agent;
        if (!a.isActiveAndEnabled()) continue;
        if (r.idx < 0 && !attach(r)) continue;
        // Moved by code: jump there.
        if (a.updatePosition && glm::length(a.transform().position() - r.lastWritten) > 1e-4f)
            warp(r, a.transform().position());
        const dtCrowdAgentParams want = paramsOf(a, filterIndex(a.areaMask), bandOf(a, haveFocus, focusAt));
        if (!sameParams(want, r.applied)) {
            // A radius beyond the crowd's limit re-makes the crowd and clears all slots, so the
            // enabled agents are attached again before this one's parameters are written.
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
                // The crowd forgets the path, but the record keeps the target, so a release can
                // request it again.
                crowd->resetMoveTarget(r.idx);
                r.requested = false;
            } else if (r.hasTarget && !r.arrived) {
                request(r);
            }
            r.cachedFrame = -1;
        }
    }
    // Re-making the crowd above may have failed and left none.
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
            // A path that reaches its goal ends in the target's own polygon; one that ends in
            // another polygon stopped short.
            const dtPathCorridor& c = ag->corridor;
            r.status = (c.getPathCount() > 0 && c.getLastPoly() == r.targetRef) ? NavPathStatus::Complete
                                                                                 : NavPathStatus::Partial;
        }
        // The crowd step has moved the agents, so a distance measured earlier in this frame is out
        // of date.
        r.cachedFrame = -1;
        writePose(r, v3(ag->npos), v3(ag->vel), dt);
        // Arrival: close enough, the crowd lets go and the agent stands. The path is never shorter
        // than the straight line, so only an agent that is near measures it.
        if (r.requested && !pending(r) && ag->targetState == DT_CROWDAGENT_TARGET_VALID) {
            const float stop = std::max(r.agent->stoppingDistance, kArriveEpsilon);
            const float straight = glm::length(v3(ag->corridor.getTarget()) - v3(ag->npos));
            // With a stop of 0.5, an agent 3 away needs no measuring. One 0.4 away through a wall,
            // with 6 left to walk, gets 6 and goes on. Inside a single polygon, which is convex,
            // the straight line is the path.
            const float left = straight > stop ? straight
                               : ag->corridor.getPathCount() <= 1 ? straight
                                                                   : remaining(r);
            if (left <= stop) {
                crowd->resetMoveTarget(r.idx);
                r.requested = false;
                // hasTarget stays set, so destination() and remainingDistance() still answer for
                // this target, while arrived keeps attach() and update() from requesting it again.
                r.arrived = true;
                r.cachedFrame = -1;
            }
        }
    }
}

// ---- NavAgent ------------------------------------------------------------------------------------------

void NavAgent::onEnable() { navigation().impl().crowd.add(*this); }

void NavAgent::onDisable() {
    // Looked up and checked rather than fetched with navigation(), since there may be no such
    // service any more when the component is disabled.
    if (auto* n = engine().findService<Navigation>()) n->impl().crowd.remove(*this);
}

bool NavAgent::setDestination(const Vec3& target) {
    return rec_ && navigation().impl().crowd.setDestination(*rec_, target);
}

// Gives the point as it was asked for, not the mesh point found for it; without a target, the
// object's own position.
Vec3 NavAgent::destination() const { return rec_ && rec_->hasTarget ? rec_->target : transform().position(); }

float NavAgent::remainingDistance() const {
    if (!rec_) return 0;
    return navigation().impl().crowd.remaining(*rec_);
}

// Stays true after arrival, until resetPath() clears the target or the agent loses its slot.
bool NavAgent::hasPath() const { return rec_ && rec_->hasTarget && rec_->idx >= 0 && !pathPending(); }

bool NavAgent::pathPending() const { return rec_ && navigation().impl().crowd.pending(*rec_); }

NavPathStatus NavAgent::pathStatus() const { return rec_ ? rec_->status : NavPathStatus::Invalid; }

bool NavAgent::calculatePath(const Vec3& target, NavPath& path) const {
    path = NavPath{};
    if (!rec_) return false;
    auto& impl = navigation().impl();
    // The agent's destination is left as it is, but an agent without a slot is placed first, which
    // can move its object onto the mesh.
    if (!impl.crowd.attach(*rec_)) return false;
    const dtQueryFilter f = WalkMesh::filterFor(areaMask);
    dtPolyRef eref = 0;
    Vec3 e;
    if (!impl.walk.endOnMesh(target, f, eref, e)) return false;
    const dtCrowdAgent* ag = impl.crowd.crowd->getAgent(rec_->idx);
    return impl.walk.pathBetween(ag->corridor.getFirstPoly(), v3(ag->npos), eref, e, f, path);
}

bool NavAgent::warp(const Vec3& p) {
    // The crowd's warp() takes the object's position, so the offset is added: with baseOffset 3, a
    // mesh point at height 0 puts the object at 3.
    return rec_ && navigation().impl().crowd.warp(*rec_, p + Vec3(0, baseOffset, 0));
}

void NavAgent::resetPath() {
    if (!rec_) return;
    auto& crowd = navigation().impl().crowd.crowd;
    if (rec_->idx >= 0 && crowd) crowd->resetMoveTarget(rec_->idx);
    // From here destination() gives the object's own position and remainingDistance() gives 0;
    // pathStatus() keeps its last value.
    rec_->hasTarget = false;
    rec_->requested = false;
    rec_->arrived = false;
    rec_->cachedFrame = -1;
}

Vec3 NavAgent::velocity() const {
    if (!rec_ || rec_->idx < 0) return Vec3(0);
    return v3(navigation().impl().crowd.crowd->getAgent(rec_->idx)->vel);
}

bool NavAgent::isOnNavMesh() const { return rec_ && rec_->idx >= 0; }

}  // namespace ms
