#include "game/register.h"

namespace ms {

void registerGameComponents(Registry& r) {
    registerLevelComponents(r);
    registerFrontendComponents(r);
    registerAdsComponents(r);
    registerPromoComponents(r);
    registerAnalyticsComponents(r);
}

}  // namespace ms
