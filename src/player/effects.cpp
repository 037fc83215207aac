/*
 * Schedules its object's destruction at start, treating a negative delay as zero.
 */
#include "player/effects.h"

#include "engine/engine.h"

namespace ms {

void RemoveAfter::onStart() { engine().destroy(&object(), seconds > 0 ? seconds : 0); }

}  // namespace ms
