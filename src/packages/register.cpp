// Scene-data names of the gameplay kits: character, vehicle, patrol, minimap, drive switch.
#include "packages/register.h"

#include "engine/engine.h"
#include "engine/registry.h"
#include "packages/character.h"
#include "packages/drive_switch.h"
#include "packages/feedback.h"
#include "packages/minimap.h"
#include "packages/patrol.h"
#include "packages/scatter.h"
#include "packages/vehicle.h"

namespace ms {

namespace {

// The strings are the names scene data uses, separate from the C++ identifiers. A member can be
// renamed in C++ without touching scenes as long as its string stays the same; changing a string
// breaks the scenes that use it. Members absent from a chain have no name here.
void registerCharacter(Registry& r) {
    // onDamage and onDeath are registered beside the plain values. They are the same events
    // DamageFeedback listens to, so its reactions need no wiring in the scene.
    r.component<Health>("Health")
        .field("maxHealth", &Health::maxHealth)
        .field("currentHealth", &Health::currentHealth)
        .field("onDamage", &Health::onDamage)
        .field("onDeath", &Health::onDeath)
        .op("TakeDamage", &Health::TakeDamage)
        .op("Heal", &Health::Heal)
        .op("ResetHealth", &Health::ResetHealth);
    r.component<ContactDamage>("ContactDamage")
        .field("damage", &ContactDamage::damage)
        .field("tags", &ContactDamage::tags);
    // Registered under its own name as well as serving as the base of ThirdPersonController, which
    // is why the movement and stamina names are listed here and not repeated below.
    r.component<ThirdPersonMotor>("ThirdPersonMotor")
        .field("walkSpeed", &ThirdPersonMotor::walkSpeed)
        .field("runSpeed", &ThirdPersonMotor::runSpeed)
        .field("rotationSpeed", &ThirdPersonMotor::rotationSpeed)
        .field("jumpHeight", &ThirdPersonMotor::jumpHeight)
        .field("gravity", &ThirdPersonMotor::gravity)
        .field("maxStamina", &ThirdPersonMotor::maxStamina)
        .field("currentStamina", &ThirdPersonMotor::currentStamina)
        .field("staminaRecovery", &ThirdPersonMotor::staminaRecovery)
        .field("staminaRecoveryDelay", &ThirdPersonMotor::staminaRecoveryDelay)
        .field("sprintStaminaCost", &ThirdPersonMotor::sprintStaminaCost)
        .field("jumpStaminaCost", &ThirdPersonMotor::jumpStaminaCost)
        .field("attackStaminaCost", &ThirdPersonMotor::attackStaminaCost)
        .field("jumpSound", &ThirdPersonMotor::jumpSound)
        .op("Jump", &ThirdPersonMotor::Jump);
    // The chain lists just what the controller adds to its motor. A new motor field belongs in the
    // motor's chain above, while a new attack or kick setting belongs here.
    r.component<ThirdPersonController>("ThirdPersonController")
        .base<ThirdPersonMotor>()
        .field("cameraTransform", &ThirdPersonController::cameraTransform)
        .field("attackRange", &ThirdPersonController::attackRange)
        .field("attackRadius", &ThirdPersonController::attackRadius)
        .field("attackDamage", &ThirdPersonController::attackDamage)
        .field("attackCooldown", &ThirdPersonController::attackCooldown)
        .field("attackHitDelay", &ThirdPersonController::attackHitDelay)
        .field("attackTags", &ThirdPersonController::attackTags)
        .field("attackSound", &ThirdPersonController::attackSound)
        .field("hitSounds", &ThirdPersonController::hitSounds)
        .field("kickRange", &ThirdPersonController::kickRange)
        .field("kickRadius", &ThirdPersonController::kickRadius)
        .field("kickDamage", &ThirdPersonController::kickDamage)
        .field("kickCooldown", &ThirdPersonController::kickCooldown)
        .field("kickHitDelay", &ThirdPersonController::kickHitDelay)
        .field("kickStaminaCost", &ThirdPersonController::kickStaminaCost)
        .field("attackTurnAssist", &ThirdPersonController::attackTurnAssist)
        .op("Attack", &ThirdPersonController::Attack)
        .op("Kick", &ThirdPersonController::Kick);
    // Hurt and Died are exposed so scene events can trigger the effects without real damage.
    // Wiring them to the same Health's onDamage and onDeath would play everything twice, since
    // onEnable already adds listeners for both. The number passed to Hurt is ignored, so the
    // effects do not scale with the damage.
    r.component<DamageFeedback>("DamageFeedback")
        .field("sparks", &DamageFeedback::sparks)
        .field("sound", &DamageFeedback::sound)
        .field("deathEffect", &DamageFeedback::deathEffect)
        .field("deathSound", &DamageFeedback::deathSound)
        .field("hitHeight", &DamageFeedback::hitHeight)
        .field("flashSeconds", &DamageFeedback::flashSeconds)
        .field("shake", &DamageFeedback::shake)
        .field("healthBar", &DamageFeedback::healthBar)
        .field("barOffset", &DamageFeedback::barOffset)
        .op("Hurt", &DamageFeedback::Hurt)
        .op("Died", &DamageFeedback::Died);
    // Several of these are also written at run time by DriveSwitch: it replaces target on each
    // switch and turns yaw while driving. The distance it finds at its first switch is remembered
    // as the on-foot distance and restored on leaving the car, so later changes to that value last
    // only until the next switch.
    r.component<FollowCamera>("FollowCamera")
        .field("target", &FollowCamera::target)
        .field("distance", &FollowCamera::distance)
        .field("lookHeight", &FollowCamera::lookHeight)
        .field("pitch", &FollowCamera::pitch)
        .field("minPitch", &FollowCamera::minPitch)
        .field("maxPitch", &FollowCamera::maxPitch)
        .field("heightFollowSpeed", &FollowCamera::heightFollowSpeed)
        .field("probeRadius", &FollowCamera::probeRadius)
        .field("orbitSpeed", &FollowCamera::orbitSpeed)
        .field("followSpeed", &FollowCamera::followSpeed)
        .field("wallMask", &FollowCamera::wallMask)
        .field("yaw", &FollowCamera::yaw);
    // Names such as attackRange and attackDamage also appear under ThirdPersonController. They
    // belong to their component, so each class keeps its own value.
    r.component<MeleeAICharacter>("MeleeAICharacter")
        .field("target", &MeleeAICharacter::target)
        .field("detectRange", &MeleeAICharacter::detectRange)
        .field("loseRange", &MeleeAICharacter::loseRange)
        .field("attackRange", &MeleeAICharacter::attackRange)
        .field("attackDamage", &MeleeAICharacter::attackDamage)
        .field("attackCooldown", &MeleeAICharacter::attackCooldown)
        .field("attackHitDelay", &MeleeAICharacter::attackHitDelay)
        .field("walkSpeed", &MeleeAICharacter::walkSpeed)
        .field("chaseSpeed", &MeleeAICharacter::chaseSpeed)
        .field("destroyDelay", &MeleeAICharacter::destroyDelay)
        .field("attackSound", &MeleeAICharacter::attackSound)
        .field("hitSound", &MeleeAICharacter::hitSound);
    r.component<Rotating>("Rotating").field("speed", &Rotating::speed).field("worldSpace", &Rotating::worldSpace);
}

// Besides the car and the patrol, this also registers Scatter and the two minimap components.
void registerVehicles(Registry& r) {
    // A car managed by a DriveSwitch has canControl overwritten when the switch starts, according
    // to startDriving, so the scene's value matters mainly for cars without one.
    r.component<CarController>("CarController")
        .field("canControl", &CarController::canControl)
        .field("motorForce", &CarController::motorForce)
        .field("brakeForce", &CarController::brakeForce)
        .field("handbrakeForce", &CarController::handbrakeForce)
        .field("parkingBrake", &CarController::parkingBrake)
        .field("maxSteerAngle", &CarController::maxSteerAngle)
        .field("steerSpeed", &CarController::steerSpeed)
        .field("maxSpeed", &CarController::maxSpeed)
        .field("maxReverseSpeed", &CarController::maxReverseSpeed)
        .field("wheelRadius", &CarController::wheelRadius)
        .field("suspensionRestLength", &CarController::suspensionRestLength)
        .field("suspensionStiffness", &CarController::suspensionStiffness)
        .field("suspensionDamping", &CarController::suspensionDamping)
        .field("suspensionCompression", &CarController::suspensionCompression)
        .field("frictionSlip", &CarController::frictionSlip)
        .field("rollInfluence", &CarController::rollInfluence)
        .field("wheelPositions", &CarController::wheelPositions)
        .field("wheels", &CarController::wheels)
        .op("SetControl", &CarController::SetControl);
    // speed, turnSpeed and baseOffset take effect just in direct flight; with an active NavAgent
    // in use, the agent's own settings apply. Progress (the index and the interrupted and finished
    // flags) has no name here, so scenes influence it through Interrupt and Reset.
    r.component<WaypointPatrol>("WaypointPatrol")
        .field("waypoints", &WaypointPatrol::waypoints)
        .field("route", &WaypointPatrol::route)
        .field("loop", &WaypointPatrol::loop)
        .field("arriveDistance", &WaypointPatrol::arriveDistance)
        .field("speed", &WaypointPatrol::speed)
        .field("turnSpeed", &WaypointPatrol::turnSpeed)
        .field("baseOffset", &WaypointPatrol::baseOffset)
        .field("useAgent", &WaypointPatrol::useAgent)
        .op("Interrupt", &WaypointPatrol::Interrupt)
        .op("Reset", &WaypointPatrol::Reset);
    // The scene name is "template", but the member is templateName because template is a reserved
    // word in C++.
    r.component<Scatter>("Scatter")
        .field("template", &Scatter::templateName)
        .field("count", &Scatter::count)
        .field("size", &Scatter::size)
        .field("seed", &Scatter::seed)
        .field("launchSpeed", &Scatter::launchSpeed)
        .field("lifetime", &Scatter::lifetime)
        .field("refill", &Scatter::refill)
        .field("routes", &Scatter::routes);
    // isActive and the Hide/Show state are independent: a marker is drawn only when isActive is
    // set, it is not hidden, and the component is active and enabled. Show therefore does not
    // bring back a marker whose isActive is false.
    r.component<MinimapMarker>("MinimapMarker")
        .field("isActive", &MinimapMarker::isActive)
        .field("kind", &MinimapMarker::kind)
        .field("color", &MinimapMarker::color)
        .field("size", &MinimapMarker::size)
        .op("Hide", &MinimapMarker::Hide)
        .op("Show", &MinimapMarker::Show);
    // The op takes a Transform, while the playerTarget field holds the object itself;
    // setPlayerTarget converts between them, and null clears the target so the tag lookup takes
    // over.
    r.component<Minimap>("Minimap")
        .field("playerTarget", &Minimap::playerTarget)
        .field("range", &Minimap::range)
        .field("rotateWithTarget", &Minimap::rotateWithTarget)
        .field("size", &Minimap::size)
        .field("corner", &Minimap::corner)
        .field("background", &Minimap::background)
        .op("SetPlayerTarget", &Minimap::setPlayerTarget);
}

void registerDriveSwitch(Registry& r) {
    // startDriving is read once, in onStart; later changes go through Toggle, Enter or Exit.
    // exitDistance covers the two side spots, while the spot behind uses the car's half length:
    // with 2 and a robot radius of 0.5, it lies 2 + 0.5 + 0.6 = 3.1 units back.
    r.component<DriveSwitch>("DriveSwitch")
        .field("robot", &DriveSwitch::robot)
        .field("car", &DriveSwitch::car)
        .field("camera", &DriveSwitch::camera)
        .field("minimap", &DriveSwitch::minimap)
        .field("exitDistance", &DriveSwitch::exitDistance)
        .field("carCameraDistance", &DriveSwitch::carCameraDistance)
        .field("cameraAlignSpeed", &DriveSwitch::cameraAlignSpeed)
        .field("startDriving", &DriveSwitch::startDriving)
        .op("Toggle", &DriveSwitch::Toggle)
        .op("Enter", &DriveSwitch::Enter)
        .op("Exit", &DriveSwitch::Exit);
}

}  // namespace

// Entry point for these types; the helpers above are local to this file, so a new group has to be
// called from here to be registered.
void registerPackageTypes(Registry& r) {
    // The package's class-wide hooks are the game's to set; each run starts without them.
    static const bool resetAdded = [] {
        // A static initialiser runs once per process, so calling this function again with another
        // registry does not add a second reset callback.
        Engine::addStaticReset([] {
            // These hooks are static members and would otherwise outlive a run, leaving callbacks
            // that may refer to objects of the previous one.
            ThirdPersonController::onPlayerDead = nullptr;
            MeleeAICharacter::onEnemyKilled = nullptr;
        });
        return true;
    }();
    (void)resetAdded;
    registerCharacter(r);
    registerVehicles(r);
    registerDriveSwitch(r);
}

}  // namespace ms
