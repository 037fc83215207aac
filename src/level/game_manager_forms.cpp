// The form changes of the level controller: the steps of robot to car, car to robot, robot to flying form
// and flying form to robot, and the swap of the active form. The steps check nothing; the scene calls each
// at its place (see form_steps.h).
#include "level/game_manager.h"

#include "engine/engine.h"
#include "level/character_link.h"
#include "presentation/animation.h"
#include "presentation/audio.h"
#include "presentation/camera.h"

namespace ms {

namespace {

void setShown(const Ref<SceneObject>& o, bool on) {
    if (auto* x = o.get()) x->setActive(on);
}

}  // namespace

// ---- form changes ------------------------------------------------------------------------------------

void GameManager::CutSceneFX(const Player& p) {
    SceneObject* form = p.player.get();
    // Set before the early return, because StartTransformation, RobotToCar and CarToRobot work
    // from t even when there is no cinematic camera.
    t = form;
    SceneObject* cam = vCam.get();
    if (!form || !cam) return;
    if (auto* point = p.vCamPoint.get()) {
        cam->transform().setPosition(point->transform().position());
        cam->transform().setRotation(point->transform().rotation());
    }
    if (auto* v = cam->getComponent<VirtualCamera>()) v->setLookAt(&form->transform());
    // Shown last, once it is placed and aimed, so it does not appear at its previous spot.
    cam->setActive(true);
}

// Everything of the old form is hidden before the new one is shown, so an object listed in both,
// such as a shared control, ends up visible.
void GameManager::swapForms(const Player& prev, const Player& current) {
    setShown(prev.player, false);
    setShown(prev.camera, false);
    for (auto& c : prev.controls) setShown(c, false);
    setShown(current.player, true);
    setShown(current.camera, true);
    for (auto& c : current.controls) setShown(c, true);
}

// The full handover: besides swapping and placing the form, it redirects the minimap, the health
// bar and the kill zone. A null placeAt leaves the form where it last stood.
void GameManager::ActivePlayer(const Player& prev, const Player& current, Transform* placeAt) {
    swapForms(prev, current);
    SceneObject* form = current.player.get();
    if (form && placeAt) {
        // Read first: placeAt may be the form's own transform.
        const Vec3 p = placeAt->position();
        const Quat q = placeAt->rotation();
        form->transform().setPosition(p);
        form->transform().setRotation(q);
    }
    if (auto* m = map.get()) character::setMinimapTarget(*m, form ? &form->transform() : nullptr);
    actvPlayer = form;
    actvPlayerHealth = form ? character::healthOf(*form) : nullptr;
}

// Swaps in place and moves only the minimap target; actvPlayer and actvPlayerHealth keep their
// values.
void GameManager::ActivePlayer(const Player& prev, const Player& current) {
    swapForms(prev, current);
    SceneObject* form = current.player.get();
    if (auto* m = map.get()) character::setMinimapTarget(*m, form ? &form->transform() : nullptr);
}

namespace {
void placeModel(const Ref<SceneObject>& model, const Vec3& pos, const Quat& rot) {
    if (auto* m = model.get()) {
        m->transform().setPosition(pos);
        m->transform().setRotation(rot);
    }
}
// The heading of `q` alone: a robot stands upright whatever the flight's pitch and roll were.
Quat upright(const Quat& q) {
    // Dropping the height leaves the heading: a 45 degree climb along (0, 0.707, 0.707) becomes
    // (0, 0, 1) once normalized.
    Vec3 f = q * kForward;
    f.y = 0;
    // In a vertical climb the body's up axis points backwards, so it is negated; in a vertical
    // dive it points along the heading and is kept.
    if (glm::length(f) < 1e-4f) f = q * kUp * -glm::sign((q * kForward).y);  // nose straight up or down
    f.y = 0;
    return glm::length(f) < 1e-4f ? Quat(1, 0, 0, 0) : lookRotation(glm::normalize(f));
}
void spawnFx(const std::string& fx, const Vec3& pos) {
    if (fx.empty()) return;
    if (auto* tpl = engine().assets().templateNamed(fx)) {
        Quat own(1, 0, 0, 0);
        // An explicit rotation is passed to instantiate, so the template's own Euler angles are
        // read here; anything but a three-element array gives no rotation.
        if (tpl->root.contains("rotation")) {
            const auto& r = tpl->root["rotation"];
            if (r.is_array() && r.size() == 3) own = eulerToQuat(Vec3(r[0].get<float>(), r[1].get<float>(), r[2].get<float>()));
        }
        engine().instantiate(tpl, pos, own);
    }
}
}  // namespace

void GameManager::StartTransformation() {
    // Must come first, since it sets t for the effect here and for RobotToCar later.
    CutSceneFX(robot);
    if (auto* f = t.get()) spawnFx(carRobotFx, f->transform().position());
}

void GameManager::RobotToCar() {
    SceneObject* f = t.get();
    SceneObject* model = robotToCar.get();
    if (!f || !model) return;
    // The robot itself stays visible here; VehicleActive hides it through the swap.
    placeModel(robotToCar, f->transform().position() + Vec3(0, -1.5f, 0), f->transform().rotation());
    model->setActive(true);
    PlaySFX("RobotToCar");
    if (auto* a = model->getComponentInChildren<Animator>()) a->play("RobotToCar");
}

void GameManager::VehicleActive() {
    setShown(vCam, false);
    setShown(robotToCar, false);
    SceneObject* r = robot.player.get();
    if (!r) return;
    // The car's origin sits 0.666 above the robot's: a robot at height 1 gives a car at 1.666.
    // ChangeCarToRobot takes the same amount off, so the two numbers must change together or each
    // round trip would shift the player.
    r->transform().setPosition(r->transform().position() + Vec3(0, 0.666f, 0));
    ActivePlayer(robot, vehicle, &r->transform());
}

void GameManager::CarToRobot() {
    CutSceneFX(vehicle);
    SceneObject* f = t.get();
    if (!f) return;
    spawnFx(carRobotFx, f->transform().position());
    placeModel(carToRobot, f->transform().position() + Vec3(0, -0.65f, 0), f->transform().rotation());
    // The car is hidden already, while actvPlayer still names it until ChangeCarToRobot; the kill
    // zone allows for that gap.
    setShown(vehicle.player, false);
    setShown(carToRobot, true);
    PlaySFX("CarToRobot");
}

void GameManager::ChangeCarToRobot() {
    setShown(vCam, false);
    setShown(carToRobot, false);
    SceneObject* car = vehicle.player.get();
    if (!car) return;
    car->transform().setPosition(car->transform().position() - Vec3(0, 0.666f, 0));
    // The lowered car transform is the robot's landing place, so it has to be moved before this
    // call.
    ActivePlayer(vehicle, robot, &car->transform());
}

void GameManager::RobotFlyFX() {
    if (auto* r = robot.player.get()) {
        if (!robotDragonflyFx.empty())
            engine().instantiate(robotDragonflyFx, r->transform().position() + Vec3(0, 3, 0), r->transform().rotation());
    }
}

void GameManager::RobotToDragonfly() {
    SceneObject* r = robot.player.get();
    if (!r) return;
    placeModel(robotToFly, r->transform().position() + Vec3(0, 2.4f, 0), r->transform().rotation());
    setShown(robotToFly, true);
    // Hidden only after the model has taken its position and rotation.
    r->setActive(false);
    PlaySFX("RobotToFly");
}

void GameManager::FlyActive() {
    SceneObject* model = robotToFly.get();
    if (!model) return;
    model->setActive(false);
    // Adds to the 2.4 from RobotToDragonfly: if the model has not moved, the flying form starts
    // 4.1 above the robot. RobotToDragonfly places the model anew each time, so the lift does not
    // build up.
    model->transform().setPosition(model->transform().position() + Vec3(0, 1.7f, 0));
    if (auto* from = robot.camera.get())
        if (auto* to = dragonFly.camera.get()) {
            // The flying camera takes over the robot camera's pose before the swap, so the view
            // does not jump.
            to->transform().setPosition(from->transform().position());
            to->transform().setRotation(from->transform().rotation());
        }
    ActivePlayer(robot, dragonFly, &model->transform());
}

void GameManager::StartFly2Robot() {
    SceneObject* fly = dragonFly.player.get();
    if (!fly) return;
    // Only the heading is passed on, so the model unfolds standing even out of a banked flight.
    placeModel(flyToRobot, fly->transform().position() + Vec3(0, 1.7f, 0), upright(fly->transform().rotation()));
    setShown(flyToRobot, true);
    fly->setActive(false);
    PlaySFX("FlyToRobot");
}

void GameManager::Fly2Robot(Transform* pos) {
    setShown(flyToRobot, false);
    // A null pos puts the robot back where it was last left, not where the flight ended.
    ActivePlayer(dragonFly, robot, pos);
    // Landed from a banked or climbing flight, it stands up straight rather than idling tilted.
    if (auto* r = robot.player.get()) r->transform().setRotation(upright(r->transform().rotation()));
}

}  // namespace ms
