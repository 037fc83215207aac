#pragma once
// The floor under the world: the player's active form that falls below `floorY` is destroyed at once —
// its health emptied and its death reported to the level controller — instead of falling until the
// clock runs out.
#include "engine/object.h"
#include "engine/ref.h"

namespace ms {

class KillZone : public Component {
public:
    float floorY = -10;

    void onPhysicsStep() override;

private:
    Ref<SceneObject> fallen_;  // reported once per form
};

}  // namespace ms
