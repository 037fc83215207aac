#pragma once
// Helpers for the front-end tests: scenes holding the real UI manager data and a recording ad sequencer,
// counters on the class-wide events, and the expected bytes of the progress file.
#include <cstdint>
#include <string>
#include <vector>

#include "ads/ads_sequence.h"
#include "frontend/level_manager.h"
#include "frontend/ui_manager.h"
#include "support/engine_fixture.h"

namespace ms::test {

// The progress record as its bytes must read, built by hand from the record layout (not with the codec
// under test).
std::vector<std::uint8_t> expectedLevelFile(const std::vector<std::int32_t>& stars, std::int32_t highScore,
                                            const std::vector<bool>& levels, bool firstTime,
                                            const std::string& library =
                                                "MechShift, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");

class FrontendTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new engine over the same data folder and store, as when the game is started again.
    void restartEngine();

    // A scene built from memory with the UI manager template, a sequencer and `extraObjects` (JSON array
    // items, comma-separated, without the brackets).
    void loadUiScene(const std::string& name, const std::string& extraObjects = "", bool withAds = true);
    UIManager& ui() const;
    SceneObject& object(const std::string& path) const;  // fails the test when absent
    bool shown(const std::string& path) const;           // active in hierarchy
    std::vector<int> interstitials() const;
    std::vector<int> rewardedRequests() const;
    int hookRaised(const std::string& name);
    std::vector<std::uint8_t> levelFile() const;
    void writeLevelFile(const std::vector<std::uint8_t>& bytes) const;

    // How often each class-wide event was raised since SetUp.
    struct Counts {
        int gameStart = 0, pause = 0, resume = 0, skipLevel = 0, coin2x = 0, watchVideoCoin = 0;
    } raised;

private:
    void countEvents();
};

}  // namespace ms::test
