#include "player/aim_assist.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/engine.h"
#include "level/game_manager.h"
#include "packages/character.h"
#include "presentation/camera.h"
#include "presentation/render.h"
#include "presentation/ui.h"

namespace ms {

// ---- selector ----------------------------------------------------------------------------------------

void AimAssist::onCreate() { ins = this; }

void AimAssist::onDestroy() {
    // Another selector may have taken over ins since; only the current holder clears it.
    if (ins.get() == this) ins.reset();
}

void AimAssist::onStart() {
    if (auto* c = aimCrosshair.get())
        if (!c->object().activeSelf()) c->object().setActive(true);
}

void AimAssist::onFrame() {
    // The crosshair shows the target chosen in the previous frame.
    Aim();
    // With an empty list or an index of −1 the old target stays; RemoveTarget is what resets it.
    if (!screenTargets.empty()) {
        const int i = targetIndex();
        if (i >= 0) target = screenTargets[static_cast<size_t>(i)];
    }
}

Vec2 AimAssist::screenCentre(const Vec2& screen) {
    // Integer halves: a width of 1365 gives 682, not 682.5.
    return Vec2(static_cast<float>(static_cast<int>(screen.x) / 2), static_cast<float>(static_cast<int>(screen.y) / 2));
}

int AimAssist::targetIndex() const {
    const Camera* cam = Camera::main();
    if (!cam) return -1;
    const Vec2 centre = screenCentre(Camera::screenSize());
    int best = -1;
    float bestDist = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < screenTargets.size(); ++i) {
        const SceneObject* o = screenTargets[i].get();
        if (!o || o->destroyed()) continue;
        const Vec3 s = cam->worldToScreenPoint(o->transform().position());
        const float d = glm::length(Vec2(s.x, s.y) - centre);
        if (d <= bestDist) {  // a tie goes to the later entry
            bestDist = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// ---- the crosshair -----------------------------------------------------------------------------------

namespace {

struct ScreenBox {
    Vec2 min{std::numeric_limits<float>::infinity()};
    Vec2 max{-std::numeric_limits<float>::infinity()};
    float depth = std::numeric_limits<float>::infinity();  // of its nearest corner
};

// Where the player's own model covers the screen; nothing when it is partly behind the camera.
std::optional<ScreenBox> screenBoxOf(const Camera& cam, SceneObject& model) {
    ScreenBox box;
    bool any = false;
    for (MeshRenderer* r : model.getComponentsInChildren<MeshRenderer>()) {
        if (!r->enabled()) continue;
        const Bounds b = r->bounds();
        for (int i = 0; i < 8; ++i) {
            const Vec3 corner = b.center + b.extents * Vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
            const Vec3 s = cam.worldToScreenPoint(corner);
            if (s.z <= 0) return std::nullopt;
            box.min = glm::min(box.min, Vec2(s));
            box.max = glm::max(box.max, Vec2(s));
            box.depth = std::min(box.depth, s.z);
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return box;
}

SceneObject* playerModel() {
    if (auto* g = GameManager::ins.get())
        if (SceneObject* p = g->actvPlayer.get()) return p;
    return engine().findWithTag("Player");
}

}  // namespace

Vec3 AimAssist::clearOfPlayer(const Camera& cam, Vec3 s, const Vec2& half) const {
    SceneObject* model = playerModel();
    if (!model || !model->activeInHierarchy()) return s;
    const std::optional<ScreenBox> box = screenBoxOf(cam, *model);
    if (!box || s.z <= box->depth) return s;  // in front of the model: nothing hides it
    const bool covered = s.x + half.x > box->min.x && s.x - half.x < box->max.x && s.y + half.y > box->min.y &&
                         s.y - half.y < box->max.y;
    // A target hidden behind the player's own model is marked just above it, at its own bearing.
    if (covered) s.y = box->max.y + half.y;
    return s;
}

void AimAssist::Aim() {
    UIImage* cross = aimCrosshair.get();
    SceneObject* t = target.get();
    if (!t || t->destroyed()) {
        if (cross) {
            if (auto* r = cross->getComponent<UIRect>()) r->anchoredPosition = Vec2(0, 0);
            cross->object().transform().setLocalPosition(Vec3(0));
            cross->object().setActive(false);
        }
        return;
    }
    if (screenTargets.empty() || !cross) return;
    const Camera* cam = Camera::main();
    if (!cam) return;
    cross->object().setActive(true);
    const Vec2 screen = Camera::screenSize();
    const Vec2 ref = Canvas::referenceSize();
    const Vec2 toScreen(std::max(screen.x, 1.0f) / ref.x, std::max(screen.y, 1.0f) / ref.y);
    auto* r = cross->getComponent<UIRect>();
    const Vec2 half = r ? r->sizeDelta * 0.5f * toScreen : Vec2(0);
    const Vec3 s = clearOfPlayer(*cam, cam->worldToScreenPoint(t->transform().position() + Vec3(uiOffset.x, uiOffset.y, 0)), half);
    // Screen pixels to the canvas's reference space, measured from the centre the crosshair is anchored at.
    if (r) r->anchoredPosition = Vec2(s) / toScreen - ref * 0.5f;
}

// ---- targets -----------------------------------------------------------------------------------------

void TargetScript::onStart() {
    aim_ = AimAssist::ins;
    health_ = healthOf(object());
    if (auto* p = engine().findWithTag("Player")) player = p;
    // Already listed by the scene's data, perhaps: one full search, from the end.
    listed_ = true;
    // One below the maximum, because listed() adds 1 to it: the maximum itself would wrap to 0 and
    // search nothing. The sum is then cut to the list's size.
    slot_ = std::numeric_limits<size_t>::max() - 1;
    listed();
}

// Asked by every enemy every frame, so the answer comes from where this one was put: entries only ever
// move down the list (removals) or join at its end, so the search starts there and goes down.
bool TargetScript::listed() {
    AimAssist* a = aim_.get();
    if (!a || !listed_) return false;
    const auto& list = a->screenTargets;
    const std::weak_ptr<Object> me = object().weak_from_this();
    // An entry last seen at slot 5 of a list now 4 long is searched for from index 3 down.
    const size_t from = std::min(slot_ + 1, list.size());
    for (size_t i = from; i-- > 0;)
        if (sameTarget(list[i].weak(), me)) {
            slot_ = i;
            return true;
        }
    listed_ = false;  // the list was emptied or replaced
    return false;
}

void TargetScript::AddTarget() {
    if (auto* a = aim_.get()) {
        a->screenTargets.emplace_back(&object());
        listed_ = true;
        slot_ = a->screenTargets.size() - 1;
    }
}

void TargetScript::RemoveTarget() {
    AimAssist* a = aim_.get();
    if (!a) return;
    // Entries whose object is gone leave too. Other scripts' slots may now be too high, which
    // listed() allows for by searching downwards.
    std::erase_if(a->screenTargets, [this](const Ref<SceneObject>& r) { return r.get() == &object() || !r; });
    listed_ = false;
    a->target.reset();
}

void TargetScript::onFrame() {
    AimAssist* a = aim_.get();
    if (!a) return;
    GameManager* gm = GameManager::ins.get();
    if (!gm || !gm->actvPlayer) return;
    if (player.get() != gm->actvPlayer.get()) player = gm->actvPlayer;
    const Camera* cam = Camera::main();
    SceneObject* p = player.get();
    if (!cam || !p) return;
    const Vec3 me = transform().position();
    dist_ = glm::distance(me, p->transform().position());
    // The angle is seen from the camera, the distance from the player: with the default range, an
    // enemy 50 away at 20° is listed, and at 35° it is dropped.
    angle_ = angleBetween(cam->viewRotation() * kForward, me - cam->viewPosition());
    const bool fallen = health_ && health_->isDead();
    if (!fallen && dist_ < a->assistRange && angle_ < kConeDegrees) {
        isInRange_ = true;
        // Asking listed() first keeps an enemy from being added twice.
        if (!listed()) AddTarget();
    } else {
        isInRange_ = false;
        if (listed()) RemoveTarget();
    }
}

void TargetScript::onDisable() { RemoveTarget(); }

// ---- slow motion and orbit ---------------------------------------------------------------------------

void SlowMotion::onFrame() {
    if (!enableSloMo) return;
    Time& t = engine().time();
    t.timeScale = engine().input().keyboardKey(KeyCode::Q) ? 0.25f : 1.0f;
    // At 0.25 the step is 0.005 s of game time, so physics still runs 50 times per real second.
    t.fixedDeltaTime = t.timeScale * 0.02f;
}

void SlowMotion::onDestroy() {
    if (Engine::exists()) engine().time().fixedDeltaTime = 0.02f;
}

void RotateCameraAround::onStart() {
    if (!ObjectLookAt) ObjectLookAt = &object();
}

void RotateCameraAround::onFrame() {
    SceneObject* o = ObjectLookAt.get();
    if (!o) return;
    const Vec3 centre = o->transform().position();
    // Its own position gives no direction to look in, so without another object it only turns on
    // the spot.
    if (o != &object()) transform().lookAt(centre);
    transform().rotateAround(centre, kUp, speed * engine().time().deltaTime);
}

}  // namespace ms
