#pragma once
// The renderer's programs, without their #version line: kHeader (GLSL 3.30 core on the desktop, ES 3.00
// on the web) goes in front of each source. Lit meshes (kVertex, kFragment), the shadow map's depth pass
// (kDepthVertex, kDepthFragment), ground shadows from the same vertices (kFlatShadowFragment), and the sky dome (kSkyVertex, kSkyFragment).
// The lit sources take variants by #define, placed after the header (see shaders.cpp).
namespace ms::shell::shaders {

extern const char* const kHeader;

extern const char* const kVertex;
extern const char* const kFragment;
extern const char* const kDepthVertex;
extern const char* const kDepthFragment;
extern const char* const kFlatShadowFragment;
extern const char* const kSkyVertex;
extern const char* const kSkyFragment;
extern const char* const kUiVertex;
extern const char* const kUiFragment;

}  // namespace ms::shell::shaders
