#include "packages/drive_switch.h"

#include <algorithm>
#include <cmath>

#include "presentation/camera.h"
#include "packages/character.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "packages/minimap.h"
#include "physics/physics.h"
#include "engine/registry.h"
#include "packages/vehicle.h"

namespace ms {

namespace {

FollowCamera* followCameraOf(const Ref<SceneObject>& camera) {
    if (SceneObject* c = camera.get()) return c->getComponent<FollowCamera>();
    if (Camera* m = Camera::main()) return m->object().getComponent<FollowCamera>();
    return nullptr;
}

Minimap* minimapOf(const Ref<SceneObject>& minimap) {
    if (SceneObject* m = minimap.get()) return m->getComponent<Minimap>();
    return Minimap::main();
}

const SceneObject* rootOf(const SceneObject* o) {
    while (o && o->parent()) o = o->parent();
    return o;
}

}  // namespace

void DriveSwitch::onStart() {
    // Settle the starting state: exactly one of the two takes input; the robot stays where it stands.
    apply(startDriving, false);
}

void DriveSwitch::onFrame() {
    if (input().getKeyDown(KeyCode::E)) Toggle();
    if (!driving_ || !(cameraAlignSpeed > 0)) return;
    SceneObject* c = car.get();
    FollowCamera* cam = followCameraOf(camera);
    if (!c || !cam) return;
    // Swing the camera round behind the car; the mouse still orbits on top of it.
    const Vec3 f = c->transform().forward();
    if (std::hypot(f.x, f.z) < 1e-3f) return;
    const float heading = glm::degrees(std::atan2(f.x, f.z));
    const float diff = deltaAngle(cam->yaw, heading);
    const float step = cameraAlignSpeed * engine().time().deltaTime;
    cam->yaw += std::fabs(diff) <= step ? diff : std::copysign(step, diff);
}

void DriveSwitch::Toggle() {
    if (driving_)
        Exit();
    else
        Enter();
}

void DriveSwitch::Enter() {
    // A fallen robot stays where it fell.
    if (SceneObject* r = robot.get())
        if (Health* h = healthOf(*r); h && h->isDead()) return;
    if (!driving_) apply(true, false);
}

void DriveSwitch::Exit() {
    if (driving_) apply(false, true);
}

void DriveSwitch::apply(bool drive, bool placeRobot) {
    SceneObject* r = robot.get();
    SceneObject* c = car.get();
    if (!r || !c) {
        log::error("DriveSwitch on " + object().path() + ": the robot or the car is missing");
        return;
    }
    auto* carCtl = c->getComponent<CarController>();
    auto* ctl = r->getComponent<ThirdPersonController>();
    if (!carCtl) {
        log::error("DriveSwitch on " + object().path() + ": " + c->path() + " has no CarController");
        return;
    }
    FollowCamera* cam = followCameraOf(camera);
    Minimap* map = minimapOf(minimap);
    if (cam && robotCameraDistance_ < 0) robotCameraDistance_ = cam->distance;

    if (drive) {
        if (ctl) ctl->setEnabled(false);
        r->setActive(false);
        carCtl->canControl = true;
        if (cam) {
            cam->target = c;
            if (carCameraDistance > 0) cam->distance = carCameraDistance;
        }
        if (map) map->setPlayerTarget(&c->transform());
    } else {
        carCtl->canControl = false;
        carCtl->setInput(0, 0, false);
        if (placeRobot) {
            // Out of the car: beside it, facing the way it faces.
            const Vec3 f = c->transform().forward();
            r->transform().setPosition(exitPoint());
            if (std::hypot(f.x, f.z) > 1e-3f) r->transform().setRotation(lookRotation(glm::normalize(Vec3(f.x, 0, f.z))));
        }
        r->setActive(true);
        if (ctl) ctl->setEnabled(true);
        if (cam) {
            cam->target = r;
            if (robotCameraDistance_ > 0) cam->distance = robotCameraDistance_;
        }
        if (map) map->setPlayerTarget(&r->transform());
    }
    driving_ = drive;
}

// The first free spot of: left of the car, right of it, behind it; the robot's feet on the ground there.
Vec3 DriveSwitch::exitPoint() const {
    SceneObject* c = car.get();
    SceneObject* r = robot.get();
    const Transform& t = c->transform();
    Vec3 right = t.right(), fwd = t.forward();
    right.y = fwd.y = 0;
    right = glm::length(right) > 1e-3f ? glm::normalize(right) : Vec3(1, 0, 0);
    fwd = glm::length(fwd) > 1e-3f ? glm::normalize(fwd) : Vec3(0, 0, 1);
    float halfLength = 2;
    if (auto* box = c->getComponent<BoxCollider>()) halfLength = std::fabs(box->size.z * t.lossyScale().z) * 0.5f;

    // Where the robot's origin sits above its feet.
    float feet = 0, radius = 0.5f, height = 2;
    if (auto* m = r->getComponent<CharacterMover>()) {
        radius = m->radius;
        height = m->height;
        feet = m->center.y - m->height * 0.5f;
    }
    const SceneObject* carRoot = rootOf(c);
    const SceneObject* robotRoot = rootOf(r);
    Physics& ph = physics();
    ph.syncTransforms();
    // The nearest solid along a ray that is not the car itself.
    auto cast = [&](const Vec3& from, const Vec3& dir, float len, RaycastHit& out) {
        for (auto& hit : ph.raycastAll(from, dir, len)) {
            if (hit.object && rootOf(hit.object.get()) == carRoot) continue;
            out = hit;
            return true;
        }
        return false;
    };
    const Vec3 base = t.position();
    RaycastHit hit;
    const float carGround = cast(base, Vec3(0, -1, 0), 10, hit) ? hit.point.y : base.y - 1;
    const Vec3 candidates[] = {base - right * exitDistance, base + right * exitDistance,
                               base - fwd * (halfLength + radius + 0.6f)};
    const float r2 = std::max(radius, 0.2f);
    Vec3 first(0);
    bool haveFirst = false;
    for (const Vec3& p : candidates) {
        // The ground at the spot, near the level the car stands on (not the top of a wall).
        Vec3 ground(p.x, carGround, p.z);
        const float top = carGround + 1.2f;
        if (cast(Vec3(p.x, top, p.z), Vec3(0, -1, 0), 2.4f, hit)) ground = hit.point;
        const Vec3 origin = ground + Vec3(0, 0.05f - feet, 0);
        if (!haveFirst) {
            first = origin;
            haveFirst = true;
        }
        // Reachable from the car's side without passing through anything, and a free column there.
        const Vec3 from(base.x, ground.y + height * 0.5f, base.z), to(p.x, ground.y + height * 0.5f, p.z);
        bool blocked = std::fabs(ground.y - carGround) > 0.8f ||
                       cast(from, to - from, glm::length(to - from) + r2, hit);
        for (float y = ground.y + r2 + 0.1f; y <= ground.y + height - r2 + 1e-3f && !blocked; y += r2)
            for (Collider* col : ph.overlapSphere(Vec3(ground.x, y, ground.z), r2))
                if (rootOf(&col->object()) != robotRoot) {
                    blocked = true;
                    break;
                }
        if (!blocked) return origin;
    }
    return first;
}


}  // namespace ms
