/*
 * Ties names in scene data to component types, their fields and their operations, in both
 * directions. Reading starts in readFields, which looks up a FieldInfo per JSON key and lets it
 * fill the object; codecs for object references queue a fixup in the LoadContext instead of
 * resolving at once. The context's file, objectPath and field follow the read so that fail can say
 * where it stopped. Calls by name go through Registry::invoke, which finds the type, then the
 * operation, then runs it on the cast component.
 */
#include "engine/registry.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/register.h"

namespace ms {

// ---- LoadContext -------------------------------------------------------------------------------------

void LoadContext::fail(const std::string& what) const {
    // Builds "file: object: field: what", for example "<data>: Root/Door: hook: expected a hook
    // name"; an empty field is left out.
    std::string msg = file.empty() ? std::string("<data>") : file;
    msg += ": " + (objectPath.empty() ? std::string("<root>") : objectPath);
    if (!field.empty()) msg += ": " + field;
    msg += ": " + what;
    throw LoadError(msg);
}

const Registry& LoadContext::registry() const { return engine.registry(); }

// Never returns null: a path that matches nowhere ends in fail, which throws. For "/Root/A/B",
// first is "Root" and rest is "A/B".
SceneObject* LoadContext::resolveObject(const std::string& pathIn) const {
    std::string_view path = pathIn;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Objects of the unit being loaded win over those already in a scene. A root with the right
    // name but no such child does not end the search, so a later root of the same name can still
    // match.
    for (auto* r : unitRoots) {
        if (r->destroyed() || r->name() != first) continue;
        if (rest.empty()) return r;
        if (auto* t = r->transform().find(rest)) return &t->object();
    }
    if (searchActive)
        if (auto* s = engine.scenes().active())
            if (auto* o = s->find(path)) return o;
    if (auto* o = engine.scenes().persistent().find(path)) return o;
    fail("no object at path '" + pathIn + "'");
}

// "Root/Door:Lamp" splits at the last colon into path "Root/Door" and name "Lamp"; without a colon
// the whole text is the path and typeName is used.
Component* LoadContext::resolveComponent(const std::string& refText, const std::type_index& type,
                                         const std::string& typeName) const {
    std::string path = refText, name = typeName;
    if (auto colon = refText.rfind(':'); colon != std::string::npos) {
        path = refText.substr(0, colon);
        name = refText.substr(colon + 1);
    }
    SceneObject* o = resolveObject(path);
    const TypeInfo* t = registry().find(name);
    if (!t) t = registry().find(type);
    if (!t) fail("unknown component type " + name);
    for (auto& c : o->components())
        if (!c->destroyed() && t->cast(c.get())) return c.get();
    fail("'" + path + "' has no " + name);
}

// ---- Registry ----------------------------------------------------------------------------------------

namespace {
const Registry* g_lastRegistry = nullptr;
}

// With no engine running, the most recently constructed registry answers, so one must have been
// built and still be alive.
const Registry& currentRegistry() {
    if (Engine::exists()) return Engine::current().registry();
    return *g_lastRegistry;
}

Registry::Registry() {
    g_lastRegistry = this;
    registerEngineTypes(*this);
}

// The TypeInfo is held by unique_ptr, so the raw pointer in byType_ stays good as the map grows.
// Adding a name again reuses its TypeInfo, keeping the fields and operations already there.
TypeInfo& Registry::add(const std::string& name, std::type_index type) {
    auto& slot = byName_[name];
    if (!slot) slot = std::make_unique<TypeInfo>();
    slot->name = name;
    slot->type = type;
    byType_[type] = slot.get();
    return *slot;
}

const TypeInfo* Registry::find(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}
const TypeInfo* Registry::find(const std::type_index& type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}
const TypeInfo& Registry::require(const std::type_index& type, const char* what) const {
    const TypeInfo* t = find(type);
    if (!t) throw LoadError(std::string("unregistered ") + what + " " + type.name());
    return *t;
}
const EnumInfo* Registry::findEnum(const std::type_index& type) const {
    auto it = enums_.find(type);
    return it == enums_.end() ? nullptr : &it->second;
}

const FieldInfo* TypeInfo::findField(const std::string& n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}
const OperationInfo* TypeInfo::findOperation(const std::string& n) const {
    for (auto& o : operations)
        if (o.name == n) return &o;
    return nullptr;
}

const FieldInfo* Registry::findField(const TypeInfo& t, const std::string& name) const {
    return t.findField(name);
}

const OperationInfo* Registry::findOperation(const TypeInfo& t, const std::string& name) const {
    return t.findOperation(name);
}

std::vector<const TypeInfo*> Registry::types() const {
    std::vector<const TypeInfo*> out;
    for (auto& [n, t] : byName_) out.push_back(t.get());
    return out;
}

// Returns false when there is no such operation (logged) or the cast yields null (not logged).
bool Registry::invoke(Component& c, const std::string& operation, const Value& arg) const {
    const TypeInfo* t = find(std::type_index(typeid(c)));
    if (!t) t = find(c.typeName());
    const OperationInfo* op = t ? findOperation(*t, operation) : nullptr;
    if (!op) {
        log::error("no operation " + operation + " on " + (t ? t->name : std::string("component")));
        return false;
    }
    // The operation takes a void*, so the pointer must first be converted to the registered type.
    void* self = t->cast ? t->cast(&c) : static_cast<void*>(&c);
    if (!self) return false;
    // A named local, so that it lasts until the operation has returned.
    log::Speaking who(&c);
    op->call(self, arg);
    return true;
}

// Visits just the keys present in j, so fields the data omits keep their current values.
void Registry::readFields(const TypeInfo& t, void* obj, const Json& j, LoadContext& ctx,
                          std::initializer_list<const char*> ignore) const {
    if (!j.is_object()) ctx.fail("expected an object of fields");
    const std::string base = ctx.field;
    for (auto& item : j.items()) {
        // Not a structured binding: clang 14 cannot capture one in a lambda.
        const std::string& key = item.key();
        const Json& value = item.value();
        if (std::any_of(ignore.begin(), ignore.end(), [&](const char* k) { return key == k; })) continue;
        const FieldInfo* f = findField(t, key);
        // Set before the unknown-key check so the error names the key. Nested reads extend it:
        // base "response" and key "arg" give "response.arg".
        ctx.field = base.empty() ? key : base + "." + key;
        if (!f) ctx.fail("unknown field of " + t.name);
        f->read(obj, value, ctx);
    }
    // Without this, the caller's next error would carry the last key read here.
    ctx.field = base;
}

Json Registry::writeFields(const TypeInfo& t, const void* obj) const {
    Json j = Json::object();
    for (auto& f : t.fields) j[f.name] = f.write(obj);
    return j;
}

// ---- codecs ------------------------------------------------------------------------------------------

void FieldCodec<Ref<SceneObject>>::read(const Json& j, Ref<SceneObject>& v, LoadContext& ctx) {
    if (j.is_null()) {
        v.reset();
        return;
    }
    if (!j.is_string()) ctx.fail("expected an object path");
    std::string path = j.get<std::string>();
    LoadContext* c = &ctx;
    std::string field = ctx.field, objPath = ctx.objectPath;
    // Deferred, so a path may name an object created later in the load. The lambda holds v by
    // reference and the context by pointer: both must stay in place until the fixups run. The
    // field and object path are copied because the context will have moved on by then.
    ctx.fixups.push_back([c, &v, path, field, objPath] {
        c->field = field;
        c->objectPath = objPath;
        v = c->resolveObject(path);
    });
}

Json FieldCodec<Ref<SceneObject>>::write(const Ref<SceneObject>& v) { return v ? Json(v->path()) : Json(); }

void FieldCodec<HookRef>::read(const Json& j, HookRef& v, LoadContext& ctx) {
    if (j.is_null()) {
        v.hook.reset();
        return;
    }
    if (!j.is_string()) ctx.fail("expected a hook name");
    v.hook = &ctx.engine.hooks().get(j.get<std::string>());
}
Json FieldCodec<HookRef>::write(const HookRef& v) { return v.hook ? Json(v.hook->name()) : Json(); }

// Writes the "path:type" form that resolveComponent splits; null gives an empty string.
std::string pathOf(const Component* c) { return c ? c->object().path() + ":" + c->typeName() : std::string(); }

// An object in the value takes precedence over a component, which stands for the object it sits
// on; null when neither is present.
SceneObject* ArgConv<SceneObject*>::convert(const Value& v) {
    if (auto* o = v.object.get()) return o;
    if (auto* c = v.component.get()) return &c->object();
    return nullptr;
}
Transform* ArgConv<Transform*>::convert(const Value& v) {
    SceneObject* o = ArgConv<SceneObject*>::convert(v);
    return o ? &o->transform() : nullptr;
}

}  // namespace ms
