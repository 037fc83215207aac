#include "game/register.h"

#include "analytics/fb_analytics.h"
#include "platform/engine.h"
#include "platform/registry.h"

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
