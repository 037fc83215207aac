#pragma once
// The minimap: a player target and markers on the objects to show. The shell draws it in a screen corner
// from blips(): every shown marker's place relative to the target, in the map's own frame.
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace ms {

class MinimapMarker : public Component {
public:
    bool isActive = true;         // the active flag: a marker whose flag is cleared is not drawn
    std::string kind = "Enemy";   // "Player", "Enemy", "Vehicle", "Objective" … (the shell picks the icon)
    Vec4 color{0.9f, 0.2f, 0.2f, 1};
    float size = 1;               // relative icon size

    void Hide() { hidden_ = true; }
    void Show() { hidden_ = false; }
    bool hidden() const { return hidden_; }
    bool shown() const { return isActive && !hidden_ && isActiveAndEnabled(); }

private:
    bool hidden_ = false;
};

struct MinimapBlip {
    Vec2 offset{0};      // in map units of -1..1 from the centre: x to the right, y ahead
    float distance = 0;  // world units from the target
    bool clamped = false;  // beyond the range: drawn on the rim, pointing its way
    Vec4 color{1};
    std::string kind;
    float size = 1;
    const MinimapMarker* marker = nullptr;
};

class Minimap : public Component {
public:
    Ref<SceneObject> playerTarget;  // the object tagged "Player" when empty
    float range = 60;               // world units from the centre to the rim
    bool rotateWithTarget = true;   // "ahead" is the target's heading; else world +Z
    float size = 180;               // pixels, the shell's drawing size
    int corner = 1;                 // 0 top left, 1 top right, 2 bottom left, 3 bottom right
    Vec4 background{0.05f, 0.08f, 0.1f, 0.7f};

    void setPlayerTarget(Transform* t) { playerTarget = t ? &t->object() : nullptr; }
    SceneObject* target() const;
    float heading() const;  // degrees, the map's "ahead" about world up
    std::vector<MinimapBlip> blips() const;

    // The minimap the shell draws: the first live one.
    static Minimap* main();
};

}  // namespace ms
