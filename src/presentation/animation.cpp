/*
 * Plays keyframed transform animation on an object and the parts below it. Once a frame
 * AnimationSystem::lateUpdate calls advance on the enabled animators, which moves the state's
 * time, takes transitions and fires events on the way, and then writes the pose. onEnable has to
 * run first: it adds the animator to the system, binds tracks to parts and enters the start state.
 * Two counters tie the steps together: entered_ tells fire that an event switched the state, and
 * with paramEdits_ it tells checkTransitions when its remembered answer is out of date.
 */
#include "presentation/animation.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/scenes.h"

namespace ms {

// ---- system ------------------------------------------------------------------------------------------

void AnimationSystem::add(Animator& a) {
    // onEnable calls this on every enabling, and a second entry would advance the animator twice a
    // frame. The address alone proves nothing, since a new animator may sit where a dead one was.
    for (auto& e : animators_)
        if (e.ref.alive() && e.raw == &a) return;
    animators_.push_back({Ref<Animator>(&a), &a});
}

void AnimationSystem::lateUpdate(float dt) {
    std::erase_if(animators_, [](const Entry& e) { return !e.ref.alive() || e.raw->destroyed(); });
    // Events may add animators (at the end: this pass leaves them for the next frame) and destroy them
    // (torn down at the end of the frame, so their entries stay readable here).
    const size_t n = animators_.size();
    for (size_t i = 0; i < n; ++i) {
        // This reference points into a vector that advance may make grow, so it must not be read
        // after that call.
        const Entry& e = animators_[i];
        if (e.ref.alive() && e.raw->isActiveAndEnabled()) e.raw->advance(dt);
    }
}

// ---- parameters --------------------------------------------------------------------------------------

bool Animator::isTrigger(const std::string& name) const {
    // A name counts as a trigger if it is listed or was ever set: a used trigger keeps its entry
    // with the value false.
    return std::find(triggerParameters.begin(), triggerParameters.end(), name) != triggerParameters.end() ||
           triggers_.count(name) > 0;
}

void Animator::setBool(const std::string& name, bool v) {
    auto [it, added] = bools_.try_emplace(name, v);
    if (!added && it->second == v) return;  // scripts set the same value frame after frame
    it->second = v;
    // Each parameter change has to be counted, or checkTransitions goes on answering from memory.
    ++paramEdits_;
}

bool Animator::getBool(const std::string& name) const {
    auto it = bools_.find(name);
    // A parameter never set reads as false, so a condition asking for false holds from the start.
    return it != bools_.end() && it->second;
}

void Animator::setTrigger(const std::string& name) {
    triggers_[name] = true;
    ++paramEdits_;
}

void Animator::resetTrigger(const std::string& name) {
    // Resetting an unknown name adds no entry, because an entry alone would make isTrigger treat
    // the name as a trigger.
    if (auto it = triggers_.find(name); it != triggers_.end()) it->second = false;
    ++paramEdits_;
}

// ---- states ------------------------------------------------------------------------------------------

const AnimState* Animator::state() const {
    // Asked several times a frame by every animator: the last answer holds while the list is the same
    // one and the state there still has the name.
    if (stateAt_ < states.size() && states.data() == stateList_ && states.size() == stateCount_ &&
        states[stateAt_].name == current_)
        return &states[stateAt_];
    stateList_ = states.data();
    stateCount_ = states.size();
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == current_) {
            stateAt_ = i;
            return &states[i];
        }
    // An index past the end fails the test above, so a miss is searched for again at the next
    // call.
    stateAt_ = states.size();
    return nullptr;
}

void Animator::enter(const std::string& name) {
    // The pose on show is where the cross-fade into the new state starts.
    blendFrom_.clear();
    // In the middle of a fade this is the blended pose, so an interrupted fade continues without a
    // jump.
    for (auto& t : targets_) blendFrom_.push_back(t.shown);
    blendElapsed_ = 0;
    blendDuration_ = blendTime;
    // A negative blend means the state has none of its own and the animator's blendTime applies; 0
    // is a real value and switches at once.
    for (auto& s : states)
        if (s.name == name && s.blend >= 0) blendDuration_ = s.blend;
    current_ = name;
    time_ = 0;
    ++entered_;
}

