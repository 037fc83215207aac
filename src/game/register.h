#pragma once
namespace ms {
class Registry;
// Every component type, record and asset of the game.
void registerGameComponents(Registry& r);

void registerLevelComponents(Registry& r);
void registerFrontendComponents(Registry& r);
void registerPlayerComponents(Registry& r);
void registerEnemiesComponents(Registry& r);
void registerAdsComponents(Registry& r);
void registerPromoComponents(Registry& r);
void registerAnalyticsComponents(Registry& r);
}  // namespace ms
