// The pilot profile of the main menu: the "player.dat" record reached through the scene's own buttons.
#include <gtest/gtest.h>

#include <string>

#include "engine/log.h"
#include "io/files.h"
#include "level/player_save.h"
#include "presentation/ui.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

class ProfilePanelTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine().scenes().loadNow("MainMenu");
        engine().step();
    }
    SceneObject& at(const std::string& path) {
        SceneObject* o = engine().scenes().active()->find(path);
        if (!o) o = engine().scenes().persistent().find(path);  // the UI manager's menu
        EXPECT_TRUE(o) << path;
        if (!o) throw std::runtime_error("no " + path);
        return *o;
    }
    // A click where the player would put the pointer: the middle of the button, which must be the
    // topmost button there.
    void press(const std::string& path) {
        SceneObject& o = at(path);
        auto* r = o.getComponent<UIRect>();
        ASSERT_TRUE(r) << path;
        const UIRect::Rect rect = r->rect();
        auto hits = buttonsAt(engine(), (rect.min + rect.max) * 0.5f);
        ASSERT_FALSE(hits.empty()) << path << " is under nothing";
        ASSERT_EQ(&hits.front()->object(), &o) << path << " is covered by " << hits.front()->object().path();
        ASSERT_TRUE(hits.front()->click()) << path;
        engine().step();
    }
    std::string shown(const std::string& row) {
        return at("PilotProfile/Panel/Card/Rows/" + row + "/Value").getComponent<UIText>()->text;
    }
    std::string values() { return shown("Level") + " " + shown("Health") + " " + shown("Xp") + " " + shown("Stamina"); }
    static std::string row(const std::string& name, const char* button) {
        return "PilotProfile/Panel/Card/Rows/" + name + "/" + button;
    }
};

TEST_F(ProfilePanelTest, OpensFromTheMenuSavesAndLoadsThroughItsButtons) {
    EXPECT_FALSE(at("PilotProfile/Panel").activeInHierarchy());
    press("PilotProfile/OpenButton");
    ASSERT_TRUE(at("PilotProfile/Panel").activeInHierarchy());
    EXPECT_EQ(values(), "3 40 10 50");
    // The open panel takes the clicks meant for the menu beneath it.
    auto* play = at("UIManager/MainMenu/PlayButton").getComponent<UIRect>();
    auto hits = buttonsAt(engine(), (play->rect().min + play->rect().max) * 0.5f);
    EXPECT_TRUE(hits.empty() || hits.front()->object().path().rfind("PilotProfile", 0) == 0);

    // Nothing saved yet: the values stay and the log names the file.
    press("PilotProfile/Panel/Card/LoadButton");
    EXPECT_EQ(values(), "3 40 10 50");
    EXPECT_TRUE(log::contains("Save file not found in " + (dataDir() / "player.dat").string()));

    press(row("Xp", "More"));
    press(row("Xp", "More"));
    press(row("Health", "Less"));
    press(row("Stamina", "More"));
    EXPECT_EQ(values(), "3 30 30 55");
    press("PilotProfile/Panel/Card/SaveButton");
    auto bytes = readFile(dataDir() / "player.dat");
    ASSERT_TRUE(bytes);
    auto record = PlayerData::deserialize(*bytes);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->level, 3);
    EXPECT_EQ(record->health, 30);
    EXPECT_EQ(record->xp, 30);
    EXPECT_EQ(record->stamina, 55.0f);

    press(row("Level", "More"));
    press(row("Stamina", "Less"));
    press(row("Stamina", "Less"));
    EXPECT_EQ(values(), "4 30 30 45");
    press("PilotProfile/Panel/Card/LoadButton");
    EXPECT_EQ(values(), "3 30 30 55");

    press("PilotProfile/Panel/Card/CloseButton");
    EXPECT_FALSE(at("PilotProfile/Panel").activeInHierarchy());
    press("UIManager/MainMenu/PlayButton");  // the menu is the player's again
}

}  // namespace
}  // namespace ms::test
