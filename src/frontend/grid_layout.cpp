/*
 * Places child UIRects in a grid hanging from the container's top centre, and does so again on a
 * late frame when the child count has changed.
 */
#include "frontend/grid_layout.h"

#include <algorithm>

#include "presentation/ui.h"

namespace ms {

void GridLayout::arrange() {
    const int cols = std::max(columns, 1);
    int i = 0;
    for (SceneObject* child : object().children()) {
        auto* r = child->getComponent<UIRect>();
        if (!r || child->destroyed()) continue;
        const int col = i % cols, row = i / cols;
        const int inRow = cols;
        // Three columns of 150 with spacing 24 are 498 wide, with centres at -174, 0 and 174.
        const float rowWidth = inRow * cellSize.x + (inRow - 1) * spacing.x;
        r->anchorMin = r->anchorMax = Vec2(0.5f, 1.0f);
        r->pivot = Vec2(0.5f, 1.0f);
        r->sizeDelta = cellSize;
        r->anchoredPosition = Vec2(-rowWidth / 2 + cellSize.x / 2 + col * (cellSize.x + spacing.x),
                                   -row * (cellSize.y + spacing.y));
        ++i;
    }
    // Counts skipped children too, to match the test in onLateFrame.
    arrangedCount_ = static_cast<int>(object().children().size());
}

void GridLayout::onLateFrame() {
    if (static_cast<int>(object().children().size()) != arrangedCount_) arrange();
}

}  // namespace ms