// Playing the current state restarts it from 0. An unknown name is logged and leaves the running
// state alone.
void Animator::play(const std::string& name) {
    for (auto& s : states)
        if (s.name == name) {
            enter(name);
            return;
        }
    log::error("Animator on " + object().name() + " has no state " + name);
}

float Animator::normalizedTime() const {
    const AnimState* s = state();
    return s && s->length > 0 ? time_ / s->length : 0;
}

void Animator::onEnable() {
    engine().service<AnimationSystem>().add(*this);
    bind();
    // defaultState is entered unchecked. If no state has that name, state() is null, time stands
    // still and applyPose shows the rest pose.
    if (!defaultState.empty())
        enter(defaultState);
    else if (!states.empty())
        enter(states.front().name);
    // Has to follow enter, which sets the duration itself.
    blendDuration_ = 0;  // a fresh start shows its state at once
}

bool Animator::conditionsHold(const AnimTransition& t, bool stateEnded) const {
    // Without conditions a transition waits for the end of the state. With conditions the end
    // plays no part, and all of them must hold.
    if (t.conditions.empty()) return stateEnded;
    // Run for every transition of every animator each frame: one look-up per condition where it can.
    for (auto& c : t.conditions) {
        // Triggers are looked up before bools and ignore c.value: a trigger condition holds only
        // while the trigger is set.
        if (auto it = triggers_.find(c.parameter); it != triggers_.end()) {
            if (!it->second) return false;
        } else if (std::find(triggerParameters.begin(), triggerParameters.end(), c.parameter) !=
                   triggerParameters.end()) {
            return false;  // a trigger never set
        } else if (getBool(c.parameter) != c.value) {
            return false;
        }
    }
    return true;
}

// The first usable transition in list order wins; returns true once it has entered the new state.
bool Animator::checkTransitions(bool stateEnded) {
    // Nothing that the answer depends on has changed since it was "none": it still is. Saves the
    // parameter look-ups of every transition of every animator, every frame.
    const CheckKey key{paramEdits_, entered_, transitions.size(), triggerParameters.size(), stateEnded};
    if (noTransitionAt_ && *noTransitionAt_ == key) return false;
    noTransitionAt_.reset();
    for (auto& t : transitions) {
        const bool fromAny = t.from.empty() || t.from == "Any";
        if (!fromAny && t.from != current_) continue;
        if (!conditionsHold(t, stateEnded)) continue;
        bool usesTrigger = false;
        for (auto& c : t.conditions) usesTrigger |= isTrigger(c.parameter);
        // While a bool stays true, an "Any" transition into the current state would restart it on
        // every check and hold it at time 0. A trigger is used up when taken, so it may restart
        // the state.
        if (fromAny && t.to == current_ && !usesTrigger) continue;
        const bool known = std::any_of(states.begin(), states.end(), [&](auto& s) { return s.name == t.to; });
        if (!known) {
            log::error("Animator on " + object().name() + " has no state " + t.to);
            // The triggers stay set, and later transitions still get their turn.
            continue;
        }
        // Uses up the triggers of the transition taken; another one waiting for the same trigger
        // needs it set again.
        for (auto& c : t.conditions)
            if (isTrigger(c.parameter)) triggers_[c.parameter] = false;
        ++paramEdits_;
        enter(t.to);
        return true;
    }
    noTransitionAt_ = key;
    return false;
}

