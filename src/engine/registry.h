/*
 * Builds type-erased descriptions of C++ types at registration time, so that data can later set
 * fields and call operations by name. component, asset and record create a TypeInfo and return a
 * TypeBuilder, whose field and op calls wrap member pointers in closures over void*. FieldCodec
 * chooses by C++ type how a field is read from and written to JSON; ArgConv does the same for an
 * operation's argument. Registration order matters: a base must be registered, with its fields,
 * before a derived type calls base(), because the entries are copied at that moment.
 */
#pragma once
// The registry of component types, records, assets and enumerations: names, factories, serialised fields
// and invokable operations. Scene data reaches code only through what is registered here.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/events.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/value.h"

namespace ms {

using Json = nlohmann::json;
class Engine;
class Registry;
class Scene;
struct TemplateData;

// A data error: names the file, the object path and the field.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a loader knows while reading one file; collects reference fix-ups that run once every object exists.
struct LoadContext {
    LoadContext(Engine& e, std::string f) : engine(e), file(std::move(f)) {}
    Engine& engine;
    std::string file;
    std::string objectPath;
    // Path of the value being read, such as "loot[1].count"; codecs for nested data extend it and
    // put it back.
    std::string field;
    std::vector<SceneObject*> unitRoots;  // objects created by this load (searched first)
    bool searchActive = true;             // fall back to the active scene (not while building a new one)
    // The closures queued by the reference codecs point at this context and at the destination
    // fields, so neither may move or die until they have run.
    std::vector<std::function<void()>> fixups;

    [[noreturn]] void fail(const std::string& what) const;
    // "A/B/C" among this load's roots, then the active and persistent scenes. Throws when absent.
    SceneObject* resolveObject(const std::string& path) const;
    Component* resolveComponent(const std::string& refText, const std::type_index& type, const std::string& typeName) const;
    const Registry& registry() const;
};

// The primary template has no definition, so registering a field of a type without a codec fails
// to compile. Enable lets partial specialisations apply to whole families of types; their
// conditions must not overlap, or the choice becomes ambiguous.
template <class T, class Enable = void>
struct FieldCodec;  // read(const Json&, T&, LoadContext&), write(const T&) -> Json

// The void pointers must be addresses of the class the field was registered on, since the closures
// use static_cast and cannot detect another type.
struct FieldInfo {
    std::string name;
    std::function<void(void*, const Json&, LoadContext&)> read;
    std::function<Json(const void*)> write;
};

struct OperationInfo {
    std::string name;
    Value::Kind argKind = Value::Kind::None;  // None: takes no argument
    std::string argType;                      // for component arguments: the registered type name
    std::function<void(void*, const Value&)> call;
};

struct TypeInfo {
    std::string name;
    // std::type_index has no default constructor, so void stands in until add() sets the real
    // type.
    std::type_index type{typeid(void)};
    // Empty for records, and for component types that are abstract or lack a default constructor,
    // so test it before calling.
    std::function<std::shared_ptr<Object>()> factory;  // components and assets
    std::function<void*(Object*)> cast;                // Object* -> this type's pointer (for fields and ops)
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    // A note of the types passed to base(); their fields and operations are already copied into
    // the lists above, so lookups need not follow these pointers.
    std::vector<const TypeInfo*> bases;
    bool isComponent = false;
    bool isAsset = false;

    const FieldInfo* findField(const std::string& n) const;
    const OperationInfo* findOperation(const std::string& n) const;
};

struct EnumInfo {
    std::string name;
    std::vector<std::pair<std::string, int>> values;
};

// Conversion of an operation argument.
template <class A, class Enable = void>
struct ArgConv;

// Refers to a TypeInfo owned by the registry. Each call changes it at once and returns the
// builder, so calls can be chained and no final step is needed.
template <class C>
class TypeBuilder {
public:
    TypeBuilder(Registry& r, TypeInfo& t) : reg_(r), info_(t) {}

