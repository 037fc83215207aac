// Physics and navigation step cost through the engine layer, side by side with the same work done on
// Bullet and Detour directly. Read the pairs as ratios: Engine/N against Raw/N.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "engine/engine.h"
#include "io/files.h"
#include "engine/log.h"
#include "physics/navigation.h"
#include "physics/navigation_internal.h"
#include "physics/physics.h"
#include "physics/register.h"

namespace {

using namespace ms;

// Builds each workload twice, once from engine objects and components and once with direct Bullet
// or Detour calls, and times one step of it per iteration. Bodies, trigger spots, walkers and
// trips come from generators with fixed seeds, so both sides start from the same input. Setup runs
// before the timing loop; inside it the raw side also does by hand what a game would need after a
// step, such as copying poses and comparing trigger pairs. Opening a navigation mesh has no raw
// partner and pauses the timer round its setup instead. The pairs are registered by an initializer
// at the end.
constexpr float kDt = 0.02f;
// Iterations per repetition for the physics pairs: 250 steps of 0.02 s are five simulated seconds.
constexpr int kSteps = 250;

// Bodies bounce about a closed room without gravity, so they stay awake; the room grows with the count
// to keep the density (and so the work per body) the same.
struct Room {
    float half;
    std::vector<Vec3> starts, velocities;
    // The cube root keeps the volume per body constant: 1000 bodies give half = 16, a room 32 wide
    // and about 32.8 cubic units each, and 100 bodies give the same share.
    explicit Room(int n) : half(std::cbrt(float(n)) * 1.6f) {
        std::mt19937 rng(7);
        // Centres start at least 1 from the walls, so no box of size 0.5 begins inside one.
        std::uniform_real_distribution<float> pos(-half + 1, half - 1), vel(-4, 4);
        for (int i = 0; i < n; ++i) {
            starts.emplace_back(pos(rng), pos(rng), pos(rng));
            velocities.emplace_back(vel(rng), vel(rng), vel(rng));
        }
    }
    // The six walls as (centre, half size).
    std::vector<std::pair<Vec3, Vec3>> walls() const {
        // The walls' inner faces lie exactly at half: with half = 16 the centre is at 16.5 and the
        // wall is 0.5 thick to either side. Using h for the other two extents makes the walls
        // overlap at the edges, which closes the corners.
        const float t = 0.5f, h = half + t;
        return {{{0, -h, 0}, {h, t, h}}, {{0, h, 0}, {h, t, h}}, {{-h, 0, 0}, {t, h, h}},
                {{h, 0, 0}, {t, h, h}},  {{0, 0, -h}, {h, h, t}}, {{0, 0, h}, {h, h, t}}};
    }
};

// Member order matters. The dispatcher needs config and the world needs all four parts before it,
// so they are declared first; destruction runs backwards, so objects go before the shapes they
// point to, and both before the world.
struct RawWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    ~RawWorld() {
        // The world holds plain pointers, so everything is taken out while the objects still
        // exist. Counting down keeps the index valid as the array shrinks.
        for (int i = world.getNumCollisionObjects() - 1; i >= 0; --i)
            world.removeCollisionObject(world.getCollisionObjectArray()[i]);
    }
    // Takes half extents, as Bullet does, where the engine's BoxCollider takes the full size. The
    // shape belongs to this struct, and the returned pointer stays good when the vector grows
    // because only the unique_ptr moves.
    btBoxShape* box(const Vec3& half) {
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(half.x, half.y, half.z)));
        return static_cast<btBoxShape*>(shapes.back().get());
    }
};

// What a game on Bullet does after each step at the least: hand the pose of every body that moved to
// whatever draws it (here plain arrays), as the engine does for its objects.
struct Poses {
    // The three arrays run in parallel: entry i of each belongs to the same body, so add must grow
    // them together.
    std::vector<btRigidBody*> bodies;
    std::vector<btVector3> positions;
    std::vector<btQuaternion> rotations;
    void add(btRigidBody* b) {
        bodies.push_back(b);
        positions.emplace_back();
        rotations.emplace_back();
    }
    void read() {
        for (size_t i = 0; i < bodies.size(); ++i) {
            // A sleeping body has not moved, so its last copied pose still holds.
            if (!bodies[i]->isActive()) continue;
            const btTransform& x = bodies[i]->getWorldTransform();
            positions[i] = x.getOrigin();
            rotations[i] = x.getRotation();
        }
        // Nothing reads the arrays, so without this the compiler could drop the copying that is to
        // be measured.
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(rotations.data());
    }
};

