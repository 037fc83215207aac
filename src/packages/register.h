#pragma once
// Adds this layer's component types to the registry: character kit, vehicle, patrol, minimap, drive switch.
namespace ms {

class Registry;
void registerPackageTypes(Registry& r);

}  // namespace ms
