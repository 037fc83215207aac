// The play scene driven headless by an input script through every form, with the shots of the flying form
// homing on the aim-assist target: the run's log must read in the order a player lives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "io/files.h"
#include "shell/session/session.h"
#include "support/run_fixture.h"

namespace ms::shell {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class FormsRun : public test::ShellRunTest {
protected:
    std::vector<std::string> logLines() const {
        std::ifstream in(logPath());
        std::vector<std::string> out;
        // Drops "[frame] I " and the speaker ("Type@Object: ") when there is one.
        for (std::string l; std::getline(in, l);) {
            std::string text = l.substr(l.find(' ') + 3);
            if (auto colon = text.find(": "); colon != std::string::npos && text.find(' ') > colon)
                text = text.substr(colon + 2);
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(FormsRun, RobotCarRobotFlyingFormRobotAndAKillWithAimAssist) {
    Options o = headlessOptions("MainScene");
    o.inputFile = MS_FIXTURES_DIR "/player/forms_run.txt";
    ASSERT_EQ(runHeadless(o), 0);

    const std::vector<std::string> lines = logLines();
    auto first = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    // In order: the three changes, a shot, a kill, the landing. Each change sounds once: the second presses
    // during the changes to the car and to the flying form started nothing.
    const std::vector<std::string> story = {"sound RobotToCar", "sound CarToRobot", "sound RobotToFly",
                                            "sound Shoot", "Enemy Dead", "sound FlyToRobot"};
    for (size_t i = 0; i < story.size(); ++i) {
        ASSERT_LT(first(story[i]), static_cast<long>(lines.size())) << story[i];
        if (i > 0) {
            EXPECT_LT(first(story[i - 1]), first(story[i])) << story[i - 1] << " before " << story[i];
        }
    }
    for (const char* once : {"sound RobotToCar", "sound CarToRobot", "sound RobotToFly", "sound FlyToRobot"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), once), 1) << once;
    const long kills = std::count(lines.begin(), lines.end(), "Enemy Dead");
    std::ifstream raw(logPath());
    for (std::string l; std::getline(raw, l);) EXPECT_EQ(l.find("] E "), std::string::npos) << l;

    std::ifstream in(dumpPath());
    const Json d = Json::parse(in);
    bool robotShown = false, flyShown = true, carShown = true;
    std::function<void(const Json&)> walk = [&](const Json& nodes) {
        for (auto& n : nodes) {
            if (n["path"] == "Robot") robotShown = n["activeSelf"];
            if (n["path"] == "DragonFlyForm") flyShown = n["activeSelf"];
            if (n["path"] == "PlayerCar") carShown = n["activeSelf"];
            walk(n["children"]);
        }
    };
    walk(d["scenes"][0]["objects"]);
    EXPECT_TRUE(robotShown);
    EXPECT_FALSE(flyShown);
    EXPECT_FALSE(carShown);
    for (auto& e : d["ui"])
        if (e["path"] == "UIManager/Gameplay/HUD/Robots/Count") {
            EXPECT_EQ(e["text"], std::to_string(3 - kills));
        }
}

}  // namespace
}  // namespace ms::shell