// Points the data directory at a folder under the system's temporary directory, where the cached
// navigation mesh is also looked for. The static flag makes this happen once per process, however
// many benchmarks and repetitions call it.
void quiet() {
    static bool done = false;
    if (done) return;
    done = true;
    const auto dir = std::filesystem::temp_directory_path() / "mechshift-bench";
    std::filesystem::create_directories(dir);
    setDataDir(dir);
}

// ---- rigid bodies ---------------------------------------------------------------------------------------

// The room's walls and its moving boxes, through the engine.
Physics& fillRoom(Engine& engine, const Room& room) {
    // Walls get a collider alone and so stay put; the moving boxes also get a RigidBody, which
    // carries the starting velocity. The wall sizes are doubled because Room gives half extents.
    Physics& ph = engine.service<Physics>();
    ph.setGravity({0, 0, 0});
    for (auto& [c, h] : room.walls()) {
        auto* o = engine.createObject("Wall");
        o->transform().setPosition(c);
        o->addComponent<BoxCollider>()->size = h * 2.0f;
    }
    for (size_t i = 0; i < room.starts.size(); ++i) {
        auto* o = engine.createObject("Body");
        o->transform().setPosition(room.starts[i]);
        o->addComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
        o->addComponent<RigidBody>()->setVelocity(room.velocities[i]);
    }
    return ph;
}

void Bodies_Engine(benchmark::State& state) {
    quiet();
    const int n = int(state.range(0));
    Room room(n);
    Engine engine;
    Physics& ph = fillRoom(engine, room);
    // Done before the loop, so that the cost of taking in the newly placed objects does not fall
    // on the first timed step.
    ph.syncTransforms();
    // Steps the physics service alone, not the whole engine frame, to match the bare
    // stepSimulation on the other side.
    for (auto _ : state) ph.fixedStep(kDt);
    state.counters["bodies"] = n;
}

// The same room straight on Bullet; the walls go in with the given filter group.
void fillRawRoom(RawWorld& w, const Room& room, Poses& poses, int wallGroup) {
    for (auto& [c, h] : room.walls()) {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(w.box(h));
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(c.x, c.y, c.z)));
        // The group decides whether trigger spheres pair with the walls. Their mask is
        // DefaultFilter, so walls added under StaticFilter are skipped by them, while the bodies,
        // whose mask takes in every group, still bounce off.
        w.world.addCollisionObject(o.get(), wallGroup, btBroadphaseProxy::AllFilter);
        w.objects.push_back(std::move(o));
    }
    // One shape serves all bodies; half extents of 0.25 equal the engine side's size of 0.5.
    btBoxShape* shape = w.box({0.25f, 0.25f, 0.25f});
    btVector3 inertia;
    // The construction info does not work out the inertia itself, and a body left with zero
    // inertia would not rotate when hit.
    shape->calculateLocalInertia(1, inertia);
    for (size_t i = 0; i < room.starts.size(); ++i) {
        const Vec3 p = room.starts[i], v = room.velocities[i];
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shape, inertia);
        auto b = std::make_unique<btRigidBody>(info);
        b->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        b->setLinearVelocity(btVector3(v.x, v.y, v.z));
        w.world.addRigidBody(b.get());
        poses.add(b.get());
        // Ownership moves to the RawWorld last, after the world and poses have taken the plain
        // pointer; poses must therefore not be read once w is gone.
        w.objects.push_back(std::move(b));
    }
}

void Bodies_Raw(benchmark::State& state) {
    const int n = int(state.range(0));
    Room room(n);
    RawWorld w;
    w.world.setGravity({0, 0, 0});
    Poses poses;
    fillRawRoom(w, room, poses, btBroadphaseProxy::DefaultFilter);
    for (auto _ : state) {
        // With zero substeps allowed, Bullet takes exactly one step of the length given, instead
        // of saving time up for fixed ticks. Each iteration is thus one full step, like fixedStep.
        w.world.stepSimulation(kDt, 0, kDt);
        poses.read();
    }
    state.counters["bodies"] = n;
}


