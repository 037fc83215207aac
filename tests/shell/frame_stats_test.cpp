#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/session/frame_stats.h"

namespace ms::shell {
namespace {

// Frames in play are summed up apart from the menus and cut-scenes around them: a render benchmark reads
// them alone. The scene's drawn scale is reported beside the fps.
TEST(FrameStats, InPlaySummaryAndRenderScale) {
    FrameStats stats;
    const bool inPlay[] = {false, false, true, true, true, false, true};
    for (size_t i = 0; i < std::size(inPlay); ++i) {
        FrameSample s;
        s.frameMs = inPlay[i] ? 4.0 : 20.0;
        stats.record(s, "MainScene", inPlay[i]);
    }
    stats.setRenderScale(1);
    const auto j = nlohmann::json::parse(stats.json(true));
    EXPECT_EQ(j["frames"], 7);
    EXPECT_EQ(j["inPlay"]["frames"], 4);
    EXPECT_DOUBLE_EQ(j["inPlay"]["frameMs"]["max"].get<double>(), 4.0);  // no menu frame among them
    EXPECT_TRUE(j["inPlay"].contains("fps"));
    EXPECT_EQ(j["render_scale"], 1.0);
    EXPECT_TRUE(j.contains("fps"));

    const auto headless = nlohmann::json::parse(stats.json(false));
    EXPECT_FALSE(headless.contains("render_scale"));
    EXPECT_EQ(headless["inPlay"]["frames"], 4);
    EXPECT_FALSE(headless["inPlay"].contains("fps"));
}

}  // namespace
}  // namespace ms::shell
