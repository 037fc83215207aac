#pragma once
// The scene-data listener of named event hooks.
#include "engine/events.h"
#include "engine/object.h"

namespace ms {

// Answers a named hook with a scene event while enabled.
class EventHookListener : public Component {
public:
    HookRef hook;
    SceneEvent response;
    void onEnable() override;
    void onDisable() override;

private:
    int listenerId_ = 0;
    Ref<EventHook> registeredOn_;
};

}  // namespace ms
