/*
 * Runs a game session: advances time, calls component hooks, drives routines and systems, and
 * makes, finds and tears down scene objects. Components enter through attachment or awakening,
 * wait in the start queue, then sit in per-step lists that the frame loop walks; all these lists
 * except the start queue keep creation order, which bulk removal depends on. Destroying only marks
 * things and queues them, so pointers stay usable until the flush at the end of the frame calls
 * the last hooks and releases memory. Routines are kept by id, and a finished one leaves a dead
 * slot behind until compaction. Tag and type searches are answered from cached lists that creation
 * and teardown keep current or mark stale.
 */
#include "engine/engine.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

#include "engine/dispatch.h"
#include "engine/log.h"

namespace ms {

namespace {
// The newest engine. Each engine remembers the one it replaced in previous_, so a nested engine
// can hand the place back when it is destroyed.
Engine* g_current = nullptr;
std::atomic<long> g_logFrame{0};
// The list is a static inside a function so that it is built on first use; a registration made by
// a static initialiser in another source file would otherwise risk running before the list exists.
std::vector<std::function<void()>>& staticResets() {
    static std::vector<std::function<void()>> r;
    return r;
}
}  // namespace

MainLoopQueue& mainLoop() {
    static MainLoopQueue q;
    return q;
}

namespace routine_detail {
double gameTime() { return Engine::current().time().time; }
double realTime() { return Engine::current().time().unscaledTime; }
long frameCount() { return Engine::current().time().frameCount; }
}  // namespace routine_detail

// Rethrows the exception in flight just to learn its type. Because nothing leaves this function,
// the coroutine goes on to its final suspend instead of throwing into the frame loop, and the
// other routines still get their turn.
void Routine::promise_type::unhandled_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        log::error(std::string("routine failed: ") + e.what());
    } catch (...) {
        log::error("routine failed");
    }
}

Engine::Engine(EngineConfig config) : config_(std::move(config)) {
    previous_ = g_current;
    // Set before the assets and the scene manager are built, so code reached from their
    // constructors can already use Engine::current().
    g_current = this;
    assets_ = std::make_unique<Assets>(*this, config_.assetsDir);
    scenes_ = std::make_unique<SceneManager>(*this);
    g_logFrame = 0;
    // Worker threads log too: they read the frame number from an atomic copy, never from Time.
    log::setFrameSource([] { return g_logFrame.load(std::memory_order_relaxed); });
}

Engine::~Engine() {
    // Tear everything down while the engine (and its services) still exist.
    if (scenes_) {
        if (scenes_->active()) tearDownScene(*scenes_->active());
        tearDownScene(scenes_->persistent());
    }
    // Entries marked dead have already had their coroutine frame destroyed by finish(); destroying
    // it again would be undefined behaviour.
    for (auto& r : routines_)
        if (!r->dead) r->handle.destroy();
    routines_.clear();
    routineById_.clear();
    systems_.clear();
    while (!serviceOrder_.empty()) serviceOrder_.pop_back();
    services_.clear();
    if (g_current == this) g_current = previous_;
}

Engine& Engine::current() {
    if (!g_current) {
        std::fprintf(stderr, "no engine\n");
        std::abort();
    }
    return *g_current;
}
bool Engine::exists() { return g_current != nullptr; }

void Engine::addStaticReset(std::function<void()> fn) { staticResets().push_back(std::move(fn)); }
void Engine::resetStatics() {
    for (auto& f : staticResets()) f();
}

// ---- frame loop --------------------------------------------------------------------------------------

namespace {
// Waits end within a microsecond of their time: far below any frame, far above the rounding of sums.
constexpr double kTimeEpsilon = 1e-6;

// The double nearest to the shortest decimal that reads back as `f` (0.04f -> 0.04), so that the steps of
// a fixed frame time add up to the decimal times scene data and scripts are written in.
double asDecimal(float f) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    // from_chars leaves its target untouched on failure, so the plain widened value is the
    // fallback.
    double d = f;
    std::from_chars(buf, r.ptr, d);
    return d;
}
}  // namespace

