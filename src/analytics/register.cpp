#include "game/register.h"
#include "platform/registry.h"

namespace ms {

void registerAnalyticsComponents(Registry& r) { (void)r; }

}  // namespace ms
