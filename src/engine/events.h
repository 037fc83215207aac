#pragma once
// Scene events (lists of calls bound in scene data, plus code listeners) and named event hooks.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/value.h"

namespace ms {

class Engine;
class SceneObject;
struct OperationInfo;

// One call bound in data: target object, component type ("" or "SceneObject" for the object itself),
// operation name and a fixed argument — or the event's own argument when `dynamic`.
// The built-in operations on a scene object itself ("SetActive", "Destroy"): the kind of argument the
// operation takes, false when there is no such operation.
bool objectOpArg(const std::string& op, Value::Kind& kind);

struct PersistentCall {
    Ref<SceneObject> target;
    std::string targetPath;  // for messages
    std::string component;
    std::string operation;
    Value argument;
    bool dynamic = false;
    std::string hook;  // raises this named hook instead, when set
};

class SceneEvent {
public:
    std::vector<PersistentCall> calls;

    int addListener(std::function<void(const Value&)> fn);
    int addListener(std::function<void()> fn) {
        return addListener([f = std::move(fn)](const Value&) { f(); });
    }
    void removeListener(int id);
    void removeAllListeners() { listeners_.clear(); }
    // Persistent calls first, in order, then code listeners. A missing target is skipped.
    void invoke(const Value& arg = Value::none()) const;
    bool empty() const { return calls.empty() && listeners_.empty(); }

private:
    std::vector<std::pair<int, std::function<void(const Value&)>>> listeners_;
    int nextId_ = 1;
};

// A named broadcast asset. Listener components register while enabled.
class EventHook : public Object {
public:
    explicit EventHook(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    int addListener(std::function<void()> fn);
    void removeListener(int id);
    void raise();
    int raisedCount() const { return raised_; }
    int listenerCount() const { return static_cast<int>(listeners_.size()); }

private:
    std::string name_;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextId_ = 1;
    int raised_ = 0;
};

// Hooks by name, one instance per name for the whole run of an engine.
class HookTable {
public:
    EventHook& get(const std::string& name);
    const std::map<std::string, std::shared_ptr<EventHook>>& all() const { return hooks_; }

private:
    std::map<std::string, std::shared_ptr<EventHook>> hooks_;
};

// Field type naming a hook in data ("EventBeforeStart"); resolved at load.
struct HookRef {
    Ref<EventHook> hook;
    void raise() const {
        if (auto* h = hook.get()) h->raise();
    }
    explicit operator bool() const { return hook.alive(); }
};

}  // namespace ms
