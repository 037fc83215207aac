/*
 * Checks how platform settings are layered: asset defaults, then platform.json in the data folder,
 * then an override set from code, merged key by key with the later layer winning. A test writes
 * the local file, has it reloaded, and compares the result of settings::platform() with the
 * expected values. Input that cannot be used must leave the defaults standing and be reported in
 * the log, whose lines are counted, so log::clear() comes before a new count.
 */
#include "io/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/net_test_support.h"

namespace ms::test {
namespace {

class SettingsTest : public TempDataDirTest {
protected:
    // The stream is a temporary that closes at the semicolon, so the text is complete on disk
    // before reload() runs. Opening it truncates an older file, which lets a test call this
    // repeatedly.
    void writeLocal(const std::string& text) {
        std::ofstream(dir() / "platform.json") << text;
        settings::reload();
    }
};

TEST_F(SettingsTest, AssetDefaultsAreLoaded) {
    auto p = settings::platform();
    // Later tests take this address as the sign that a bad local file left the defaults alone, so
    // a change to the asset value has to be made there too.
    EXPECT_EQ(p.configHost, "http://127.0.0.1:8642");
    EXPECT_FALSE(p.developerPage.empty());
    EXPECT_EQ(p.reachability, settings::ReachabilityOverride::Auto);
    EXPECT_EQ(p.ads.display.fill, 1.0);
    EXPECT_FALSE(p.ads.display.fail);
    EXPECT_DOUBLE_EQ(p.ads.display.loadDelay, 0.5);
    EXPECT_DOUBLE_EQ(p.ads.display.showSeconds, 3.0);
    EXPECT_EQ(p.ads.video.rewardedOutcome, settings::RewardedOutcome::Finish);
    EXPECT_EQ(p.ads.videoPlacements.front(), "video");
    EXPECT_EQ(p.analytics.dependencyStatus, "available");
}

TEST_F(SettingsTest, DataFolderFileMergesKeyByKey) {
    writeLocal(R"({"configHost": "http://10.0.0.5:9000",
                   "ads": {"video": {"fill": false, "rewardedOutcome": "skip"}}})");
    auto p = settings::platform();
    EXPECT_EQ(p.configHost, "http://10.0.0.5:9000");
    // The file gives fill as the boolean false, which is read as 0.0; the key takes a boolean as
    // well as a number.
    EXPECT_EQ(p.ads.video.fill, 0.0);
    EXPECT_EQ(p.ads.video.rewardedOutcome, settings::RewardedOutcome::Skip);
    // Untouched keys of the same block keep the asset values.
    EXPECT_DOUBLE_EQ(p.ads.video.showSeconds, 3.0);
    EXPECT_EQ(p.ads.videoPlacements.size(), 2u);
    EXPECT_FALSE(p.developerPage.empty());
}

TEST_F(SettingsTest, OverrideGoesOverFilesAndCanBeDropped) {
    writeLocal(R"({"reachability": "carrier"})");
    // The override names fill inside ads.display and nothing else there, so it must merge at
    // depth. For reachability it has to beat the "carrier" just written to the file.
    settings::setOverride({{"reachability", "none"}, {"ads", {{"display", {{"fill", 0.25}}}}}});
    EXPECT_EQ(settings::platform().reachability, settings::ReachabilityOverride::None);
    EXPECT_DOUBLE_EQ(settings::platform().ads.display.fill, 0.25);
    // raw() shows the merged JSON, with the override included.
    EXPECT_EQ(settings::raw()["reachability"], "none");
    settings::setOverride(nullptr);
    // With the override gone, reachability falls back to the file's value, while fill, which the
    // file does not set, falls back to the asset's 1.0.
    EXPECT_EQ(settings::platform().reachability, settings::ReachabilityOverride::Carrier);
    EXPECT_EQ(settings::platform().ads.display.fill, 1.0);
}

TEST_F(SettingsTest, BadLocalFileOrValuesKeepDefaultsAndAreReported) {
    writeLocal("{ not json");
    EXPECT_EQ(settings::platform().configHost, "http://127.0.0.1:8642");
    EXPECT_EQ(log::lines().size(), 1u);
    EXPECT_EQ(log::lines().back().level, log::Level::Error);

    log::clear();
    writeLocal(R"({"configHost": 7, "reachability": "sometimes",
                   "ads": {"display": {"loadDelay": -1, "fill": "lots", "rewardedOutcome": "maybe"}}})");
    auto p = settings::platform();
    EXPECT_EQ(p.configHost, "http://127.0.0.1:8642");
    EXPECT_EQ(p.reachability, settings::ReachabilityOverride::Auto);
    EXPECT_DOUBLE_EQ(p.ads.display.loadDelay, 0.5);
    EXPECT_EQ(p.ads.display.fill, 1.0);
    EXPECT_EQ(p.ads.display.rewardedOutcome, settings::RewardedOutcome::Finish);
    // One line for each rejected value: configHost is no string, reachability and rewardedOutcome
    // are unknown words, loadDelay is negative and fill is not a number. A bad value does not stop
    // the others from being checked.
    EXPECT_EQ(log::lines().size(), 5u);
}

