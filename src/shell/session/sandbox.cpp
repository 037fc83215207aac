/*
 * Four independent components, each driven by the engine through its own hooks, and the function
 * that registers them. The mover runs as a routine that suspends between steps, while the steerer
 * and the clock work anew each frame from input and time. The toggle acts only when called. Texts
 * and images are reached through references that may be empty, so each is checked before use.
 */
#include "shell/session/sandbox.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "presentation/audio.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "presentation/ui.h"

namespace ms::shell {

// ---- SandboxMover ------------------------------------------------------------------------------------

void SandboxMover::onEnable() { startRoutine(travel()); }

// Showing the routine machinery: one frame at a time along the way, a timed wait at each end.
Routine SandboxMover::travel() {
    // Each enable starts the way again from pointA, wherever the object stood; legs_ keeps its
    // count.
    transform().setLocalPosition(pointA);
    Vec3 from = pointA, to = pointB;
    for (;;) {
        // The default points are 6 units apart, so at speed 2 a leg takes about 3 seconds, then
        // the rest. The leg is counted on arrival, before the rest.
        while (glm::distance(transform().localPosition(), to) > 1e-4f) {
            const float dt = engine().time().deltaTime;
            transform().setLocalPosition(moveTowards(transform().localPosition(), to, speed * dt));
            transform().rotate(Vec3(0, spin * dt, 0));
            co_await WaitNextFrame{};
        }
        ++legs_;
        co_await WaitSeconds{rest};
        std::swap(from, to);
    }
}

// ---- SandboxSteer ------------------------------------------------------------------------------------

void SandboxSteer::onStart() {
    groundY_ = transform().localPosition().y;
    baseScale_ = transform().localScale();
}

// Position is read once, changed by walking and hopping, and written back once; the timers advance
// in the same frame that starts them.
void SandboxSteer::onFrame() {
    const Input& in = engine().input();
    const float dt = engine().time().deltaTime;
    const float h = in.getAxis("Horizontal"), v = in.getAxis("Vertical");
    Vec3 p = transform().localPosition();
    Vec3 move(h, 0, v);
    // W with D gives length 1.41, cut to 1 so that diagonals are no faster. Shorter moves stay as
    // they are, so a half-tilted stick walks slowly.
    if (glm::length(move) > 1) move = glm::normalize(move);
    p += move * speed * dt;

    auto play = [](const std::string& sfx) {
        if (auto* s = SoundPlayer::instance(); s && !sfx.empty()) s->playSfx(sfx);
    };
    // A negative timer means idle, so a press during a hop is ignored and not counted.
    if (in.getKeyDown(KeyCode::Space) && hopT_ < 0) {
        hopT_ = 0;
        ++hops_;
        play(hopSound);
    }
    if ((in.getKeyDown(KeyCode::J) || in.getKeyDown(KeyCode::Mouse0)) && punchT_ < 0) {
        punchT_ = 0;
        ++punches_;
        play(punchSound);
    }
    if (hopT_ >= 0) {
        hopT_ += dt;
        // A hopTime of zero or less ends the hop in its first frame instead of dividing by zero.
        const float u = hopTime > 0 ? std::min(hopT_ / hopTime, 1.0f) : 1.0f;
        // Half a sine wave: with the defaults, 0.25 s gives u = 0.5 and the full 1.2 above the
        // ground, and u = 1 lands.
        p.y = groundY_ + hopHeight * std::sin(std::numbers::pi_v<float> * u);
        if (u >= 1) hopT_ = -1;
    } else {
        p.y = groundY_;
    }
    transform().setLocalPosition(p);
    // Standing still gives no direction to face, so the last facing stays.
    if (glm::length(move) > 0.01f) transform().setRotation(lookRotation(move));

    // A punch is a quick swell of the body.
    float swell = 0;
    if (punchT_ >= 0) {
        punchT_ += dt;
        // The swell lasts 0.25 s and peaks at 35 percent halfway.
        const float u = std::min(punchT_ / 0.25f, 1.0f);
        swell = 0.35f * std::sin(std::numbers::pi_v<float> * u);
        if (u >= 1) punchT_ = -1;
    }
    // Scaled from the size taken in onStart, not the current one, so swells do not add up.
    transform().setLocalScale(baseScale_ * (1 + swell));

    if (auto* t = status.get()) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "Move %+.1f %+.1f   Hops %d   Punches %d", h, v, hops_, punches_);
        t->text = buf;
    }
}

// ---- SandboxClock ------------------------------------------------------------------------------------

void SandboxClock::onFrame() {
    const double t = engine().time().time;
    // At 12 s with period 5 the remainder is 2, so the bar shows 0.4. A period of zero or less
    // shows it full.
    if (auto* f = fill.get()) f->fillAmount = period > 0 ? static_cast<float>(std::fmod(t, period) / period) : 1.0f;
    if (auto* l = label.get()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Time %.1f s", t);
        l->text = buf;
    }
}

// ---- SandboxToggle -----------------------------------------------------------------------------------

void SandboxToggle::onStart() { refresh(); }

// Without a target nothing is counted, but the label is still refreshed.
void SandboxToggle::toggle() {
    if (auto* o = target.get()) {
        o->setActive(!o->activeSelf());
        ++toggles;
    }
    refresh();
}

// Looks at the object's own active flag, not its parents'; a missing target reads as hidden and
// shows showText.
void SandboxToggle::refresh() {
    auto* o = target.get();
    if (auto* l = label.get()) l->text = o && o->activeSelf() ? hideText : showText;
}

// The strings are the names the registry knows, separate from the C++ names: renaming a member
// does not change them.
void registerShellComponents(Registry& r) {
    r.component<SandboxMover>("SandboxMover")
        .field("pointA", &SandboxMover::pointA)
        .field("pointB", &SandboxMover::pointB)
        .field("speed", &SandboxMover::speed)
        .field("rest", &SandboxMover::rest)
        .field("spin", &SandboxMover::spin);
    r.component<SandboxSteer>("SandboxSteer")
        .field("speed", &SandboxSteer::speed)
        .field("hopHeight", &SandboxSteer::hopHeight)
        .field("hopTime", &SandboxSteer::hopTime)
        .field("hopSound", &SandboxSteer::hopSound)
        .field("punchSound", &SandboxSteer::punchSound)
        .field("status", &SandboxSteer::status);
    r.component<SandboxClock>("SandboxClock")
        .field("fill", &SandboxClock::fill)
        .field("label", &SandboxClock::label)
        .field("period", &SandboxClock::period);
    r.component<SandboxToggle>("SandboxToggle")
        .field("target", &SandboxToggle::target)
        .field("label", &SandboxToggle::label)
        .field("showText", &SandboxToggle::showText)
        .field("hideText", &SandboxToggle::hideText)
        .field("toggles", &SandboxToggle::toggles)
        .op("Toggle", &SandboxToggle::toggle);
}

}  // namespace ms::shell