void Engine::step(float realDelta) {
    timer_.beginFrame();
    // 1. input
    if (inputHook_) inputHook_();
    input_.beginFrame();
    mainLoop().drain();

    // 2. time
    const double real = asDecimal(realDelta < 0 ? config_.headlessStep : std::min(realDelta, time_.maxDeltaTime));
    time_.unscaledDeltaTime = static_cast<float>(real);
    // Summed in double from the step as written: float steps (0.04f is 0.0399999991) add up short of a
    // wait's end and the wait would end one frame late.
    const double scaled = limitCatchUp(real * static_cast<double>(time_.timeScale));
    // Components and systems get the float, while the clock below adds the double, so rounding to
    // float does not build up in the total.
    time_.deltaTime = static_cast<float>(scaled);
    time_.time += scaled;
    time_.unscaledTime += real;
    ++time_.frameCount;
    g_logFrame.store(time_.frameCount, std::memory_order_relaxed);

    // 3. start
    callStart();
    // 4. physics
    physicsSteps();
    // 5. frame
    tick<&Component::onFrame, Component::kIdleFrame>(frameTicking_);
    // 6. routines and timers
    for (auto& [due, obj] : delayedDestroys_)
        if (due <= time_.time + kTimeEpsilon && obj) destroy(obj.get());
    // Uses the same time test as the loop above, so an entry that was acted on is also removed.
    // Entries whose object has gone in the meantime leave early. The loop can walk the list
    // directly because destroy() without a delay adds nothing to it.
    std::erase_if(delayedDestroys_, [&](auto& d) { return d.first <= time_.time + kTimeEpsilon || !d.second; });
    resumeRoutines(false);
    // 7. late systems
    for (auto* s : std::vector<System*>(systems_)) {
        if (s->framePhase() == FramePhase::Game) {
            s->lateUpdate(time_.deltaTime);
        } else {
            FrameTimer::Scope timed(timer_, s->framePhase());
            s->lateUpdate(time_.deltaTime);
        }
    }
    // 8. late frame
    tick<&Component::onLateFrame, Component::kIdleLateFrame>(lateTicking_);
    // 9. draw
    if (draw_) draw_();
    // 10. end of frame
    resumeRoutines(true);
    // Walks a copy: a system may ask for a service that does not exist yet, and service() would
    // then append to systems_ during the loop.
    for (auto* s : std::vector<System*>(systems_)) s->endOfFrame();
    flushDestroyed();
    scenes_->endOfFrame();
    timer_.endFrame();
}

// Entries added during the pass (components attached by a hook) wait for the next one, after the others.
// Those found to have nothing to do in this step leave the list as the pass goes.
template <void (Component::*Step)(), unsigned char Idle>
void Engine::tick(std::vector<Component*>& list) {
    const size_t n = list.size();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        Component* c = list[i];  // by index: a hook may attach components, and the list grow
        if (c->idle_ & Idle) continue;
        if (c->started_ && c->live_ && !c->destroyed()) {
            log::Speaking who(c);
            (c->*Step)();
            // Checked again because the idle bit may have been set during the call itself; the
            // component then leaves the list at once instead of costing another visit next time.
            if (c->idle_ & Idle) continue;
        }
        // Components that are not started or are switched off stay listed, since they may become
        // live later. Moving survivors forward in sequence keeps the list in attach order, which
        // removeOrdered() needs.
        list[kept++] = c;
    }
    // Closes only the gap between the survivors and the old end. With 5 entries at the start, 3
    // kept and 2 attached during the pass, positions 3 and 4 are erased and the two new ones slide
    // into them.
    list.erase(list.begin() + static_cast<long>(kept), list.begin() + static_cast<long>(n));
}

void Engine::runSeconds(double realSeconds) {
    // Counts unscaled time, so a timeScale of 0 does not make this loop endless. The small
    // allowance stops a sum that rounds a hair short of the end from costing an extra frame.
    const double end = time_.unscaledTime + realSeconds - 1e-9;
    while (time_.unscaledTime < end) step();
}

