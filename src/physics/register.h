#pragma once
// Adds this layer's component types to the registry: colliders, bodies, the character mover, navigation.
namespace ms {

class Registry;
void registerPhysicsTypes(Registry& r);

}  // namespace ms
