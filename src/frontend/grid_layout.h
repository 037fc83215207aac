#pragma once
// Lays the children of a UI container out in rows, centred: the level buttons are made in code, one per
// level, so their places cannot be written into the scene.
#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class GridLayout : public Component {
public:
    Vec2 cellSize{150, 150};
    Vec2 spacing{24, 24};
    int columns = 5;

    void arrange();
    void onStart() override { arrange(); }
    void onLateFrame() override;

private:
    int arrangedCount_ = -1;
};

}  // namespace ms
