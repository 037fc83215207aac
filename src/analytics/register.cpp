/*
 * Registers FbAnalytics by name with one callable method and adds, once per process, a reset that
 * empties its class-wide reference.
 */
#include "game/register.h"

#include "analytics/fb_analytics.h"
#include "engine/engine.h"
#include "engine/registry.h"

namespace ms {

void registerAnalyticsComponents(Registry& r) {
    static const bool resetsAdded = [] {
        Engine::addStaticReset([] { FbAnalytics::f_base.reset(); });
        return true;
    }();
    (void)resetsAdded;

    r.component<FbAnalytics>("FbAnalytics").op("InitializeAnalytics", &FbAnalytics::InitializeAnalytics);
}

}  // namespace ms
