#include "presentation/animation.h"

#include <algorithm>

#include "engine/log.h"

namespace ms {

// ---- system ------------------------------------------------------------------------------------------

void AnimationSystem::add(Animator& a) {
    for (auto& r : animators_)
        if (r.get() == &a) return;
    animators_.emplace_back(&a);
}

void AnimationSystem::lateUpdate(float dt) {
    std::erase_if(animators_, [](const Ref<Animator>& r) { return !r || r->destroyed(); });
    const auto list = animators_;  // events may add or remove animators
    for (auto& r : list)
        if (auto* a = r.get(); a && a->isActiveAndEnabled()) a->advance(dt);
}

// ---- parameters --------------------------------------------------------------------------------------

bool Animator::isTrigger(const std::string& name) const {
    return std::find(triggerParameters.begin(), triggerParameters.end(), name) != triggerParameters.end() ||
           triggers_.count(name) > 0;
}

void Animator::setBool(const std::string& name, bool v) { bools_[name] = v; }

bool Animator::getBool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

void Animator::setTrigger(const std::string& name) { triggers_[name] = true; }

void Animator::resetTrigger(const std::string& name) {
    if (auto it = triggers_.find(name); it != triggers_.end()) it->second = false;
}

// ---- states ------------------------------------------------------------------------------------------

const AnimState* Animator::state() const {
    for (auto& s : states)
        if (s.name == current_) return &s;
    return nullptr;
}

void Animator::enter(const std::string& name) {
    current_ = name;
    time_ = 0;
    ++entered_;
}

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
    if (!defaultState.empty())
        enter(defaultState);
    else if (!states.empty())
        enter(states.front().name);
}

bool Animator::conditionsHold(const AnimTransition& t, bool stateEnded) const {
    if (t.conditions.empty()) return stateEnded;
    for (auto& c : t.conditions) {
        if (isTrigger(c.parameter)) {
            auto it = triggers_.find(c.parameter);
            if (it == triggers_.end() || !it->second) return false;
        } else if (getBool(c.parameter) != c.value) {
            return false;
        }
    }
    return true;
}

bool Animator::checkTransitions(bool stateEnded) {
    for (auto& t : transitions) {
        const bool fromAny = t.from.empty() || t.from == "Any";
        if (!fromAny && t.from != current_) continue;
        if (!conditionsHold(t, stateEnded)) continue;
        bool usesTrigger = false;
        for (auto& c : t.conditions) usesTrigger |= isTrigger(c.parameter);
        if (fromAny && t.to == current_ && !usesTrigger) continue;
        const bool known = std::any_of(states.begin(), states.end(), [&](auto& s) { return s.name == t.to; });
        if (!known) {
            log::error("Animator on " + object().name() + " has no state " + t.to);
            continue;
        }
        for (auto& c : t.conditions)
            if (isTrigger(c.parameter)) triggers_[c.parameter] = false;
        enter(t.to);
        return true;
    }
    return false;
}

bool Animator::fire(float from, float to, bool toEnd) {
    const AnimState* s = state();
    if (!s) return true;
    const unsigned pass = entered_;
    const std::string name = current_;
    // Copy: an operation may edit this animator's states.
    const std::vector<AnimEvent> events = s->events;
    Registry& reg = engine().registry();
    for (auto& e : events) {
        if (e.time < from || (toEnd ? e.time > to : e.time >= to)) continue;
        bool received = false;
        SceneObject& o = object();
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
        if (destroyed() || !isActiveAndEnabled() || entered_ != pass) return false;
    }
    return true;
}

void Animator::advance(float dt) {
    if (current_.empty()) return;
    float remaining = dt * speed;
    // Bounded: a zero-length looping state must not spin forever.
    for (int guard = 0; guard < 16; ++guard) {
        const AnimState* s = state();
        if (!s) return;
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
        if (remaining <= 0) return;
        const float from = time_;
        const float to = time_ + remaining;
        if (to < s->length) {
            time_ = to;
            fire(from, to, false);
            return;
        }
        // Reaches the end of the state in this step.
        remaining = to - s->length;
        const float length = s->length;
        const bool loop = s->loop;
        time_ = length;
        if (!fire(from, length, true)) return;
        if (loop) {
            time_ = 0;
            if (length <= 0) return;
            continue;
        }
        // Non-looping: the end is handled (transition or next) on the next pass of this loop.
        time_ = length + remaining;
        remaining = 0;
    }
}

}  // namespace ms
