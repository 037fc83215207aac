#include "game/register.h"
#include "platform/registry.h"

namespace ms {

void registerFrontendComponents(Registry& r) { (void)r; }

}  // namespace ms
