#pragma once
// Physics: colliders, trigger volumes, rigid bodies, ray and line casts, the capsule character mover.
//
// The world is stepped at the frame loop's fixed step (physics step of engine.h). Per step: bodies and
// colliders are brought in line with their objects (objects moved by code carry their colliders along),
// the world steps, dynamic bodies write their pose back, then trigger and collision news go out to the
// components of the objects involved:
//   - onTriggerEnter on the first step a collider overlaps a trigger, onTriggerStay on every later step
//     while it still does, onTriggerExit on the step it leaves — or at once when either side is hidden,
//     disabled or destroyed. Both sides hear it: the trigger's object with the other collider, the other
//     object with the trigger. Triggers sense colliders, not other triggers.
//   - onCollision on the first step two colliders touch (at least one a dynamic body), with the first
//     contact point and the other collider.
// A pair told to ignore each other never reports again (no exit either) until one of them is destroyed.
//
// Layers: every object has a layer (0..31). A layer pair can be switched off for the whole world, and a
// collider's `collisionMask` limits which layers it meets. Pairs ruled out this way are never made, which
// is what keeps large trigger volumes that only care about one layer (detection spheres around enemies)
// from costing the square of the count.
//
// Queries (ray, line, sphere overlap) see the world as of the last physics step or the last query of the
// frame, whichever came later; call Physics::syncTransforms() after moving things by code to see them
// at once. Queries skip triggers unless asked.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class Physics;
class PhysicsWorld;
class MoverSolver;
class RigidBody;
struct PhysicsProxy;

inline constexpr int kAllLayers = -1;
inline constexpr int kIgnoreRaycastLayer = 2;
// Layers hit by a query that names none: all but "ignore raycast".
inline constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);

enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };
enum class TriggerQuery { Ignore, Collide };

class Collider : public Component {
public:
    bool isTrigger = false;
    Vec3 center{0, 0, 0};  // offset in the object's frame
    // Layers this collider meets, as bits (1 << layer). A trigger senses only colliders on these layers.
    int collisionMask = kAllLayers;
    // A static collider (no body, no mover) is walkable input for the navigation mesh unless cleared.
    bool navigationStatic = true;

    // The enabled body this collider belongs to: on its object or the nearest ancestor that has one.
    RigidBody* attachedRigidBody() const;
    // World box around the collider, as last synchronised.
    Bounds bounds() const;
    bool inWorld() const { return proxy_ != nullptr; }
    // The point of the collider nearest to `p` (p itself when inside). Boxes, spheres and capsules are
    // exact; meshes answer with their bounds.
    Vec3 closestPoint(const Vec3& p) const;

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

protected:
    friend class Physics;
    friend class PhysicsWorld;
    PhysicsProxy* proxy_ = nullptr;
    unsigned id_ = 0;  // stable for the component's life: ignored pairs outlast hiding
};

class BoxCollider : public Collider {
public:
    Vec3 size{1, 1, 1};
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;
};

class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;
    float height = 2;   // end to end, caps included
    int direction = 1;  // axis: 0 X, 1 Y, 2 Z
};

// Triangles in the object's frame. Static only: on a body or as a trigger it is replaced by its convex hull.
class MeshCollider : public Collider {
public:
    std::vector<Vec3> vertices;
    std::vector<int> triangles;  // three indices per triangle
};

// A rigid body made of the colliders on its object and on descendants that have no body of their own.
// Fields may be written directly; the next step picks the change up.
class RigidBody : public Component {
public:
    float mass = 1;
    float drag = 0;  // linear, per second
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;  // moved by its object only; pushes dynamic bodies
    bool freezeRotation = false;

    // Force modes as usual: Force and Acceleration act over the next step, Impulse and VelocityChange at once.
    void addForce(const Vec3& force, ForceMode mode = ForceMode::Force);
    void addRelativeForce(const Vec3& force, ForceMode mode = ForceMode::Force);  // in the object's frame
    void addTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
    // Pushes away from `position` with `force`, falling off linearly to nothing at `radius` (radius 0: no
    // fall-off). Measured to the nearest point of the body's colliders; nothing beyond the radius.
    // `upwardsModifier` lowers the centre for the direction, lifting the body.
    void addExplosionForce(float force, const Vec3& position, float radius, float upwardsModifier = 0,
                           ForceMode mode = ForceMode::Force);
    Vec3 velocity() const;
    void setVelocity(const Vec3& v);
    Vec3 angularVelocity() const;  // radians per second
    void setAngularVelocity(const Vec3& w);
    void setKinematic(bool k) { isKinematic = k; }
    // Moves a kinematic body (and its object) for the next step.
    void movePosition(const Vec3& p);
    void moveRotation(const Quat& q);
    bool isSleeping() const;
    void wakeUp();
    bool inWorld() const;

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

private:
    friend class Physics;
    friend class PhysicsWorld;
    friend void physics_internal_onBodyLost(RigidBody&, std::function<void()>);
    unsigned id_ = 0;
    struct Pending {
        Vec3 force{0}, impulse{0}, torque{0}, angularImpulse{0};
        bool setVelocity = false, setAngular = false;
        Vec3 velocity{0}, angular{0};
    };
    void* body_ = nullptr;  // PhysicsWorld's record
    Pending pending_;
};