    template <class M>
    TypeBuilder& field(const std::string& name, M C::*member) {
        info_.fields.push_back(FieldInfo{
            name,
            [member](void* obj, const Json& j, LoadContext& ctx) {
                FieldCodec<M>::read(j, static_cast<C*>(obj)->*member, ctx);
            },
            [member](const void* obj) { return FieldCodec<M>::write(static_cast<const C*>(obj)->*member); }});
        return *this;
    }
    // Base is deduced apart from C because a pointer to an inherited method carries the type of
    // the class that declares it. The method's return value is dropped.
    template <class R, class Base>
    TypeBuilder& op(const std::string& name, R (Base::*fn)()) {
        OperationInfo o;
        o.name = name;
        o.call = [fn](void* obj, const Value&) { (static_cast<C*>(obj)->*fn)(); };
        info_.operations.push_back(std::move(o));
        return *this;
    }
    template <class R, class Base, class A>
    TypeBuilder& op(const std::string& name, R (Base::*fn)(A)) {
        using Arg = std::remove_cvref_t<A>;
        OperationInfo o;
        o.name = name;
        o.argKind = ArgConv<Arg>::kind;
        // Worked out now, not at call time: a component argument's class must already be
        // registered, or the name recorded is just "Component".
        o.argType = ArgConv<Arg>::typeName(reg_);
        o.call = [fn](void* obj, const Value& v) { (static_cast<C*>(obj)->*fn)(ArgConv<Arg>::convert(v)); };
        info_.operations.push_back(std::move(o));
        return *this;
    }
    // Inherit the fields and operations registered for a base class.
    template <class B>
    TypeBuilder& base();

private:
    Registry& reg_;
    TypeInfo& info_;
};

class Registry {
public:
    Registry();

    template <class C>
    TypeBuilder<C> component(const std::string& name) {
        static_assert(std::is_base_of_v<Component, C>);
        TypeInfo& t = add(name, typeid(C));
        t.isComponent = true;
        // An abstract class can still be registered, for instance to serve base(); it just gets no
        // factory.
        if constexpr (!std::is_abstract_v<C> && std::is_default_constructible_v<C>)
            t.factory = [] { return std::static_pointer_cast<Object>(std::make_shared<C>()); };
        t.cast = [](Object* o) -> void* { return dynamic_cast<C*>(o); };
        return TypeBuilder<C>(*this, t);
    }
    template <class C>
    TypeBuilder<C> asset(const std::string& name) {
        static_assert(std::is_base_of_v<Object, C>);
        TypeInfo& t = add(name, typeid(C));
        t.isAsset = true;
        // Unlike component(), nothing is tested here, so an asset class must be concrete and
        // default-constructible to compile.
        t.factory = [] { return std::static_pointer_cast<Object>(std::make_shared<C>()); };
        t.cast = [](Object* o) -> void* { return dynamic_cast<C*>(o); };
        return TypeBuilder<C>(*this, t);
    }
    // A plain struct read field by field (nested records, table rows).
    template <class R>
    TypeBuilder<R> record(const std::string& name) {
        TypeInfo& t = add(name, typeid(R));
        return TypeBuilder<R>(*this, t);
    }
    template <class E>
    void enumeration(const std::string& name, std::vector<std::pair<std::string, int>> values) {
        enums_[std::type_index(typeid(E))] = EnumInfo{name, std::move(values)};
    }

    const TypeInfo* find(const std::string& name) const;
    const TypeInfo* find(const std::type_index& type) const;
    const TypeInfo& require(const std::type_index& type, const char* what) const;
    const EnumInfo* findEnum(const std::type_index& type) const;
    // Field or operation of a type including its bases.
    const FieldInfo* findField(const TypeInfo& t, const std::string& name) const;
    const OperationInfo* findOperation(const TypeInfo& t, const std::string& name) const;
    // Calls a registered operation of a component by name. False (and logs) when unknown or arg mismatched.
    bool invoke(Component& c, const std::string& operation, const Value& arg) const;
    std::vector<const TypeInfo*> types() const;

