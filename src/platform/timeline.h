#pragma once
// A timeline director: plays a fixed-length sequence of tracks (objects shown for a span, signals that
// invoke scene events at a time) and reports when it stops.
#include <functional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/object.h"

namespace ms {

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
    bool ignoreTimeScale = false;
    std::vector<ActivationTrack> activations;
    std::vector<SignalTrack> signals;
    SceneEvent onStopped;

    void play();
    void stop();  // reports stopped when it was playing
    bool playing() const { return playing_; }
    float time() const { return time_; }
    int addStoppedListener(std::function<void()> fn) { return onStopped.addListener(std::move(fn)); }
    void removeStoppedListener(int id) { onStopped.removeListener(id); }

    void onCreate() override;
    void onFrame() override;

private:
    bool playing_ = false;
    float time_ = 0;
    std::vector<bool> fired_;
};

}  // namespace ms