enum CollisionFlags : int { CollidedNone = 0, CollidedSides = 1, CollidedAbove = 2, CollidedBelow = 4 };

// A capsule moved by code with collisions: slides along walls, steps over small ledges, stands on slopes
// up to `slopeLimit`. It has no gravity of its own. Dynamic bodies bump into it; it does not push them.
class CharacterMover : public Collider {
public:
    float radius = 0.5f;
    float height = 2;
    float stepOffset = 0.3f;
    float slopeLimit = 45;   // degrees
    float skinWidth = 0.02f;

    // Moves by `motion` (world units) as far as the world allows; returns what was hit (CollisionFlags).
    int move(const Vec3& motion);
    bool isGrounded() const { return (flags_ & CollidedBelow) != 0; }
    int collisionFlags() const { return flags_; }
    Vec3 velocity() const { return velocity_; }  // of the last move, per second of game time

private:
    friend class MoverSolver;
    int flags_ = CollidedNone;
    Vec3 velocity_{0};
};

struct RaycastHit {
    Ref<Collider> collider;
    Ref<SceneObject> object;
    float distance = 0;
    Vec3 point{0};
    Vec3 normal{0};

    Transform* transform() const { return object ? &object->transform() : nullptr; }
    const std::string& tag() const;  // "" when the object is gone
    RigidBody* rigidBody() const { return collider ? collider->attachedRigidBody() : nullptr; }
};

// What onCollision receives; the pointers are valid for the call.
struct Contact {
    Collider* thisCollider = nullptr;
    Collider* collider = nullptr;      // the other one
    SceneObject* object = nullptr;     // the other collider's object
    RigidBody* rigidBody = nullptr;    // the other body, if any
    Vec3 point{0};                     // first contact point, world
    Vec3 normal{0};                    // from the other collider toward this one
    Vec3 relativeVelocity{0};          // of the other relative to this
};

struct PhysicsImpl;

class Physics : public System {
public:
    explicit Physics(Engine& engine);
    ~Physics() override;
    Physics(const Physics&) = delete;

    Vec3 gravity() const;
    void setGravity(const Vec3& g);

    // Nearest hit along the ray within maxDistance.
    bool raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit* hit = nullptr,
                 int layerMask = kDefaultRaycastLayers, TriggerQuery triggers = TriggerQuery::Ignore);
    // Every hit along the ray, nearest first.
    std::vector<RaycastHit> raycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                       int layerMask = kDefaultRaycastLayers,
                                       TriggerQuery triggers = TriggerQuery::Ignore);
    // Nearest hit on the segment from start to end.
    bool linecast(const Vec3& start, const Vec3& end, RaycastHit* hit = nullptr,
                  int layerMask = kDefaultRaycastLayers, TriggerQuery triggers = TriggerQuery::Ignore);
    // Colliders touching the sphere.
    std::vector<Collider*> overlapSphere(const Vec3& center, float radius, int layerMask = kAllLayers,
                                         TriggerQuery triggers = TriggerQuery::Ignore);

    // From now on the two never touch and never report to each other (ignore = false undoes it).
    // An ongoing trigger overlap ends silently. Between two bodies the whole bodies stop touching.
    void ignoreCollision(Collider& a, Collider& b, bool ignore = true);
    bool collisionIgnored(const Collider& a, const Collider& b) const;
    // Switches a layer pair off (or on) for the whole world.
    void ignoreLayerCollision(int layerA, int layerB, bool ignore = true);
    bool layersCollide(int layerA, int layerB) const;

    // Brings the world in line with every object now (see the header comment).
    void syncTransforms();

    // Static collision geometry, in world space: colliders without a body or mover, not triggers, with
    // navigationStatic set. `accept` may refuse some (the navigation skips agents' own colliders).
    void collectStaticTriangles(std::vector<float>& vertices, std::vector<int>& triangles,
                                const std::function<bool(const Collider&)>& accept = {});

    // Counts, for tests and benchmarks.
    int colliderCount() const;
    int bodyCount() const;
    int triggerPairCount() const;

    // Frame loop.
    void fixedStep(float dt) override;
    void onSceneUnloaded() override {}
    FramePhase framePhase() const override { return FramePhase::Physics; }

    // Internal (components and the platform's vehicle code).
    PhysicsImpl& impl() { return *impl_; }

private:
    Engine& engine_;
    std::unique_ptr<PhysicsImpl> impl_;
};

// The engine's physics world (made on first use).
Physics& physics();

}  // namespace ms
