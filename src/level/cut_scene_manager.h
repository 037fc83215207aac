#pragma once
// A short sequence on a scene object: an event when it first runs, another when it completes (after a
// time, on hiding, or both). Its waits count real time, so a pause does not hold them up.
#include "engine/events.h"
#include "engine/object.h"
#include "engine/routine.h"

namespace ms {

class CutSceneManager : public Component {
public:
    bool timeBased = false;
    float time = 0;
    bool completeOnDisable = false;
    SceneEvent OnStart;
    SceneEvent OnComplete;

    void Complete(float t);
    Routine Deactivate(float t);
    Routine Completed(float t);

    void onStart() override;
    void onDisable() override;
};

}  // namespace ms