// ---- bodies with trigger volumes ------------------------------------------------------------------------

// One trigger sphere per ten bodies, fixed in the room; enter/stay/exit kept per pair.
std::vector<Vec3> triggerSpots(const Room& room, int n) {
    std::mt19937 rng(11);
    // Staying 2 from the walls leaves a sphere of radius 1.5 a gap of at least 0.5.
    std::uniform_real_distribution<float> pos(-room.half + 2, room.half - 2);
    std::vector<Vec3> out;
    // 500 bodies get 50 spheres; fewer than ten bodies still get one.
    for (int i = 0; i < std::max(1, n / 10); ++i) out.emplace_back(pos(rng), pos(rng), pos(rng));
    return out;
}

struct Counter : Component {
    // One total for all Counter components. Being static it outlives the engine, so each benchmark
    // sets it to zero before its loop, or repetitions would add up.
    static inline long enters = 0;
    void onTriggerEnter(Collider&) override { ++enters; }
};

void Triggers_Engine(benchmark::State& state) {
    quiet();
    const int n = int(state.range(0));
    Room room(n);
    Engine engine;
    Physics& ph = fillRoom(engine, room);
    for (auto& p : triggerSpots(room, n)) {
        auto* o = engine.createObject("Zone");
        o->transform().setPosition(p);
        auto* s = o->addComponent<SphereCollider>();
        s->radius = 1.5f;
        s->isTrigger = true;
        o->addComponent<Counter>();
    }
    ph.syncTransforms();
    Counter::enters = 0;
    for (auto _ : state) ph.fixedStep(kDt);
    state.counters["enters"] = double(Counter::enters);
}

// The same on Bullet: the trigger spheres are collision objects without contact response in the world, so
// the step's own narrow phase finds what touches them; afterwards the step's manifolds are read once and
// the touching pairs, kept in one sorted list, are compared with the last step's for enter news.
struct TouchingPairs {
    std::vector<std::pair<const btCollisionObject*, const btCollisionObject*>> now, before;
    long enters = 0;
    // Pairs whose first object has user index kSensor; the other side is whatever touches it.
    static constexpr int kSensor = 1;
    // Must run after each step, while the manifolds describe that step. It gathers the touching
    // sensor pairs, sorts them, and counts those absent from the previous list. With A1 and A3
    // before, and A1 and A2 now, only A2 counts as an enter; A3 simply drops out.
    void read(btCollisionDispatcher& d) {
        now.clear();
        for (int m = 0; m < d.getNumManifolds(); ++m) {
            const btPersistentManifold* mf = d.getManifoldByIndexInternal(m);
            const btCollisionObject* a = mf->getBody0();
            const btCollisionObject* b = mf->getBody1();
            // Bullet may put either object first. Swapping the sensor to the front gives a pair
            // the same key in every step; if neither is a sensor, the manifold is an ordinary
            // collision and is skipped.
            if (b->getUserIndex() == kSensor) std::swap(a, b);
            if (a->getUserIndex() != kSensor) continue;
            bool touching = false;
            // A manifold can exist while the shapes are merely near each other, so only a contact
            // with no gap left counts as touching.
            for (int c = 0; c < mf->getNumContacts() && !touching; ++c)
                touching = mf->getContactPoint(c).getDistance() <= 0;
            if (touching) now.emplace_back(a, b);
        }
        std::sort(now.begin(), now.end());
        // As both lists are sorted, j never has to go back, and one pass over the two finds all
        // new pairs.
        size_t j = 0;
        for (auto& p : now) {
            while (j < before.size() && before[j] < p) ++j;
            if (j == before.size() || before[j] != p) ++enters;
        }
        // Swapping keeps the storage of both vectors for the next step; the old list now in now is
        // cleared on entry.
        now.swap(before);
    }
};