TEST_F(SettingsTest, AnUnreadableFileSaysWhatIsWrongWithIt) {
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    // 1e999 is valid JSON syntax but too large for a double. The NUL and UTF-16 texts need
    // explicit lengths, or they would end at their first NUL. In the NUL case the brace and the
    // quoted key fill offsets 0 to 12, which puts the NUL at 13.
    const Case cases[] = {
        {"huge number", R"({"ads": {"display": {"fill": 1e999}}})", "number overflow"},
        {"cut short", R"({"configHost": "http://a")", "unexpected end of input"},
        {"NUL bytes", std::string("{\"configHost\"\0: 1}", 18), "holds NUL bytes at offset 13"},
        {"UTF-16", std::string("\xFF\xFE{\0}\0", 6), "is UTF-16 text"},
        {"array", "[1, 2]", "is JSON but not an object (a array)"},
        {"garbage", "configHost = x",
         "is not valid JSON: parse error at line 1, column 1: syntax error while parsing value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log::clear();
        writeLocal(c.text);
        EXPECT_EQ(settings::platform().configHost, "http://127.0.0.1:8642");
        ASSERT_EQ(log::lines().size(), 1u);
        EXPECT_NE(log::lines().back().text.find(c.says), std::string::npos) << log::lines().back().text;
        // The JSON library starts its exception texts with this tag; the log must carry the
        // message without it.
        EXPECT_EQ(log::lines().back().text.find("[json.exception"), std::string::npos);
    }
}

TEST_F(SettingsTest, AFileNestedAMillionDeepIsRefusedNotRecursedInto) {
    // Far beyond the 256 levels allowed, and deep enough that a copy calling itself once per level
    // could exhaust the stack. The exact limit is not tested here.
    const int depth = 1000000;
    // Valid JSON: the merge would copy it level by level.
    writeLocal(R"({"ads": )" + std::string(depth, '[') + std::string(depth, ']') + "}");
    EXPECT_EQ(settings::platform().configHost, "http://127.0.0.1:8642");
    ASSERT_EQ(log::lines().size(), 1u);
    EXPECT_NE(log::lines().back().text.find("is nested deeper than 256 levels; ignored"), std::string::npos);
}

TEST_F(SettingsTest, MovingTheDataFolderReadsItsFile) {
    writeLocal(R"({"developerPage": "https://first.example/"})");
    EXPECT_EQ(settings::platform().developerPage, "https://first.example/");
    auto other = dir() / "other";
    std::filesystem::create_directories(other);
    std::ofstream(other / "platform.json") << R"({"developerPage": "https://second.example/"})";
    // No reload() follows: changing the data folder must by itself make platform() read the new
    // folder's file.
    ms::setDataDir(other);
    EXPECT_EQ(settings::platform().developerPage, "https://second.example/");
}

}  // namespace
}  // namespace ms::test
