#pragma once
// Scatter: copies of a template at random points of a rectangle around its object, made when it starts —
// crowds, traffic and stress levels. Copies with a rigid body can be launched, copies that patrol are given
// one of the routes in turn, and copies with a lifetime go after it; with `refill` the count is held by
// making new copies for those that went.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace ms {

struct TemplateData;

class Scatter : public Component {
public:
    std::string templateName;  // "template" in scene data
    int count = 0;
    Vec3 size{20, 0, 20};      // the rectangle (x by z) centred on the object; y: spread of heights above it
    std::uint32_t seed = 1;
    float launchSpeed = 0;     // copies with a RigidBody start at this speed, in a random direction
    float lifetime = 0;        // seconds before a copy is destroyed; 0: kept
    bool refill = false;       // copies that went are replaced, at most `count` alive
    std::vector<Ref<SceneObject>> routes;  // copies with a WaypointPatrol and no route take these in turn

    int alive() const;

    void onStart() override;
    void onFrame() override;

private:
    void place();
    std::mt19937 rng_;
    std::vector<Ref<SceneObject>> copies_;
    int made_ = 0;
    TemplateData* tpl_ = nullptr;
    bool missing_ = false;
};

}  // namespace ms
