#pragma once
// The main camera and virtual cameras that take over the view while their object is shown.
#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class Camera : public Component {
public:
    float fieldOfView = 60;  // vertical, degrees
    float nearClip = 0.3f;
    float farClip = 1000;
    Vec4 background{0.45f, 0.62f, 0.82f, 1};

    // The camera of an active object tagged "MainCamera" (else the first active camera).
    static Camera* main();
    // The pose the view is drawn from: this camera's, or a shown virtual camera's.
    Vec3 viewPosition() const;
    Quat viewRotation() const;
    float viewFieldOfView() const;           // a shown virtual camera's lens, else this camera's
    Mat4 viewMatrix() const;                 // world → view (OpenGL convention: view looks down −Z)
    Mat4 projectionMatrix() const;           // for the current screen aspect
    // Screen pixels, origin bottom-left as the engine reports them; z = distance in front of the camera.
    Vec3 worldToScreenPoint(const Vec3& world) const;
    Vec3 worldToViewportPoint(const Vec3& world) const;  // 0..1
    static Vec2 screenSize();                 // set by the shell; headless 1280×720
    static void setScreenSize(const Vec2& s);
    // A short shake of the view (hits, explosions): `amplitude` world units fading over `seconds` of game
    // time. A stronger shake replaces a weaker one.
    static void shake(float amplitude, float seconds);
    static Vec3 shakeOffset();  // in view axes, now

    void onEnable() override;
    void onDisable() override;
};

// Takes over the main camera's view while its object is shown; looks at `lookAt` when set.
class VirtualCamera : public Component {
public:
    Ref<SceneObject> lookAt;
    Ref<SceneObject> follow;  // optional: the camera keeps the offset to this object it had when shown
    int priority = 10;
    float fieldOfView = 50;

    static VirtualCamera* live();  // the shown virtual camera of highest priority, if any
    void setLookAt(Transform* t) { lookAt = t ? &t->object() : nullptr; }
    Quat viewRotation() const;

    void onEnable() override;
    void onDisable() override;
    void onLateFrame() override;

private:
    Vec3 followOffset_{0};
    bool haveOffset_ = false;
    long shownOrder_ = 0;  // among equal priorities the one shown last wins
};

}  // namespace ms
