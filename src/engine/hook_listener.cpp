// A scene listener that answers a named hook.
#include "engine/hook_listener.h"

#include "engine/engine.h"

namespace ms {

void EventHookListener::onEnable() {
    if (!hook) return;
    Ref<EventHookListener> self(this);
    listenerId_ = hook.hook->addListener([self] {
        if (auto* l = self.get()) l->response.invoke();
    });
    registeredOn_ = hook.hook;
}

void EventHookListener::onDisable() {
    if (auto* h = registeredOn_.get()) h->removeListener(listenerId_);
    registeredOn_.reset();
}

}  // namespace ms
