#pragma once
// The engine: objects, the frame loop, time, routines, scenes, assets, input and the services.
//
// One frame, in this order:
//   1. input latches the frame's keys and axes; worker-thread hand-overs run (dispatch.h)
//   2. time advances (scaled = real × timeScale; headless uses a fixed real step)
//   3. onStart of every live component that has not started (objects copied this frame start next frame)
//   4. physics: fixed steps of fixedDeltaTime game time: onPhysicsStep, world step, trigger/collision news
//   5. onFrame of every live component, in creation order
//   6. routines whose wait is over resume
//   7. late systems (navigation agents, animation controllers and their events)
//   8. onLateFrame
//   9. the shell draws (nothing headless)
//  10. end of frame: end-of-frame routines, pending destroys torn down, a requested scene change
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/events.h"
#include "engine/frame_timer.h"
#include "engine/input.h"
#include "engine/object.h"
#include "engine/registry.h"
#include "engine/routine.h"
#include "engine/scenes.h"
#include "engine/time.h"

namespace ms {

struct EngineConfig {
    std::string assetsDir = MS_ASSETS_DIR;
    bool headless = true;
    float headlessStep = 1.0f / 60.0f;  // fixed real seconds per headless frame
};

// A service the frame loop drives (physics, navigation, animation, audio …).
class System {
public:
    virtual ~System() = default;
    virtual void fixedStep(float /*dt*/) {}     // step 4, after onPhysicsStep of components
    virtual void lateUpdate(float /*dt*/) {}    // step 7
    virtual void endOfFrame() {}                // step 10, before teardown
    virtual void onSceneUnloaded() {}
    // The phase of the frame timings its fixed and late steps count toward.
    virtual FramePhase framePhase() const { return FramePhase::Game; }
};

enum class Stage { Draw };

class Engine {
public:
    // Physics steps a frame may take at most; a slower frame slows game time (see physicsSteps).
    static constexpr int kMaxFixedSteps = 5;

    explicit Engine(EngineConfig config = {});
    ~Engine();
    Engine(const Engine&) = delete;

    // The engine game code talks to (the last one constructed and not yet destroyed).
    static Engine& current();
    static bool exists();

    const EngineConfig& config() const { return config_; }
    Registry& registry() { return registry_; }
    Time& time() { return time_; }
    Input& input() { return input_; }
    SceneManager& scenes() { return *scenes_; }
    Assets& assets() { return *assets_; }
    HookTable& hooks() { return hooks_; }
    FrameTimer& frameTimer() { return timer_; }

    // Services by type, made on first use and destroyed with the engine.
    template <class T>
    T& service() {
        auto it = services_.find(typeid(T));
        if (it == services_.end()) {
            auto s = std::make_shared<T>(*this);
            T* raw = s.get();
            services_[typeid(T)] = s;
            serviceOrder_.push_back(s);
            if constexpr (std::is_base_of_v<System, T>) systems_.push_back(raw);
            return *raw;
        }
        return *static_cast<T*>(it->second.get());
    }
    template <class T>
    T* findService() {
        auto it = services_.find(typeid(T));
        return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // One frame. realDelta < 0: the configured headless step.
    void step(float realDelta = -1);
    void runFrames(int n) {
        for (int i = 0; i < n; ++i) step();
    }
    void runSeconds(double realSeconds);
    // The shell's draw callback (step 9).
    void setDrawCallback(std::function<void()> fn) { draw_ = std::move(fn); }
    // Reached each frame after step 1; scripted input hooks here.
    void setInputCallback(std::function<void()> fn) { inputHook_ = std::move(fn); }

    // Objects.
    SceneObject* createObject(const std::string& name, SceneObject* parent = nullptr);
    // Copies a template into the active scene. Null (logged) when the data is bad.
    SceneObject* instantiate(TemplateData* tpl, const Vec3& position, const Quat& rotation,
                             SceneObject* parent = nullptr);
    SceneObject* instantiate(TemplateData* tpl) { return instantiate(tpl, {}, Quat(1, 0, 0, 0)); }
    SceneObject* instantiate(const std::string& templateName, const Vec3& position, const Quat& rotation,
                             SceneObject* parent = nullptr);
    void destroy(SceneObject* o, float delaySeconds = 0);
    void destroy(Component* c);

    SceneObject* find(std::string_view nameOrPath) const;  // active objects only
    SceneObject* findWithTag(std::string_view tag) const;
    std::vector<SceneObject*> findObjectsWithTag(std::string_view tag) const;
    std::vector<SceneObject*> allObjects() const;  // active and persistent scenes, creation order
    // Objects made so far: tells a cache of search results whether something new may have appeared.
    long long objectsMade() const { return nextOrder_ - 1; }
    template <class T>
    T* findObjectOfType(bool includeInactive = false) const {
        for (const auto& [c, t] : ofType<T>().items)
            if (!c->destroyed() && (includeInactive || c->isActiveAndEnabled())) return static_cast<T*>(t);
        return nullptr;
    }
    template <class T>
    std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (const auto& [c, t] : ofType<T>().items)
            if (!c->destroyed() && (includeInactive || c->isActiveAndEnabled())) out.push_back(static_cast<T*>(t));
        return out;
    }

    // Routines.
    RoutineHandle startRoutine(Component& owner, Routine routine);
    void stopRoutine(RoutineHandle h);
    void stopRoutinesOf(const Component& owner);
    bool routineRunning(RoutineHandle h) const;
    size_t routineCount() const { return routineById_.size(); }

