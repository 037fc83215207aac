/*
 * Checks which links the game may open and how they reach xdg-open. In Record mode accepted links
 * go to a list that the tests read back; in Launch mode the program is found through PATH, so
 * those tests put a folder with their own xdg-open script in front. The script runs as a separate
 * process, and its effects are therefore awaited with waitFor().
 */
#include "io/links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/log.h"
#include "support/net_test_support.h"

namespace ms::test {
namespace {

class LinksTest : public TempDataDirTest {
protected:
    void SetUp() override {
        TempDataDirTest::SetUp();
        links::setMode(links::Mode::Record);
        links::clearRequests();
    }
    void TearDown() override {
        // Mode and request list are global. Going back to Record keeps a later test from starting
        // a real browser.
        links::setMode(links::Mode::Record);
        links::clearRequests();
        TempDataDirTest::TearDown();
    }
};

TEST_F(LinksTest, OnlyWebAndStoreLinksAreAccepted) {
    // The scheme must be http, https or market, in any letter case, at the very start and with
    // something after it. Blanks and line breaks are refused anywhere, as are bare paths and text
    // that a program could take for an option.
    const std::pair<const char*, bool> cases[] = {
        {"https://www.vantorix.example/games", true},
        {"http://example.com/a?b=c&d=e", true},
        {"market://details?id=com.vantorix.other", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"intent://x#Intent;end", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"https:", false},
        {"", false},
        {"https://example.com/a b", false},
        {"https://example.com/\nfile:///etc", false},
        {"xhttps://example.com/", false},
    };
    for (auto& [url, ok] : cases) {
        EXPECT_EQ(links::allowed(url), ok) << url;
        EXPECT_EQ(links::open(url), ok) << url;
    }
    // Only the accepted rows are listed, in order and in their original spelling, capitals
    // included.
    EXPECT_EQ(links::requests(), (std::vector<std::string>{"https://www.vantorix.example/games",
                                                           "http://example.com/a?b=c&d=e",
                                                           "market://details?id=com.vantorix.other",
                                                           "HTTPS://EXAMPLE.COM/"}));
}

TEST_F(LinksTest, RefusedLinksAreLoggedAsErrors) {
    EXPECT_FALSE(links::open("file:///etc/passwd"));
    // Asserted, because the next line reads the first entry.
    ASSERT_EQ(log::lines().size(), 1u);
    EXPECT_EQ(log::lines()[0].level, log::Level::Error);
    EXPECT_TRUE(links::requests().empty());
}

// The handler gets the link as one argument, untouched by any shell.
TEST_F(LinksTest, LaunchPassesTheLinkAsOneArgument) {
    auto bin = dir() / "bin";
    std::filesystem::create_directories(bin);
    auto out = dir() / "args.txt";
    auto marker = dir() / "pwned";
    {
        // The inner block closes the script before it runs; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream script(bin / "xdg-open");
        // Prints the argument count and each argument, all followed by "|". The output is renamed
        // into place at the end, so waitFor() can't find a half-written file.
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" << out.string() << ".tmp\"\nmv \"" << out.string()
               << ".tmp\" \"" << out.string() << "\"\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);

    const char* oldPath = std::getenv("PATH");
    std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    links::setMode(links::Mode::Launch);
    // ${IFS} takes the place of a blank, which would get the link refused. A shell that expanded
    // this text would create the marker file.
    std::string url = "https://example.com/?q=$(touch${IFS}" + marker.string() + ");x=`id`&y='z'";
    EXPECT_TRUE(links::open(url));
    bool written = waitFor([&] { return std::filesystem::exists(out); });
    ::setenv("PATH", saved.c_str(), 1);
    // Comes after PATH is restored, as a failed assertion leaves the test at once.
    ASSERT_TRUE(written);

    std::stringstream got;
    got << std::ifstream(out).rdbuf();
    // The leading 1 is the argument count.
    EXPECT_EQ(got.str(), "1|" + url + "|");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(LinksTest, AHandlerThatGivesUpIsLoggedWithItsReason) {
    auto bin = dir() / "bin";
    std::filesystem::create_directories(bin);
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nexit 3\n";  // what it does with no desktop environment to ask
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    links::setMode(links::Mode::Launch);
    // Returns true although the script will fail: the exit code is known only later and can be
    // reported just through the log.
    EXPECT_TRUE(links::open("https://example.com/game"));
    const std::string want =
        "link not opened: xdg-open exited with 3 (no handler or desktop tool found) for https://example.com/game";
    const bool logged = waitFor([&] { return log::contains(want); });
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace ms::test
