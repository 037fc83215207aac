// The page's address options become the same options the command line gives, with the same checks.
#include <gtest/gtest.h>

#include "shell/web/url_options.h"

namespace ms::shell {
namespace {

// Passed as the second argument in each call; the input row expects this path in inputFile, not
// the scripts/win.txt its query names.
constexpr const char* kScript = "/tmp/input.txt";

TEST(WebUrlOptions, MapsToTheCommandLinesOptions) {
    // The defaults let a row stop after the fields it cares about. seed and frames are optional,
    // so an option left out differs from one given as 0.
    struct Case {
        const char* query;
        const char* scene = "";
        std::optional<std::uint64_t> seed;
        bool autoplay = false;
        int levels = 0;
        const char* input = "";
        std::optional<long> frames;
    };
    // In "?scene=A+B&&seed=42" the plus becomes a space and the empty piece between the ampersands
    // is skipped, giving "A B" and 42. Autoplay with no value or an empty one turns on with 0
    // levels.
    const Case cases[] = {
        {""},
        {"?"},
        {"?scene=Playground", "Playground"},
        {"scene=Main%20Scene", "Main Scene"},
        {"?scene=A+B&&seed=42", "A B", 42},
        {"?autoplay", "", {}, true, 0},
        {"?autoplay=&seed=1", "", 1, true, 0},
        {"?autoplay=3", "", {}, true, 3},
        {"?input=scripts/win.txt", "", {}, false, 0, kScript},
        {"?frames=120&scene=Sandbox", "Sandbox", {}, false, 0, "", 120},
        {"?scene=100%", "100%"},  // a bare percent sign stays
        {"?scene=%4", "%4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const ParsedArgs p = optionsFromQuery(c.query, kScript);
        // A refused query ends the whole test here, so later rows do not run.
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.options.scene, c.scene);
        EXPECT_EQ(p.options.seed, c.seed);
        EXPECT_EQ(p.options.autoplay, c.autoplay);
        EXPECT_EQ(p.options.autoplayLevels, c.levels);
        EXPECT_EQ(p.options.inputFile, c.input);
        EXPECT_EQ(p.options.frames, c.frames);
        EXPECT_FALSE(p.options.headless);
    }
}

TEST(WebUrlOptions, RefusesWhatTheCommandLineRefuses) {
    struct Case {
        const char* query;
        const char* error;
    };
    // A missing or empty value is refused for input and scene, though autoplay accepts both.
    const Case cases[] = {
        {"?seed=abc", "--seed expects a whole number"},
        {"?frames=0", "--frames expects a whole number above 0"},
        {"?autoplay=0", "autoplay expects a number of levels above 0"},
        {"?autoplay=two", "autoplay expects a number of levels above 0"},
        {"?scene=", "scene needs a value"},
        {"?input", "input needs a value"},
        {"?headless", "unknown page option 'headless'"},
        {"?data-dir=/etc", "unknown page option 'data-dir'"},  // the data folder is the page's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Matches a part of the message, so wording around it may change; an empty error fails
        // every row.
        EXPECT_NE(optionsFromQuery(c.query, kScript).error.find(c.error), std::string::npos)
            << optionsFromQuery(c.query, kScript).error;
    }
}

}  // namespace
}  // namespace ms::shell
