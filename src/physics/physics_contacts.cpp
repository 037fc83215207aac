// Collisions: Bullet reports the contacts that start during a step; after the step both colliders'
// objects (and their bodies' objects) hear onCollision with the first contact point.
#include "engine/log.h"
#include "physics/physics_world.h"

namespace ms {

using namespace phys;

namespace {

// Bullet announces new contacts through one global function pointer, so the stepping reporter is
// parked in a global for the plain callback to find. During the step a contact is kept merely as
// two collider ids, a point and a normal. deliver() runs afterwards, looks the ids up again and
// calls the components, checking between calls because a handler may destroy either side.
ContactReporter* g_stepping = nullptr;

void contactStarted(btPersistentManifold* const& m) {
    if (!g_stepping) return;
    const int t0 = m->getBody0()->getUserIndex3(), t1 = m->getBody1()->getUserIndex3();
    if ((t0 != kTagProxy && t0 != kTagBody) || (t1 != kTagProxy && t1 != kTagBody)) return;
    g_stepping->recordContact(m);
}

Vec3 velocityAt(Collider& c) {
    RigidBody* rb = c.attachedRigidBody();
    return rb ? rb->velocity() : Vec3(0);
}

}  // namespace

void ContactReporter::stepRecording(float dt) {
    started.clear();
    g_stepping = this;
    // The callback is shared by the whole process, so the previous one is put back after the step.
    auto prevStarted = gContactStartedCallback;
    gContactStartedCallback = contactStarted;
    // Zero substeps makes Bullet advance by exactly dt, with no time carried over.
    world.bullet.stepSimulation(dt, 0, dt);
    gContactStartedCallback = prevStarted;
    g_stepping = nullptr;
}

void ContactReporter::recordContact(btPersistentManifold* m) {
    if (m->getNumContacts() <= 0) return;
    const btManifoldPoint& pt = m->getContactPoint(0);
    ContactRecord r;
    r.a = PhysicsWorld::colliderOf(m->getBody0(), pt.m_index0);
    r.b = PhysicsWorld::colliderOf(m->getBody1(), pt.m_index1);
    if (!r.a || !r.b) return;
    // The midpoint between the two surfaces: if they overlap by 0.02, it lies 0.01 from each.
    r.point = (gv(pt.getPositionWorldOnA()) + gv(pt.getPositionWorldOnB())) * 0.5f;
    r.normalOnB = gv(pt.m_normalWorldOnB);
    started.push_back(r);
}

void ContactReporter::deliver() {
    // Handlers run over a local batch, so a contact recorded meanwhile cannot disturb the loop.
    auto batch = std::move(started);
    started.clear();
    for (auto& r : batch) {
        Collider* a = world.colliderById(r.a);
        Collider* b = world.colliderById(r.b);
        if (!a || !b || world.pairIgnored(r.a, r.b)) continue;
        Ref<Collider> ar(a), br(b);
        auto send = [&](Collider& self, Collider& other, const Vec3& normal) {
            SceneObject *s1, *s2;
            hearers(self, s1, s2);
            Contact ct;
            ct.thisCollider = &self;
            ct.collider = &other;
            ct.object = &other.object();
            ct.rigidBody = other.attachedRigidBody();
            ct.point = r.point;
            ct.normal = normal;
            // The other's motion as seen from self: self at 3 and other at -2 along x give -5.
            ct.relativeVelocity = velocityAt(other) - velocityAt(self);
            for (SceneObject* o : {s1, s2}) {
                if (!o || !ar.alive() || !br.alive()) continue;
                forComponents(*o, [&](Component& comp) {
                    if (!ar.alive() || !br.alive()) return;
                    log::Speaking who(&comp);
                    comp.onCollision(ct);
                });
            }
        };
        if (a->object().destroyed() || b->object().destroyed()) continue;
        send(*a, *b, r.normalOnB);
        // The normal points from b towards a, so b hears it reversed.
        if (ar.alive() && br.alive() && !b->object().destroyed() && !a->object().destroyed())
            send(*b, *a, -r.normalOnB);
    }
}

}  // namespace ms