void Engine::callStart() {
    std::vector<Component*> queue;
    // Swapping the queue out means a component enabled by an onStart below lands in the fresh
    // queue and starts next frame.
    queue.swap(startQueue_);
    for (size_t i = 0; i < queue.size(); ++i) {
        Component* c = queue[i];
        // A component switched off and on again before starting is queued twice, and started_
        // makes the second entry harmless. One that is off now is dropped, because
        // enableComponent() queues it again later.
        if (c->destroyed() || c->started_ || !c->live_) continue;
        c->started_ = true;
        log::Speaking who(c);
        c->onStart();
    }
}

// At most kMaxFixedSteps a frame. A frame that would need more (the machine cannot keep up) is given less
// game time: the game runs slower for it, instead of the next frame having even more steps to catch up.
// Whole steps are dropped, so the part of a step already under way stays and the rhythm is unchanged.
double Engine::limitCatchUp(double scaled) const {
    const double dt = time_.fixedDeltaTime > 0 ? time_.fixedDeltaTime : 0.02;
    // Worked example with steps of 0.02, 0.01 left over and a frame of 0.2: owed is 0.01 + 0.2 -
    // 0.1 = 0.11, or 5 whole steps, so 0.1 is cut and 0.1 returned. physicsSteps() then holds
    // 0.11, takes its 5 steps and keeps the 0.01.
    const double owed = fixedAccumulator_ + scaled - kMaxFixedSteps * dt;
    if (owed < dt) return scaled;
    return std::max(0.0, scaled - std::floor(owed / dt) * dt);
}

void Engine::physicsSteps() {
    fixedAccumulator_ += time_.deltaTime;
    int steps = 0;
    // The fallback for a step of zero or less must match the one in limitCatchUp(), or the time
    // granted and the steps taken would disagree. Without it the loop would not use up the
    // accumulator.
    const float dt = time_.fixedDeltaTime > 0 ? time_.fixedDeltaTime : 0.02f;
    // A frame may take no step at all: with a step of 0.02, a first frame of 0.0167 only fills the
    // accumulator, and the second brings it to 0.0333 and takes one.
    while (fixedAccumulator_ >= dt && steps < kMaxFixedSteps) {
        fixedAccumulator_ -= dt;
        ++steps;
        time_.inFixedStep = true;
        tick<&Component::onPhysicsStep, Component::kIdlePhysicsStep>(physicsTicking_);
        for (auto* s : std::vector<System*>(systems_)) {
            FrameTimer::Scope timed(timer_, s->framePhase());
            s->fixedStep(dt);
        }
        time_.fixedTime += dt;
        time_.inFixedStep = false;
    }
}

// ---- routines ----------------------------------------------------------------------------------------

RoutineHandle Engine::startRoutine(Component& owner, Routine routine) {
    if (!routine.handle) return {};
    if (owner.destroyed() || !owner.object().activeInHierarchy()) {
        log::error("Routine of " + owner.object().name() + " not started: its object is inactive");
        return {};
    }
    auto entry = std::make_unique<RoutineEntry>();
    entry->id = nextRoutine_++;
    // The entry now owns the coroutine frame; finish() or the engine's destructor destroys it.
    entry->handle = routine.release();
    entry->owner = &owner;
    // The raw owner pointer says nothing about whether the component still exists. This weak
    // reference is what the later passes test before they follow it.
    entry->ownerAlive = owner.weak_from_this();
    RoutineEntry* e = entry.get();
    routines_.push_back(std::move(entry));
    routineById_[e->id] = e;
    owner.routines_.push_back(e->id);
    const RoutineHandle h{e->id};
    // The routine may run to its end in this call. The id returned is then no longer in the map,
    // and stopping or querying it simply finds nothing.
    resume(e);  // the first step runs inside the starting call
    return h;
}

void Engine::resume(RoutineEntry* e) {
    // While this is set, stopRoutine() only marks the entry as cancelled. A routine may stop
    // itself or its owner, and destroying a coroutine frame that is still executing is undefined;
    // the check after the resume does it instead.
    e->running = true;
    // Cleared so that an old wait cannot be read again. A routine that suspends without setting a
    // new one counts as ready in the next regular pass.
    e->handle.promise().wait = WaitKind::None;
    {
        log::Speaking who(e->owner);
        e->handle.resume();
    }
    e->running = false;
    if (e->handle.done() || e->cancelled) finish(e);
}

