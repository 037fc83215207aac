/*
 * Gives registerPlatformComponents its presentation call, which registers no component.
 */
#include "platform/builtin.h"
#include "platform/registry.h"

namespace ms {
void registerPresentationComponents(Registry& r) { (void)r; }
}  // namespace ms
