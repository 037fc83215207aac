/*
 * Drives the analytics SDK through its public calls and reads the result back from the in-memory
 * snapshot, the event file and the file rotation leaves behind. Dependency checks end on the SDK
 * worker, so their test waits for idle first, while logged events are checked straight after the
 * call. The SDK is a set of free functions over shared state, so the fixture resets it around a
 * test and keeps the files in a temporary directory.
 */
#include "sdk/analytics_sdk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/net_test_support.h"
#include "sdk/sdk_worker.h"

namespace ms::test {
namespace {

using namespace ms::analytics_sdk;
using namespace std::chrono_literals;

class AnalyticsSdkTest : public TempDataDirTest {
protected:
    void SetUp() override {
        TempDataDirTest::SetUp();
        resetForTests();
        settings::setOverride({{"analytics", {{"checkDelay", 0.01}}}});
    }
    void TearDown() override {
        // Work still queued on the worker could use the state and the directory that the next two
        // lines take away, so it gets to finish first.
        sdk::waitIdle(10s);
        resetForTests();
        TempDataDirTest::TearDown();
    }
    // Parsing throws on an incomplete line, so a record split by a raw newline fails the test. A
    // file that does not exist gives an empty list.
    std::vector<nlohmann::json> fileLines() {
        std::vector<nlohmann::json> out;
        std::ifstream in(eventFile());
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }
};

TEST_F(AnalyticsSdkTest, DependencyCheckEndsOnTheSdkWorker) {
    const std::pair<const char*, DependencyStatus> cases[] = {
        {"available", DependencyStatus::Available},
        {"missing", DependencyStatus::Missing},
        {"updateRequired", DependencyStatus::UpdateRequired},
    };
    for (auto& [setting, expected] : cases) {
        SCOPED_TRACE(setting);
        settings::setOverride({{"analytics", {{"checkDelay", 0.01}, {"dependencyStatus", setting}}}});
        std::atomic<bool> done{false};
        std::atomic<bool> onWorker{false};
        DependencyStatus got = DependencyStatus::Other;
        checkDependenciesAsync([&](DependencyStatus s) {
            // A plain variable is enough here: it is written before the atomic done and read only
            // after done is seen true, which orders the two threads.
            got = s;
            onWorker = sdk::onWorkerThread();
            done = true;
        });
        ASSERT_TRUE(sdk::waitIdle(10s));
        ASSERT_TRUE(done);
        EXPECT_TRUE(onWorker);
        EXPECT_EQ(got, expected);
    }
    // The count runs on across the loop, one check for each of the three cases, since nothing
    // resets the SDK in between.
    EXPECT_EQ(snapshot().dependencyChecks, 3);
    EXPECT_STREQ(toString(DependencyStatus::Missing), "UnavailableMissing");
}

TEST_F(AnalyticsSdkTest, EventsAreWrittenOnlyWhileCollecting) {
    logEvent("progress", "Fail", "LevelNo 1");  // before collection is on
    EXPECT_FALSE(std::filesystem::exists(eventFile()));

    setCollectionEnabled(true);
    setUserProperty(kUserPropertySignUpMethod, "Google");
    setUserId("uber_user_510");
    logEvent("progress", "LevelUp", "LevelNo 3");
    logEvent("progress", "Fail", "LevelNo 3");

    auto s = snapshot();
    EXPECT_TRUE(s.collectionEnabled);
    EXPECT_EQ(s.userId, "uber_user_510");
    EXPECT_EQ(s.userProperties.at("sign_up_method"), "Google");
    // Memory holds the early event too, marked as not collected, so it has three entries where the
    // file has two.
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_FALSE(s.events[0].collected);
    EXPECT_TRUE(s.events[1].collected);
    EXPECT_EQ(s.events[1].name, "progress");
    EXPECT_EQ(s.events[1].parameterName, "LevelUp");
    EXPECT_EQ(s.events[1].parameterValue, "LevelNo 3");

    // On disk as soon as logEvent returns, one JSON object per line.
    auto lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "progress");
    // The parameter name becomes the key of the object. The extra parentheses keep the macro from
    // splitting at the comma inside the braces.
    EXPECT_EQ(lines[0]["params"], (nlohmann::json{{"LevelUp", "LevelNo 3"}}));
    EXPECT_EQ(lines[0]["userId"], "uber_user_510");
    EXPECT_EQ(lines[0]["userProperties"]["sign_up_method"], "Google");
    EXPECT_TRUE(lines[0]["time"].is_string());
    EXPECT_EQ(lines[1]["params"], (nlohmann::json{{"Fail", "LevelNo 3"}}));

    setCollectionEnabled(false);
    logEvent("progress", "LevelUp", "LevelNo 4");
    EXPECT_EQ(fileLines().size(), 2u);
}

TEST_F(AnalyticsSdkTest, TheFileGrowsAcrossRunsAndOddTextStaysOneLine) {
    setCollectionEnabled(true);
    logEvent("progress", "LevelUp", "LevelNo 1");
    resetForTests();  // as a new run would start
    setCollectionEnabled(true);
    // The newline must be escaped to keep the record on one line, and \xff is not valid UTF-8, on
    // which nlohmann's dump throws by default.
    logEvent("progress", "quote\"and\nnewline", std::string("bad \xff utf8"));
    auto lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["params"].begin().key(), "quote\"and\nnewline");
}

TEST_F(AnalyticsSdkTest, TheFileRotatesAndMemoryKeepsTheRecentEvents) {
    // A file at the limit, as a long session leaves it.
    {
        std::ofstream out(eventFile());
        const std::string line = R"({"event":"old"})" "\n";
        // Whole lines are written until the limit is reached, so the size may pass it: with
        // 16-byte lines, a limit of 100 would give 112.
        for (std::size_t n = 0; n < kMaxEventFileBytes; n += line.size()) out << line;
    }
    setCollectionEnabled(true);
    logEvent("progress", "LevelUp", "LevelNo 2");
    auto lines = fileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "progress");
    EXPECT_GE(std::filesystem::file_size(previousEventFile()), kMaxEventFileBytes);
    // The next rotation replaces the previous file: never more than two on disk.
    std::filesystem::resize_file(eventFile(), kMaxEventFileBytes);
    // The padded file is exactly at the limit, and that already makes the next event rotate it.
    logEvent("progress", "LevelUp", "LevelNo 3");
    EXPECT_EQ(std::filesystem::file_size(previousEventFile()), kMaxEventFileBytes);

    setCollectionEnabled(false);  // kept in memory only
    // Three times the cap forces old entries out. The newest must survive: with a cap of 100, the
    // last value would be 299.
    for (std::size_t i = 0; i < 3 * kMaxEventsInMemory; ++i) logEvent("offline", "n", std::to_string(i));
    const auto events = snapshot().events;
    EXPECT_LE(events.size(), kMaxEventsInMemory);
    EXPECT_EQ(events.back().parameterValue, std::to_string(3 * kMaxEventsInMemory - 1));
}

}  // namespace
}  // namespace ms::test
