#include "game/register.h"
#include "platform/registry.h"

namespace ms {

void registerLevelComponents(Registry& r) { (void)r; }

}  // namespace ms
