/*
 * Drives a car through Bullet's raycast vehicle. In the physics step build() first makes sure that
 * a vehicle exists for the current Bullet body, then input from the axes or from setInput becomes
 * engine force, brake and steering for the wheels. The late frame copies the wheel poses to the
 * objects that show them. CarImpl owns what is registered with the physics world, so disabling the
 * component or losing the body resets it, and a later step builds it anew.
 */
#include "packages/vehicle.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "physics/physics.h"
#include "physics/physics_internal.h"

namespace ms {

namespace {

// Wheel rays: the nearest solid below that is not the car itself. A hit on anything but a rigid body
// answers with the fixed body, as the vehicle's friction step needs one.
struct CarRaycaster : btVehicleRaycaster {
    btDiscreteDynamicsWorld* world = nullptr;
    const btCollisionObject* chassis = nullptr;
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
        struct Cb : btCollisionWorld::ClosestRayResultCallback {
            const btCollisionObject* self;
            Cb(const btVector3& a, const btVector3& b, const btCollisionObject* s) : ClosestRayResultCallback(a, b), self(s) {}
            // Takes the place of Bullet's collision group test, so wheel rays ignore the filter
            // groups and leave out just the chassis.
            bool needsCollision(btBroadphaseProxy* proxy) const override { return proxy->m_clientObject != self; }
        } cb(from, to, chassis);
        world->rayTest(from, to, cb);
        if (!cb.hasHit()) return nullptr;
        result.m_hitPointInWorld = cb.m_hitPointWorld;
        result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
        // Bullet turns this into suspension length. With rest length 0.35 and radius 0.4 the ray
        // is 0.75 long, so a fraction of 0.8 means 0.6 to the ground and a suspension of 0.2.
        result.m_distFraction = cb.m_closestHitFraction;
        if (auto* body = const_cast<btRigidBody*>(btRigidBody::upcast(cb.m_collisionObject)); body && body->hasContactResponse())
            return body;
        return &btTypedConstraint::getFixedBody();
    }
};

Vec3 gv(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

}  // namespace

struct CarImpl {
    btDiscreteDynamicsWorld* world = nullptr;
    btRigidBody* chassis = nullptr;
    CarRaycaster raycaster;
    btRaycastVehicle::btVehicleTuning tuning;
    std::unique_ptr<btRaycastVehicle> vehicle;

