#pragma once
// The renderer's GLSL 3.30 programs: lit meshes (kVertex, kFragment), the shadow map's depth pass
// (kDepthVertex, kDepthFragment) and the sky dome (kSkyVertex, kSkyFragment).
namespace ms::shell::shaders {

extern const char* const kVertex;
extern const char* const kFragment;
extern const char* const kDepthVertex;
extern const char* const kDepthFragment;
extern const char* const kSkyVertex;
extern const char* const kSkyFragment;
extern const char* const kPresentVertex;
extern const char* const kPresentFragment;

}  // namespace ms::shell::shaders
