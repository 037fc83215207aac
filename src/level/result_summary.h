#pragma once
// The facts of an ended level on its result panel: the kills by kind against the targets, the time left
// and, on a loss, whether the clock ran out or the player's form was destroyed. It reads the level
// controller's state when its panel is shown (the panel hooks show it once the score is in).
#include <string>

#include "engine/object.h"
#include "engine/ref.h"

namespace ms {

class GameManager;
class UIText;

class ResultSummary : public Component {
public:
    // "ROBOTS 2/3"; a kind the level does not ask for is hidden. The shown ones and the time left stand
    // centred in a row, `spacing` apart (when their objects are children of this one).
    Ref<UIText> txtRobots, txtCars, txtJets;
    Ref<UIText> txtTimeLeft;  // "TIME LEFT 01:05"
    Ref<UIText> txtCause;     // losses only: why
    std::string robotsLabel = "ROBOTS";
    std::string carsLabel = "CARS";
    std::string jetsLabel = "JETS";
    std::string timeLeftLabel = "TIME LEFT";
    std::string timeUpText = "TIME RAN OUT";
    std::string destroyedText = "YOU WERE DESTROYED";
    float spacing = 160;

    struct Facts {
        int robots = 0, cars = 0, jets = 0;                 // destroyed, toward the targets
        int targetRobots = 0, targetCars = 0, targetJets = 0;
        int secondsLeft = 0;                                // rounded up: 0 only when the clock ran out
        enum class Outcome { Playing, Won, TimeUp, Destroyed } outcome = Outcome::Playing;
    };
    static Facts factsOf(GameManager& gm);
    static std::string clock(int seconds);  // "01:05"

    void Refresh();
    void onEnable() override;
};

}  // namespace ms
