#pragma once
// For platform code that needs the physics world's own objects (the car's raycast vehicle). Not for game
// code: it names Bullet types.
#include <functional>

class btDiscreteDynamicsWorld;
class btRigidBody;

namespace ms {

class Physics;
class RigidBody;

namespace physics_internal {

btDiscreteDynamicsWorld& world(Physics& p);
// The body's Bullet object, built now if it was pending; null when the component is not in the world.
// The pointer stays the same for as long as the component stays enabled.
btRigidBody* bulletBody(RigidBody& rb);
// Runs once, just before the body's Bullet object is deleted (the body was disabled or destroyed).
void onBodyLost(RigidBody& rb, std::function<void()> fn);

}  // namespace physics_internal
}  // namespace ms
