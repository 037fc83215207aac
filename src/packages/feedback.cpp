/*
 * Turns Health events into visible and audible reactions. Enabling the component finds the Health,
 * keeps a reference to it and adds two listeners, which lead to Hurt on damage and Died on death;
 * disabling removes them using the stored ids. The flash and the health bar are components added
 * to the object the first time they are needed, then reused for later hits.
 */
#include "packages/feedback.h"

#include "engine/engine.h"
#include "packages/character.h"
#include "presentation/animation.h"
#include "presentation/audio.h"
#include "presentation/camera.h"
#include "presentation/particles.h"

namespace ms {

void DamageFeedback::onEnable() {
    Health* h = healthOf(object());
    if (!h) return;
    health_ = h;
    // The listeners hold a Ref and look it up when they fire, so a late event finds null instead
    // of a dangling this pointer.
    Ref<DamageFeedback> self(this);
    damageListener_ = h->onDamage.addListener([self](const Value& amount) {
        if (auto* f = self.get()) f->Hurt(static_cast<float>(amount.number));
    });
    deathListener_ = h->onDeath.addListener([self] {
        if (auto* f = self.get()) f->Died();
    });
}

void DamageFeedback::onDisable() {
    if (Health* h = health_.get()) {
        h->onDamage.removeListener(damageListener_);
        h->onDeath.removeListener(deathListener_);
    }
    health_.reset();
}

Vec3 DamageFeedback::hitPoint() const {
    Vec3 p = transform().position() + Vec3(0, hitHeight, 0);
    // A little toward the view, so the sparks are not hidden inside the body.
    if (Camera* cam = Camera::main()) {
        const Vec3 to = cam->viewPosition() - p;
        // The length check keeps normalize away from a zero vector when the camera sits at the hit
        // point.
        if (glm::length(to) > 1e-3f) p += glm::normalize(to) * 0.45f;
    }
    return p;
}

void DamageFeedback::Hurt(float) {
    // Scene events can call Hurt directly, even while the component is disabled and its listeners
    // are gone.
    if (!isActiveAndEnabled()) return;
    auto* flash = getComponent<HitFlash>();
    if (!flash) flash = object().addComponent<HitFlash>();
    flash->duration = flashSeconds;
    flash->Flash();
    // The flinch; the melee AI sets the same trigger for its robots, once per hit either way.
    if (Health* h = health_.get(); h && !h->isDead())
        if (auto* anim = object().getComponentInChildren<Animator>()) anim->setTrigger("Hit");
    const Vec3 at = hitPoint();
    if (!sparks.empty()) engine().instantiate(sparks, at, lookRotation(Vec3(0, 1, 0)));
    if (!sound.empty()) SoundPlayer::play(sound, &at);
    if (shake > 0) Camera::shake(shake, 0.25f);
    if (healthBar)
        if (Health* h = health_.get(); h && !h->isDead()) {
            auto* bar = getComponent<HealthBar>();
            if (!bar) bar = object().addComponent<HealthBar>();
            bar->offset = barOffset;
            bar->Show(h->fraction());
        }
}

void DamageFeedback::Died() {
    // Only an existing bar is emptied; none is created for an object that never showed one.
    if (auto* bar = getComponent<HealthBar>()) bar->Show(0);
    const Vec3 at = transform().position() + Vec3(0, hitHeight, 0);
    if (!deathEffect.empty()) engine().instantiate(deathEffect, at, Quat(1, 0, 0, 0));
    if (!deathSound.empty()) SoundPlayer::play(deathSound, &at);
    if (shake > 0) Camera::shake(shake * 1.5f, 0.4f);
}

}  // namespace ms
