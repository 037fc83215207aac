#pragma once
// A timeline director: plays a fixed-length sequence of tracks (objects shown for a span, signals that
// invoke scene events at a time) and reports when it stops.
#include <functional>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/object.h"

namespace ms {

// The target is shown from `start` to `end` and hidden outside the span while the director plays; when
// it stops, the target goes back to the state it had before.
struct ActivationTrack {
    Ref<SceneObject> target;
    float start = 0;
    float end = 1;
};

struct SignalTrack {
    float time = 0;
    SceneEvent signal;
};

class TimelineDirector : public Component {
public:
    float duration = 3;
    bool playOnAwake = false;
    bool ignoreTimeScale = false;  // real time instead of game time
    std::vector<ActivationTrack> activations;
    std::vector<SignalTrack> signals;  // each fires once per play
    SceneEvent onStopped;

    void play();  // from the beginning
    void stop();  // reports stopped when it was playing
    bool playing() const { return playing_; }
    float time() const { return time_; }
    int addStoppedListener(std::function<void()> fn) { return onStopped.addListener(std::move(fn)); }
    void removeStoppedListener(int id) { onStopped.removeListener(id); }

    void onCreate() override;
    void onFrame() override;

private:
    void applyActivations();
    bool playing_ = false;
    float time_ = 0;
    std::vector<bool> fired_;
    std::vector<int> before_;
    unsigned plays_ = 0;  // a signal that restarts the director ends the old pass  // per activation track: -1 unknown, else the target's activeSelf at play
};

}  // namespace ms
