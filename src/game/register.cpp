#include "game/register.h"

#include "packages/register.h"
#include "physics/register.h"
#include "presentation/register.h"

namespace ms {

void registerGameComponents(Registry& r) {
    // Lower layers first: the engine's own types come with the registry itself.
    registerPhysicsTypes(r);
    registerPresentationTypes(r);
    registerPackageTypes(r);
    registerLevelComponents(r);
    registerFrontendComponents(r);
    registerPlayerComponents(r);
    registerEnemiesComponents(r);
    registerAdsComponents(r);
    registerPromoComponents(r);
    registerAnalyticsComponents(r);
}

}  // namespace ms
