#include "level/form_steps.h"

#include "level/game_manager.h"
#include "presentation/animation.h"

namespace ms {

namespace {
GameManager* gm() { return GameManager::ins.get(); }
bool shown(const Ref<SceneObject>& o) { return o && o->activeSelf(); }
}  // namespace

bool FormSteps::changeUnderWay() const {
    if (auto* a = getComponent<Animator>(); a && !a->currentState().empty() && a->currentState() != idleState)
        return true;
    const GameManager* g = gm();
    if (!g) return false;
    return shown(g->robotToCar) || shown(g->carToRobot) || shown(g->robotToFly) || shown(g->flyToRobot) ||
           shown(g->vCam);
}

bool FormSteps::Begin(std::string change) {
    // Only while the level's clock runs: not in its opening shot (whose end brings the robot back, beside
    // a car already made), nor paused, nor once the level has ended.
    if (!gm() || gm()->timeStop || changeUnderWay()) return false;
    if (auto* a = getComponent<Animator>()) a->play(change);
    return true;
}

void FormSteps::StartTransformation() {
    if (auto* g = gm()) g->StartTransformation();
}
void FormSteps::RobotToCar() {
    if (auto* g = gm()) g->RobotToCar();
}
void FormSteps::VehicleActive() {
    if (auto* g = gm()) g->VehicleActive();
}
void FormSteps::CarToRobot() {
    if (auto* g = gm()) g->CarToRobot();
}
void FormSteps::ChangeCarToRobot() {
    if (auto* g = gm()) g->ChangeCarToRobot();
}
void FormSteps::RobotFlyFX() {
    if (auto* g = gm()) g->RobotFlyFX();
}
void FormSteps::RobotToDragonfly() {
    if (auto* g = gm()) g->RobotToDragonfly();
}
void FormSteps::FlyActive() {
    if (auto* g = gm()) g->FlyActive();
}
void FormSteps::StartFly2Robot() {
    if (auto* g = gm()) g->StartFly2Robot();
}
void FormSteps::Fly2Robot() {
    if (auto* g = gm()) g->Fly2Robot(landing ? &landing->transform() : &transform());
}

}  // namespace ms