void Triggers_Raw(benchmark::State& state) {
    const int n = int(state.range(0));
    Room room(n);
    RawWorld w;
    w.world.setGravity({0, 0, 0});
    Poses poses;
    fillRawRoom(w, room, poses, btBroadphaseProxy::StaticFilter);
    btSphereShape sphere(1.5f);
    for (auto& p : triggerSpots(room, n)) {
        auto g = std::make_unique<btCollisionObject>();
        g->setCollisionShape(&sphere);
        // Without contact response the narrow phase still fills manifolds for the spheres, but the
        // solver does not push bodies away from them.
        g->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        g->setUserIndex(TouchingPairs::kSensor);
        g->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        // Senses bodies only, as the engine's triggers do.
        w.world.addCollisionObject(g.get(), btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::DefaultFilter);
        w.objects.push_back(std::move(g));
    }
    TouchingPairs touching;
    for (auto _ : state) {
        w.world.stepSimulation(kDt, 0, kDt);
        poses.read();
        touching.read(w.dispatcher);
    }
    state.counters["enters"] = double(touching.enters);
}


// ---- enemies with detection spheres ---------------------------------------------------------------------

// Enemies walk small circles in a 300 × 300 field — the same field whatever their number, so their
// radius-50 detection spheres overlap more and more. Each sphere senses only the player's layer.
constexpr int kPlayerLayer = 8, kEnemyLayer = 9, kDetectorLayer = 10;
constexpr float kField = 150;

// Positions depend only on the index and the step number, so both sides move their enemies along
// the same paths without sharing any state.
struct Walkers {
    std::vector<Vec3> homes;
    std::vector<float> phases;
    explicit Walkers(int n) {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> pos(-kField, kField), ph(0, 6.28f);
        for (int i = 0; i < n; ++i) {
            homes.emplace_back(pos(rng), 0, pos(rng));
            phases.push_back(ph(rng));
        }
    }
    Vec3 at(size_t i, int step) const {
        // At 0.02 radians a step on a circle of radius 3, an enemy moves about 0.06 per step and
        // needs some 314 steps for a full round.
        const float a = phases[i] + step * 0.02f;
        return homes[i] + Vec3(std::cos(a) * 3, 1, std::sin(a) * 3);
    }
    static Vec3 player(int step) {
        // The player covers about 0.5 per step on a circle of radius 100, so over 250 steps it
        // travels some 125 units, entering and leaving spheres on the way.
        const float a = step * 0.005f;
        return Vec3(std::cos(a) * 100, 1, std::sin(a) * 100);
    }
};

void Detectors_Engine(benchmark::State& state) {
    quiet();
    const int n = int(state.range(0));
    Walkers walkers(n);
    Engine engine;
    Physics& ph = engine.service<Physics>();
    std::vector<SceneObject*> enemies;
    for (int i = 0; i < n; ++i) {
        auto* e = engine.createObject("Enemy");
        e->setTag("Enemy");
        e->setLayer(kEnemyLayer);
        e->transform().setPosition(walkers.at(size_t(i), 0));
        e->addComponent<CapsuleCollider>();
        // The detector is a child of the enemy, so the loop moves only the enemy and the sphere
        // comes along.
        auto* d = engine.createObject("Detector", e);
        d->setLayer(kDetectorLayer);
        auto* s = d->addComponent<SphereCollider>();
        s->radius = 50;
        s->isTrigger = true;
        // A mask with one bit per layer: 1 << 8 is 256, the player's bit alone, so enemies and
        // other detectors are not sensed.
        s->collisionMask = 1 << kPlayerLayer;
        d->addComponent<Counter>();
        enemies.push_back(e);
    }
    auto* player = engine.createObject("Player");
    player->setTag("Player");
    player->setLayer(kPlayerLayer);
    player->addComponent<CapsuleCollider>();
    ph.syncTransforms();
    Counter::enters = 0;
    int step = 0;
    for (auto _ : state) {
        ++step;
        // All moves are made before the step, so it sees every enemy and the player at the same
        // moment.
        for (size_t i = 0; i < enemies.size(); ++i) enemies[i]->transform().setPosition(walkers.at(i, step));
        player->transform().setPosition(Walkers::player(step));
        ph.fixedStep(kDt);
    }
    state.counters["enters"] = double(Counter::enters);
    state.counters["pairs"] = ph.triggerPairCount();
}

