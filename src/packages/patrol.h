#pragma once
// Waypoint patrol: drives its object along a route of waypoints, one after the other. With a NavAgent on
// the object the agent walks the route on the navigation mesh (flying vehicles ride it at the agent's base
// offset); without one the object flies straight from point to point, `baseOffset` above them.
//
// Interrupt() halts the vehicle where it is; Reset() lets it go on toward the waypoint it was heading for.
// Disabling the component halts it too; enabling it again goes on unless it was interrupted.
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class WaypointPatrol : public Component {
public:
    std::vector<Ref<SceneObject>> waypoints;
    Ref<SceneObject> route;  // its children, in order, when `waypoints` is empty
    bool loop = true;        // after the last waypoint the first comes again; else it stops there
    float arriveDistance = 1.5f;
    float speed = 8;         // without an agent
    float turnSpeed = 90;    // degrees per second, without an agent
    float baseOffset = 0;    // height above the waypoints, without an agent
    bool useAgent = true;

    void Interrupt();
    void Reset();
    bool interrupted() const { return interrupted_; }
    bool finished() const { return finished_; }
    int currentIndex() const { return index_; }
    int waypointCount() const;

    void onEnable() override;
    void onDisable() override;
    void onFrame() override;

private:
    std::vector<SceneObject*> points() const;
    void halt();
    void headFor(const Vec3& p);
    void advance(int count);
    bool interrupted_ = false;
    bool finished_ = false;
    bool heading_ = false;  // a destination for the current waypoint was given
    int index_ = 0;
};

}  // namespace ms
