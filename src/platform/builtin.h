#pragma once
#include "platform/events.h"
#include "platform/object.h"

namespace ms {

class Registry;
void registerPlatformComponents(Registry& r);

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

namespace ms {
// Component types of the platform's areas, each registered by its own file.
void registerPhysicsComponents(Registry& r);       // physics, navigation, character, vehicle, patrol, minimap
void registerDriveSwitch(Registry& r);             // the robot / car switch (drive_switch.h), from the one above
void registerPresentationComponents(Registry& r);  // renderers, camera, UI, audio, animation, timeline, localization
}  // namespace ms