// The same on Bullet as a game would write it: the enemies' capsules are kinematic objects in the world,
// the detection spheres live in a tree of their own that the world never sees; each step the spheres that
// moved are updated in the tree, the tree is searched with the player's box, and the spheres found are
// tested against the player's capsule. Enter news come from a flag per sphere.
void Detectors_Raw(benchmark::State& state) {
    const int n = int(state.range(0));
    Walkers walkers(n);
    RawWorld w;
    btCapsuleShape capsule(0.5f, 1);
    const float radius = 50;
    // Enemies carry the enemy bit and accept the player's, and the player the reverse. Two enemies
    // fail each other's mask, so the world makes no pairs among them.
    const int player = 1 << kPlayerLayer, enemy = 1 << kEnemyLayer;
    std::vector<btCollisionObject*> bodies;
    btDbvt tree;
    std::vector<btDbvtNode*> leaves;
    auto place = [](btCollisionObject* o, const Vec3& p) {
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
    };
    auto sphereBox = [radius](const Vec3& c) {
        return btDbvtVolume::FromCR(btVector3(c.x, c.y, c.z), radius);
    };
    for (int i = 0; i < n; ++i) {
        auto b = std::make_unique<btCollisionObject>();
        b->setCollisionShape(&capsule);
        b->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
        b->setActivationState(DISABLE_DEACTIVATION);
        const Vec3 at = walkers.at(size_t(i), 0);
        place(b.get(), at);
        w.world.addCollisionObject(b.get(), enemy, player);
        bodies.push_back(b.get());
        w.objects.push_back(std::move(b));
        // The leaf carries the enemy's index in its pointer-sized data field, and Process casts it
        // back. The same index is used for bodies, leaves and centres, so the three must stay in
        // step.
        leaves.push_back(tree.insert(sphereBox(at), reinterpret_cast<void*>(intptr_t(i))));
    }
    auto p = std::make_unique<btCollisionObject>();
    p->setCollisionShape(&capsule);
    p->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
    p->setActivationState(DISABLE_DEACTIVATION);
    btCollisionObject* playerObj = p.get();
    w.world.addCollisionObject(p.get(), player, enemy);
    w.objects.push_back(std::move(p));

    // Collects every leaf whose box meets the query box. Those boxes are larger than the spheres,
    // so the hits are only candidates for the exact test below.
    struct Found : btDbvt::ICollide {
        std::vector<int> hits;
        void Process(const btDbvtNode* leaf) override { hits.push_back(int(intptr_t(leaf->data))); }
    } found;
    std::vector<char> inside(size_t(n), 0), now(size_t(n), 0);
    std::vector<Vec3> centres(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) centres[size_t(i)] = walkers.at(size_t(i), 0);
    long enters = 0;
    int step = 0;
    for (auto _ : state) {
        ++step;
        for (size_t i = 0; i < bodies.size(); ++i) {
            const Vec3 was = centres[i];
            centres[i] = walkers.at(i, step);
            place(bodies[i], centres[i]);
            // Bullet's own fattened update: a leaf that still holds the sphere is left alone.
            btDbvtVolume v = sphereBox(centres[i]);
            const Vec3 d = centres[i] - was;
            // The 0.25 margin covers at least four steps of about 0.06, so most updates find the
            // sphere still inside its leaf and cost only a comparison.
            tree.update(leaves[i], v, btVector3(d.x, d.y, d.z), 0.25f);
        }
        // Reworks a little of the tree each step, since leaves being put back would otherwise
        // slowly unbalance it.
        tree.optimizeIncremental(1);
        const Vec3 pp = Walkers::player(step);
        place(playerObj, pp);
        w.world.stepSimulation(kDt, 0, kDt);
        // The player's capsule: a segment of half height 0.5 with radius 0.5, upright.
        const Vec3 a = pp - Vec3(0, 0.5f, 0), b = pp + Vec3(0, 0.5f, 0);
        found.hits.clear();
        tree.collideTV(tree.m_root, btDbvtVolume::FromMM(btVector3(pp.x - 0.5f, pp.y - 1, pp.z - 0.5f),
                                                         btVector3(pp.x + 0.5f, pp.y + 1, pp.z + 0.5f)),
                       found);
        std::fill(now.begin(), now.end(), 0);
        for (int i : found.hits) {
            const Vec3 c = centres[size_t(i)];
            // Finds the height on the capsule's segment nearest the sphere's centre. With the
            // player at y = 1 the segment runs from 0.5 to 1.5, so a centre at y = 1 gives t =
            // 0.5.
            const float t = std::clamp(c.y - a.y, 0.0f, b.y - a.y);
            const Vec3 q = a + Vec3(0, t, 0);
            // Sphere and capsule touch when the centre is within 50 + 0.5 of the segment;
            // comparing squares, here 2550.25, saves a square root.
            const float r = radius + 0.5f;
            if (glm::dot(c - q, c - q) <= r * r) now[size_t(i)] = 1;
        }
        // Counts a sphere only on the step it goes from outside to inside; the swap then makes
        // this step's flags the ones to compare with next time.
        for (size_t i = 0; i < now.size(); ++i) enters += now[i] && !inside[i];
        inside.swap(now);
    }
    state.counters["enters"] = double(enters);
}