    // Reads one JSON object's fields into obj (of registered type t). Unknown keys fail, except `ignore`.
    void readFields(const TypeInfo& t, void* obj, const Json& j, LoadContext& ctx,
                    std::initializer_list<const char*> ignore = {}) const;
    Json writeFields(const TypeInfo& t, const void* obj) const;

private:
    TypeInfo& add(const std::string& name, std::type_index type);
    // Owns the TypeInfo objects; byType_ only points at them, and their addresses stay fixed as
    // more types are added.
    std::map<std::string, std::unique_ptr<TypeInfo>> byName_;
    std::map<std::type_index, TypeInfo*> byType_;
    std::map<std::type_index, EnumInfo> enums_;
};

// Defined after Registry because it calls require() on it, which needs the complete class. Throws
// LoadError if B is not registered.
template <class C>
template <class B>
TypeBuilder<C>& TypeBuilder<C>::base() {
    static_assert(std::is_base_of_v<B, C>);
    const TypeInfo& b = reg_.require(typeid(B), "base type");
    info_.bases.push_back(&b);
    // Copy the base's fields and operations, adjusting the object pointer to the base sub-object.
    for (const FieldInfo& f : b.fields) {
        FieldInfo g{f.name,
                    [r = f.read](void* obj, const Json& j, LoadContext& ctx) {
                        // Cast in two steps: void* to C* restores the real type, then C* to B*
                        // shifts to the base part. If B sits 16 bytes into C, going straight from
                        // void* to B* would miss by 16.
                        r(static_cast<B*>(static_cast<C*>(obj)), j, ctx);
                    },
                    [w = f.write](const void* obj) {
                        return w(static_cast<const B*>(static_cast<const C*>(obj)));
                    }};
        info_.fields.push_back(std::move(g));
    }
    for (const OperationInfo& o : b.operations) {
        OperationInfo p = o;
        p.call = [call = o.call](void* obj, const Value& v) { call(static_cast<B*>(static_cast<C*>(obj)), v); };
        info_.operations.push_back(std::move(p));
    }
    return *this;
}

// ---- field codecs ---------------------------------------------------------------------------------------

template <>
struct FieldCodec<bool> {
    static void read(const Json& j, bool& v, LoadContext& ctx) {
        // Strict: 0 and 1 are refused, not read as false and true.
        if (!j.is_boolean()) ctx.fail("expected true or false");
        v = j.get<bool>();
    }
    static Json write(const bool& v) { return v; }
};
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static void read(const Json& j, T& v, LoadContext& ctx) {
        if (!j.is_number()) ctx.fail("expected a number");
        if constexpr (std::is_integral_v<T>) {
            // Judged by how the number is written: 3 passes, while 3.0 is held as a floating-point
            // value and is refused.
            if (!j.is_number_integer()) ctx.fail("expected a whole number");
        }
        v = j.get<T>();
    }
    static Json write(const T& v) { return v; }
};
// std::string is a class too, but a full specialisation takes precedence over the record codec
// further down; the same holds for the other full specialisations here.
template <>
struct FieldCodec<std::string> {
    static void read(const Json& j, std::string& v, LoadContext& ctx) {
        if (!j.is_string()) ctx.fail("expected a string");
        v = j.get<std::string>();
    }
    static Json write(const std::string& v) { return v; }
};
template <int N>
struct VecCodec {
    template <class V>
    static void read(const Json& j, V& v, LoadContext& ctx) {
        if (!j.is_array() || j.size() != N) ctx.fail("expected an array of " + std::to_string(N) + " numbers");
        for (int i = 0; i < N; ++i) {
            if (!j[i].is_number()) ctx.fail("expected an array of " + std::to_string(N) + " numbers");
            // Whole numbers are accepted as well. A bad element throws after the earlier ones are
            // already stored in v.
            v[i] = j[i].get<float>();
        }
    }
    template <class V>
    static Json write(const V& v) {
        Json a = Json::array();
        for (int i = 0; i < N; ++i) a.push_back(v[i]);
        return a;
    }
};
template <>
struct FieldCodec<Vec2> : VecCodec<2> {};
template <>
struct FieldCodec<Vec3> : VecCodec<3> {};
template <>
struct FieldCodec<Vec4> : VecCodec<4> {};
template <>
struct FieldCodec<Quat> {  // Euler degrees in data
    static void read(const Json& j, Quat& q, LoadContext& ctx) {
        Vec3 e;
        VecCodec<3>::read(j, e, ctx);
        // Different angle triples can name one rotation, so the angles written later need not be
        // those read here.
        q = eulerToQuat(e);
    }
    static Json write(const Quat& q) { return VecCodec<3>::write(quatToEuler(q)); }
};
template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static void read(const Json& j, E& v, LoadContext& ctx);
    static Json write(const E& v) { return static_cast<int>(v); }
};
template <>
struct FieldCodec<Ref<SceneObject>> {
    static void read(const Json& j, Ref<SceneObject>& v, LoadContext& ctx);
    static Json write(const Ref<SceneObject>& v);
};
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static void read(const Json& j, Ref<T>& v, LoadContext& ctx) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        if (!j.is_string()) ctx.fail("expected an object path");
        std::string refText = j.get<std::string>();
        LoadContext* c = &ctx;
        std::string field = ctx.field, path = ctx.objectPath;
        ctx.fixups.push_back([c, &v, refText, field, path] {
            c->field = field;
            c->objectPath = path;
            const TypeInfo* t = c->registry().find(std::type_index(typeid(T)));
            Component* comp = c->resolveComponent(refText, typeid(T), t ? t->name : typeid(T).name());
            // The text can name a type other than T, as in "A/B:Door" for a field of another
            // class, so the component found is checked before it is stored.
            auto* typed = dynamic_cast<T*>(comp);
            if (!typed) c->fail("'" + refText + "' has no component of the field's type");
            v = typed;
        });
    }
    static Json write(const Ref<T>& v);
};
template <>
struct FieldCodec<HookRef> {
    static void read(const Json& j, HookRef& v, LoadContext& ctx);
    static Json write(const HookRef& v);
};
template <>
struct FieldCodec<SceneEvent> {
    static void read(const Json& j, SceneEvent& v, LoadContext& ctx);
    static Json write(const SceneEvent& v);
};
template <class T>
struct FieldCodec<std::vector<T>> {
    static void read(const Json& j, std::vector<T>& v, LoadContext& ctx) {
        if (!j.is_array()) ctx.fail("expected an array");
        // Clearing first gives fresh elements instead of leftovers from an earlier value. The
        // vector is sized once, before any element is read: reference codecs queue closures
        // holding the address of v[i], which a later reallocation would leave dangling.
        v.clear();
        v.resize(j.size());
        const std::string base = ctx.field;
        for (size_t i = 0; i < j.size(); ++i) {
            ctx.field = base + "[" + std::to_string(i) + "]";
            FieldCodec<T>::read(j[i], v[i], ctx);
        }
        ctx.field = base;
    }
    static Json write(const std::vector<T>& v) {
        Json a = Json::array();
        for (auto& e : v) a.push_back(FieldCodec<T>::write(e));
        return a;
    }
};

