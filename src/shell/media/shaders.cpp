#include "shell/media/shaders.h"

namespace ms::shell::shaders {

// Which lighting terms the vertex stage hands on: apart when the sun is shadowed per pixel; the whole colour
// when nothing else is per pixel.
#define MS_LIGHT_TERMS                                                               \
    "#if !defined(UNLIT) && defined(SHADOW)\n#define SUN_APART\n#endif\n"               \
    "#if !defined(UNLIT) && !defined(SHADOW) && !defined(GRID) && !defined(POINTS)\n" \
    "#define LIT_VERTEX\n#endif\n"

// The sources are written in the common ground of GLSL 3.30 core and GLSL ES 3.00; the header picks one.
#ifdef __EMSCRIPTEN__
const char* const kHeader = "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                            "precision highp sampler2DShadow;\n";
#else
const char* const kHeader = "#version 330 core\n";
#endif

// Directional light is gathered per vertex (our meshes are flat-faced primitives, so this matches per-pixel
// shading except in the highlights); only the first light's shadow, fog, the ground grid and point lights
// are per pixel — a software rasteriser pays per pixel first, and for every branch a pixel might take (it
// runs both sides), so each costly feature is a variant compiled in only where it shows, by a #define in
// front of the source: SHADOW (four filtered taps), GRID, POINTS n (the first n lamps of the
// list may reach it: a fixed count unrolls the loop), FOG (what lies wholly nearer than the fog's start
// takes none; FOG_VERTEX for what is small next to its distance, where the fog hardly changes across a
// triangle), UNLIT for flat colour.
const char* const kVertex = R"(
)" MS_LIGHT_TERMS R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
layout(location = 6) in vec3 iN0;
layout(location = 7) in vec3 iN1;
layout(location = 8) in vec3 iN2;
layout(location = 9) in vec4 iColor;
layout(location = 10) in vec4 iParams;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform vec3 uCamPos;
uniform vec3 uSky;
uniform vec3 uGround;
uniform int uDirCount;
uniform vec3 uDirToLight[4];
uniform vec3 uDirColor[4];
uniform vec2 uFog;  // start, 1 / (end - start)
out vec3 vWorld;
#ifdef FOG_VERTEX
out float vFog;
#endif
flat out vec4 vColor;  // one per instance: nothing to interpolate per pixel
flat out vec4 vParams;
#if defined(SUN_APART)
out vec3 vBase;   // ambient and the unshadowed lights
out vec3 vSun;    // the first light's diffuse, to be shadowed
out vec3 vHighlight;   // the first light's highlight, to be shadowed
#elif defined(LIT_VERTEX)
out vec3 vLit;  // the whole colour: every interpolated value costs a software rasteriser per pixel
#elif !defined(UNLIT)
out vec3 vLight;  // the highlight within, over the colour: the pixel multiplies by the colour again
#endif
#ifdef SHADOW
out vec3 vShadow;  // in the shadow map: an orthographic projection, so linear across a triangle
#endif
#ifdef POINTS
out vec3 vNormal;
#endif
void main() {
    vec4 w = mat4(iM0, iM1, iM2, iM3) * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vColor = iColor;
    vParams = iParams;
#ifdef FOG_VERTEX
    float f = clamp((length(w.xyz - uCamPos) - uFog.x) * uFog.y, 0.0, 1.0);
    vFog = iParams.x > 1.5 ? 0.0 : f * f * (3.0 - 2.0 * f);  // the sun is not fogged
#endif
#ifndef UNLIT
    vec3 n = normalize(mat3(iN0, iN1, iN2) * aNormal);
    vec3 v = normalize(uCamPos - w.xyz);
    if (dot(n, v) < 0.0) n = -n;  // planes seen from below, inside faces
#ifdef POINTS
    vNormal = n;
#endif
#ifdef SHADOW
    vShadow = (uLightViewProj * w).xyz * 0.5 + 0.5;
#endif
    vec3 base = mix(uGround, uSky, n.y * 0.5 + 0.5);
    vec3 sun = vec3(0.0);
    vec3 highlight = vec3(0.0);
    for (int i = 0; i < uDirCount; ++i) {
        float d = max(dot(n, uDirToLight[i]), 0.0);
        vec3 h = normalize(uDirToLight[i] + v);
        vec3 shine = d > 0.0 ? uDirColor[i] * pow(max(dot(n, h), 0.0), 32.0) * 0.2 : vec3(0.0);
        if (i == 0) {
            sun = uDirColor[i] * d;
            highlight = shine;
        } else {
            base += uDirColor[i] * d + shine;
        }
    }
#if defined(SUN_APART)
    vBase = base;
    vSun = sun;
    vHighlight = highlight;
#elif defined(LIT_VERTEX)
    vLit = iColor.rgb * (base + sun) + highlight;
#else
    vLight = base + sun + highlight / max(iColor.rgb, vec3(0.02));
#endif
#endif
    gl_Position = uViewProj * w;
}
)";

