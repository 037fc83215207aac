// Scene-data names of the engine's own components.
#include "engine/register.h"

#include "engine/hook_listener.h"
#include "engine/registry.h"

namespace ms {

void registerEngineTypes(Registry& r) {
    r.component<EventHookListener>("EventHookListener")
        .field("hook", &EventHookListener::hook)
        .field("response", &EventHookListener::response);
}

}  // namespace ms