bool Animator::fire(float from, float to, bool toEnd) {
    const AnimState* s = state();
    if (!s) return true;
    auto inPass = [&](const AnimEvent& e) { return !(e.time < from || (toEnd ? e.time > to : e.time >= to)); };
    if (std::none_of(s->events.begin(), s->events.end(), inPass)) return true;
    const unsigned pass = entered_;
    // Kept for the log, since an operation may change current_.
    const std::string name = current_;
    // Copy: an operation may edit this animator's states.
    const std::vector<AnimEvent> events = s->events;
    Registry& reg = engine().registry();
    for (auto& e : events) {
        if (!inPass(e)) continue;
        bool received = false;
        SceneObject& o = object();
        // Walks a copy because an operation may add or remove components. Each component that has
        // the operation gets the call, not just the first.
        for (auto& c : std::vector(o.components())) {
            if (c->destroyed()) continue;
            const Component& comp = *c;
            const TypeInfo* t = reg.find(std::type_index(typeid(comp)));
            if (!t) t = reg.find(c->typeName());
            if (!t || !reg.findOperation(*t, e.operation)) continue;
            received = true;
            reg.invoke(*c, e.operation, e.argument);
        }
        if (!received) log::error("Animation event " + e.operation + " of " + name + " has no receiver");
        // entered_ also grows when the same state is entered again, so a restart drops the
        // remaining events as well.
        if (destroyed() || !isActiveAndEnabled() || entered_ != pass) return false;
    }
    return true;
}

void Animator::advance(float dt) {
    blendElapsed_ += dt * speed;
    advanceTime(dt);
    // An event may have destroyed or disabled this animator during advanceTime.
    if (!destroyed() && isActiveAndEnabled()) applyPose();
}

void Animator::advanceTime(float dt) {
    if (current_.empty()) return;
    float remaining = dt * speed;
    // Bounded: a zero-length looping state must not spin forever.
    for (int guard = 0; guard < 16; ++guard) {
        const AnimState* s = state();
        if (!s) return;
        // A looping state never ends, so a transition without conditions never leaves it.
        const bool ended = !s->loop && time_ >= s->length;
        if (checkTransitions(ended)) continue;
        if (ended) {
            if (!s->next.empty() && s->next != current_) {
                const float over = std::max(0.0f, time_ - s->length);
                enter(s->next);
                remaining += over;
                continue;
            }
            time_ = s->length;  // stays on its last pose
            return;
        }
        // Comes after the transition check, so an animator with speed 0 holds its time but still
        // changes state.
        if (remaining <= 0) return;
        const float from = time_;
        const float to = time_ + remaining;
        if (to < s->length) {
            // Set before the events fire: one that enters another state resets time_, and that
            // must stand.
            time_ = to;
            fire(from, to, false);
            return;
        }
        // Reaches the end of the state in this step.
        remaining = to - s->length;
        // Copied because an event may edit the states and leave s dangling.
        const float length = s->length;
        const bool loop = s->loop;
        time_ = length;
        if (!fire(from, length, true)) return;
        if (loop) {
            time_ = 0;
            // A zero-length loop gets one pass per step, as no pass would use up any time.
            if (length <= 0) return;
            continue;
        }
        // Non-looping: the end is handled (transition or next) on the next pass of this loop.
        time_ = length + remaining;
        remaining = 0;
    }
}

// ---- transform tracks -----------------------------------------------------------------------------------

namespace {

// Index of the last key at or before t (keys sorted); -1 before the first.
int keyBefore(const std::vector<AnimKey>& keys, float t) {
    // Finds the first key later than t and steps back one. With keys at 0, 1 and 2, t = 1 gives
    // index 1; of several keys at the same time the last is taken, which makes the value jump
    // there.
    auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const AnimKey& k) { return v < k.time; });
    return static_cast<int>(it - keys.begin()) - 1;
}

// Depth first, leaving out the root itself: a match inside the first child comes before the second
// child.
SceneObject* findBelow(SceneObject& root, const std::string& name) {
    for (int i = 0; i < root.transform().childCount(); ++i) {
        SceneObject& c = root.transform().child(i)->object();
        if (c.name() == name) return &c;
        if (SceneObject* d = findBelow(c, name)) return d;
    }
    return nullptr;
}

}  // namespace

// Holds the first and last values outside the keys and is linear between them: from 2 at time 0 to
// 4 at time 1, t = 0.25 gives 2.5.
Vec3 AnimTrack::sample(float t) const {
    if (keys.empty()) return property == TrackProperty::Scale ? Vec3(1) : Vec3(0);
    const int i = keyBefore(keys, t);
    if (i < 0) return keys.front().value;
    if (i + 1 >= static_cast<int>(keys.size())) return keys.back().value;
    const AnimKey &a = keys[i], &b = keys[i + 1];
    const float span = b.time - a.time;
    return span > 0 ? glm::mix(a.value, b.value, (t - a.time) / span) : b.value;
}

