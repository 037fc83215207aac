/*
 * Builds a small play scene as JSON for GameManager and gives tests short ways to drive and
 * inspect it. playScene makes the data, loadPlay loads it, and startPlay also runs the first
 * frame. Objects refer to each other by text, with the path before the colon and the component
 * type after it, so a renamed object needs its references changed too. The lookup helpers search
 * the live scene and therefore need a load first.
 */
#include "level/level_test_support.h"

#include "level/game_manager.h"
#include "presentation/audio.h"
#include "presentation/ui.h"

namespace ms::test {

using nlohmann::json;

namespace {
// With localize set, the object also gets a Localize component beside its UIText; here only the
// instruction text asks for it.
json textObject(const std::string& name, bool localize = false) {
    json comps = json::array({{{"type", "UIText"}}});
    if (localize) comps.push_back({{"type", "Localize"}});
    return {{"name", name}, {"components", comps}};
}
}  // namespace

json LevelTest::playScene(const std::vector<LevelSpec>& levels, float timer) const {
    // Each Event field is given a hook of the same name, which is the name to pass to hookRaised.
    // References without a colon, such as UI/SkipLevel, mean the object itself.
    json ui = {
        {"name", "UI"},
        {"components",
         json::array({{{"type", "UIManager"},
                       {"txtTime", "UI/Time:UIText"},
                       {"txtIns", "UI/Ins:UIText"},
                       {"txtSuccessTotalCash", "UI/Success:UIText"},
                       {"txtFailCash", "UI/Fail:UIText"},
                       {"txtRobots", "UI/Robots:UIText"},
                       {"txtCars", "UI/Cars:UIText"},
                       {"txtJets", "UI/Jets:UIText"},
                       {"imgHealthBar", "UI/Health:UIImage"},
                       {"imgStaminaBar", "UI/Stamina:UIImage"},
                       {"btnSkipLevel", "UI/SkipLevel"},
                       {"EventBeforeStart", "EventBeforeStart"},
                       {"EventInstruction", "EventInstruction"},
                       {"EventGameStart", "EventGameStart"},
                       {"EventGamePause", "EventGamePause"},
                       {"EventGameResume", "EventGameResume"},
                       {"EventGameOver", "EventGameOver"},
                       {"EventLevelUp", "EventLevelUp"},
                       {"EventLevelUpRate", "EventLevelUpRate"}}})},
        {"children",
         json::array({textObject("Time"), textObject("Ins", true), textObject("Success"), textObject("Fail"),
                      textObject("Robots"), textObject("Cars"), textObject("Jets"),
                      {{"name", "Health"}, {"components", json::array({{{"type", "UIImage"}, {"fillAmount", 0}}})}},
                      {{"name", "Stamina"}, {"components", json::array({{{"type", "UIImage"}, {"fillAmount", 0}}})}},
                      {{"name", "SkipLevel"}, {"active", false}}})}};

    json objects = json::array();
    objects.push_back(ui);
    objects.push_back({{"name", "HUD"}, {"components", json::array({{{"type", "Canvas"}}})}});
    objects.push_back(
        {{"name", "Music"},
         {"components",
          json::array({{{"type", "AudioSource"}, {"clip", "Music"}, {"loop", true}, {"playOnStart", true}, {"music", true}}})}});
    // Only these two effects are listed, so a test that expects another clip from this player must
    // add it here.
    objects.push_back({{"name", "Audio"},
                       {"components",
                        json::array({{{"type", "SoundPlayer"},
                                      {"sounds", json::array({{{"name", "LevelUp"}}, {{"name", "LevelFail"}}})}}})}});
    // The robot and its camera start switched off. The GM entry below names them as the robot
    // form.
    objects.push_back({{"name", "Robot"}, {"tag", "Player"}, {"active", false}});
    objects.push_back({{"name", "RobotCam"}, {"active", false}});

    json table = json::array();
    for (size_t i = 0; i < levels.size(); ++i) {
        const auto& l = levels[i];
        // Names count from 1 while the index counts from 0. The third level has i = 2 and becomes
        // Level3, starting at Start3 on (20, 0, 5); the differing x shows which start point was
        // used.
        const std::string n = std::to_string(i + 1);
        objects.push_back({{"name", "Level" + n}, {"active", false}});
        objects.push_back({{"name", "Start" + n}, {"position", {double(i) * 10, 0, 5}}, {"rotation", {0, 90, 0}}});
        json entry = {{"levelDesc", "Level " + n},
                      {"item", "Level" + n},
                      {"playerPos", "Start" + n},
                      {"targetRobots", l.robots},
                      {"targetCars", l.cars},
                      {"targetJets", l.jets},
                      {"hasIns", l.hasIns},
                      {"instruction", l.instruction}};
        // Without a cut scene both keys are left out of the entry, so the level keeps its own
        // defaults for them.
        if (l.cutScene) {
            objects.push_back({{"name", "Cut" + n},
                               {"components", json::array({{{"type", "TimelineDirector"}, {"duration", 1}}})}});
            entry["hasPreCutScene"] = true;
            entry["cutScene"] = "Cut" + n + ":TimelineDirector";
        }
        table.push_back(entry);
    }
    // Both ends of the time range are the same number, so the countdown drawn from it is exactly
    // timer: 100 gives 100, never a random value. The level entries set no range of their own that
    // could replace it.
    objects.push_back({{"name", "GM"},
                       {"components",
                        json::array({{{"type", "GameManager"},
                                      {"levels", table},
                                      {"timeMinMax", {timer, timer}},
                                      {"CanvasHUD", "HUD:Canvas"},
                                      {"robot", {{"player", "Robot"}, {"camera", "RobotCam"}, {"controls", json::array()}}}}})}});
    return {{"name", "MainScene"}, {"objects", objects}};
}

void LevelTest::loadPlay(const std::vector<LevelSpec>& levels, float timer) {
    engine().scenes().loadNow("MainScene", playScene(levels, timer), "MainScene.json");
}

// Use loadPlay alone when something must be changed between the load and the start step.
void LevelTest::startPlay(const std::vector<LevelSpec>& levels, float timer) {
    loadPlay(levels, timer);
    engine().step();
}

// Call only once a play scene is loaded. The check is an EXPECT because gtest's ASSERT macros
// return without a value and do not compile in a function that returns a reference.
GameManager& LevelTest::gm() const {
    auto* g = GameManager::ins.get();
    EXPECT_NE(g, nullptr);
    return *g;
}

// Looks in the loaded scene first, then among the persistent objects, where UI kept across scene
// loads is found. The path must name an object that has a UIText.
UIText& LevelTest::text(const std::string& path) const {
    auto* o = engine_->find(path);
    if (!o) o = engine_->scenes().persistent().find(path);
    EXPECT_NE(o, nullptr) << path;
    return *o->getComponent<UIText>();
}

Canvas& LevelTest::hud() const { return *engine_->find("HUD")->getComponent<Canvas>(); }

// A running total for the hook, so compare the counts before and after to measure one action.
int LevelTest::hookRaised(const std::string& hook) { return engine().hooks().get(hook).raisedCount(); }

int LevelTest::sfxPlayed(const std::string& clip) { return engine().service<AudioOutput>().countPlayed(clip); }

// Reports kills straight to the controller, as the scene holds no enemies. kill("car", 2) calls
// OnEnemyCarKill twice; an unknown kind or a count of 0 does nothing, so a misspelt kind passes
// silently.
void LevelTest::kill(const std::string& kind, int n) {
    for (int i = 0; i < n; ++i) {
        if (kind == "robot") gm().OnEnemyRobotKill();
        if (kind == "car") gm().OnEnemyCarKill();
        if (kind == "jet") gm().OnEnemyJetKill();
    }
}

}  // namespace ms::test