    // Asks for the application to end after this frame (the back key, an exit button); the shell stops.
    void requestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Class-wide game fields reset between runs (tests). Game modules register once.
    static void addStaticReset(std::function<void()> fn);
    static void resetStatics();

    // Internals used by SceneObject/Component/SceneManager.
    void componentAttached(Component& c);
    void objectActivated(SceneObject& o);    // became active in hierarchy
    void objectDeactivated(SceneObject& o);  // became inactive in hierarchy
    void componentEnabledChanged(Component& c);
    std::shared_ptr<SceneObject> newObject(Scene* scene, const std::string& name);
    // Builds objects from data into scene without running their lifecycle; fix-ups resolved.
    std::vector<SceneObject*> build(Scene* scene, const nlohmann::json& desc, LoadContext& ctx, SceneObject* parent);
    void awaken(const std::vector<SceneObject*>& roots);  // onCreate/onEnable for newly built roots
    void tearDownScene(Scene& s);
    // The tag searches' lists of `tag` must be gathered again (an object of it made, retagged or torn down).
    void tagChanged(std::string_view tag);
    // Objects moved between scenes, or the active scene changed: every tag list is gathered again.
    void sceneListsChanged() { ++sceneEpoch_; }
    const std::vector<System*>& systems() const { return systems_; }
    std::vector<SceneObject*> keepAcrossScenesAfterBuild_;  // "keep": true roots of the scene being built
    void flushDestroyed();

private:
    // Calls visit(object) for each live object in allObjects() order until it returns false.
    template <class F>
    void eachObject(F&& visit) const;
    struct RoutineEntry {
        unsigned long id;
        Routine::Handle handle;
        Component* owner;
        std::weak_ptr<Object> ownerAlive;
        bool cancelled = false;
        bool running = false;
        bool dead = false;  // finished and freed; the slot goes at the next compaction
    };
    void resumeRoutines(bool endOfFrame);
    void resume(RoutineEntry* e);
    void finish(RoutineEntry* e);
    void compactRoutines();
    void callStart();
    void physicsSteps();
    double limitCatchUp(double scaledDelta) const;  // the frame's game time, after the catch-up limit
    SceneObject* buildObject(Scene* scene, const nlohmann::json& desc, LoadContext& ctx, SceneObject* parent);
    void enableComponent(Component& c);
    void disableComponent(Component& c);

    EngineConfig config_;
    Registry registry_;
    Time time_;
    Input input_;
    HookTable hooks_;
    FrameTimer timer_;
    std::unique_ptr<Assets> assets_;
    std::unique_ptr<SceneManager> scenes_;
    std::map<std::type_index, std::shared_ptr<void>> services_;
    std::vector<std::shared_ptr<void>> serviceOrder_;
    std::vector<System*> systems_;
    std::function<void()> draw_, inputHook_;

    std::vector<Component*> liveComponents_;   // every attached component, creation order

    // The live components of each type asked for, creation order, kept up to date from the first search
    // on: a scene holds thousands of components and the frame searches a dozen types.
    struct TypeIndex {
        void* (*cast)(Component*);
        std::vector<std::pair<Component*, void*>> items;
    };
    template <class T>
    const TypeIndex& ofType() const {
        auto [it, added] = typeIndex_.try_emplace(typeid(T));
        if (added) {
            it->second.cast = [](Component* c) -> void* { return static_cast<void*>(dynamic_cast<T*>(c)); };
            for (Component* c : liveComponents_)
                if (void* t = it->second.cast(c)) it->second.items.emplace_back(c, t);
        }
        return it->second;
    }
    void indexAttached(Component* c);
    // The objects of each tag asked for, in search order, gathered on the first search after a change
    // (see tagChanged): the searches run many times a frame over thousands of objects, few of them
    // tagged. Gathered lists hold destroyed or inactive objects until the next change; searches skip them.
    struct TagList {
        std::string tag;
        bool stale = true;
        unsigned long epoch = 0;
        std::vector<SceneObject*> objects;
    };
    const std::vector<SceneObject*>& tagged(std::string_view tag) const;
    mutable std::vector<TagList> tagLists_;
    unsigned long sceneEpoch_ = 0;
    mutable std::unordered_map<std::type_index, TypeIndex> typeIndex_;
    // The same for each per-frame step (physics step, frame, late frame), less those that turned out to
    // leave that step empty: the step's loop walks its list. Models with many parts do nothing in any,
    // most scripts only act in one.
    std::vector<Component*> physicsTicking_, frameTicking_, lateTicking_;
    template <void (Component::*Step)(), unsigned char Idle>
    static void tick(std::vector<Component*>& list);
    std::vector<Component*> startQueue_;       // enabled, not yet started
    std::vector<SceneObject*> pendingDestroy_;
    std::vector<Component*> pendingComponentDestroy_;
    std::vector<std::pair<double, Ref<SceneObject>>> delayedDestroys_;
    std::vector<std::unique_ptr<RoutineEntry>> routines_;  // stable entries: a resumed routine may start others
    std::unordered_map<unsigned long, RoutineEntry*> routineById_;
    bool routinesDirty_ = false;
    unsigned long nextRoutine_ = 1;
    long long nextOrder_ = 1;
    long long nextAttach_ = 1;
    double fixedAccumulator_ = 0;
    bool compactNeeded_ = false;
    Engine* previous_ = nullptr;
    bool quitRequested_ = false;
};

// Shorthands for game code.
inline Engine& engine() { return Engine::current(); }
inline Time& gameTime() { return Engine::current().time(); }
inline Input& input() { return Engine::current().input(); }

}  // namespace ms
