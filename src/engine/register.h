#pragma once
// Adds this layer's component types to the registry: the hook listener.
namespace ms {

class Registry;
void registerEngineTypes(Registry& r);

}  // namespace ms
