/*
 * Flies the player's form, keeps a camera behind it and handles its gun and the change back to the
 * robot. FlyControllerC works through fixed steps in a frame: boost and stamina, movement, then
 * pitch and roll, which it writes to the model together with the follow camera's heading x.
 * ARPGcameraC changes that heading in its late step, so the model takes it up on the next frame,
 * while the camera itself swings gradually after its target's yaw. DragonFly shares no state with
 * these two.
 */
#include "player/flight.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "level/form_steps.h"
#include "level/game_manager.h"
#include "physics/physics.h"
#include "player/projectile.h"
#include "player/weapons.h"
#include "presentation/animation.h"
#include "presentation/camera.h"

namespace ms {

namespace {
constexpr KeyCode kBoost = KeyCode::L;
constexpr KeyCode kClimb = KeyCode::U;
constexpr KeyCode kDive = KeyCode::I;
constexpr KeyCode kBack = KeyCode::F;

float yawOf(const Transform& t) { return t.eulerAngles().y; }
}  // namespace

// The result runs on from a and is not wrapped: from 350 toward 35 by half it is 372.5, not 12.5.
float lerpAngle(float a, float b, float t) { return a + deltaAngle(a, b) * clamp01(t); }

// ---- follow camera -----------------------------------------------------------------------------------

float ARPGcameraC::ClampAngle(float angle, float min, float max) {
    if (angle < -360) angle += 360;
    if (angle > 360) angle -= 360;
    return std::clamp(angle, min, max);
}

void ARPGcameraC::onStart() {
    if (!target)
        if (auto* p = engine().findWithTag("Player")) target = p;
    if (auto* t = target.get()) x = yawOf(t->transform());
    if (auto* rb = getComponent<RigidBody>()) rb->freezeRotation = true;
}

void ARPGcameraC::onEnable() {
    // The heading steers the flying form; a heading left from the last flight would swing it round.
    if (started()) reheading_ = true;
}

void ARPGcameraC::onLateFrame() {
    SceneObject* t = target.get();
    Engine& e = engine();
    // At time scale 0 this returns before the axes are read, so heading and zoom stay as they are
    // and a pending reheading waits.
    if (!t || e.time().timeScale == 0) return;
    if (reheading_) {
        x = yawOf(t->transform());
        reheading_ = false;
    }
    const Input& in = e.input();
    const float dt = e.time().deltaTime;
    // Per frame, not scaled by dt: the heading turns at full rate even while paused.
    x += in.getAxis("Mouse X") * xSpeed * 0.04f;
    x += in.getAxis("Horizontal") * TurnSpeed * 0.1f;
    // The step grows with the distance, so zooming is finer close up: at distance 4, an axis of
    // 0.1, dt 0.02 and rate 80 it is 0.64. A distance of 0 could never grow again, which is why
    // minDistance must stay above 0.
    distance -= in.getAxis("Mouse ScrollWheel") * dt * zoomRate * std::abs(distance);
    distance = std::clamp(distance, minDistance, maxDistance);

    const float yaw = lerpAngle(yawOf(transform()), yawOf(t->transform()), rotationDampening * dt);
    const Quat rot = eulerToQuat(Vec3(lookAngle, yaw, 0));
    const Vec3 look = t->transform().position() + Vec3(0, targetHeight, 0);
    Vec3 pos = look - rot * kForward * distance;
    RaycastHit hit;
    // A wall between the look point and the camera pulls the camera in to 0.28 before it. Only pos
    // changes, so the chosen distance is back once the view is clear.
    if (physics().linecast(look, pos, &hit) && hit.tag() == "Wall") {
        const float d = glm::distance(look, hit.point) - 0.28f;
        pos = look - rot * kForward * d;
    }
    transform().setRotation(rot);
    transform().setPosition(pos);
}

// ---- flight ------------------------------------------------------------------------------------------

void FlyControllerC::onStart() {
    if (!mainModel) mainModel = &object();
    controller_ = getComponent<CharacterMover>();
    c_Speed_ = normalSpeed;
    maxStamina_ = Stamina;
    if (auto* cam = Cam.get()) {
        cam->TurnSpeed = TurnSpeed;
        // The whole boost step in onFrame depends on this camera; without it the speed stays
        // normal and stamina does not change.
        MyCam_ = cam->getComponent<Camera>();
    }
    fov_ = 50;
    if (auto* c = MyCam_.get()) c->fieldOfView = 50;
}

void FlyControllerC::onFrame() {
    Engine& e = engine();
    if (e.time().timeScale == 0) return;
    const Input& in = e.input();
    const float dt = e.time().deltaTime;
    const float vertical = in.getAxis("Vertical");
    const float horizontal = in.getAxis("Horizontal");
    const bool boostKey = in.getKey(kBoost);

    // 1. boost and stamina
    if (Camera* cam = MyCam_.get()) {
        auto showParticles = [&](bool on) {
            if (auto* p = SpeedParticles.get(); p && p->activeSelf() != on) p->setActive(on);
        };
        if (boostKey && Stamina > 10) {
            inBoost_ = true;
            Stamina -= dt;
            c_Speed_ = BoostSpeed;
            if (cam->fieldOfView != 75) {
                fov_ = lerpClamped(fov_, 75, 2 * dt);
                cam->fieldOfView = fov_;
            }
            showParticles(true);
        } else if (in.getKeyUp(kBoost) || vertical < 0 || Stamina < maxStamina_) {
            inBoost_ = false;
            // Stamina refills at twice the rate it drains: four seconds of boost are back after
            // two.
            Stamina = std::min(Stamina + 2 * dt, maxStamina_);
            c_Speed_ = normalSpeed;
            if (cam->fieldOfView != 50) {
                fov_ = lerpClamped(fov_, 50, 2 * dt);
                cam->fieldOfView = fov_;
            }
            showParticles(false);
        }
    }

    SceneObject* model = mainModel.get();
    // 2. the pitch as the model has it, 0 to 360
    if (model) xRotation_ = model->transform().eulerAngles().x;

    // 3. move direction
    const float v = inBoost_ ? (vertical < 0 ? vertical : 1.0f) : vertical;
    // The direction is cut to length 1 and a shorter one is squared for finer control: an input of
    // 0.5 gives 0.25. Climbing at 2 with forward 1 gives about (0, 0.89, 0.45), so a climb takes
    // away forward speed.
    directionVector_ = Vec3(0, GoUp_, v);
    if (const float m = glm::length(directionVector_); m > 0) {
        const float k = std::min(1.0f, m);
        directionVector_ = directionVector_ / m * (k * k);
    }

    // 4-5. move along the body's heading and roll
    const Vec3 own = transform().eulerAngles();
    // Pitch is left out, so the model's tilt does not change the height; that comes from GoUp_,
    // along an up axis that leans with the roll.
    const Quat moveRot = eulerToQuat(Vec3(0, own.y, own.z));
    const float speed = vertical < 0 ? BackSpeed : c_Speed_;
    const Vec3 motion = moveRot * directionVector_ * speed * dt;
    if (controller_)
        controller_->move(motion);
    else
        transform().setPosition(transform().position() + motion);

    // 6. climb or dive next frame; U wins
    const bool up = in.getKey(kClimb), down = in.getKey(kDive);
    GoUp_ = up ? 2.0f : down ? -2.0f : 0.0f;

    // 7. back to level
    if (GotoIdleX_ && xRotation_ != 0) {
        // The shorter arc matters here: a climbing pitch of 325 rises toward 360, with dt 0.02
        // first to 327.8, rather than falling through 180.
        xRotation_ = lerpAngle(xRotation_, 0, 4 * dt);
        if (xRotation_ == 0) GotoIdleX_ = false;
    }
    if (GotoIdleZ_ && Turn_ != 0) {
        Turn_ = lerpAngle(Turn_, 0, 4 * dt);
        if (Turn_ == 0) GotoIdleZ_ = false;
    }

    // 8. pitch keys; I wins
    if (down && xRotation_ != 35) {
        GotoIdleX_ = false;
        xRotation_ = lerpAngle(xRotation_, 35, 2 * dt);
    } else if (up && xRotation_ != 325) {
        // The goal below is -35, but the model's angles read it back as 325, so that is the value
        // compared.
        GotoIdleX_ = false;
        xRotation_ = lerpAngle(xRotation_, -35, 2 * dt);
    } else if (!up && !down && !GotoIdleX_) {
        GotoIdleX_ = true;
    }

    // 9. pitch from flight
    if (!up && !down) {
        if (vertical == 0 && !GotoIdleX_) {
            GotoIdleX_ = true;
        } else if (vertical != 0 || boostKey) {
            // Step 8 has just set this flag, as no pitch key is down. Clearing it keeps step 7 of
            // the next frame from pulling the pitch to 0 against the lean set here.
            GotoIdleX_ = false;
            const float target = (vertical > 0 || boostKey) ? 10.0f : -15.0f;
            xRotation_ = lerpAngle(xRotation_, target, 2 * dt);
        }
    }

    // 10. roll
    if (horizontal == 0 && !GotoIdleZ_) {
        GotoIdleZ_ = true;
    } else if (horizontal != 0) {
        GotoIdleZ_ = false;
        Turn_ = lerpAngle(Turn_, horizontal > 0 ? -35.0f : 35.0f, dt);
    }

    // 11. the model takes pitch, the camera's heading and roll
    if (model) {
        const float yaw = Cam ? Cam->x : model->transform().eulerAngles().y;
        model->transform().setRotation(eulerToQuat(Vec3(xRotation_, yaw, Turn_)));
    }
}

// ---- flying form -------------------------------------------------------------------------------------

void DragonFly::onStart() {
    anim_ = getComponent<Animator>();
    controller_ = getComponent<ProjectileController>();
}

void DragonFly::onFrame() {
    Engine& e = engine();
    const Input& in = e.input();
    // The glide follows the key alone, not inBoost, so it also shows when stamina is too low to
    // boost.
    if (auto* a = anim_.get()) a->setBool("Glide", in.getKey(kBoost));
    if (gunFires(e, timeToFire_, fireRate)) Shoot();
    if (in.getKeyDown(kBack)) {
        ChangeToRobot();
        return;  // hidden now
    }
    // Cleared first, so the button hides when there is no ray point or no hit. A surface 6 away
    // shows it; one at 3 or 9 does not.
    btnToggle_ = false;
    if (auto* p = raycastPoint.get()) {
        RaycastHit hit;
        if (physics().raycast(p->transform().position(), p->transform().forward(), dist, &hit, layerMask))
            btnToggle_ = hit.distance > 4 && hit.distance < 8;
    }
    if (auto* b = btnTransform.get(); b && b->activeSelf() != btnToggle_) b->setActive(btnToggle_);
}

void DragonFly::Shoot() {
    timeToFire_ = 0;
    // Looked up again while empty, so a call before onStart still finds the controller.
    if (!controller_) controller_ = getComponent<ProjectileController>();
    if (auto* c = controller_.get()) c->Shoot(0);
}

void DragonFly::ChangeToRobot() {
    if (formChanges) {
        formChanges->Begin("FlyToRobot");
        return;
    }
    if (auto* gm = GameManager::ins.get()) gm->StartFly2Robot();
}

}  // namespace ms
