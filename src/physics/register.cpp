// Scene-data names of the physics and navigation components.
#include "physics/register.h"

#include "engine/registry.h"
#include "physics/navigation.h"
#include "physics/physics.h"

namespace ms {

namespace {

// Binds each quoted name to a member pointer. Renaming or removing a member breaks the build here,
// but a mistyped or changed string still compiles, and it alters the name scene data has to use.
// Keep a string as it is when only the C++ member is renamed.
void registerPhysics(Registry& r) {
    r.component<Collider>("Collider")
        .field("isTrigger", &Collider::isTrigger)
        .field("center", &Collider::center)
        .field("collisionMask", &Collider::collisionMask)
        .field("navigationStatic", &Collider::navigationStatic);
    // Naming Collider as the base ties this type to the four shared entries above, so only what
    // the box adds is listed. The other collider types follow the same pattern.
    r.component<BoxCollider>("BoxCollider").base<Collider>().field("size", &BoxCollider::size);
    r.component<SphereCollider>("SphereCollider").base<Collider>().field("radius", &SphereCollider::radius);
    r.component<CapsuleCollider>("CapsuleCollider")
        .base<Collider>()
        .field("radius", &CapsuleCollider::radius)
        .field("height", &CapsuleCollider::height)
        .field("direction", &CapsuleCollider::direction);
    r.component<MeshCollider>("MeshCollider")
        .base<Collider>()
        .field("vertices", &MeshCollider::vertices)
        .field("triangles", &MeshCollider::triangles);
    // The mover is registered as a collider too, so its trigger flag, center and mask come from
    // the base entry, not from this list.
    r.component<CharacterMover>("CharacterMover")
        .base<Collider>()
        .field("radius", &CharacterMover::radius)
        .field("height", &CharacterMover::height)
        .field("stepOffset", &CharacterMover::stepOffset)
        .field("slopeLimit", &CharacterMover::slopeLimit)
        .field("skinWidth", &CharacterMover::skinWidth);
    // A body is not a collider and names no base. Its kinematic state is reachable in two ways: as
    // a plain field, and as an operation that goes through setKinematic.
    r.component<RigidBody>("RigidBody")
        .field("mass", &RigidBody::mass)
        .field("drag", &RigidBody::drag)
        .field("angularDrag", &RigidBody::angularDrag)
        .field("useGravity", &RigidBody::useGravity)
        .field("isKinematic", &RigidBody::isKinematic)
        .field("freezeRotation", &RigidBody::freezeRotation)
        .op("SetKinematic", &RigidBody::setKinematic)
        .op("WakeUp", &RigidBody::wakeUp);
}

// Nothing here refers to a collider or body type; the agent has its own radius and height.
void registerNavigation(Registry& r) {
    r.component<NavMeshSettings>("NavMeshSettings")
        .field("cellSize", &NavMeshSettings::cellSize)
        .field("cellHeight", &NavMeshSettings::cellHeight)
        .field("agentHeight", &NavMeshSettings::agentHeight)
        .field("agentRadius", &NavMeshSettings::agentRadius)
        .field("agentMaxClimb", &NavMeshSettings::agentMaxClimb)
        .field("agentMaxSlope", &NavMeshSettings::agentMaxSlope)
        .field("tileSize", &NavMeshSettings::tileSize)
        .field("regionMinSize", &NavMeshSettings::regionMinSize)
        .field("regionMergeSize", &NavMeshSettings::regionMergeSize)
        .field("edgeMaxLength", &NavMeshSettings::edgeMaxLength)
        .field("edgeMaxError", &NavMeshSettings::edgeMaxError)
        .field("detailSampleDistance", &NavMeshSettings::detailSampleDistance)
        .field("detailSampleMaxError", &NavMeshSettings::detailSampleMaxError);
    r.component<NavAgent>("NavAgent")
        .field("speed", &NavAgent::speed)
        .field("angularSpeed", &NavAgent::angularSpeed)
        .field("acceleration", &NavAgent::acceleration)
        .field("stoppingDistance", &NavAgent::stoppingDistance)
        .field("radius", &NavAgent::radius)
        .field("height", &NavAgent::height)
        .field("baseOffset", &NavAgent::baseOffset)
        .field("isStopped", &NavAgent::isStopped)
        .field("updatePosition", &NavAgent::updatePosition)
        .field("updateRotation", &NavAgent::updateRotation)
        .field("areaMask", &NavAgent::areaMask)
        .op("ResetPath", &NavAgent::resetPath);
}

}  // namespace

// The two helpers have internal linkage, so this is the only way in from other files. A new
// component type must be added to one of them to be registered by this call.
void registerPhysicsTypes(Registry& r) {
    registerPhysics(r);
    registerNavigation(r);
}

}  // namespace ms
