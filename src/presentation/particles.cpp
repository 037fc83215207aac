/*
 * Simulates particles on the CPU and times the camera shake, mesh flash and health bar that go
 * with them. In a frame an emitter first moves and ages its live particles, then drops the expired
 * ones, then emits new ones, so a new particle is not moved until the next frame. Emitters take
 * their seeds from a shared counter in the order they start, and a static reset returns it to its
 * first value, so the same order of starts gives the same sequences.
 */
#include "presentation/particles.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "presentation/camera.h"

namespace ms {

namespace {
constexpr std::uint32_t kFirstSeed = 0x9e3779b9u;
std::uint32_t g_emitterSeeds = kFirstSeed;
struct SeedReset {
    SeedReset() {
        Engine::addStaticReset([] { g_emitterSeeds = kFirstSeed; });
    }
} g_seedReset;
}  // namespace

// ---- ParticleEmitter -----------------------------------------------------------------------------------

float ParticleEmitter::unit() {
    // xorshift32
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    // The top 24 bits fit a float exactly, so the result can reach 0 but stays below 1.
    return static_cast<float>(seed_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleEmitter::onStart() {
    g_emitterSeeds = g_emitterSeeds * 1664525u + 1013904223u;
    // Xorshift never leaves zero, so the low bit is forced on.
    seed_ = g_emitterSeeds | 1u;
    if (playOnStart) play();
}

void ParticleEmitter::play() {
    if (!seed_) seed_ = 0x2545f491u;
    started_ = true;
    emitting_ = true;
    elapsed_ = 0;
    owed_ = 0;
    emit(burst);
}

void ParticleEmitter::stop() { emitting_ = false; }

void ParticleEmitter::emit(int count) {
    const Mat4 m = transform().localToWorld();
    const Vec3 origin(m[3]);
    Vec3 axis = glm::mat3(m) * direction;
    // A zero direction, or an object scaled to nothing, cannot be normalized, so up is used
    // instead.
    axis = glm::length(axis) > 1e-6f ? glm::normalize(axis) : kUp;
    // Two axes across the cone's.
    const Vec3 helper = std::abs(axis.y) < 0.9f ? kUp : kRight;
    // The helper is never nearly parallel to the axis, so the cross product has a usable length.
    const Vec3 u = glm::normalize(glm::cross(axis, helper)), v = glm::cross(axis, u);
    const float cosMax = std::cos(glm::radians(std::clamp(spread, 0.0f, 180.0f)));
    for (int i = 0; i < count && static_cast<int>(particles_.size()) < maxParticles; ++i) {
        // Uniform over the spherical cap: cos of the angle uniform in [cosMax, 1].
        const float c = 1 - unit() * (1 - cosMax);
        const float s = std::sqrt(std::max(0.0f, 1 - c * c));
        const float phi = unit() * 6.2831853f;
        const Vec3 dir = axis * c + (u * std::cos(phi) + v * std::sin(phi)) * s;
        Particle p;
        p.position = origin;
        if (emitRadius > 0) {
            const Vec3 r(unit() * 2 - 1, unit() * 2 - 1, unit() * 2 - 1);
            p.position += r * emitRadius;
        }
        p.velocity = dir * glm::mix(speed.x, speed.y, unit());
        p.age = 0;
        p.life = std::max(0.01f, glm::mix(lifetime.x, lifetime.y, unit()));
        particles_.push_back(p);
        ++emitted_;
    }
}

void ParticleEmitter::onFrame() {
    const float dt = engine().time().deltaTime;
    if (dt <= 0) return;
    for (auto& p : particles_) {
        p.age += dt;
        p.velocity += gravity * dt;
        if (drag > 0) p.velocity *= std::max(0.0f, 1 - drag * dt);
        p.position += p.velocity * dt;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
    if (emitting_) {
        elapsed_ += dt;
        // Only the part of this frame inside the duration counts: with duration 0.5 and 0.45
        // already elapsed, a frame of 0.1 adds 0.05 seconds of rate.
        const float active = loop ? dt : std::max(0.0f, std::min(dt, duration - (elapsed_ - dt)));
        owed_ += rate * active;
        const int n = static_cast<int>(owed_ + 1e-4f);  // 20 × 1/60 three times is a hair under 1
        // The fraction carries over: a rate of 90 at 1/60 second owes 1.5, emits one and keeps
        // 0.5, so the next frame emits two. Particles refused by the maxParticles cap are not owed
        // again.
        owed_ -= static_cast<float>(n);
        emit(n);
        if (!loop && elapsed_ >= duration) emitting_ = false;
    }
    if (started_ && destroyWhenDone && !alive() && !object().destroyed()) {
        // An effect of several emitters goes when the last of them has played out.
        for (auto* e : object().getComponentsInChildren<ParticleEmitter>())
            if (e != this && e->alive()) return;
        engine().destroy(&object());
    }
}

Vec4 ParticleEmitter::colorOf(const Particle& p) const { return glm::mix(colorStart, colorEnd, std::min(1.0f, p.age / p.life)); }
float ParticleEmitter::sizeOf(const Particle& p) const { return glm::mix(size.x, size.y, std::min(1.0f, p.age / p.life)); }

// ---- ShakeOnStart --------------------------------------------------------------------------------------

void ShakeOnStart::onStart() {
    Camera* cam = Camera::main();
    if (!cam || range <= 0) return;
    const float d = glm::distance(cam->viewPosition(), transform().position());
    // Falls off linearly: range 30 at distance 15 gives half the amplitude.
    if (d < range) Camera::shake(amplitude * (1 - d / range), seconds);
}

// ---- HitFlash ------------------------------------------------------------------------------------------

void HitFlash::Flash() { left_ = duration; }

void HitFlash::onFrame() {
    if (left_ <= 0) return;
    // Clamping to zero makes the last frame write a flash of exactly 0, after which the early
    // return leaves the meshes alone.
    left_ = std::max(0.0f, left_ - engine().time().deltaTime);
    const float f = duration > 0 ? left_ / duration : 0;
    // Looked for again only once the model may have changed: a flash lasts many frames.
    if (!found_ || meshesAt_ != object().subtreeVersion()) {
        meshes_ = object().getComponentsInChildren<MeshRenderer>();
        meshesAt_ = object().subtreeVersion();
        found_ = true;
    }
    for (auto* r : meshes_) r->flash = f;
}

// ---- HealthBar -----------------------------------------------------------------------------------------

void HealthBar::Show(float fraction) {
    fraction_ = std::clamp(fraction, 0.0f, 1.0f);
    // A fraction of 0 stores -1, which visible() reads as hidden; another call restarts the full
    // time.
    until_ = fraction_ > 0 ? engine().time().time + showSeconds : -1;
}

bool HealthBar::visible() const { return isActiveAndEnabled() && until_ >= 0 && engine().time().time < until_; }

}  // namespace ms
