/*
 * Takes a snapshot of the game manager's level counters, timer and end flags, then writes it into
 * the panel's texts. Enabling the component triggers a refresh, which does nothing when no game
 * manager exists. The snapshot is built apart from the drawing, so the texts and their layout work
 * from one consistent set of values.
 */
#include "level/result_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "level/game_manager.h"
#include "presentation/ui.h"

namespace ms {

ResultSummary::Facts ResultSummary::factsOf(GameManager& gm) {
    Facts f;
    if (const GameManager::Levels* lv = gm.currentLevel()) {
        // Negative targets become 0, which also keeps the upper bound of the clamps below from
        // falling under their lower bound.
        f.targetRobots = std::max(0, lv->targetRobots);
        f.targetCars = std::max(0, lv->targetCars);
        f.targetJets = std::max(0, lv->targetJets);
    }
    // The counters stop at 0, so the kills toward a target never pass it.
    f.robots = std::clamp(f.targetRobots - gm.countRemainingRobots, 0, f.targetRobots);
    f.cars = std::clamp(f.targetCars - gm.countRemainingCars, 0, f.targetCars);
    f.jets = std::clamp(f.targetJets - gm.countRemainingJets, 0, f.targetJets);
    f.secondsLeft = std::max(0, static_cast<int>(std::ceil(gm.myTimer)));
    // A win is tested first, so it prevails if both flags are set; with neither, the outcome stays
    // Playing.
    if (GameManager::levelUpInProgress)
        f.outcome = Facts::Outcome::Won;
    else if (GameManager::levelFailInProgress)
        // The countdown ends a level at 0 exactly; a destroyed form stops the clock with time on it.
        f.outcome = gm.myTimer <= 0 ? Facts::Outcome::TimeUp : Facts::Outcome::Destroyed;
    return f;
}

std::string ResultSummary::clock(int seconds) {
    seconds = std::max(0, seconds);
    char text[16];
    // Minutes are not wrapped into hours: 65 gives "01:05" and 6000 gives "100:00".
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

void ResultSummary::onEnable() { Refresh(); }

void ResultSummary::Refresh() {
    GameManager* gm = GameManager::ins.get();
    if (!gm) return;
    const Facts f = factsOf(*gm);

    struct Item {
        UIText* text;
        bool shown;
    };
    std::vector<Item> row;
    auto kills = [&](const Ref<UIText>& t, const std::string& label, int n, int target) {
        if (UIText* text = t.get()) {
            text->text = label + " " + std::to_string(n) + "/" + std::to_string(target);
            text->object().setActive(target > 0);
            row.push_back({text, target > 0});
        }
    };
    kills(txtRobots, robotsLabel, f.robots, f.targetRobots);
    kills(txtCars, carsLabel, f.cars, f.targetCars);
    kills(txtJets, jetsLabel, f.jets, f.targetJets);
    if (UIText* t = txtTimeLeft.get()) {
        t->text = timeLeftLabel + " " + clock(f.secondsLeft);
        row.push_back({t, true});
    }
    if (UIText* t = txtCause.get()) {
        const bool lost = f.outcome == Facts::Outcome::TimeUp || f.outcome == Facts::Outcome::Destroyed;
        t->text = f.outcome == Facts::Outcome::TimeUp ? timeUpText : lost ? destroyedText : "";
        t->object().setActive(lost);
    }

    // The offsets need the total, so the shown direct children are counted before one is moved.
    int shown = 0;
    for (auto& i : row) shown += i.shown && i.text->object().parent() == &object();
    int k = 0;
    for (auto& i : row) {
        // Skipped items use up no slot. With spacing 160, three items land at -160, 0 and 160, two
        // at -80 and 80.
        if (!i.shown || i.text->object().parent() != &object()) continue;
        if (auto* r = i.text->getComponent<UIRect>())
            r->anchoredPosition.x = (static_cast<float>(k) - (shown - 1) * 0.5f) * spacing;
        ++k;
    }
}

}  // namespace ms
