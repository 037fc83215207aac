/*
 * Runs a clock over a list of tracks: targets are switched on and off by time span, and signals
 * fire as the clock reaches them. play() records each target's active state and resets the clock,
 * onFrame() advances it, and stop() puts the states back before it tells the listeners.
 */
#include "presentation/timeline.h"

#include "engine/engine.h"
#include "engine/log.h"

namespace ms {

void TimelineDirector::onCreate() {
    if (playOnAwake) play();
}

void TimelineDirector::play() {
    // A hidden director does not advance, so nothing would ever report its stop: say so.
    if (!enabled() || !object().activeInHierarchy())
        log::error("Timeline on " + object().name() + " plays while hidden: it waits until shown");
    if (playing_) {
        // Starting over: put the targets back first so their "before" state is the real one.
        for (size_t i = 0; i < activations.size() && i < before_.size(); ++i)
            if (auto* o = activations[i].target.get(); o && before_[i] >= 0) o->setActive(before_[i] != 0);
    }
    playing_ = true;
    ++plays_;
    time_ = 0;
    fired_.assign(signals.size(), false);
    before_.assign(activations.size(), -1);
    for (size_t i = 0; i < activations.size(); ++i)
        if (auto* o = activations[i].target.get()) before_[i] = o->activeSelf() ? 1 : 0;
    // Applied at once, so targets outside their span at time 0 are hidden without waiting for the
    // next frame.
    applyActivations();
}

void TimelineDirector::applyActivations() {
    for (auto& a : activations)
        if (auto* o = a.target.get(); o && !o->destroyed()) o->setActive(time_ >= a.start && time_ < a.end);
}

void TimelineDirector::stop() {
    if (!playing_) return;
    // Cleared before the listeners run, so one of them can call play() again.
    playing_ = false;
    for (size_t i = 0; i < activations.size() && i < before_.size(); ++i)
        if (auto* o = activations[i].target.get(); o && !o->destroyed() && before_[i] >= 0)
            o->setActive(before_[i] != 0);
    onStopped.invoke();
}

void TimelineDirector::onFrame() {
    if (!playing_) return;
    const Time& t = engine().time();
    time_ += ignoreTimeScale ? t.unscaledDeltaTime : t.deltaTime;
    const bool done = time_ >= duration;
    if (done) time_ = duration;
    applyActivations();
    // The count tells a restarted pass from the current one, since playing_ is true in both.
    const unsigned pass = plays_;
    for (size_t i = 0; i < signals.size() && i < fired_.size(); ++i) {
        if (fired_[i] || signals[i].time > time_) continue;
        fired_[i] = true;
        signals[i].signal.invoke();
        if (!playing_ || plays_ != pass || destroyed()) return;  // a signal stopped or restarted it
    }
    if (done) stop();
}

}  // namespace ms