void Engine::finish(RoutineEntry* e) {
    if (e->dead) return;
    // The slot stays in routines_ because resumeRoutines() may be walking that vector by index;
    // compactRoutines() removes it afterwards.
    e->dead = true;
    e->handle.destroy();
    e->handle = {};
    routineById_.erase(e->id);
    // The owner's own id list is touched only while the owner exists.
    if (!e->ownerAlive.expired()) std::erase(e->owner->routines_, e->id);
    routinesDirty_ = true;
}

void Engine::compactRoutines() {
    if (!routinesDirty_) return;
    routinesDirty_ = false;
    std::erase_if(routines_, [](const std::unique_ptr<RoutineEntry>& e) { return e->dead; });
}

void Engine::resumeRoutines(bool endOfFrame) {
    const size_t n = routines_.size();  // routines started during this pass wait for the next one
    for (size_t i = 0; i < n; ++i) {
        // Taken as a plain pointer to the entry, which stays put even if a resumed routine starts
        // others and the vector reallocates.
        RoutineEntry* r = routines_[i].get();
        if (r->dead || r->running) continue;
        // The order matters: the weak reference is tested before the owner pointer is followed.
        if (r->cancelled || r->ownerAlive.expired() || r->owner->destroyed()) {
            finish(r);
            continue;
        }
        auto& p = r->handle.promise();
        bool ready = false;
        switch (p.wait) {
            // Game time stands still while timeScale is 0, so these waits hold through a pause,
            // whereas RealTime waits below still end.
            case WaitKind::GameTime: ready = !endOfFrame && time_.time >= p.until - kTimeEpsilon; break;
            case WaitKind::RealTime: ready = !endOfFrame && time_.unscaledTime >= p.until - kTimeEpsilon; break;
            case WaitKind::EndOfFrame: ready = endOfFrame; break;
            case WaitKind::NextFrame: ready = !endOfFrame && time_.frameCount > p.frame; break;
            case WaitKind::Until: ready = !endOfFrame && p.condition(); break;
            case WaitKind::None: ready = !endOfFrame; break;
        }
        if (ready) resume(r);
    }
    compactRoutines();
}

void Engine::stopRoutine(RoutineHandle h) {
    auto it = routineById_.find(h.id);
    // An id that has finished is not in the map, so stopping the same routine twice does nothing.
    if (it == routineById_.end()) return;
    RoutineEntry* e = it->second;
    e->cancelled = true;
    if (!e->running) finish(e);
}

void Engine::stopRoutinesOf(const Component& owner) {
    // A copy, because finish() erases each id from owner.routines_ while this loop runs.
    const auto ids = owner.routines_;
    for (auto id : ids) stopRoutine(RoutineHandle{id});
}

bool Engine::routineRunning(RoutineHandle h) const {
    auto it = routineById_.find(h.id);
    return it != routineById_.end() && !it->second->cancelled;
}

// ---- lifecycle ---------------------------------------------------------------------------------------

void Engine::indexAttached(Component* c) {
    // Numbers only grow and each list is appended to, so liveComponents_, the step lists and the
    // type indexes stay sorted by attachOrder_. flushDestroyed() finds dead entries by binary
    // search and relies on this.
    c->attachOrder_ = nextAttach_++;
    liveComponents_.push_back(c);
    physicsTicking_.push_back(c);
    frameTicking_.push_back(c);
    lateTicking_.push_back(c);
    for (auto& [type, index] : typeIndex_)
        if (void* t = index.cast(c)) index.items.emplace_back(c, t);
}

void Engine::componentAttached(Component& c) {
    indexAttached(&c);
    SceneObject& o = c.object();
    // On an inactive object onCreate is put off: created_ stays false and objectActivated() makes
    // the call once the object becomes active.
    if (!o.activeInHierarchy()) return;
    c.created_ = true;
    {
        log::Speaking who(&c);
        c.onCreate();
    }
    // Everything is tested again because onCreate may have disabled or destroyed the component, or
    // deactivated its object.
    if (c.enabled_ && !c.destroyed() && o.activeInHierarchy()) enableComponent(c);
}