Quat AnimTrack::sampleRotation(float t) const {
    if (keys.empty()) return Quat(1, 0, 0, 0);
    const int i = keyBefore(keys, t);
    if (i < 0) return keyRotation(0);
    const size_t n = keys.size();
    if (static_cast<size_t>(i) + 1 >= n) return keyRotation(n - 1);
    const AnimKey &a = keys[i], &b = keys[i + 1];
    const float span = b.time - a.time;
    if (!(span > 0)) return keyRotation(i + 1);
    const float f = (t - a.time) / span;
    // Tracks that prepareRotations has not been run on have no spans and take the slower way.
    if (static_cast<size_t>(i) >= spans.size()) return glm::slerp(keyRotation(i), keyRotation(i + 1), f);
    // glm::slerp's own steps, with what depends on the keys alone done beforehand.
    const Quat& x = rotations[i];
    const Span& s = spans[i];
    const Quat& z = s.to;
    if (s.linear) return Quat(glm::mix(x.w, z.w, f), glm::mix(x.x, z.x, f), glm::mix(x.y, z.y, f), glm::mix(x.z, z.z, f));
    return (std::sin((1.0f - f) * s.angle) * x + std::sin(f * s.angle) * z) / s.sinAngle;
}

// Fills rotations with one entry per key and spans with one per gap, both by key index, so it must
// run again whenever keys change or move.
void AnimTrack::prepareRotations() {
    rotations.clear();
    spans.clear();
    if (property != TrackProperty::Rotation) return;
    rotations.reserve(keys.size());
    for (const AnimKey& k : keys) rotations.push_back(eulerToQuat(k.value));
    for (size_t i = 0; i + 1 < rotations.size(); ++i) {
        Span s;
        s.to = rotations[i + 1];
        float cosTheta = glm::dot(rotations[i], s.to);
        // q and -q are the same rotation; flipping the sign makes the blend turn the shorter way.
        if (cosTheta < 0.0f) {
            s.to = -s.to;
            cosTheta = -cosTheta;
        }
        // For nearly equal rotations the sine is close to 0 and sampleRotation could not divide by
        // it.
        s.linear = cosTheta > 1.0f - glm::epsilon<float>();
        if (!s.linear) {
            s.angle = std::acos(cosTheta);
            s.sinAngle = std::sin(s.angle);
        }
        spans.push_back(s);
    }
}

namespace {
void prepare(std::vector<AnimTrack>& tracks) {
    for (auto& t : tracks) {
        // Sorting comes first because rotations follow the key order. It must be stable: keys at
        // the same time form a jump, and swapping them would reverse it.
        std::stable_sort(t.keys.begin(), t.keys.end(), [](const AnimKey& a, const AnimKey& b) { return a.time < b.time; });
        t.prepareRotations();
    }
}
}  // namespace

// Works on a copy, made at the first call and then shared by the animators that use the clip, so
// the clip's own tracks keep their order.
std::shared_ptr<const std::vector<AnimTrack>> AnimClip::prepared() {
    if (!prepared_) {
        auto copy = std::make_shared<std::vector<AnimTrack>>(tracks);
        prepare(*copy);
        prepared_ = std::move(copy);
    }
    return prepared_;
}

