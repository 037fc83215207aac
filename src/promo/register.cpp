#include "game/register.h"
#include "platform/registry.h"

namespace ms {

void registerPromoComponents(Registry& r) { (void)r; }

}  // namespace ms
