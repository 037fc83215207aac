#pragma once
// Animation controllers: bool and trigger parameters, states with a length, transitions, play by name,
// and animation events that call a named operation on the object's components (through the registry).
// States may carry keyframed transform tracks on named children (inline, or from a clip asset); the pose
// is blended from the one shown when a state is entered.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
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

enum class TrackProperty { Position, Rotation, Scale };

struct AnimKey {
    float time = 0;  // seconds into the state
    Vec3 value{0};   // rotation: Euler degrees
};

// Keys of one local property of one object below the animator's (by name, or a path "A/B"; "" = itself).
// Before the first key the first value holds, after the last the last.
struct AnimTrack {
    std::string target;
    TrackProperty property = TrackProperty::Rotation;
    std::vector<AnimKey> keys;
    Vec3 sample(float t) const;      // position and scale: linear
    Quat sampleRotation(float t) const;  // rotation: spherical between keys
    // The rotation keys as quaternions, and what a spherical blend from each key to the next works out
    // from the two keys alone, made once when an animator binds its tracks rather than every frame;
    // empty until then (sampleRotation works all out itself).
    struct Span {
        Quat to;            // the next key, on the near side of the first
        float angle = 0;    // between the two
        float sinAngle = 0;
        bool linear = false;  // too close for the spherical formula
    };
    std::vector<Quat> rotations;
    std::vector<Span> spans;  // spans[i]: key i to key i + 1
    void prepareRotations();

private:
    Quat keyRotation(size_t i) const { return i < rotations.size() ? rotations[i] : eulerToQuat(keys[i].value); }
};

// A clip asset (assets/resources/NAME.json, {"asset": "AnimClip", "fields": {"tracks": [...]}}), so models
// that share part names share their motions.
class AnimClip : public Object {
public:
    std::vector<AnimTrack> tracks;
    // The tracks with their keys in time order and rotations converted, made at the first call and
    // shared by every animator that plays the clip as it is: a crowd of robots reads one copy.
    std::shared_ptr<const std::vector<AnimTrack>> prepared();

private:
    std::shared_ptr<const std::vector<AnimTrack>> prepared_;
};

struct AnimState {
    std::string name;
    float length = 1;  // seconds
    bool loop = false;
    std::string next;  // state entered when a non-looping state ends ("" = stay)
    std::vector<AnimEvent> events;
    std::string clip;                // AnimClip resource whose tracks come before the inline ones
    std::vector<AnimTrack> tracks;
    float blend = -1;                // seconds of cross-fade into this state; below 0: the animator's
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
    float blendTime = 0.15f;  // cross-fade into a state, unless the state gives its own

    // The pose written on the animated objects at the last advance (tests, tools).
    float blendWeight() const { return blendDuration_ > 0 ? std::min(1.0f, blendElapsed_ / blendDuration_) : 1.0f; }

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
    void advanceTime(float dt);
    const AnimState* state() const;
    bool isTrigger(const std::string& name) const;
    bool conditionsHold(const AnimTransition& t, bool stateEnded) const;
    bool checkTransitions(bool stateEnded);
    // Fires the events in [from, to) (to inclusive when `toEnd`); false when the animator changed state
    // or went away meanwhile.
    bool fire(float from, float to, bool toEnd);
    // Tracks: targets resolved once; the pose of the current state sampled and blended, then written.
    struct Pose {
        Vec3 position{0};
        Quat rotation{1, 0, 0, 0};
        Vec3 scale{1};
    };
    struct Target {
        Ref<SceneObject> object;
        SceneObject* raw = nullptr;  // valid while `object` is alive: written every frame, so not locked
        Pose rest, shown;
    };
    struct BoundTrack {
        const AnimTrack* track;
        size_t target;
    };
    void bind();
    void applyPose();
    bool bound_ = false;
    std::vector<Target> targets_;
    std::vector<std::vector<BoundTrack>> stateTracks_;  // by state index
    std::vector<std::vector<AnimTrack>> ownTracks_;     // sorted copies the bound tracks point into
    std::vector<std::shared_ptr<const std::vector<AnimTrack>>> clipTracks_;  // or a clip's shared ones
    std::vector<char> targetLive_;                      // scratch of applyPose
    std::vector<Pose> blendFrom_, pose_;
    float blendElapsed_ = 0, blendDuration_ = 0;
    std::string current_;
    // Where state() last found current_, and in which list.
    mutable size_t stateAt_ = 0, stateCount_ = 0;
    mutable const AnimState* stateList_ = nullptr;
    float time_ = 0;
    unsigned entered_ = 0;  // counts state entries, so an event that changes state ends the old one's pass
    std::map<std::string, bool> bools_;
    std::map<std::string, bool> triggers_;
    // What the last "no transition" answer was given for.
    struct CheckKey {
        unsigned long paramEdits;
        unsigned entered;
        size_t transitions, triggers;
        bool stateEnded;
        bool operator==(const CheckKey&) const = default;
    };
    unsigned long paramEdits_ = 0;  // parameter changes so far
    std::optional<CheckKey> noTransitionAt_;
};

// Advances every live animator once per frame (made on the first animator enable).
class AnimationSystem : public System {
public:
    explicit AnimationSystem(Engine&) {}
    void add(Animator& a);
    void lateUpdate(float dt) override;

private:
    struct Entry {
        Ref<Animator> ref;
        Animator* raw;  // valid while `ref` is alive: read every frame, so not locked
    };
    std::vector<Entry> animators_;
};

}  // namespace ms