const Registry& currentRegistry();  // the registry of the current engine (for writing records)

// Marks types to be kept out of the record codec below, which would otherwise compete with their
// own codecs for the same type.
template <class T>
struct IsRef : std::false_type {};  // types with a codec of their own, not records
template <class T>
struct IsRef<Ref<T>> : std::true_type {};
template <class T>
struct IsRef<std::vector<T>> : std::true_type {};  // containers have their own codec too

// Any other class type: a registered record, read field by field.
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_class_v<T> && !std::is_base_of_v<Object, T> && !IsRef<T>::value>> {
    static void read(const Json& j, T& v, LoadContext& ctx) {
        const TypeInfo& t = ctx.registry().require(typeid(T), "record");
        if (!j.is_object()) ctx.fail("expected a record of " + t.name);
        // Keys missing from j leave their members as they are, so defaults set in the struct
        // survive.
        ctx.registry().readFields(t, &v, j, ctx);
    }
    static Json write(const T& v) {
        // Writing has no LoadContext to take the registry from. An unregistered record becomes
        // null here, whereas read throws.
        const TypeInfo* t = currentRegistry().find(std::type_index(typeid(T)));
        return t ? currentRegistry().writeFields(*t, &v) : Json();
    }
};

template <class E>
void FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>>::read(const Json& j, E& v, LoadContext& ctx) {
    const EnumInfo* info = ctx.registry().findEnum(typeid(E));
    if (j.is_number_integer()) {
        v = static_cast<E>(j.get<int>());
        return;
    }
    // Names must match exactly. A string for an unregistered enumeration skips this branch and
    // ends at the general failure below.
    if (j.is_string() && info) {
        for (auto& [n, x] : info->values)
            if (n == j.get<std::string>()) {
                v = static_cast<E>(x);
                return;
            }
        ctx.fail("unknown value '" + j.get<std::string>() + "' of " + info->name);
    }
    ctx.fail("expected an enumeration value");
}