void Animator::bind() {
    // Once only: on a later enabling the parts may stand in an animated pose, which would be taken
    // for their rest pose.
    if (bound_) return;
    bound_ = true;
    // Sized before the loop because stateTracks_ keeps pointers to tracks inside these lists.
    stateTracks_.assign(states.size(), {});
    ownTracks_.assign(states.size(), {});
    clipTracks_.assign(states.size(), {});
    auto targetIndex = [&](const std::string& name) -> long {
        // An empty name is the animator's own object, a name with a slash is a path from it, and
        // any other is searched for at every depth below.
        SceneObject* o = name.empty() ? &object()
                         : name.find('/') != std::string::npos
                             ? (object().transform().find(name) ? &object().transform().find(name)->object() : nullptr)
                             : findBelow(object(), name);
        if (!o) return -1;
        // Tracks moving the same part share one target, so its position and rotation end up in one
        // pose.
        for (size_t i = 0; i < targets_.size(); ++i)
            if (targets_[i].object.get() == o) return static_cast<long>(i);
        Target t;
        t.object = o;
        t.raw = o;
        t.rest = {o->transform().localPosition(), o->transform().localRotation(), o->transform().localScale()};
        t.shown = t.rest;
        targets_.push_back(t);
        return static_cast<long>(targets_.size() - 1);
    };
    for (size_t si = 0; si < states.size(); ++si) {
        const AnimState& s = states[si];
        std::vector<AnimTrack>& own = ownTracks_[si];
        AnimClip* clip = nullptr;
        if (!s.clip.empty()) {
            clip = engine().assets().resource<AnimClip>(s.clip);
            if (!clip) log::error("Animator on " + object().name() + ": no animation clip " + s.clip);
        }
        const std::vector<AnimTrack>* tracks = &own;
        if (clip && s.tracks.empty()) {
            // Holding the shared pointer keeps the tracks alive for the raw pointers in
            // stateTracks_.
            clipTracks_[si] = clip->prepared();
            tracks = clipTracks_[si].get();
        } else {
            if (clip) own = clip->tracks;
            // The state's tracks go after the clip's, and applyPose lets the later one win, so
            // they override the clip for the same part and property.
            own.insert(own.end(), s.tracks.begin(), s.tracks.end());
            prepare(own);
        }
        for (auto& t : *tracks) {
            const long ti = targetIndex(t.target);
            if (ti < 0) {
                log::error("Animator on " + object().name() + ": state " + s.name + " animates " + t.target +
                           ", which it does not have");
                continue;
            }
            stateTracks_[si].push_back({&t, static_cast<size_t>(ti)});
        }
    }
}

void Animator::applyPose() {
    if (targets_.empty()) return;
    const AnimState* shown = state();
    const size_t si = shown ? static_cast<size_t>(shown - states.data()) : states.size();
    std::vector<Pose>& pose = pose_;  // kept between frames: no allocation per animator per frame
    pose.resize(targets_.size());
    for (size_t i = 0; i < targets_.size(); ++i) pose[i] = targets_[i].rest;  // parts no track moves rest
    // States added after bind have no bound tracks and show the rest pose.
    if (si < stateTracks_.size())
        for (auto& bt : stateTracks_[si]) {
            Pose& p = pose[bt.target];
            switch (bt.track->property) {
                case TrackProperty::Position: p.position = bt.track->sample(time_); break;
                case TrackProperty::Rotation: p.rotation = bt.track->sampleRotation(time_); break;
                case TrackProperty::Scale: p.scale = bt.track->sample(time_); break;
            }
        }
    // Which parts still exist, asked of all before any is written: the answers lie in as many places in
    // memory, and asked together they arrive together instead of one after another.
    targetLive_.resize(targets_.size());
    for (size_t i = 0; i < targets_.size(); ++i) {
        targetLive_[i] = targets_[i].object.alive();
        if (targetLive_[i]) __builtin_prefetch(&targets_[i].raw->transform(), 1);
    }
    const float w = blendWeight();
    // If the saved pose has another number of parts, it cannot be matched by index and the new
    // pose is shown unblended.
    const bool blending = w < 1 && blendFrom_.size() == pose.size();
    for (size_t i = 0; i < targets_.size(); ++i) {
        Pose p = pose[i];
        if (blending) {
            const Pose& f = blendFrom_[i];
            p.position = glm::mix(f.position, p.position, w);
            p.rotation = glm::slerp(f.rotation, p.rotation, w);
            p.scale = glm::mix(f.scale, p.scale, w);
        }
        // Recorded for lost parts too, so the indexes of the next cross-fade still match.
        targets_[i].shown = p;
        if (targetLive_[i]) {
            Transform& t = targets_[i].raw->transform();
            t.setLocalPosition(p.position);
            t.setLocalRotation(p.rotation);
            t.setLocalScale(p.scale);
        }
    }
}

}  // namespace ms
