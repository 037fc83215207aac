/*
 * Drives the analytics component through a simulated SDK and looks at what reached it by taking
 * snapshots. A dependency check started by the component decides whether collection is enabled,
 * while progress events are recorded whatever its outcome. Most tests start the component with a
 * check that has no delay and pump frames until its result is in. The others cover the size limit
 * of the on-screen log text, an event file that cannot be appended to, and the key that quits.
 */
#include "analytics/fb_analytics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ads/ads_test_support.h"
#include "engine/log.h"
#include "sdk/analytics_sdk.h"
#include "support/fifo_watchdog.h"

namespace ms::test {
namespace {

// Some log line holds `text`.
bool logMentions(const std::string& text) {
    // Matches part of a line, so callers can look for a message whatever surrounds it.
    for (auto& l : log::lines())
        if (l.text.find(text) != std::string::npos) return true;
    return false;
}

class AnalyticsTest : public AdsTest {
  protected:
    FbAnalytics* start(const char* status = "available") {
        // The settings go in before the component exists, so its check sees the wanted status and
        // no delay. The step lets the component start; the result may still be outstanding on
        // return, so tests wait for it themselves.
        configure({{"analytics", {{"dependencyStatus", status}, {"checkDelay", 0.0}}}});
        auto* a = engine().createObject("Analytics")->addComponent<FbAnalytics>();
        engine().step();
        return a;
    }
};

TEST_F(AnalyticsTest, SetsUpAfterASuccessfulCheckOnTheMainLoop) {
    FbAnalytics* a = start();
    EXPECT_EQ(FbAnalytics::f_base.get(), a);
    ASSERT_TRUE(pumpUntil([&] { return a->analyticsInitialized; }));
    EXPECT_EQ(a->dependencyStatus, analytics_sdk::DependencyStatus::Available);
    const auto s = analytics_sdk::snapshot();
    EXPECT_TRUE(s.collectionEnabled);
    EXPECT_EQ(s.userId, "uber_user_510");
    EXPECT_EQ(s.userProperties.at(analytics_sdk::kUserPropertySignUpMethod), "Google");
    // The exact text also proves that the set-up ran once and in this order, with a newline
    // closing each entry.
    EXPECT_EQ(a->logText, "Enabling data collection.\nSet user properties.\n");
    EXPECT_TRUE(log::contains("Enabling data collection."));
}

TEST_F(AnalyticsTest, AFailedCheckIsLoggedAndEventsStillGoOut) {
    FbAnalytics* a = start("missing");
    // The initialized flag stays false after a failed check, so it cannot be waited on. The check
    // count and an empty SDK queue show that the work is done, and settle() then runs the frames
    // that deliver the result.
    ASSERT_TRUE(
        pumpUntil([] { return analytics_sdk::snapshot().dependencyChecks == 1 && sdk::pending() == 0; }));
    settle();
    EXPECT_FALSE(a->analyticsInitialized);
    EXPECT_NE(a->dependencyStatus, analytics_sdk::DependencyStatus::Available);
    bool logged = false;
    for (auto& l : log::lines())
        logged = logged || (l.level == log::Level::Error &&
                            l.text.find(analytics_sdk::toString(a->dependencyStatus)) != std::string::npos);
    EXPECT_TRUE(logged);
    a->AnalyticsProgress("Fail", 2);
    ASSERT_EQ(analytics_sdk::snapshot().events.size(), 1u);
    // The event is recorded but marked as not collected, since collection is enabled only by a
    // successful check.
    EXPECT_FALSE(analytics_sdk::snapshot().events[0].collected);
}

TEST_F(AnalyticsTest, ProgressEventsCarryTheResultAndTheLevelNumber) {
    FbAnalytics* a = start();
    ASSERT_TRUE(pumpUntil([&] { return a->analyticsInitialized; }));
    struct Case {
        const char* progress;
        int level;
        const char* value;
    };
    // The result becomes the parameter name and the level its value: "LevelUp" with 12 gives the
    // value "LevelNo 12". The same level with two results shows that only the name changes.
    for (const Case& c :
         {Case{"LevelUp", 3, "LevelNo 3"}, Case{"Fail", 3, "LevelNo 3"}, Case{"LevelUp", 12, "LevelNo 12"}})
        a->AnalyticsProgress(c.progress, c.level);
    const auto events = analytics_sdk::snapshot().events;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "progress");
    EXPECT_EQ(events[0].parameterName, "LevelUp");
    EXPECT_EQ(events[0].parameterValue, "LevelNo 3");
    EXPECT_EQ(events[1].parameterName, "Fail");
    EXPECT_EQ(events[1].parameterValue, "LevelNo 3");
    EXPECT_EQ(events[2].parameterValue, "LevelNo 12");
    EXPECT_TRUE(events[0].collected);
    EXPECT_EQ(log::count("Logging a progress event."), 3);
}

TEST_F(AnalyticsTest, EventsBeforeTheSetUpAreSentAnyway) {
    // The long delay keeps the check from finishing within the test, so the event is certain to
    // come before the set-up. start() cannot be used, as it sets the delay to zero.
    configure({{"analytics", {{"checkDelay", 600}}}});
    auto* a = engine().createObject("Analytics")->addComponent<FbAnalytics>();
    engine().step();
    a->AnalyticsProgress("LevelUp", 1);
    EXPECT_EQ(analytics_sdk::snapshot().events.size(), 1u);
    EXPECT_FALSE(a->analyticsInitialized);
}

TEST_F(AnalyticsTest, LogDropsWholeOldestLinesPastTheCap) {
    // A bare component is enough here, because DebugLog is called directly and no frame is run.
    FbAnalytics a;
    const std::string line(99, 'x');  // 100 characters with its newline
    for (int i = 0; i < 163; ++i) a.DebugLog(line);
    EXPECT_EQ(a.logText.size(), 16300u);
    a.DebugLog("marker-line");  // 16312: still fits
    EXPECT_EQ(a.logText.size(), 16312u);
    a.DebugLog(std::string(250, 'y'));  // 16563: the two oldest lines go
    // The new line adds 251 characters to 16312, giving 16563. Dropping one old line would leave
    // 16463 and dropping two leaves 16363, so these numbers need a cap of at least 16363 and below
    // 16463. Changing the cap means working them out again.
    EXPECT_EQ(a.logText.size(), 16363u);
    EXPECT_LE(a.logText.size(), static_cast<std::size_t>(FbAnalytics::kMaxLogSize));
    EXPECT_EQ(a.logText.substr(0, 100), line + "\n");
    EXPECT_EQ(a.logText.back(), '\n');
    EXPECT_NE(a.logText.find("marker-line\n"), std::string::npos);

    a.DebugLog(std::string(20000, 'z'));  // one line longer than the whole cap
    // Dropping whole lines until the text fits removes the new line too, because its 20001
    // characters alone are over the cap. It is not cut short.
    EXPECT_EQ(a.logText, "");
}

// What stands at the event file's name is never waited on nor written through; the event stays in memory.
TEST_F(AnalyticsTest, AFifoOrALinkAsTheEventFileIsRefusedAndLogged) {
    FbAnalytics* a = start();
    ASSERT_TRUE(pumpUntil([&] { return a->analyticsInitialized; }));
    const std::filesystem::path file = analytics_sdk::eventFile();
    // Placed beside the event file's directory, not in it, and given known contents so that a
    // write through the link would show.
    const std::filesystem::path outside = file.parent_path().string() + "-outside-events.jsonl";
    std::ofstream(outside) << "theirs\n";
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* says;
    };
    const Case cases[] = {
        {"FIFO", [&] { test::makeFifo(file); }, "a FIFO (named pipe), not a regular file"},
        {"link", [&] { std::filesystem::create_symlink(outside, file); }, "a symbolic link, not followed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name must be free before each plant: neither a FIFO nor a link can be created over
        // an existing entry, and the second case finds the first one's FIFO there.
        std::filesystem::remove(file);
        c.plant();
        log::clear();
        const std::size_t before = analytics_sdk::snapshot().events.size();
        // Opening a FIFO for writing can block until a reader opens it, so the call runs under the
        // watchdog instead of hanging the test.
        EXPECT_TRUE(test::returnsWithout(file, [&] { a->AnalyticsProgress("LevelUp", 1); }));
        // Events add up over both cases, so the count is compared with the one taken just before
        // the call.
        EXPECT_EQ(analytics_sdk::snapshot().events.size(), before + 1);
        EXPECT_TRUE(logMentions("analytics: could not append to " + file.string() + ": " + c.says));
    }
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs\n");
    // Removing a symbolic link takes away the link and not its target, so the outside file needs
    // its own removal.
    std::filesystem::remove(file);
    std::filesystem::remove(outside);
}

TEST_F(AnalyticsTest, TheBackKeyQuitsAndNoOtherKeyDoes) {
    start();
    engine().input().press(KeyCode::Space);
    engine().input().press(KeyCode::Backspace);
    // Several frames give a wrongly handled key time to act before the check; Escape must then
    // work within a single step.
    engine().runFrames(3);
    EXPECT_FALSE(engine().quitRequested());
    engine().input().press(KeyCode::Escape);
    engine().step();
    EXPECT_TRUE(engine().quitRequested());
}

}  // namespace
}  // namespace ms::test
