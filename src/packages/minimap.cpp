/*
 * Computes where markers lie on a round map centred on the target. Each blips() call starts
 * afresh: target() picks the centre, heading() gives the map's rotation, and every shown marker
 * becomes one blip. Nothing is cached between calls.
 */
#include "packages/minimap.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace ms {

Minimap* Minimap::main() { return Engine::current().findObjectOfType<Minimap>(); }

SceneObject* Minimap::target() const {
    // An inactive target falls through to the tag lookup.
    if (SceneObject* t = playerTarget.get(); t && t->activeInHierarchy()) return t;
    return engine().findWithTag("Player");
}

float Minimap::heading() const {
    if (!rotateWithTarget) return 0;
    SceneObject* t = target();
    if (!t) return 0;
    const Vec3 f = t->transform().forward();
    return glm::degrees(std::atan2(f.x, f.z));
}

std::vector<MinimapBlip> Minimap::blips() const {
    std::vector<MinimapBlip> out;
    SceneObject* t = target();
    if (!t || !(range > 0)) return out;
    const Vec3 c = t->transform().position();
    const float h = glm::radians(heading());
    // With heading 90 (target facing +X), cs is 0 and sn is 1, so a marker 10 units along +X lands
    // at (0, 10), straight ahead.
    const float cs = std::cos(h), sn = std::sin(h);
    for (MinimapMarker* m : engine().findObjectsOfType<MinimapMarker>()) {
        if (!m->shown()) continue;
        const Vec3 d = m->transform().position() - c;
        // Into the map's frame: x right of "ahead", y along it.
        const Vec2 local(d.x * cs - d.z * sn, d.x * sn + d.z * cs);
        MinimapBlip b;
        b.distance = glm::length(local);
        // At range 60, a marker 90 units away gets length 1.5 and is pulled back to 1, while
        // distance still reports 90.
        b.offset = local / range;
        if (glm::length(b.offset) > 1) {
            b.offset = glm::normalize(b.offset);
            b.clamped = true;
        }
        b.color = m->color;
        b.kind = m->kind;
        b.size = m->size;
        b.marker = m;
        out.push_back(b);
    }
    return out;
}

}  // namespace ms
