// Components every scene can use, whatever the game.
#include "platform/builtin.h"

#include "platform/engine.h"

namespace ms {

void EventHookListener::onEnable() {
    if (!hook) return;
    // The callback holds a Ref instead of this, so a call arriving after the component is gone
    // does nothing.
    Ref<EventHookListener> self(this);
    listenerId_ = hook.hook->addListener([self] {
        if (auto* l = self.get()) l->response.invoke();
    });
    // Kept separately because the public hook field may be reassigned while enabled; onDisable
    // must unregister from the hook actually used.
    registeredOn_ = hook.hook;
}

void EventHookListener::onDisable() {
    if (auto* h = registeredOn_.get()) h->removeListener(listenerId_);
    registeredOn_.reset();
}

void registerPlatformComponents(Registry& r) {
    r.component<EventHookListener>("EventHookListener")
        .field("hook", &EventHookListener::hook)
        .field("response", &EventHookListener::response);
    registerPhysicsComponents(r);
    registerPresentationComponents(r);
}

}  // namespace ms