// ---- navigation agents ----------------------------------------------------------------------------------

// A 200 × 200 floor with a grid of pillars; agents walk to random points and on again when they get there.
const char* kNavField = R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [200, 1, 200]}]},
    {"name": "Pillars", "children": [%s]}]})";

std::string navFieldJson() {
    std::string pillars;
    // Nine values each way give 81 pillars, with centres from -70 to 90. At y = 1 and 2 high they
    // stand on the floor's top face at y = 0.
    for (int x = -80; x <= 80; x += 20)
        for (int z = -80; z <= 80; z += 20) {
            if (!pillars.empty()) pillars += ",";
            pillars += "{\"position\": [" + std::to_string(x + 10) + ", 1, " + std::to_string(z + 10) +
                       "], \"components\": [{\"type\": \"BoxCollider\", \"size\": [4, 2, 4]}]}";
        }
    std::string s = kNavField;
    return s.replace(s.find("%s"), 2, pillars);
}

// Points stay 10 inside the floor's edge. Both sides draw all starts first and then all goals from
// the same seed, so the crowds begin alike; later goals depend on the order of arrival.
struct Trips {
    std::mt19937 rng{5};
    std::uniform_real_distribution<float> pos{-90, 90};
    Vec3 next() { return {pos(rng), 0, pos(rng)}; }
};

constexpr float kFrame = 1.0f / 60;

void Agents_Engine(benchmark::State& state) {
    quiet();
    log::setEcho(false);
    const int n = int(state.range(0));
    Engine engine;
    Navigation& nav = engine.service<Navigation>();
    // The scene names its component types as strings, so they are registered before loading.
    registerPhysicsTypes(engine.registry());
    engine.scenes().loadNow("NavBench", nlohmann::json::parse(navFieldJson()), "NavBench.json");
    Trips trips;
    std::vector<NavAgent*> agents;
    std::vector<Vec3> goals;
    for (int i = 0; i < n; ++i) {
        auto* o = engine.createObject("Agent");
        o->transform().setPosition(trips.next());
        auto* a = o->addComponent<NavAgent>();
        a->speed = 3.5f;
        agents.push_back(a);
    }
    engine.step(kFrame);
    for (auto* a : agents) {
        goals.push_back(trips.next());
        a->setDestination(goals.back());
    }
    // Half a second of untimed frames lets the agents set off, keeping the first burst of path
    // requests out of the numbers.
    for (int i = 0; i < 30; ++i) engine.step(kFrame);
    for (auto _ : state) {
        engine.step(kFrame);
        for (size_t i = 0; i < agents.size(); ++i) {
            const Vec3 d = agents[i]->transform().position() - goals[i];
            // Arrival means within 1 of the goal on the ground plane; height is left out because
            // goals have y = 0 whatever the agent's own height.
            if (d.x * d.x + d.z * d.z < 1) {
                goals[i] = trips.next();
                agents[i]->setDestination(goals[i]);
            }
        }
    }
    state.counters["agents"] = nav.agentCount();
}