void Engine::enableComponent(Component& c) {
    if (c.live_) return;
    c.live_ = true;
    {
        log::Speaking who(&c);
        c.onEnable();
    }
    // onStart runs once in a component's life, so switching it back on after it has started calls
    // only onEnable.
    if (!c.started_) startQueue_.push_back(&c);
}

void Engine::disableComponent(Component& c) {
    if (!c.live_) return;
    c.live_ = false;
    // Routines end before onDisable runs and are not resumed by a later enable; a component that
    // needs them must start them again.
    stopRoutinesOf(c);
    log::Speaking who(&c);
    c.onDisable();
}

void Engine::objectActivated(SceneObject& root) {
    // The objects are gathered before any hook runs, since hooks may change the hierarchy being
    // walked. For the same reason each object's state is tested again when its turn comes.
    std::vector<SceneObject*> objs;
    root.visit(false, [&](SceneObject& o) {
        objs.push_back(&o);
        return true;
    });
    for (auto* o : objs) {
        if (o->destroyed_ || !o->activeInHierarchy()) continue;
        auto comps = o->components_;  // copies: hooks may add components
        for (auto& c : comps) {
            if (c->destroyed_) continue;
            // Only the first activation brings onCreate. A component gets its onCreate and
            // onEnable back to back, before the next component on the object gets either.
            if (!c->created_) {
                c->created_ = true;
                log::Speaking who(c.get());
                c->onCreate();
            }
            if (c->enabled_ && !c->destroyed_ && o->activeInHierarchy()) enableComponent(*c);
        }
    }
}

void Engine::objectDeactivated(SceneObject& root) {
    std::vector<SceneObject*> objs;
    root.visit(true, [&](SceneObject& o) {
        objs.push_back(&o);
        return true;
    });
    // Expects the active state to have changed already: a component is disabled only if its object
    // now reads as inactive, so an object switched back on by an earlier hook is left alone.
    for (auto* o : objs) {
        auto comps = o->components_;
        for (auto& c : comps)
            if (c->live_ && !o->activeInHierarchy()) disableComponent(*c);
    }
}

void Engine::componentEnabledChanged(Component& c) {
    // Before onCreate has run, a change of the flag calls no hook; the flag is read when the
    // object is activated.
    if (c.destroyed() || !c.object().activeInHierarchy() || !c.created_) return;
    if (c.enabled_)
        enableComponent(c);
    else
        disableComponent(c);
}

std::shared_ptr<SceneObject> Engine::newObject(Scene* scene, const std::string& name) {
    auto o = std::make_shared<SceneObject>(*this, scene, name);
    o->order_ = nextOrder_++;
    if (scene) {
        scene->objects_.push_back(o);  // in order: the number was just drawn
        tagChanged(o->tag());
    }
    return o;
}

SceneObject* Engine::createObject(const std::string& name, SceneObject* parent) {
    // A child goes into its parent's scene, even when that is not the active one. Without a parent
    // or an active scene the object becomes persistent.
    Scene* scene = parent ? parent->scene() : scenes_->active();
    if (!scene) scene = &scenes_->persistent();
    auto o = newObject(scene, name);
    if (parent) o->transform().setParent(&parent->transform(), false);
    return o.get();
}

void Engine::awaken(const std::vector<SceneObject*>& roots) {
    std::vector<SceneObject*> all;
    for (auto* r : roots)
        r->visit(true, [&](SceneObject& o) {
            all.push_back(&o);
            return true;
        });
    // Every new component is indexed before the first hook runs, so an onCreate that searches by
    // type can already find its siblings from the same batch.
    for (auto* o : all) {
        o->building_ = false;
        for (auto& c : o->components_) indexAttached(c.get());
    }
    for (auto* r : roots)
        if (!r->destroyed_ && r->activeInHierarchy()) objectActivated(*r);
}

