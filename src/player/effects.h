#pragma once
// Effects that clean up after themselves: the object removes itself a while after it starts, so the code
// that makes a copy never has to.
#include "engine/object.h"

namespace ms {

class RemoveAfter : public Component {
public:
    float seconds = 1;  // of game time
    void onStart() override;
};

}  // namespace ms
