/*
 * Moves an object along a list of waypoints, by giving destinations to a NavAgent or, when no
 * enabled agent is used, by flying straight. Each frame gathers the points afresh and moves the
 * index on at arrival. interrupted_ and finished_ both stop the stepping, but Reset clears only
 * the first.
 */
#include "packages/patrol.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "physics/navigation.h"

namespace ms {

namespace {
// Waypoints of flying routes may hang in the air: the agent aims at the mesh below them.
constexpr float kProjectDistance = 60;
}  // namespace

std::vector<SceneObject*> WaypointPatrol::points() const {
    std::vector<SceneObject*> out;
    if (!waypoints.empty()) {
        // Dead references are skipped; a list holding nothing else yields no points and does not
        // fall back to the route.
        for (auto& w : waypoints)
            if (auto* o = w.get()) out.push_back(o);
    } else if (SceneObject* r = route.get()) {
        for (auto* c : r->children())
            if (!c->destroyed()) out.push_back(c);
    }
    return out;
}

int WaypointPatrol::waypointCount() const { return int(points().size()); }

void WaypointPatrol::halt() {
    if (NavAgent* a = getComponent<NavAgent>()) a->isStopped = true;
}

void WaypointPatrol::Interrupt() {
    interrupted_ = true;
    halt();
}

void WaypointPatrol::Reset() {
    interrupted_ = false;
    heading_ = false;  // the destination is given again on the next step
    // While disabled the agent stays stopped; onEnable releases it.
    if (!isActiveAndEnabled()) return;
    if (NavAgent* a = getComponent<NavAgent>()) a->isStopped = false;
}

void WaypointPatrol::onEnable() {
    heading_ = false;
    if (!interrupted_)
        if (NavAgent* a = getComponent<NavAgent>()) a->isStopped = false;
}

void WaypointPatrol::onDisable() { halt(); }

void WaypointPatrol::headFor(const Vec3& p) {
    NavAgent* a = getComponent<NavAgent>();
    Vec3 target = p;
    NavMeshHit hit;
    // With no mesh in reach the raw waypoint is tried. A refused destination leaves heading_
    // false, so onFrame asks again next frame.
    if (navigation().samplePosition(p, hit, kProjectDistance)) target = hit.position;
    a->isStopped = false;
    heading_ = a->setDestination(target);
}

// With three points, index 1 becomes 2; from 2 it wraps to 0 when looping, otherwise it stays at 2
// and the patrol is finished.
void WaypointPatrol::advance(int count) {
    heading_ = false;
    if (index_ + 1 < count) {
        ++index_;
    } else if (loop) {
        index_ = 0;
    } else {
        finished_ = true;
        halt();
    }
}

void WaypointPatrol::onFrame() {
    if (interrupted_ || finished_) return;
    const auto pts = points();
    const int n = int(pts.size());
    if (n == 0) return;
    // Points can disappear between frames: index 5 with three left becomes 2.
    index_ = std::clamp(index_, 0, n - 1);
    const Vec3 wp = pts[size_t(index_)]->transform().position();
    NavAgent* a = useAgent ? getComponent<NavAgent>() : nullptr;

    if (a && a->isActiveAndEnabled()) {
        if (!a->isOnNavMesh()) return;
        if (!heading_) {
            headFor(wp);
            return;
        }
        const Vec3 feet = transform().position() - Vec3(0, a->baseOffset, 0);
        const bool near = glm::length(flatXZ(a->destination() - feet)) <= arriveDistance;
        const bool done = !a->pathPending() && a->remainingDistance() <= arriveDistance;
        if (near || done) {
            advance(n);
            // headFor clears isStopped, so calling it after the last point would release the agent
            // that advance just halted.
            if (!finished_) headFor(pts[size_t(index_)]->transform().position());
        }
        return;
    }

    // Straight flight, turning toward the next point.
    const float dt = engine().time().deltaTime;
    Transform& t = transform();
    const Vec3 goal = wp + Vec3(0, baseOffset, 0);
    const Vec3 to = goal - t.position();
    const float dist = glm::length(to);
    if (dist <= arriveDistance) {
        advance(n);
        return;
    }
    t.setPosition(moveTowards(t.position(), goal, speed * dt));
    const Vec3 dir = flatXZ(to);
    // Straight above or below the goal there is no heading to take, so the rotation is kept.
    if (glm::length(dir) > 1e-4f) {
        const Quat want = lookRotation(glm::normalize(dir));
        const float angle = angleBetween(t.forward(), glm::normalize(dir));
        const float step = turnSpeed * dt;
        // At 90 degrees per second and a 0.02 s frame the step is 1.8 degrees; with 45 to go the
        // slerp fraction is 0.04. Tiny angles snap, which keeps the divisor away from zero.
        t.setRotation(angle <= step || angle < 1e-3f ? want : glm::slerp(t.rotation(), want, step / angle));
    }
}

}  // namespace ms