SceneObject* Engine::instantiate(TemplateData* tpl, const Vec3& position, const Quat& rotation, SceneObject* parent) {
    if (!tpl) {
        log::error("instantiate: no template");
        return nullptr;
    }
    Scene* scene = parent ? parent->scene() : scenes_->active();
    if (!scene) scene = &scenes_->persistent();
    LoadContext ctx{*this, tpl->file};
    std::vector<SceneObject*> roots;
    try {
        roots = build(scene, tpl->root, ctx, nullptr);
        // References are resolved only after the whole tree is built, so they may point to objects
        // that come later in the data.
        for (auto& f : ctx.fixups) f();
    } catch (const LoadError& e) {
        log::error(e.what());
        // Half-built objects never took part in anything: drop them at once.
        sceneListsChanged();
        std::erase_if(scene->objects_, [](auto& o) {
            if (!o->building_) return false;
            o->components_.clear();
            o->children_.clear();
            return true;
        });
        return nullptr;
    }
    SceneObject* root = roots.empty() ? nullptr : roots.front();
    if (!root) return nullptr;
    if (parent) root->transform().setParent(&parent->transform(), true);
    // Placed before awaken(), so onCreate and onEnable already see the final position and
    // rotation.
    root->transform().setPosition(position);
    root->transform().setRotation(rotation);
    awaken({root});
    return root;
}

SceneObject* Engine::instantiate(const std::string& name, const Vec3& p, const Quat& r, SceneObject* parent) {
    return instantiate(assets_->templateNamed(name), p, r, parent);
}

void Engine::destroy(SceneObject* o, float delay) {
    if (!o || o->destroyed_) return;
    if (delay > 0) {
        // The delay counts in game time, so it stretches when the game slows and stands still at a
        // timeScale of 0.
        delayedDestroys_.emplace_back(time_.time + delay, Ref<SceneObject>(o));
        return;
    }
    // The whole subtree is marked and its routines stopped right away, while onDisable and
    // onDestroy wait for flushDestroyed().
    o->visit(true, [&](SceneObject& x) {
        x.destroyed_ = true;
        for (auto& c : x.components_) stopRoutinesOf(*c);
        return true;
    });
    // visit skips destroyed objects, so mark the root explicitly first time through.
    o->destroyed_ = true;
    o->noteSubtreeChanged();
    pendingDestroy_.push_back(o);
}

void Engine::destroy(Component* c) {
    if (!c || c->destroyed_) return;
    c->destroyed_ = true;
    if (c->object_) c->object_->noteSubtreeChanged();
    stopRoutinesOf(*c);
    pendingComponentDestroy_.push_back(c);
}

namespace {
// Takes out of `v`, kept in ascending order of `key`, the entries whose keys are in `gone` (ascending,
// unique; keys not in `v` are passed over), handing each to `drop` first. The entries between two gone ones
// move as a block without being looked at.
template <class T, class Key, class Drop>
void removeOrdered(std::vector<T>& v, const std::vector<long long>& gone, Key key, Drop drop) {
    // Survivors are compacted towards the front: in is the first entry not yet handled, out the
    // place for the next survivor. With keys 1 to 6 and 2 and 5 gone, 1 stays, 3 and 4 move down
    // one place, 6 moves down two, and the last two slots are erased.
    auto in = v.begin(), out = v.begin();
    for (long long k : gone) {
        auto it = std::lower_bound(in, v.end(), k, [&](const T& e, long long x) { return key(e) < x; });
        if (it == v.end()) break;
        if (key(*it) != k) continue;
        // Until the first removal out equals in, and everything before the entry is already in
        // place, so nothing is moved.
        out = out == in ? it : std::move(in, it, out);
        drop(*it);
        in = it + 1;
    }
    if (out == in) return;
    out = std::move(in, v.end(), out);
    v.erase(out, v.end());
}
}  // namespace

