#include "game/register.h"
#include "platform/registry.h"

namespace ms {

void registerAdsComponents(Registry& r) { (void)r; }

}  // namespace ms