std::string pathOf(const Component* c);

template <class T>
Json FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>>::write(const Ref<T>& v) {
    return v ? Json(pathOf(v.get())) : Json();
}

// ---- operation arguments --------------------------------------------------------------------------------

template <>
struct ArgConv<bool> {
    static constexpr Value::Kind kind = Value::Kind::Bool;
    static std::string typeName(const Registry&) { return "bool"; }
    // A number counts as true unless it is 0; any other kind uses v.b.
    static bool convert(const Value& v) { return v.kind == Value::Kind::Number ? v.number != 0 : v.b; }
};
template <class T>
struct ArgConv<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr Value::Kind kind = Value::Kind::Number;
    static std::string typeName(const Registry&) { return "number"; }
    // A Bool becomes 1 or 0. A fraction is cut off when T is integral, so 2.9 arrives as 2.
    static T convert(const Value& v) { return static_cast<T>(v.kind == Value::Kind::Bool ? v.b : v.number); }
};
template <>
struct ArgConv<std::string> {
    static constexpr Value::Kind kind = Value::Kind::String;
    static std::string typeName(const Registry&) { return "string"; }
    static std::string convert(const Value& v) { return v.text; }
};
template <>
struct ArgConv<SceneObject*> {
    static constexpr Value::Kind kind = Value::Kind::Object;
    static std::string typeName(const Registry&) { return "SceneObject"; }
    // Accepts a component as well and yields its object; null when the value holds neither.
    static SceneObject* convert(const Value& v);
};
template <>
struct ArgConv<Transform*> {
    static constexpr Value::Kind kind = Value::Kind::Object;
    static std::string typeName(const Registry&) { return "Transform"; }
    static Transform* convert(const Value& v);
};
template <class T>
struct ArgConv<T*, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static constexpr Value::Kind kind = Value::Kind::Component;
    static std::string typeName(const Registry& r) {
        const TypeInfo* t = r.find(std::type_index(typeid(T)));
        return t ? t->name : "Component";
    }
    static T* convert(const Value& v) {
        // A component of another class is not the end: the value's object, if set, is asked for a
        // T instead. The result may be null, so operations taking a pointer must expect it.
        if (auto* c = dynamic_cast<T*>(v.component.get())) return c;
        if (auto* o = v.object.get()) return o->getComponent<T>();
        return nullptr;
    }
};
template <class T>
struct ArgConv<Ref<T>> {
    static constexpr Value::Kind kind = ArgConv<T*>::kind;
    static std::string typeName(const Registry& r) { return ArgConv<T*>::typeName(r); }
    // A null result becomes an empty Ref, and the Ref lets an operation keep the target without
    // owning it.
    static Ref<T> convert(const Value& v) { return Ref<T>(ArgConv<T*>::convert(v)); }
};

}  // namespace ms