void Engine::flushDestroyed() {
    if (pendingDestroy_.empty() && pendingComponentDestroy_.empty()) return;
    // The lists are taken out first, so anything a hook destroys below goes into the emptied lists
    // and not into the ones being walked.
    auto objs = std::move(pendingDestroy_);
    pendingDestroy_.clear();
    auto comps = std::move(pendingComponentDestroy_);
    pendingComponentDestroy_.clear();

    // Collect whole subtrees (children were marked with their root).
    std::vector<SceneObject*> dead;
    for (auto* root : objs) {
        std::vector<SceneObject*> stack{root};
        while (!stack.empty()) {
            SceneObject* o = stack.back();
            stack.pop_back();
            dead.push_back(o);
            for (auto* c : o->children_) stack.push_back(c);
        }
    }
    // An object destroyed on its own and again with its parent in the same frame appears twice,
    // and its hooks must not run twice. The sorted order also serves the binary search in drop
    // below.
    std::sort(dead.begin(), dead.end());
    dead.erase(std::unique(dead.begin(), dead.end()), dead.end());
    for (auto* o : dead) tagChanged(o->tag());

    for (auto* c : comps) {
        log::Speaking who(c);
        if (c->live_) {
            c->live_ = false;
            c->onDisable();
        }
        if (c->created_) c->onDestroy();
    }
    // Components of dead objects are all disabled before the first of them gets onDestroy in the
    // next loop. The component lists are copied because hooks may attach more.
    for (auto* o : dead)
        for (auto& c : std::vector(o->components_)) {
            c->destroyed_ = true;
            if (c->live_) {
                c->live_ = false;
                log::Speaking who(c.get());
                c->onDisable();
            }
        }
    for (auto* o : dead)
        for (auto& c : std::vector(o->components_))
            if (c->created_) {
                c->created_ = false;
                log::Speaking who(c.get());
                c->onDestroy();
            }
    // Hooks above may have destroyed more; they go next frame.
    // The frame's lists are long and the dead few: they are found by their place in creation order.
    std::vector<long long> goneComps;
    auto noteGone = [&](Component* c) {
        // Attach numbers start at 1, so a component without one above 0 was never indexed and is
        // in none of the lists.
        if (c->attachOrder_ > 0) goneComps.push_back(c->attachOrder_);
    };
    for (auto* c : comps) noteGone(c);
    for (auto* o : dead)
        for (auto& c : o->components_) noteGone(c.get());
    std::sort(goneComps.begin(), goneComps.end());
    goneComps.erase(std::unique(goneComps.begin(), goneComps.end()), goneComps.end());
    auto attachOrder = [](Component* c) { return c->attachOrder_; };
    removeOrdered(liveComponents_, goneComps, attachOrder, [](Component*) {});
    for (auto& [type, index] : typeIndex_)
        removeOrdered(index.items, goneComps, [](const auto& item) { return item.first->attachOrder_; },
                      [](const auto&) {});
    for (auto* list : {&physicsTicking_, &frameTicking_, &lateTicking_})
        removeOrdered(*list, goneComps, attachOrder, [](Component*) {});
    // This queue follows the order of enabling, not of attaching, so removeOrdered() cannot be
    // used and it is scanned in full.
    std::erase_if(startQueue_, [](Component* c) { return c->destroyed_ || c->object_->destroyed_; });
    for (auto* o : dead)
        for (auto& c : o->components_) stopRoutinesOf(*c);
    for (auto* c : comps) stopRoutinesOf(*c);
    compactRoutines();

    for (auto* c : comps) {
        auto& v = c->object_->components_;
        std::erase_if(v, [c](auto& p) { return p.get() == c; });
    }
    // Detach dead roots from live parents, then drop the objects from their scenes.
    for (auto* o : dead)
        if (o->parent_ && !o->parent_->destroyed_) {
            o->parent_->noteSubtreeChanged();
            auto& ch = o->parent_->children_;
            ch.erase(std::remove(ch.begin(), ch.end(), o), ch.end());
            o->parent_ = nullptr;
        }
    std::vector<long long> goneObjects;
    for (auto* o : dead)
        if (o->destroyed_) goneObjects.push_back(o->order_);
    std::sort(goneObjects.begin(), goneObjects.end());
    std::vector<std::shared_ptr<SceneObject>> keep;  // released after every scene list is updated
    auto drop = [&](Scene* s) {
        if (!s) return;
        auto& v = s->objects_;
        if (s->inOrder_) {
            removeOrdered(v, goneObjects, [](const auto& o) { return o->order_; },
                          [&](std::shared_ptr<SceneObject>& o) { keep.push_back(std::move(o)); });
            return;
        }
        // In a scene whose list is no longer in creation order, the dead are looked up by address
        // instead, and the survivors keep their relative order.
        auto mid = std::stable_partition(v.begin(), v.end(), [&](auto& o) {
            return !(o->destroyed_ && std::binary_search(dead.begin(), dead.end(), o.get()));
        });
        keep.insert(keep.end(), std::make_move_iterator(mid), std::make_move_iterator(v.end()));
        v.erase(mid, v.end());
    };
    drop(scenes_->active());
    drop(&scenes_->persistent());
    // Links are cut before the references are released, so an object that something else still
    // holds does not keep pointers to freed relatives.
    for (auto& o : keep) {
        o->components_.clear();
        o->children_.clear();
        o->parent_ = nullptr;
    }
}

