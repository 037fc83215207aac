#pragma once
// Adds this layer's component types to the registry: renderers, camera, UI, audio, animation, timeline, localization.
namespace ms {

class Registry;
void registerPresentationTypes(Registry& r);

}  // namespace ms
