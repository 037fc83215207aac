/*
 * Turns event bindings from JSON into calls on scene objects, components and named hooks, and runs
 * them. Loading has two stages: read checks each call against the registry at once and queues
 * fix-ups that look up object paths later, so a call has no target until those have run. invoke
 * then dispatches the stored calls and finishes with the listeners added from code. Listener lists
 * are copied before they are walked, so a callback may add or remove listeners.
 */
#include "engine/events.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"

namespace ms {

namespace {
// read, its fix-up and invoke all ask here, so they agree on which calls go to the object itself
// and need no component lookup.
bool isObjectOp(const std::string& component) { return component.empty() || component == "SceneObject"; }
}  // namespace

// Leaves kind untouched when it returns false. A new operation needs a branch here for read to
// accept it and another in invoke to carry it out.
bool objectOpArg(const std::string& op, Value::Kind& kind) {
    if (op == "SetActive") {
        kind = Value::Kind::Bool;
        return true;
    }
    if (op == "Destroy") {
        kind = Value::Kind::None;
        return true;
    }
    return false;
}

// Ids count up from 1 and are not handed out again after a removal, so an old id cannot remove a
// later listener.
int SceneEvent::addListener(std::function<void(const Value&)> fn) {
    listeners_.emplace_back(nextId_, std::move(fn));
    return nextId_++;
}

void SceneEvent::removeListener(int id) {
    std::erase_if(listeners_, [id](auto& l) { return l.first == id; });
}

void SceneEvent::invoke(const Value& arg) const {
    auto calls = this->calls;  // a call may change this event
    for (auto& call : calls) {
        if (!call.hook.empty()) {
            Engine::current().hooks().get(call.hook).raise();
            continue;
        }
        SceneObject* target = call.target.get();
        if (!target) continue;
        // Only a dynamic call sees what the caller of invoke passed; the others use the value
        // fixed in the data.
        const Value& a = call.dynamic ? arg : call.argument;
        if (isObjectOp(call.component)) {
            // Accepts numbers as well as booleans: 0 deactivates and 2.5 activates, while other
            // kinds go by the value's b field.
            if (call.operation == "SetActive") target->setActive(a.kind == Value::Kind::Number ? a.number != 0 : a.b);
            if (call.operation == "Destroy") target->engine().destroy(target);
            continue;
        }
        Component* c = target->getComponent(call.component);
        if (!c) {
            log::error("event target " + call.targetPath + " has no " + call.component);
            continue;
        }
        target->engine().registry().invoke(*c, call.operation, a);
    }
    // Copied after the calls have run, so a listener added by one of them still runs this time.
    // One added by another listener waits for the next invoke, and one removed by another listener
    // still runs in this round.
    auto listeners = listeners_;
    for (auto& [id, fn] : listeners) fn(arg);
}

// Replaces the bound calls but keeps the code listeners. The checks count on fail not returning,
// since the lines after them use the value just tested.
void FieldCodec<SceneEvent>::read(const Json& j, SceneEvent& v, LoadContext& ctx) {
    if (!j.is_array()) ctx.fail("expected an array of calls");
    v.calls.clear();
    // Sized once, before the loop, because the fix-ups keep pointers to the elements; growing or
    // shrinking the list before they have run could leave those pointers dangling.
    v.calls.resize(j.size());
    const std::string base = ctx.field;
    for (size_t i = 0; i < j.size(); ++i) {
        // Error messages name the call by index: the third call of a field onClick is reported as
        // onClick[2].
        ctx.field = base + "[" + std::to_string(i) + "]";
        const Json& c = j[i];
        PersistentCall& call = v.calls[i];
        if (!c.is_object()) ctx.fail("expected a call object");
        for (auto& [k, x] : c.items())
            if (k != "target" && k != "component" && k != "op" && k != "arg" && k != "hook")
                ctx.fail("unknown key " + k + " in a call");
        if (c.contains("hook")) {
            if (!c["hook"].is_string()) ctx.fail("hook: expected a name");
            call.hook = c["hook"].get<std::string>();
            // get creates a hook that does not exist yet, so the name is in the table from load
            // on.
            ctx.engine.hooks().get(call.hook);
            continue;
        }
        if (!c.contains("target") || !c["target"].is_string()) ctx.fail("call without a target path");
        if (!c.contains("op") || !c["op"].is_string()) ctx.fail("call without an op");
        call.targetPath = c["target"].get<std::string>();
        call.component = c.value("component", std::string());
        call.operation = c["op"].get<std::string>();
        Value::Kind kind = Value::Kind::None;
        std::string argType;
        if (isObjectOp(call.component)) {
            if (!objectOpArg(call.operation, kind)) ctx.fail("unknown object operation " + call.operation);
        } else {
            const TypeInfo* t = ctx.registry().find(call.component);
            if (!t || !t->isComponent) ctx.fail("unknown component type " + call.component);
            const OperationInfo* op = ctx.registry().findOperation(*t, call.operation);
            if (!op) ctx.fail("unknown operation " + call.operation + " of " + call.component);
            kind = op->argKind;
            argType = op->argType;
        }
        // Leaving out arg is how data asks for the event's own argument: SetActive without arg
        // follows the value given to invoke, while with "arg": false it deactivates whatever the
        // event passes.
        if (kind != Value::Kind::None && !c.contains("arg")) {
            call.dynamic = true;
        } else if (kind == Value::Kind::None) {
            if (c.contains("arg")) ctx.fail(call.operation + " takes no argument");
        } else {
            const Json& a = c["arg"];
            switch (kind) {
                case Value::Kind::Bool:
                    if (!a.is_boolean()) ctx.fail("arg: expected true or false");
                    call.argument = Value::boolean(a.get<bool>());
                    break;
                case Value::Kind::Number:
                    if (!a.is_number()) ctx.fail("arg: expected a number");
                    call.argument = Value::num(a.get<double>());
                    break;
                case Value::Kind::String:
                    if (!a.is_string()) ctx.fail("arg: expected a string");
                    call.argument = Value::str(a.get<std::string>());
                    break;
                case Value::Kind::Object:
                case Value::Kind::Component: {
                    if (!a.is_string() && !a.is_null()) ctx.fail("arg: expected an object path");
                    // A null path is allowed and leaves the argument at its default value, with no
                    // fix-up queued.
                    if (a.is_null()) break;
                    std::string path = a.get<std::string>();
                    LoadContext* cx = &ctx;
                    std::string field = ctx.field, objPath = ctx.objectPath;
                    Value* out = &call.argument;
                    // field and objPath are copied and put back when the fix-up runs, because ctx
                    // describes other data by then. ctx itself is held by pointer and must outlive
                    // the queue.
                    ctx.fixups.push_back([cx, out, path, field, objPath, kind, argType] {
                        cx->field = field;
                        cx->objectPath = objPath;
                        if (kind == Value::Kind::Object) {
                            *out = Value::obj(cx->resolveObject(path));
                        } else {
                            const TypeInfo* t = cx->registry().find(argType);
                            *out = Value::comp(cx->resolveComponent(path, t ? t->type : typeid(Component), argType));
                        }
                    });
                    break;
                }
                case Value::Kind::None: break;
            }
        }
        LoadContext* cx = &ctx;
        std::string field = ctx.field, objPath = ctx.objectPath;
        PersistentCall* pc = &call;
        ctx.fixups.push_back([cx, pc, field, objPath] {
            cx->field = field;
            cx->objectPath = objPath;
            SceneObject* o = cx->resolveObject(pc->targetPath);
            // Checked at load so that a wrong binding fails here, rather than being logged each
            // time the event fires.
            if (!isObjectOp(pc->component) && !o->getComponent(pc->component))
                cx->fail("'" + pc->targetPath + "' has no " + pc->component);
            pc->target = o;
        });
    }
    ctx.field = base;
}

Json FieldCodec<SceneEvent>::write(const SceneEvent& v) {
    Json a = Json::array();
    for (auto& c : v.calls) {
        Json j;
        if (!c.hook.empty()) {
            j["hook"] = c.hook;
        } else {
            j["target"] = c.targetPath;
            if (!c.component.empty()) j["component"] = c.component;
            j["op"] = c.operation;
        }
        a.push_back(j);
    }
    return a;
}

// ---- hooks -------------------------------------------------------------------------------------------

int EventHook::addListener(std::function<void()> fn) {
    listeners_.emplace_back(nextId_, std::move(fn));
    return nextId_++;
}
void EventHook::removeListener(int id) {
    std::erase_if(listeners_, [id](auto& l) { return l.first == id; });
}
void EventHook::raise() {
    // Counted before the listeners run, so one that reads raisedCount already sees this raise.
    ++raised_;
    auto copy = listeners_;
    for (auto& [id, fn] : copy) fn();
}

// Creates the hook on first request, so raising and listening may ask for a name in either order
// and share one instance. The reference stays good as more names are added, since each hook has
// its own allocation.
EventHook& HookTable::get(const std::string& name) {
    auto& slot = hooks_[name];
    if (!slot) slot = std::make_shared<EventHook>(name);
    return *slot;
}

}  // namespace ms