void Engine::tearDownScene(Scene& s) {
    // Only roots are destroyed here, because their children go with them; a single flush then
    // handles the whole scene.
    for (auto& o : s.objects_)
        if (!o->destroyed_ && !o->parent_) destroy(o.get());
    flushDestroyed();
}

// ---- queries -----------------------------------------------------------------------------------------

std::vector<SceneObject*> Engine::allObjects() const {
    std::vector<SceneObject*> out;
    if (auto* a = scenes_->active())
        for (auto& o : a->objects_)
            if (!o->destroyed_) out.push_back(o.get());
    for (auto* o : scenes_->persistent().objects()) out.push_back(o);
    return out;
}

// The searches walk the scenes' own lists in the order allObjects() gives, without copying them: they
// run often, over many thousands of objects.
template <class F>
void Engine::eachObject(F&& visit) const {
    if (auto* a = scenes_->active())
        for (auto& o : a->objects_)
            if (!o->destroyed_ && !visit(o.get())) return;
    for (auto& o : scenes_->persistent().objects_)
        if (!o->destroyed_ && !visit(o.get())) return;
}

SceneObject* Engine::find(std::string_view nameOrPath) const {
    // A path takes the scene's own match, and if that one is inactive the search moves on to the
    // persistent scene. A plain name passes over inactive namesakes until it meets an active
    // object.
    if (nameOrPath.find('/') != std::string_view::npos) {
        if (auto* a = scenes_->active())
            if (auto* o = a->find(nameOrPath); o && o->activeInHierarchy()) return o;
        if (auto* o = scenes_->persistent().find(nameOrPath); o && o->activeInHierarchy()) return o;
        return nullptr;
    }
    SceneObject* found = nullptr;
    eachObject([&](SceneObject* o) {
        if (o->name() == nameOrPath && o->activeInHierarchy()) found = o;
        return !found;
    });
    return found;
}

void Engine::tagChanged(std::string_view tag) {
    for (auto& l : tagLists_)
        if (l.tag == tag) l.stale = true;
}

const std::vector<SceneObject*>& Engine::tagged(std::string_view tag) const {
    TagList* list = nullptr;
    for (auto& l : tagLists_)
        if (l.tag == tag) list = &l;
    if (!list) {
        // Adding a list may move the others, so a reference returned earlier must not be used
        // after a search for a new tag.
        list = &tagLists_.emplace_back();
        list->tag = tag;
    }
    // Two separate signals: stale concerns this tag alone, while a changed epoch makes every list
    // out of date at once without visiting them.
    if (list->stale || list->epoch != sceneEpoch_) {
        list->objects.clear();
        eachObject([&](SceneObject* o) {
            if (o->tag() == tag) list->objects.push_back(o);
            return true;
        });
        list->stale = false;
        list->epoch = sceneEpoch_;
    }
    return list->objects;
}

SceneObject* Engine::findWithTag(std::string_view tag) const {
    for (SceneObject* o : tagged(tag))
        if (!o->destroyed_ && o->activeInHierarchy()) return o;
    return nullptr;
}

// Returns its own vector, so the caller may create or destroy objects while walking the result.
std::vector<SceneObject*> Engine::findObjectsWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    for (SceneObject* o : tagged(tag))
        if (!o->destroyed_ && o->activeInHierarchy()) out.push_back(o);
    return out;
}

}  // namespace ms
