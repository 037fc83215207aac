/*
 * Satisfies registerPlatformComponents' call for this area without registering any component.
 */
#include "platform/builtin.h"
#include "platform/registry.h"

namespace ms {
void registerPhysicsComponents(Registry& r) { (void)r; }
}  // namespace ms
