/*
 * Keeps a number of template copies alive at seeded random points around the object. The start
 * seeds the generator and places the first batch, so a seed repeats its layout; with refill on,
 * the frame step drops dead references and places the shortfall. A template that cannot be found
 * ends all placing for this component.
 */
#include "packages/scatter.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/log.h"
#include "packages/patrol.h"
#include "physics/physics.h"

namespace ms {

int Scatter::alive() const {
    // Without refill nothing prunes copies_, so dead entries stay in it and are skipped here.
    return int(std::count_if(copies_.begin(), copies_.end(), [](const Ref<SceneObject>& r) {
        const SceneObject* o = r.get();
        return o && !o->destroyed();
    }));
}

void Scatter::onStart() {
    rng_.seed(seed);
    for (int i = 0; i < count; ++i) place();
}

void Scatter::onFrame() {
    if (!refill) return;
    std::erase_if(copies_, [](const Ref<SceneObject>& r) { return !r.get() || r.get()->destroyed(); });
    for (int i = int(copies_.size()); i < count; ++i) place();
}

void Scatter::place() {
    if (missing_) return;
    if (!tpl_) tpl_ = engine().assets().templateNamed(templateName);
    if (!tpl_) {
        // Said once; a refilling scatter would otherwise ask every frame.
        log::error("Scatter on " + object().name() + ": no template '" + templateName + "'");
        missing_ = true;
        return;
    }
    TemplateData* tpl = tpl_;
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    // With size.x 20 the x offset runs from -10 to 10; height is shifted to run from 0 to size.y.
    const Vec3 at = transform().position() +
                    Vec3(unit(rng_) * size.x, (unit(rng_) + 0.5f) * size.y, unit(rng_) * size.z);
    const float yaw = (unit(rng_) + 0.5f) * 360.0f;
    SceneObject* o = engine().instantiate(tpl, at, eulerToQuat({0, yaw, 0}));
    if (!o) return;
    copies_.emplace_back(o);
    // made_ counts replacements too, so the rotation goes on: with 3 routes, index 4 takes route
    // 1.
    const int index = made_++;
    if (launchSpeed > 0)
        if (auto* rb = o->getComponent<RigidBody>()) {
            Vec3 dir(unit(rng_), unit(rng_) * 0.2f, unit(rng_));
            const float len = glm::length(dir);
            dir = len > 1e-4f ? dir / len : Vec3(0, 0, 1);
            rb->setVelocity(dir * launchSpeed);
        }
    if (!routes.empty())
        if (auto* p = o->getComponent<WaypointPatrol>(); p && !p->route && p->waypoints.empty())
            p->route = routes[size_t(index) % routes.size()];
    if (lifetime > 0) engine().destroy(o, lifetime);
}

}  // namespace ms