// The same crowd on the same mesh, driven directly.
void Agents_Raw(benchmark::State& state) {
    quiet();
    const int n = int(state.range(0));
    Engine engine;  // only to build (or load) the same mesh
    Navigation& nav = engine.service<Navigation>();
    registerPhysicsTypes(engine.registry());
    engine.scenes().loadNow("NavBench", nlohmann::json::parse(navFieldJson()), "NavBench.json");
    // The mesh is borrowed from the engine's navigation, so the engine must live until the crowd
    // and query built on it are freed.
    const dtNavMesh* mesh = navigation_internal::detourMesh(nav);
    if (!mesh) {
        state.SkipWithError("no mesh");
        return;
    }
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    query->init(mesh, 4096);
    dtCrowd* crowd = dtAllocCrowd();
    // Doubles from 64 until all agents fit: 250 gives 256, and 1000 gives 1024.
    int cap = 64;
    while (cap < n) cap *= 2;
    crowd->init(cap, 1.0f, const_cast<dtNavMesh*>(mesh));
    // Changes a copy of set 0 and writes it back. The agents use that set because p{} leaves their
    // avoidance type at zero.
    dtObstacleAvoidanceParams oa = *crowd->getObstacleAvoidanceParams(0);
    oa.velBias = 0.5f;
    oa.adaptiveDivs = 5;
    oa.adaptiveRings = 2;
    oa.adaptiveDepth = 2;
    crowd->setObstacleAvoidanceParams(0, &oa);
    dtQueryFilter filter;
    filter.setIncludeFlags(0xffff);
    *crowd->getEditableFilter(0) = filter;
    const float ext[3] = {2, 4, 2};
    auto nearest = [&](const Vec3& p, dtPolyRef& ref, float* out) {
        // The search can succeed and still find no polygon within the box, leaving ref at zero, so
        // both are checked before out is used.
        return dtStatusSucceed(query->findNearestPoly(&p.x, ext, &filter, &ref, out)) && ref;
    };
    Trips trips;
    std::vector<int> ids;
    std::vector<Vec3> goals;
    std::vector<Vec3> positions(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        dtCrowdAgentParams p{};
        p.radius = 0.5f;
        p.height = 2;
        p.maxAcceleration = 8;
        p.maxSpeed = 3.5f;
        p.collisionQueryRange = p.radius * 12;
        p.pathOptimizationRange = p.radius * 30;
        p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                        DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        p.separationWeight = 2;
        dtPolyRef ref;
        float at[3];
        const Vec3 start = trips.next();
        // A start with no polygon nearby gets no agent. ids can then be shorter than n, which is
        // why the counter reports its size.
        if (!nearest(start, ref, at)) continue;
        ids.push_back(crowd->addAgent(at, &p));
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        // A goal is stored even when no polygon is found for it, so that goals[i] keeps matching
        // ids[i].
        goals.push_back(trips.next());
        dtPolyRef ref;
        float at[3];
        if (nearest(goals.back(), ref, at)) crowd->requestMoveTarget(ids[i], ref, at);
    }
    for (int i = 0; i < 30; ++i) crowd->update(kFrame, nullptr);
    for (auto _ : state) {
        crowd->update(kFrame, nullptr);
        for (size_t i = 0; i < ids.size(); ++i) {
            const float* q = crowd->getAgent(ids[i])->npos;
            positions[i] = Vec3(q[0], q[1], q[2]);
            const Vec3 d = positions[i] - goals[i];
            if (d.x * d.x + d.z * d.z < 1) {
                goals[i] = trips.next();
                dtPolyRef ref;
                float at[3];
                if (nearest(goals[i], ref, at)) crowd->requestMoveTarget(ids[i], ref, at);
            }
        }
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["agents"] = double(ids.size());
    dtFreeCrowd(crowd);
    dtFreeNavMeshQuery(query);
}


// Opening a level whose mesh is cached, against building it (400 × 400 floor, cell size 0.3).
void NavMesh_Open(benchmark::State& state) {
    quiet();
    const bool cached = state.range(0) != 0;
    const auto json = nlohmann::json::parse(R"({"objects": [
        {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [400, 1, 400]}]}]})");
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        Navigation& nav = engine->service<Navigation>();
        registerPhysicsTypes(engine->registry());
        // Loading leaves a cache file behind, so the building case deletes it before every
        // iteration, with the timer stopped.
        if (!cached) removeFile(dataDir() / "navmesh-Big.bin");
        state.ResumeTiming();
        engine->scenes().loadNow("Big", json, "Big.json");
        state.PauseTiming();
        // Read before the engine is reset, as nav belongs to it. Each iteration overwrites the
        // counters, so they show the last one.
        state.counters["tiles"] = nav.tileCount();
        state.counters["cached"] = nav.loadedFromCache();
        engine.reset();
        // The timer must be running again when the iteration ends, since the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
}

