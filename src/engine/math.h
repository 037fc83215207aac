#pragma once
// Conventions: +Y up, +Z forward, +X right (left-handed), angles in degrees, Euler order Z, X, Y
// (roll first, yaw last), so designers' rotations in scene data read as they do in editors.
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

namespace ms {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

inline constexpr Vec3 kUp{0, 1, 0};
inline constexpr Vec3 kForward{0, 0, 1};
inline constexpr Vec3 kRight{1, 0, 0};

Quat eulerToQuat(const Vec3& degrees);
Vec3 quatToEuler(const Quat& q);  // degrees, each in [0, 360)
// Rotation whose forward (+Z) points along dir, keeping up as close to `up` as possible.
Quat lookRotation(const Vec3& dir, const Vec3& up = kUp);
float moveTowards(float current, float target, float maxDelta);
Vec3 moveTowards(const Vec3& current, const Vec3& target, float maxDelta);
float lerpClamped(float a, float b, float t);
float clamp01(float v);
float deltaAngle(float current, float target);  // shortest signed difference in degrees
float angleBetween(const Vec3& a, const Vec3& b);  // degrees, 0..180
inline Vec3 flatXZ(const Vec3& v) { return Vec3(v.x, 0, v.z); }  // on the ground plane

// An axis-aligned box in world space.
struct Bounds {
    Vec3 center{0};
    Vec3 extents{0};  // half size
    Vec3 min() const { return center - extents; }
    Vec3 max() const { return center + extents; }
};

}  // namespace ms
