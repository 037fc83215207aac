#pragma once
// What a level button says of its level: its name (the description up to its colon: "West yard") and
// small icons for how many robots, cars and jets the level asks the player to destroy. They are read from
// the level table in the play scene's own data, so the grid cannot disagree with the level it starts.
#include <optional>
#include <string>

#include "engine/object.h"
#include "engine/ref.h"

namespace ms {

class UIText;

class LevelGoals : public Component {
public:
    struct Targets {
        int robots = 0, cars = 0, jets = 0;
        std::string title;  // "" when the level has no description
    };

    std::string tableScene = "MainScene";  // the scene whose level controller holds the table
    // One badge per kind (an icon and a count); a kind the level does not ask for is hidden.
    Ref<SceneObject> robots, cars, jets;
    Ref<UIText> txtRobots, txtCars, txtJets;
    Ref<UIText> txtTitle;  // the level's name (optional)
    float spacing = 46;  // between the centres of the shown badges, which stand centred in a row

    void onStart() override;

    // The targets of level `number` (1-based) in the table of `scene`; nothing when the scene, its
    // controller or that entry is missing.
    static std::optional<Targets> targetsOf(Engine& e, const std::string& scene, int number);
    // "West yard: the first patrol car" -> "West yard"; a description without a colon is its own name.
    static std::string titleOf(const std::string& description);
};

}  // namespace ms