BENCHMARK(NavMesh_Open)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- resting crates ---------------------------------------------------------------------------------

// A yard of static crates that never move, with a few bodies bouncing about above them: the crates should
// cost next to nothing once placed.
constexpr int kCrateBodies = 50;

void Crates_Engine(benchmark::State& state) {
    quiet();
    const int n = int(state.range(0));
    const int side = int(std::ceil(std::sqrt(float(n))));
    Room room(kCrateBodies);
    Engine engine;
    Physics& ph = fillRoom(engine, room);
    for (int i = 0; i < n; ++i) {
        auto* o = engine.createObject("Crate");
        // The yard lies 30 below the room's floor, so the bouncing bodies never reach it. With 400
        // crates side is 20, and crate 45 stands at x = 5 * 2 = 10, z = 2 * 2 = 4.
        o->transform().setPosition({float(i % side) * 2.0f, -room.half - 30, float(i / side) * 2.0f});
        o->addComponent<BoxCollider>();
    }
    ph.syncTransforms();
    for (auto _ : state) ph.fixedStep(kDt);
    state.counters["crates"] = n;
}

void Crates_Raw(benchmark::State& state) {
    const int n = int(state.range(0));
    const int side = int(std::ceil(std::sqrt(float(n))));
    Room room(kCrateBodies);
    RawWorld w;
    w.world.setGravity({0, 0, 0});
    Poses poses;
    fillRawRoom(w, room, poses, btBroadphaseProxy::StaticFilter);
    btBoxShape* crate = w.box({0.5f, 0.5f, 0.5f});
    for (int i = 0; i < n; ++i) {
        // Bullet's own static bodies: mass 0, asleep from the start.
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, crate);
        auto b = std::make_unique<btRigidBody>(info);
        b->setWorldTransform(btTransform(btQuaternion::getIdentity(),
                                         btVector3(float(i % side) * 2.0f, -room.half - 30, float(i / side) * 2.0f)));
        // With mass 0 Bullet files the crate under its static group and masks out other statics,
        // so neighbouring crates form no pairs. They are not added to poses, as their pose never
        // changes.
        w.world.addRigidBody(b.get());
        w.objects.push_back(std::move(b));
    }
    for (auto _ : state) {
        w.world.stepSimulation(kDt, 0, kDt);
        poses.read();
    }
    state.counters["crates"] = n;
}

// ---- registration -------------------------------------------------------------------------------------

using Fn = void (*)(benchmark::State&);

void registerPair(const char* name, Fn engineSide, Fn rawSide, std::initializer_list<int> sizes, int iterations,
                  int repetitions) {
    // Registers the two sides of each size next to each other, under names such as Bodies_Engine
    // and Bodies_Raw, with equal iterations so that the times can be compared directly.
    for (int n : sizes)
        for (auto [suffix, fn] : {std::pair{"_Engine", engineSide}, std::pair{"_Raw", rawSide}})
            benchmark::RegisterBenchmark((std::string(name) + suffix).c_str(), fn)
                ->Arg(n)
                ->Iterations(iterations)
                ->Repetitions(repetitions)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
}

// Seven repetitions of each cell, interleaved: the median then holds on a machine whose load comes and goes.
constexpr int kRepetitions = 7;

// The constant exists for its initializer, which registers the pairs before main starts running
// benchmarks.
const bool registered = [] {
    registerPair("Bodies", Bodies_Engine, Bodies_Raw, {100, 500, 1000, 2000, 5000}, kSteps, kRepetitions);
    registerPair("Triggers", Triggers_Engine, Triggers_Raw, {100, 500, 1000, 2000, 5000}, kSteps, kRepetitions);
    registerPair("Detectors", Detectors_Engine, Detectors_Raw, {125, 250, 500, 1000, 2000}, kSteps, kRepetitions);
    registerPair("Crates", Crates_Engine, Crates_Raw, {400, 1600, 6400}, kSteps, kRepetitions);
    // 300 frames of 1/60 s make five simulated seconds, the same span as the physics pairs.
    registerPair("Agents", Agents_Engine, Agents_Raw, {50, 100, 250, 500, 1000}, 300, kRepetitions);
    return true;
}();

}  // namespace