    void drop() {
        // The world keeps a bare pointer to the action, so it is taken out before the vehicle is
        // freed.
        if (vehicle && world) world->removeAction(vehicle.get());
        vehicle.reset();
        chassis = nullptr;
    }
    ~CarImpl() { drop(); }
};

// Constructor and destructor are defined here because unique_ptr needs the complete CarImpl to
// delete it.
CarController::CarController() = default;
CarController::~CarController() = default;

void CarController::setInput(float throttle, float steer, bool handbrake) {
    // These values hold until the next call; a physics step does not use them up.
    codeThrottle_ = std::clamp(throttle, -1.0f, 1.0f);
    codeSteer_ = std::clamp(steer, -1.0f, 1.0f);
    codeHandbrake_ = handbrake;
}

bool CarController::build() {
    auto* rb = getComponent<RigidBody>();
    if (!rb || !rb->isActiveAndEnabled()) return false;
    btRigidBody* body = physics_internal::bulletBody(*rb);
    if (!body) return false;
    // The usual way out: the step calls build() every time, and a vehicle already on this body is
    // kept.
    if (impl_ && impl_->vehicle && impl_->chassis == body) return true;
    // Assigning the new CarImpl destroys an old one, whose destructor takes its vehicle out of the
    // world.
    impl_ = std::make_unique<CarImpl>();
    CarImpl& c = *impl_;
    c.world = &physics_internal::world(physics());
    c.chassis = body;
    c.raycaster.world = c.world;
    c.raycaster.chassis = body;
    // addWheel copies the tuning into the wheel, so changing these fields later has no effect
    // until the vehicle is built again.
    c.tuning.m_suspensionStiffness = suspensionStiffness;
    c.tuning.m_suspensionDamping = suspensionDamping;
    c.tuning.m_suspensionCompression = suspensionCompression;
    c.tuning.m_frictionSlip = frictionSlip;
    // Bullet wants centimetres here: a rest length of 0.35 gives 0.35 * 100 * 1.5 = 52.5.
    c.tuning.m_maxSuspensionTravelCm = suspensionRestLength * 100 * 1.5f;
    c.vehicle = std::make_unique<btRaycastVehicle>(c.tuning, body, &c.raycaster);
    // A chassis at rest would fall asleep, and the vehicle's impulses do not wake a sleeping body.
    body->setActivationState(DISABLE_DEACTIVATION);
    c.vehicle->setCoordinateSystem(0, 1, 2);  // right, up, forward

    std::vector<Vec3> mounts = wheelPositions;
    // A list of one to three mounts is replaced as a whole. In a list of more than four, those
    // from the third on count as rear wheels.
    if (mounts.size() < 4) {
        Vec3 half(1, 0.5f, 2), center(0);
        if (auto* box = getComponent<BoxCollider>()) {
            half = glm::abs(box->size * transform().lossyScale()) * 0.5f;
            center = box->center * transform().lossyScale();
        }
        // For the fallback box with wheel radius 0.4: x = 1 - 0.2 = 0.8, y = -0.5 + 0.1 = -0.4,
        // and z = 2 - 0.48 = 1.52 in front, -1.52 behind.
        const float x = std::max(half.x - wheelRadius * 0.5f, 0.1f);
        const float y = center.y - half.y + 0.1f;
        const float zf = center.z + half.z - wheelRadius * 1.2f, zr = center.z - half.z + wheelRadius * 1.2f;
        mounts = {{-x, y, zf}, {x, y, zf}, {-x, y, zr}, {x, y, zr}};
    }
    for (size_t i = 0; i < mounts.size(); ++i) {
        const Vec3& m = mounts[i];
        c.vehicle->addWheel(btVector3(m.x, m.y, m.z), btVector3(0, -1, 0), btVector3(-1, 0, 0), suspensionRestLength,
                            wheelRadius, c.tuning, i < 2);
        btWheelInfo& w = c.vehicle->getWheelInfo(int(i));
        w.m_rollInfluence = rollInfluence;
    }
    c.world->addAction(c.vehicle.get());
    // The body may go before this component does.
    CarImpl* raw = impl_.get();
    // The callback can outlive this component or the vehicle it was made for. The Ref covers the
    // first case; raw is compared but not dereferenced, so a late call leaves a newer vehicle
    // alone.
    Ref<CarController> self(this);
    physics_internal::onBodyLost(*rb, [self, raw] {
        if (auto* car = self.get(); car && car->impl_.get() == raw) car->impl_.reset();
    });
    return true;
}

void CarController::onDisable() { impl_.reset(); }

float CarController::forwardSpeed() const {
    if (auto* rb = getComponent<RigidBody>()) return glm::dot(rb->velocity(), transform().forward());
    return 0;
}

float CarController::steering() const { return steer_; }

int CarController::wheelsOnGround() const {
    if (!impl_ || !impl_->vehicle) return 0;
    int n = 0;
    for (int i = 0; i < impl_->vehicle->getNumWheels(); ++i)
        if (impl_->vehicle->getWheelInfo(i).m_raycastInfo.m_isInContact) ++n;
    return n;
}

void CarController::onPhysicsStep() {
    if (!build()) return;
    btRaycastVehicle& v = *impl_->vehicle;
    const float dt = engine().time().fixedDeltaTime;
    float throttle = 0, steer = 0;
    bool handbrake = false;
    if (canControl) {
        Input& in = input();
        throttle = in.getAxis("Vertical");
        steer = in.getAxis("Horizontal");
        handbrake = in.getKey(KeyCode::Space);
        // The fallback works per axis: with the throttle key held and the steering axis at rest,
        // steering still comes from code.
        if (std::fabs(throttle) < 1e-3f) throttle = codeThrottle_;
        if (std::fabs(steer) < 1e-3f) steer = codeSteer_;
        handbrake = handbrake || codeHandbrake_;
    }
    const float speed = forwardSpeed();
    float drive = 0, brake = 0;
    if (!canControl) {
        brake = parkingBrake;
    } else if (throttle > 0.01f) {
        // Throttle against the motion brakes until the car is within 0.5 of standstill, then
        // drives. At speed -3, throttle 0.5 gives brake 60 * 0.5 = 30; at speed 10 it gives drive
        // 1250.
        if (speed < -0.5f)
            brake = brakeForce * throttle;
        else if (speed < maxSpeed)
            drive = motorForce * throttle;
    } else if (throttle < -0.01f) {
        // The mirror case: full reverse from standstill gives a drive of 2500 * -1 * 0.6 = -1500
        // per rear wheel.
        if (speed > 0.5f)
            brake = brakeForce * -throttle;
        else if (speed > -maxReverseSpeed)
            drive = motorForce * throttle * 0.6f;
    } else {
        brake = parkingBrake * 0.25f;  // rolls to a stop
    }
    const float want = std::clamp(steer, -1.0f, 1.0f) * maxSteerAngle;
    const float stepDeg = steerSpeed * dt;
    // Moves at a limited rate and lands exactly on the wanted angle instead of swinging around it.
    // At 120 degrees per second, a 0.02 s step turns the wheels by at most 2.4 degrees.
    steer_ = std::fabs(want - steer_) <= stepDeg ? want : steer_ + (want > steer_ ? stepDeg : -stepDeg);
    for (int i = 0; i < v.getNumWheels(); ++i) {
        const bool front = i < 2;
        // Positive input steers toward the car's right.
        v.setSteeringValue(front ? glm::radians(steer_) : 0, i);
        v.applyEngineForce(front ? 0 : drive, i);
        // On the rear wheels the handbrake value replaces the brake value; the front wheels keep
        // the ordinary one.
        v.setBrake(!front && handbrake ? handbrakeForce : brake, i);
    }
}

void CarController::onLateFrame() {
    if (!impl_ || !impl_->vehicle) return;
    btRaycastVehicle& v = *impl_->vehicle;
    for (size_t i = 0; i < wheels.size() && int(i) < v.getNumWheels(); ++i) {
        SceneObject* w = wheels[i].get();
        if (!w) continue;
        // Recomputing the pose clears the wheel's ground contact: keep it for the next step.
        btWheelInfo& info = v.getWheelInfo(int(i));
        const bool contact = info.m_raycastInfo.m_isInContact;
        // With false, the pose follows the chassis body's own transform, not its motion state.
        v.updateWheelTransform(int(i), false);
        info.m_raycastInfo.m_isInContact = contact;
        const btTransform& t = info.m_worldTransform;
        const btQuaternion q = t.getRotation();
        w->transform().setPositionAndRotation(gv(t.getOrigin()), glm::normalize(Quat(q.w(), q.x(), q.y(), q.z())));
    }
}

}  // namespace ms
