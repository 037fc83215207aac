/*
 * Converts between Euler angles in degrees and quaternions, builds look rotations, and offers
 * small stepping and angle helpers. eulerToQuat and quatToEuler rely on the same Y * X * Z
 * product, so a change to one order needs the other changed too.
 */
#include "engine/math.h"

#include <algorithm>
#include <cmath>

namespace ms {

Quat eulerToQuat(const Vec3& d) {
    const Vec3 r = glm::radians(d);
    return glm::angleAxis(r.y, kUp) * glm::angleAxis(r.x, kRight) * glm::angleAxis(r.z, kForward);
}

static float wrap360(float a) {
    a = std::fmod(a, 360.0f);
    if (a < 0) a += 360.0f;
    // Rounding noise such as -0.00001 would otherwise read as nearly 360 instead of 0.
    if (a >= 360.0f - 1e-4f) a = 0;
    return a;
}

Vec3 quatToEuler(const Quat& qIn) {
    const Quat q = glm::normalize(qIn);
    // Inverse of Y * X * Z.
    const Mat4 m = glm::mat4_cast(q);
    const float sx = -m[2][1];  // row 1, col 2 of the rotation
    float x, y, z;
    if (std::abs(sx) < 0.99999f) {
        x = std::asin(std::clamp(sx, -1.0f, 1.0f));
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // At a pitch of 90 degrees up or down, yaw and roll turn about the same axis, so roll is
        // set to 0 and yaw takes both: (90, 30, 10) reads back as (90, 20, 0).
        x = sx > 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return {wrap360(glm::degrees(x)), wrap360(glm::degrees(y)), wrap360(glm::degrees(z))};
}

Quat lookRotation(const Vec3& dirIn, const Vec3& up) {
    if (glm::length(dirIn) < 1e-6f) return Quat(1, 0, 0, 0);
    const Vec3 f = glm::normalize(dirIn);
    Vec3 r = glm::cross(up, f);
    // With `up` parallel to the direction the cross product vanishes, so another axis that cannot
    // be parallel is used.
    if (glm::length(r) < 1e-6f) r = glm::cross(std::abs(f.y) < 0.9f ? kUp : kRight, f);
    r = glm::normalize(r);
    const Vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);
    return glm::normalize(glm::quat_cast(m));
}

float moveTowards(float current, float target, float maxDelta) {
    if (std::abs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}
Vec3 moveTowards(const Vec3& current, const Vec3& target, float maxDelta) {
    const Vec3 d = target - current;
    const float len = glm::length(d);
    if (len <= maxDelta || len < 1e-9f) return target;
    return current + d / len * maxDelta;
}
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float lerpClamped(float a, float b, float t) { return a + (b - a) * clamp01(t); }
float deltaAngle(float current, float target) {
    // From 350 to 10 the raw difference is -340, which becomes 20.
    float d = std::fmod(target - current, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}
float angleBetween(const Vec3& a, const Vec3& b) {
    const float la = glm::length(a), lb = glm::length(b);
    if (la < 1e-9f || lb < 1e-9f) return 0;
    // Rounding can push the ratio just past 1, where acos gives NaN.
    return glm::degrees(std::acos(std::clamp(glm::dot(a, b) / (la * lb), -1.0f, 1.0f)));
}

}  // namespace ms
