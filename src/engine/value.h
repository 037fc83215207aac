/*
 * Carries one argument of varying kind as a tagged struct: kind says which member counts, and the
 * static makers set the two together while the other members keep their defaults.
 */
#pragma once
// The argument of an invokable operation (scene events, animation events, input scripts).
#include <string>

#include "engine/ref.h"

namespace ms {

class SceneObject;
class Component;

struct Value {
    enum class Kind { None, Bool, Number, String, Object, Component };
    Kind kind = Kind::None;
    bool b = false;
    double number = 0;
    std::string text;
    Ref<SceneObject> object;
    Ref<Component> component;

    static Value none() { return {}; }
    static Value boolean(bool v) {
        Value x;
        x.kind = Kind::Bool;
        x.b = v;
        return x;
    }
    static Value num(double v) {
        Value x;
        x.kind = Kind::Number;
        x.number = v;
        return x;
    }
    static Value str(std::string v) {
        Value x;
        x.kind = Kind::String;
        x.text = std::move(v);
        return x;
    }
    // A null pointer still gives Kind::Object, so check the reference as well as the kind.
    static Value obj(SceneObject* o) {
        Value x;
        x.kind = Kind::Object;
        x.object = o;
        return x;
    }
    static Value comp(Component* c);
};

}  // namespace ms
