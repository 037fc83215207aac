#pragma once
// Effects drawn by the shell: CPU particles (emitted at a rate or in bursts, simulated in world space with
// game time), the white flash of a damaged object, and the small health bar over a damaged enemy.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "presentation/render.h"

namespace ms {

class ParticleEmitter : public Component {
public:
    float rate = 0;        // particles per second while emitting
    int burst = 0;         // particles at once when it starts playing
    float duration = 0.5f; // seconds it emits by rate; looping emitters emit while they exist
    bool loop = false;
    Vec2 lifetime{0.4f, 0.8f};  // seconds, between these
    Vec2 speed{2, 5};           // units per second, between these
    Vec3 direction{0, 0, 1};    // local axis of the emission cone
    float spread = 180;         // half-angle of the cone, degrees (180: every direction)
    float emitRadius = 0;       // particles start within this distance of the object
    Vec3 gravity{0, 0, 0};      // world acceleration
    float drag = 0;             // fraction of speed lost per second
    Vec2 size{0.3f, 0.05f};     // diameter at birth and at death
    Vec4 colorStart{1, 0.85f, 0.4f, 1};
    Vec4 colorEnd{1, 0.2f, 0, 0};
    bool additive = true;       // light adds up (fire, sparks); otherwise alpha-blended (smoke)
    float stretch = 0;          // seconds of velocity a particle is drawn long along its motion (sparks)
    Shape shape = Shape::Sphere;
    int maxParticles = 200;
    bool playOnStart = true;
    bool destroyWhenDone = true;  // removes its object once it has stopped and its last particle is gone

    struct Particle {
        Vec3 position, velocity;
        float age, life;
    };
    void play();  // starts over: the burst, then the rate for `duration`
    void stop();  // no new particles; the live ones play out
    void emit(int count);
    bool emitting() const { return emitting_; }
    bool alive() const { return emitting_ || !particles_.empty(); }
    int emitted() const { return emitted_; }
    const std::vector<Particle>& particles() const { return particles_; }
    Vec4 colorOf(const Particle& p) const;
    float sizeOf(const Particle& p) const;

    void onStart() override;
    void onFrame() override;

private:
    float unit();  // 0..1 from the emitter's own sequence, so effects never move the game's random draws
    std::vector<Particle> particles_;
    bool emitting_ = false;
    bool started_ = false;
    float elapsed_ = 0, owed_ = 0;
    int emitted_ = 0;
    std::uint32_t seed_ = 0;
};

// Shakes the view when its object starts (an explosion), by less the farther the camera is; not at all
// beyond `range`.
class ShakeOnStart : public Component {
public:
    float amplitude = 0.35f;
    float seconds = 0.4f;
    float range = 30;
    void onStart() override;
};

// Flashes every mesh of its object and children white for a moment. Flash() is what a damage
// notification calls.
class HitFlash : public Component {
public:
    float duration = 0.12f;
    void Flash();
    void onFrame() override;

private:
    float left_ = 0;
    // The meshes last found, and the object's subtree version they were found at.
    std::vector<MeshRenderer*> meshes_;
    unsigned long meshesAt_ = 0;
    bool found_ = false;
};

// A small bar over a damaged object, drawn by the shell while shown.
class HealthBar : public Component {
public:
    Vec3 offset{0, 2.4f, 0};  // from the object, world units
    float width = 56;         // pixels
    float showSeconds = 3;
    Vec4 color{0.95f, 0.2f, 0.15f, 1};
    void Show(float fraction);  // 0..1, shown for showSeconds of game time (hidden at 0)
    bool visible() const;
    float fraction() const { return fraction_; }

private:
    float fraction_ = 1;
    double until_ = -1;
};

}  // namespace ms
