#pragma once
// Animation controllers: bool and trigger parameters, states with a length, transitions, play by name,
// and animation events that call a named operation on the object's components (through the registry).
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/object.h"
#include "engine/value.h"

namespace ms {

struct AnimEvent {
    float time = 0;          // seconds into the state
    std::string operation;   // called on every component of the object that has it
    Value argument;          // data: "arg" (number, bool or string)
};

struct AnimState {
    std::string name;
    float length = 1;  // seconds
    bool loop = false;
    std::string next;  // state entered when a non-looping state ends ("" = stay)
    std::vector<AnimEvent> events;
};

struct AnimCondition {
    std::string parameter;
    bool value = true;  // bool parameters: required value; triggers: fire when set
};

// Checked on every advance, first match in list order. A transition without conditions waits for its
// state's end. One from "Any" into the current state needs a trigger, so a held bool cannot restart it.
struct AnimTransition {
    std::string from;  // "" or "Any": from every state
    std::string to;
    std::vector<AnimCondition> conditions;
};

class Animator : public Component {
public:
    std::vector<AnimState> states;
    std::vector<AnimTransition> transitions;
    std::vector<std::string> boolParameters;
    std::vector<std::string> triggerParameters;
    std::string defaultState;  // "" = the first state
    float speed = 1;

    void setBool(const std::string& name, bool v);
    bool getBool(const std::string& name) const;
    void setTrigger(const std::string& name);  // stays set until a transition consumes it
    void resetTrigger(const std::string& name);
    void play(const std::string& state);  // restart at the state's beginning
    const std::string& currentState() const { return current_; }
    float stateTime() const { return time_; }
    float normalizedTime() const;

    void onEnable() override;  // joins the animation system; starts over in the default state
    // Advanced by the animation system (frame step 7) with game time; `speed` applies here.
    void advance(float dt);

private:
    void enter(const std::string& state);
    const AnimState* state() const;
    bool isTrigger(const std::string& name) const;
    bool conditionsHold(const AnimTransition& t, bool stateEnded) const;
    bool checkTransitions(bool stateEnded);
    // Fires the events in [from, to) (to inclusive when `toEnd`); false when the animator changed state
    // or went away meanwhile.
    bool fire(float from, float to, bool toEnd);
    std::string current_;
    float time_ = 0;
    unsigned entered_ = 0;  // counts state entries, so an event that changes state ends the old one's pass
    std::map<std::string, bool> bools_;
    std::map<std::string, bool> triggers_;
};

// Advances every live animator once per frame (made on the first animator enable).
class AnimationSystem : public System {
public:
    explicit AnimationSystem(Engine&) {}
    void add(Animator& a);
    void lateUpdate(float dt) override;

private:
    std::vector<Ref<Animator>> animators_;
};

}  // namespace ms
