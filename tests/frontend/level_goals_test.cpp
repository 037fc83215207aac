// The goal icons of the level buttons: what the level table of the play scene asks for.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "frontend/level_goals.h"
#include "presentation/ui.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

using Json = nlohmann::json;

// Buttons named after their level, each with three badges, over a table kept in the fixtures.
class LevelGoalsTest : public EngineTest {
protected:
    EngineConfig config() override {
        EngineConfig c;
        c.assetsDir = MS_FIXTURES_DIR "/frontend/goals";
        return c;
    }
    // Returns the JSON of one root object. Its LevelGoals references are full paths from the scene
    // root, such as "2/Cars/Count:UIText", so each button needs a name of its own and has to stand
    // at the top of the scene.
    static std::string button(const std::string& name, const std::string& table) {
        std::string badges;
        for (const char* kind : {"Robots", "Cars", "Jets"})
            badges += std::string(badges.empty() ? "" : ",") + R"({"name":")" + kind +
                      R"(","components":[{"type":"UIRect"}],"children":[{"name":"Count","components":[{"type":"UIText"}]}]})";
        return R"({"name":")" + name + R"(","components":[{"type":"UIRect"},{"type":"LevelGoals","tableScene":")" +
               table + R"(","robots":")" + name + R"(/Robots","cars":")" + name + R"(/Cars","jets":")" + name +
               R"(/Jets","txtRobots":")" + name + R"(/Robots/Count:UIText","txtCars":")" + name +
               R"(/Cars/Count:UIText","txtJets":")" + name + R"(/Jets/Count:UIText","txtTitle":")" + name +
               R"(/Title:UIText"}],"children":[)" + badges + R"(,{"name":"Title","components":[{"type":"UIText"}]}]})";
    }
    // "R3 C- J-": the count of each shown badge, "-" for a hidden one.
    std::string badges(const std::string& name) {
        std::string out;
        for (const char* kind : {"Robots", "Cars", "Jets"}) {
            SceneObject* b = obj(name + "/" + kind);
            // EXPECT records the failure but goes on, and ASSERT cannot be used in a function that
            // returns a value. The "?" therefore ends the text before the missing badge is
            // dereferenced.
            EXPECT_TRUE(b);
            if (!b) return "?";
            // Only the first letter of the kind is kept. For button 1 the pieces are "R3", " C-"
            // and " J-", with the space put before every piece but the first.
            out += std::string(out.empty() ? "" : " ") + kind[0] +
                   (b->activeSelf() ? obj(name + "/" + kind + "/Count")->getComponent<UIText>()->text : "-");
        }
        return out;
    }
    SceneObject* obj(const std::string& path) { return engine().scenes().active()->find(path); }
    float x(const std::string& path) { return obj(path)->getComponent<UIRect>()->anchoredPosition.x; }
};

TEST_F(LevelGoalsTest, BadgesShowTheKindsTheLevelAsksForCentredInARow) {
    loadSceneJson("Grid", R"({"name":"Grid","objects":[)" + button("1", "Table") + "," + button("2", "Table") + "," +
                              button("3", "Table") + "," + button("4", "Table") + "," + button("5", "Table") + "," +
                              button("Extra", "Table") + "," + button("6", "NoTable") + "," +
                              button("7", "Missing") + "]}");
    // The badges and titles are filled in while the scene runs, so one step has to pass before
    // anything is read.
    engine().step();
    const std::pair<const char*, const char*> cases[] = {
        {"1", "R3 C- J-"},     {"2", "R- C2 J1"}, {"3", "R1 C1 J1"},
        {"4", "R- C- J-"},     // nonsense counts show nothing
        {"5", "R- C- J-"},     // past the end of the table
        {"Extra", "R- C- J-"}, // not a level number
        {"6", "R- C- J-"},     // a scene without a level controller
        {"7", "R- C- J-"},     // no such scene
    };
    for (auto& [name, expected] : cases) EXPECT_EQ(badges(name), expected) << name;
    // The name is the description up to its first colon, trimmed; nothing without a description.
    const std::pair<const char*, const char*> titles[] = {
        {"1", "West yard"}, {"2", "Just a name"}, {"3", ""}, {"4", ""}, {"5", ""}, {"7", ""}};
    // A button whose table is absent keeps an empty title, just as one past the end of the table
    // does.
    for (auto& [name, expected] : titles)
        EXPECT_EQ(obj(std::string(name) + "/Title")->getComponent<UIText>()->text, expected) << name;

    // Neighbours stand 46 apart and only shown badges take a place, so badge i of n sits at (i -
    // (n - 1) / 2) * 46. Level 2 hides Robots, which makes Cars i = 0 of 2, at -23, and Jets i =
    // 1, at 23.
    EXPECT_EQ(x("1/Robots"), 0);
    EXPECT_EQ(x("2/Cars"), -23);
    EXPECT_EQ(x("2/Jets"), 23);
    EXPECT_EQ(x("3/Robots"), -46);
    EXPECT_EQ(x("3/Cars"), 0);
    EXPECT_EQ(x("3/Jets"), 46);
}

// The shipped grid against the shipped table, level by level.
class ShippedGoalsTest : public EngineTest {
protected:
    SceneObject* obj(const std::string& path) { return engine().scenes().active()->find(path); }
};

TEST_F(ShippedGoalsTest, TheSelectionGridShowsTheTableOfThePlayScene) {
    std::ifstream in(std::string(MS_ASSETS_DIR) + "/scenes/MainScene.json");
    std::stringstream ss;
    ss << in.rdbuf();
    const Json scene = Json::parse(ss.str());
    Json table;
    // The table stays null when no object carries a GameManager, and the assertion after the loop
    // then stops the test instead of letting it pass over zero levels.
    for (auto& o : scene["objects"])
        for (auto& c : o.value("components", Json::array()))
            if (c.value("type", "") == "GameManager") table = c["levels"];
    ASSERT_TRUE(table.is_array());

    engine().scenes().loadNow("LevelSelection");
    engine().step();
    // Cards are named from 1 while the table is indexed from 0, so entry 0 belongs to card "1".
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string card = "SelectionCanvas/Grid/" + std::to_string(i + 1);
        const std::string desc = table[i].value("levelDesc", "");
        // Without a colon, find gives npos and substr keeps the whole description. Nothing is
        // trimmed here, so a shipped name with a space before its colon would not match the
        // trimmed title.
        EXPECT_EQ(obj(card + "/Title")->getComponent<UIText>()->text, desc.substr(0, desc.find(':'))) << card;
        const std::string b = card + "/Goals/";
        // The first element is spelled out as std::pair because the braced ones after it take
        // their type from it.
        for (auto [kind, key] : {std::pair{"Robots", "targetRobots"}, {"Cars", "targetCars"}, {"Jets", "targetJets"}}) {
            const int n = table[i].value(key, 0);
            SceneObject* badge = obj(b + kind);
            ASSERT_TRUE(badge) << b << kind;
            // This looks at the parents too, so a badge that is on under a hidden "Goals" object
            // fails for a count above zero.
            EXPECT_EQ(badge->activeInHierarchy(), n > 0) << b << kind;
            if (n > 0) {
                EXPECT_EQ(obj(b + kind + "/Count")->getComponent<UIText>()->text, std::to_string(n));
            }
        }
    }
}

}  // namespace
}  // namespace ms::test
