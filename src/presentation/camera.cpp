/*
 * Decides from where the scene is viewed and projects world points to the screen. Cameras and
 * virtual cameras enter file-wide lists when enabled and leave them when disabled. Camera's pose
 * and lens queries ask VirtualCamera::live() first and fall back to the camera's own values, so
 * the matrices and projected points follow a takeover without further calls. One shared shake is
 * added to the view position.
 */
#include "presentation/camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/engine.h"

namespace ms {

namespace {
const Vec2 kHeadlessScreen{1280, 720};
Vec2 g_screen = kHeadlessScreen;
long g_shownCounter = 0;
struct Shake {
    float amplitude = 0, seconds = 0;
    double start = 0;
} g_shake;
// The enabled cameras, in the order they were enabled: the main camera is asked for many times a frame
// (aim targets, markers, the draw), far too often to search every component for it.
std::vector<Camera*> g_cameras;
std::vector<VirtualCamera*> g_virtualCameras;

// The lists hold raw pointers, so an entry must be removed before its component is freed. This
// check skips entries that are destroyed, inactive or owned by an engine other than the current
// one.
template <class T>
bool current(const T* c) {
    return !c->destroyed() && c->isActiveAndEnabled() && &c->object().engine() == &Engine::current();
}

struct ScreenReset {
    ScreenReset() {
        // The camera lists are not touched here; they change only through onEnable and onDisable.
        Engine::addStaticReset([] {
            g_screen = kHeadlessScreen;
            g_shownCounter = 0;
            g_shake = {};
        });
    }
} g_screenReset;
}  // namespace

// ---- Camera ----------------------------------------------------------------------------------------------

Camera* Camera::main() {
    if (!Engine::exists()) return nullptr;
    Camera* first = nullptr;
    for (auto* c : g_cameras) {
        if (!current(c)) continue;
        if (c->object().compareTag("MainCamera")) return c;
        // Remembers the first usable camera but keeps searching, because a tagged one later in the
        // list takes precedence.
        if (!first) first = c;
    }
    return first;
}

void Camera::onEnable() { g_cameras.push_back(this); }
void Camera::onDisable() { std::erase(g_cameras, this); }

Vec3 Camera::viewPosition() const {
    const Vec3 p = VirtualCamera::live() ? VirtualCamera::live()->transform().position() : transform().position();
    const Vec3 s = shakeOffset();
    if (s == Vec3(0)) return p;
    // The shake is in view axes, so it is rotated into world space before being added.
    return p + viewRotation() * s;
}

void Camera::shake(float amplitude, float seconds) {
    if (!Engine::exists() || seconds <= 0) return;
    const double now = Engine::current().time().time;
    const Vec3 current = shakeOffset();
    // The comparison uses the offset at this moment, not the amplitude the running shake began
    // with. Late in a fade, a weaker shake can therefore take over.
    if (glm::length(current) > amplitude) return;
    g_shake = {amplitude, seconds, now};
}

Vec3 Camera::shakeOffset() {
    if (g_shake.amplitude <= 0 || !Engine::exists()) return Vec3(0);
    const float t = static_cast<float>(Engine::current().time().time - g_shake.start);
    if (t < 0 || t >= g_shake.seconds) return Vec3(0);
    // The strength fades linearly: amplitude 0.4 over 2 seconds is 0.2 after 1 second. The offset
    // depends only on game time, so repeated calls within a frame agree and the view matrix
    // matches viewPosition().
    const float a = g_shake.amplitude * (1 - t / g_shake.seconds);
    return Vec3(std::sin(t * 71.0f) * a, std::sin(t * 53.0f + 1.3f) * a, 0);
}

Quat Camera::viewRotation() const {
    if (auto* v = VirtualCamera::live()) return v->viewRotation();
    return transform().rotation();
}

float Camera::viewFieldOfView() const {
    if (auto* v = VirtualCamera::live()) return v->fieldOfView;
    return fieldOfView;
}

Mat4 Camera::viewMatrix() const {
    // Camera space of our left-handed world has +Z ahead; the GL view looks down −Z, so flip Z.
    const Mat4 cameraToWorld = glm::translate(Mat4(1), viewPosition()) * glm::mat4_cast(viewRotation());
    // The flip applies after the inverse: a point 5 units ahead ends up at z = -5.
    return glm::scale(Mat4(1), Vec3(1, 1, -1)) * glm::inverse(cameraToWorld);
}

Mat4 Camera::projectionMatrix() const {
    const Vec2 s = screenSize();
    const float aspect = s.y > 0 ? s.x / s.y : 16.0f / 9.0f;
    return glm::perspective(glm::radians(viewFieldOfView()), aspect, nearClip, farClip);
}

Vec3 Camera::worldToViewportPoint(const Vec3& world) const {
    const Vec4 clip = projectionMatrix() * viewMatrix() * Vec4(world, 1);
    // Depth is measured along the view direction and is negative behind the camera. There w is
    // negative too and mirrors x and y, so callers must check z before using the point.
    const float depth = glm::dot(viewRotation() * kForward, world - viewPosition());
    // A point in the camera's plane has no projection; keep the numbers finite.
    const float w = std::abs(clip.w) < 1e-6f ? (clip.w < 0 ? -1e-6f : 1e-6f) : clip.w;
    // Maps -1..1 to 0..1: a quotient of 0.5 becomes 0.75, which is pixel 960 on a screen 1280
    // wide.
    return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, depth};
}

Vec3 Camera::worldToScreenPoint(const Vec3& world) const {
    const Vec3 v = worldToViewportPoint(world);
    const Vec2 s = screenSize();
    return {v.x * s.x, v.y * s.y, v.z};
}

Vec2 Camera::screenSize() { return g_screen; }
void Camera::setScreenSize(const Vec2& s) { g_screen = s; }

// ---- VirtualCamera ---------------------------------------------------------------------------------------

VirtualCamera* VirtualCamera::live() {
    if (!Engine::exists()) return nullptr;
    VirtualCamera* best = nullptr;
    for (auto* v : g_virtualCameras) {
        if (!current(v)) continue;
        // Priority decides first. Among equals the larger shownOrder_ wins, so hiding the latest
        // camera hands the view back to the one shown before it.
        if (!best || v->priority > best->priority ||
            (v->priority == best->priority && v->shownOrder_ > best->shownOrder_))
            best = v;
    }
    return best;
}

Quat VirtualCamera::viewRotation() const {
    if (auto* target = lookAt.get()) {
        const Vec3 dir = target->transform().position() - transform().position();
        // A target at the camera's own position gives no direction, so the object's rotation is
        // used instead.
        if (glm::dot(dir, dir) > 1e-12f) return lookRotation(dir);
    }
    return transform().rotation();
}

void VirtualCamera::onDisable() { std::erase(g_virtualCameras, this); }

void VirtualCamera::onEnable() {
    g_virtualCameras.push_back(this);
    // Enabling again takes a new, higher number, which moves this camera ahead of others with
    // equal priority.
    shownOrder_ = ++g_shownCounter;
    haveOffset_ = false;
    if (auto* f = follow.get()) {
        followOffset_ = transform().position() - f->transform().position();
        haveOffset_ = true;
    }
}

void VirtualCamera::onLateFrame() {
    auto* f = follow.get();
    if (!f) return;
    if (!haveOffset_) {  // follow set after it was shown
        followOffset_ = transform().position() - f->transform().position();
        haveOffset_ = true;
    }
    // The position is set from the target each time rather than accumulated, so it cannot drift.
    // The rotation is left alone.
    transform().setPosition(f->transform().position() + followOffset_);
}

}  // namespace ms
