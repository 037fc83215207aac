/*
 * Turns damage to the active form into a fading flash at the screen edges, and low health into a
 * pulsing, beeping warning. Each frame it follows the health that the GameManager names as active;
 * a damage event from that health runs hurt, which stores a bearing and four edge weights and
 * restarts the flash timer. The frame step then fades the images from those stored values.
 */
#include "player/hurt_indicator.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "level/game_manager.h"
#include "packages/character.h"
#include "player/aim_assist.h"
#include "player/projectile.h"
#include "presentation/audio.h"
#include "presentation/camera.h"
#include "presentation/ui.h"

namespace ms {

namespace {
constexpr float kShotReach = 4;       // a shot this near the form at the hit is the one that landed
constexpr float kAttackerReach = 40;  // beyond this no enemy is taken for the attacker
}  // namespace

void HurtIndicator::onDisable() { follow(nullptr); }

void HurtIndicator::follow(Health* h) {
    if (health_.get() == h) return;
    // The listener number belongs to the old health, so it must be removed there before listener_
    // is overwritten.
    if (Health* old = health_.get()) old->onDamage.removeListener(listener_);
    health_.reset();
    if (!h) return;
    health_ = h;
    // The callback holds a Ref instead of this, so an event after the indicator is gone does
    // nothing.
    Ref<HurtIndicator> self(this);
    listener_ = h->onDamage.addListener([self](const Value&) {
        if (auto* me = self.get()) me->hurt();
    });
}

bool HurtIndicator::attackerDirection(const Vec3& at, Vec3& out) const {
    float best = kShotReach;
    bool found = false;
    for (Projectile* p : engine().findObjectsOfType<Projectile>()) {
        auto* damage = p->getComponent<ContactDamage>();
        if (!damage || damage->tags.empty() || damage->tags.front() != "Player") continue;
        const float d = glm::length(p->transform().position() - at);
        if (d >= best) continue;
        best = d;
        out = -p->transform().forward();  // it flew from its shooter
        found = true;
    }
    // A shot found near the hit outranks any enemy, however close. The vector is not normalised in
    // the enemy case; hurt uses only its direction.
    if (found) return true;
    best = kAttackerReach;
    for (TargetScript* t : engine().findObjectsOfType<TargetScript>()) {
        auto* h = t->getComponent<Health>();
        if (h && h->isDead()) continue;
        const Vec3 to = t->transform().position() - at;
        if (glm::length(to) >= best) continue;
        best = glm::length(to);
        out = to;
        found = true;
    }
    return found;
}

void HurtIndicator::hurt() {
    Health* h = health_.get();
    Camera* cam = Camera::main();
    if (!h || !cam) return;
    Vec3 from;
    if (!attackerDirection(h->transform().position(), from)) return;
    Vec3 fwd = cam->transform().forward();
    fwd.y = 0;
    // Looking straight down, or a source straight overhead, leaves no horizontal direction, and
    // normalising would divide by almost zero.
    if (glm::length(fwd) < 1e-4f || glm::length(Vec2(from.x, from.z)) < 1e-4f) return;
    fwd = glm::normalize(fwd);
    const Vec3 right(fwd.z, 0, -fwd.x);  // a quarter turn clockwise, seen from above
    // Both axes are level, so the height in from drops out, and its length cancels: 3 ahead and 3
    // to the right gives 45.
    bearing_ = glm::degrees(std::atan2(glm::dot(from, right), glm::dot(from, fwd)));
    // Each edge by how far the attacker's side is from it: one edge straight on, two toward a corner.
    for (int i = 0; i < 4; ++i) {
        // At a bearing of 45, top and right each get about 0.71, while bottom and left come out
        // negative and are cut to 0.
        const float off = glm::radians(bearing_ - 90.0f * static_cast<float>(i));
        weights_[static_cast<size_t>(i)] = std::max(0.0f, std::cos(off));
    }
    flash_ = flashSeconds;
}

void HurtIndicator::onFrame() {
    GameManager* gm = GameManager::ins.get();
    follow(gm ? gm->actvPlayerHealth.get() : nullptr);
    const float dt = engine().time().deltaTime;
    flash_ = std::max(0.0f, flash_ - dt);
    const float fade = flashSeconds > 0 ? flash_ / flashSeconds : 0;
    const std::array<Ref<UIImage>*, 4> images{&top, &right, &bottom, &left};
    for (size_t i = 0; i < 4; ++i) {
        edges_[i] = weights_[i] * fade;
        if (UIImage* img = images[i]->get()) {
            img->color.w = flashAlpha * edges_[i];
            img->object().setActive(edges_[i] > 0.01f);
        }
    }

    Health* h = health_.get();
    const bool playing = gm && !gm->timeStop;
    warning_ = h && playing && !h->isDead() && h->fraction() < lowFraction;
    if (SceneObject* w = lowHealth.get()) {
        if (w->activeSelf() != warning_) w->setActive(warning_);
        if (warning_) {
            pulse_ += dt;
            // The alpha swings between 0.1 and 1, about once a second.
            const float a = 0.55f + 0.45f * std::sin(pulse_ * 6.0f);
            for (UIImage* img : w->getComponentsInChildren<UIImage>()) img->color.w = a;
        }
    }
    if (!warning_) {
        // With no wait left over, the next warning sounds on its first frame and then once per
        // warningPeriod.
        warningIn_ = 0;
        return;
    }
    warningIn_ -= dt;
    if (warningIn_ <= 0) {
        warningIn_ = warningPeriod;
        if (SoundPlayer* s = SoundPlayer::instance(); s && !warningSound.empty()) s->playSfx(warningSound);
    }
}

}  // namespace ms