const char* const kFragment = R"(
)" MS_LIGHT_TERMS R"(
in vec3 vWorld;
flat in vec4 vColor;
flat in vec4 vParams;
#ifdef FOG_VERTEX
in float vFog;
#endif
#if defined(SUN_APART)
in vec3 vBase;
in vec3 vSun;
in vec3 vHighlight;
#elif defined(LIT_VERTEX)
in vec3 vLit;
#elif !defined(UNLIT)
in vec3 vLight;
#endif
#ifdef SHADOW
in vec3 vShadow;
uniform sampler2DShadow uShadow;
#endif
#ifdef POINTS
in vec3 vNormal;
uniform vec3 uPointPos[8];
uniform vec3 uPointColor[8];
uniform float uPointRange[8];
#endif
out vec4 frag;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform vec2 uFog;  // start, 1 / (end - start)

#ifdef SHADOW
float lit() {
    vec3 p = vShadow;
    // Outside the map (clamped to its edge) is lit.
    bool outside = p.z > 1.0 || p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0;
    float z = p.z - 0.0015;
    vec2 texel = 0.5 / vec2(textureSize(uShadow, 0));
    float s = 0.25 * (texture(uShadow, vec3(p.xy + vec2(-texel.x, -texel.y), z)) +
                      texture(uShadow, vec3(p.xy + vec2(texel.x, -texel.y), z)) +
                      texture(uShadow, vec3(p.xy + vec2(-texel.x, texel.y), z)) +
                      texture(uShadow, vec3(p.xy + vec2(texel.x, texel.y), z)));
    return outside ? 1.0 : s;
}
#endif

vec3 fogged(vec3 c) {
#ifdef FOG_VERTEX
    return mix(c, uFogColor, vFog);
#endif
#ifndef FOG
    return c;
#endif
    float f = clamp((length(vWorld - uCamPos) - uFog.x) * uFog.y, 0.0, 1.0);
    return mix(c, uFogColor, f * f * (3.0 - 2.0 * f));
}

void main() {
#if defined(UNLIT)
    frag = vec4(vParams.x > 1.5 ? vColor.rgb : fogged(vColor.rgb), vColor.a);
#elif defined(LIT_VERTEX)
    frag = vec4(fogged(vLit), vColor.a);
#else
    vec3 albedo = vColor.rgb;
#ifdef GRID
    // Tiles and grid lines in world space, so motion over the ground reads (the cell's inverse comes with
    // the instance: multiplying is cheaper per pixel than dividing).
    vec2 c = vWorld.xz * vParams.y;
    vec2 g = abs(fract(c - 0.5) - 0.5) / max(fwidth(c), vec2(1e-4));
    float line = 1.0 - min(min(g.x, g.y), 1.0);
    float checker = fract((floor(c.x) + floor(c.y)) * 0.5) * 2.0;
    albedo *= (0.94 + 0.06 * checker) * (1.0 - 0.28 * line);
#endif
#ifdef SHADOW
    float s = lit();
    vec3 light = vBase + vSun * s;
#else
    vec3 light = vLight;
#endif
#ifdef POINTS
    for (int i = 0; i < POINTS; ++i) {
        vec3 toLight = uPointPos[i] - vWorld;
        float dist2 = dot(toLight, toLight);
        float f = clamp(1.0 - dist2 / (uPointRange[i] * uPointRange[i]), 0.0, 1.0);
        light += uPointColor[i] * max(dot(normalize(vNormal), toLight * inversesqrt(max(dist2, 1e-8))), 0.0) * f * f;
    }
#endif
#ifdef SHADOW
    frag = vec4(fogged(albedo * light + vHighlight * s), vColor.a);
#else
    frag = vec4(fogged(albedo * light), vColor.a);
#endif
#endif
}
)";

const char* const kDepthVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
uniform mat4 uLightViewProj;
void main() { gl_Position = uLightViewProj * mat4(iM0, iM1, iM2, iM3) * vec4(aPos, 1.0); }
)";

const char* const kDepthFragment = R"(
void main() {}
)";

// Shadows laid flat on the ground: the casters squashed along the light, multiplying what lies under them.
const char* const kFlatShadowFragment = R"(
uniform vec3 uShade;
out vec4 frag;
void main() { frag = vec4(uShade, 1.0); }
)";

// The sky: a dome around the eye, coloured per vertex (its gradient is smooth, and a software rasteriser
// then pays almost nothing per pixel); drawn after the opaque meshes, only where they left the far plane.
const char* const kSkyVertex = R"(
layout(location = 0) in vec3 aPos;
uniform mat4 uViewProj;
uniform vec3 uCamPos;
uniform float uRadius;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uFogColor;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
out vec3 vColor;
void main() {
    vec3 dir = normalize(aPos);
    float up = dir.y;
    vec3 c = mix(uHorizon, uTop, pow(clamp(up, 0.0, 1.0), 0.55));
    c = mix(c, uFogColor, clamp(1.0 - up * 6.0, 0.0, 1.0));  // the horizon meets the fogged ground
    c += uSunColor * pow(max(dot(dir, uSunDir), 0.0), 8.0) * 0.3;
    vColor = c;
    vec4 p = uViewProj * vec4(uCamPos + dir * uRadius, 1.0);
    gl_Position = p.xyww;  // on the far plane
}
)";

const char* const kSkyFragment = R"(
in vec3 vColor;
out vec4 frag;
void main() { frag = vec4(vColor, 1.0); }
)";

// The HUD's triangles (ImGui's draw lists): textured ones (text, pictures), and with SOLID those that only
// take the atlas's white texel — most of the HUD's area, spared the sampling per pixel; EVEN for solid ones
// of one colour, spared its interpolation too.
const char* const kUiVertex = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProj;
out vec2 vUv;
#ifdef EVEN
flat out vec4 vColor;
#else
out vec4 vColor;
#endif
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uProj * vec4(aPos, 0.0, 1.0);
}
)";

const char* const kUiFragment = R"(
in vec2 vUv;
#ifdef EVEN
flat in vec4 vColor;
#else
in vec4 vColor;
#endif
uniform sampler2D uTexture;
out vec4 frag;
void main() {
#ifdef SOLID
    frag = vColor;
#else
    frag = vColor * texture(uTexture, vUv);
#endif
}
)";

#undef MS_LIGHT_TERMS

}  // namespace ms::shell::shaders
