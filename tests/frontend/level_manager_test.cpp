/*
 * Checks level progress from file to screen and back: what is loaded, how damaged or odd files are
 * treated, what a win or a reset saves, and what the selection buttons then show. A typical test
 * writes a progress file, opens the selection scene, drives the live LevelManger and compares its
 * arrays and the file's bytes with values built here. Expected bytes come from the hand-built
 * record, so an encoder error cannot hide behind a matching decoder error. The LevelManger
 * instance outlives scene loads, so opening the selection again is a later visit in the same run,
 * while restartEngine begins a new run that reads the file again. A file must therefore be written
 * before the first visit of a run to have an effect.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/log.h"
#include "frontend/frontend_test_support.h"
#include "io/files.h"
#include "io/store.h"
#include "presentation/ui.h"

namespace ms::test {

namespace {

// Expected arrays are compared whole, so this must equal the scene's level count or nearly every
// comparison here fails.
constexpr int kLevels = 10;  // the level-selection scene's count
const char* kGrid = "SelectionCanvas/Grid/";

// Pads with zeros to the full table: stars({3, 1}) is 3, 1 and eight zeros. A list longer than
// kLevels would be cut by the resize.
std::vector<std::int32_t> stars(std::initializer_list<std::int32_t> first = {}) {
    std::vector<std::int32_t> v(first);
    v.resize(kLevels, 0);
    return v;
}
// Puts the value on level 10 alone: lastStars(3) is nine zeros, then 3.
std::vector<std::int32_t> lastStars(std::int32_t star) {
    auto v = stars();
    v.back() = star;
    return v;
}
// Opens levels 1 to count: unlocked(3) sets entries 0, 1 and 2. The index is unchecked, so count
// must not exceed kLevels.
std::vector<bool> unlocked(int count) {
    std::vector<bool> v(kLevels, false);
    for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = true;
    return v;
}
// The state a run starts with when there is no usable progress: no stars, high score 0, only level
// 1 open, first-time flag false.
std::vector<std::uint8_t> freshFile() { return expectedLevelFile(stars(), 0, unlocked(1), false); }

}  // namespace

class LevelMangerTest : public FrontendTest {
protected:
    // Loads the scene at once, then runs one frame, because the buttons only take on their look in
    // their start step.
    void openSelection() {
        engine().scenes().loadNow("LevelSelection");
        engine().step();  // the buttons' start step
    }
    // Needs a scene with a LevelManger to have been loaded in this run. The expectation only
    // records a failure; it does not stop the dereference below.
    LevelManger& lm() {
        EXPECT_TRUE(LevelManger::ins);
        return *LevelManger::ins;
    }
    // LevelCompleted takes its level, counted from one, from the "Complete" key, so the key has to
    // be set first. The scene reload it asks for happens in a later frame, which the caller must
    // step if the test depends on it.
    void win(int level) {
        store().setInt("Complete", level);
        lm().LevelCompleted(3);
    }
    // Looks the button up by name on each call, so the result fits the scene as it is now. Don't
    // hold the reference across a reload, which replaces the buttons.
    Levels& button(int n) { return *object(kGrid + std::to_string(n)).getComponent<Levels>(); }
    struct Look {
        // The expectation table further down fills these by position, so a change of order here
        // must be made there too.
        bool lock, interactable, shine, number, marker;
        int stars;
    };
    // Stars are counted by their own active flag, so the result is how many are lit, not which
    // ones.
    Look look(int n) {
        Levels& b = button(n);
        int s = 0;
        for (auto& st : b.Stars) s += st->activeSelf() ? 1 : 0;
        return {b.LockIcon->activeSelf(), b.btn->interactable, b.btn->getComponent<ButtonShine>()->enabled(),
                b.LevelNo->object().activeSelf(), b.CurrentLevel->activeSelf(), s};
    }
};

// ---- the file ----

TEST_F(LevelMangerTest, FirstVisitWritesFreshProgressByteForByte) {
    // The data folder must start without progress, or the bytes below could come from an earlier
    // file.
    ASSERT_FALSE(fileExists(LevelManger::filePath()));
    openSelection();
    EXPECT_EQ(levelFile(), freshFile());
    EXPECT_EQ(lm().currentLevel, 1);
    ASSERT_TRUE(lm().record());
    EXPECT_FALSE(lm().record()->getIsGameStartedFirstTime());
}

TEST_F(LevelMangerTest, WinsAreSavedByteForByte) {
    openSelection();
    win(1);
    // Winning level 1 writes star entry 0 and opens flag entry 1, hence two open levels after one
    // win.
    EXPECT_EQ(levelFile(), expectedLevelFile(stars({3}), 0, unlocked(2), false));
    win(2);
    EXPECT_EQ(levelFile(), expectedLevelFile(stars({3, 3}), 0, unlocked(3), false));
}

TEST_F(LevelMangerTest, CodecRoundTripsAndWritesTheRecordLayout) {
    LevelData d;
    d.setStars({1, 2, 3});
    d.setHighScore(77);
    d.setLevels({true, true, false});
    d.setIsGameStartedFirstTime(true);
    // Compared with hand-built bytes before the round trip, since decode(encode()) alone would
    // also pass if both sides shared the same mistake.
    EXPECT_EQ(d.encode(), expectedLevelFile({1, 2, 3}, 77, {true, true, false}, true));
    auto back = LevelData::decode(d.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getStars(), d.getStars());
    EXPECT_EQ(back->getHighScore(), 77);
    EXPECT_EQ(back->getLevels(), d.getLevels());
    EXPECT_TRUE(back->getIsGameStartedFirstTime());
}

TEST_F(LevelMangerTest, FileFromAnotherLibraryLoadsAndIsKept) {
    // Only the library name differs from what the codec writes itself; the loader must accept the
    // record without checking that name.
    const auto other = expectedLevelFile(stars({3, 2}), 5, unlocked(3), false,
                                         "OtherBuild.Game, Version=2.1.0.0, Culture=neutral, PublicKeyToken=1a2b3c");
    writeLevelFile(other);
    openSelection();
    EXPECT_EQ(lm().Stars, stars({3, 2}));
    EXPECT_EQ(lm().Levels, unlocked(3));
    EXPECT_EQ(lm().highScore, 5);
    // With levels 1 to 3 open, the current level is the highest open one.
    EXPECT_EQ(lm().currentLevel, 3);
    EXPECT_EQ(levelFile(), other);  // existing progress is not rewritten on load
}

// Each case must end in the same fresh state. The last one is a well-formed record with four open
// levels, but its first-time flag is true, and that alone makes the next start discard it.
TEST_F(LevelMangerTest, UnusableFileStartsFreshProgress) {
    const auto good = expectedLevelFile(stars({3}), 0, unlocked(2), false);
    LevelData foreignRecord;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool write;
    } cases[] = {
        {"missing", {}, false},
        {"empty", {}, true},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 60), true},
        {"one byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1), true},
        {"not a record stream", {'h', 'e', 'l', 'l', 'o', '\n'}, true},
        {"another class", [&] {
             auto b = good;
             // Same layout, class name "LevelDatb".
             for (size_t i = 0; i + 9 <= b.size(); ++i)
                 if (std::string(b.begin() + i, b.begin() + i + 9) == "LevelData") {
                     // Index 8 is the final letter of the nine-letter name. Replacing it in place
                     // keeps the length and all later offsets, so the name is the only thing wrong
                     // with the record.
                     b[i + 8] = 'b';
                     break;
                 }
             return b;
         }(), true},
        {"saved after a reset", expectedLevelFile(stars({3}), 0, unlocked(4), true), true},
    };
    // The write flag separates "missing" from "empty": both have no bytes, but only the second
    // creates a file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a new engine the live instance would carry the previous case's progress along
        // and never read this case's file.
        restartEngine();
        removeFile(LevelManger::filePath());
        if (c.write) writeLevelFile(c.bytes);
        openSelection();
        EXPECT_EQ(levelFile(), freshFile());
        EXPECT_EQ(lm().Levels, unlocked(1));
        EXPECT_EQ(lm().currentLevel, 1);
    }
}

// Every file beside the progress file whose name marks it as kept aside.
std::vector<std::filesystem::path> keptAside() {
    // The search is pinned to position 0, so it is a prefix test: whatever follows the dash may
    // vary. The list is complete before it is returned, so callers can delete the files while
    // looping over it.
    std::vector<std::filesystem::path> out;
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(LevelManger::filePath()).parent_path()))
        if (e.path().filename().string().rfind("LevelData.dat.unreadable-", 0) == 0) out.push_back(e.path());
    return out;
}

// Both fragments must be in the same error line, in either order. Warnings don't count, so a
// message logged at a lower level fails the check.
bool errorMentions(std::string_view a, std::string_view b) {
    for (auto& l : log::lines())
        if (l.level == log::Level::Error && l.text.find(a) != std::string::npos && l.text.find(b) != std::string::npos)
            return true;
    return false;
}

// One extra byte after a complete record costs a warning, not the progress. Compare the file one
// byte short above, which is rejected.
TEST_F(LevelMangerTest, ATrailingNewlineAfterTheRecordIsStillTheProgress) {
    auto withNewline = expectedLevelFile(stars({3, 3}), 0, unlocked(3), false);
    withNewline.push_back('\n');
    writeLevelFile(withNewline);
    openSelection();
    EXPECT_EQ(lm().Levels, unlocked(3));
    EXPECT_EQ(lm().currentLevel, 3);
    EXPECT_TRUE(keptAside().empty());
    EXPECT_TRUE(log::contains("warning: LevelData.dat: 1 bytes after the record were ignored"));
}

TEST_F(LevelMangerTest, AnUnreadableFileIsKeptAsideAndNamedBeforeFreshProgress) {
    const auto good = expectedLevelFile(stars({3}), 0, unlocked(2), false);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* why;
    } cases[] = {
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 60), "truncated"},
        {"not a record stream", {'h', 'e', 'l', 'l', 'o', '\n'}, "no header record"},
        {"empty arrays", expectedLevelFile({}, 0, {}, false), "no level is unlocked"},
        {"nothing unlocked", expectedLevelFile(stars(), 0, unlocked(0), false), "no level is unlocked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartEngine();
        // Clears the log and the files set aside by the previous case, so that the single kept
        // file and the reason found below belong to this one.
        log::clear();
        for (auto& p : keptAside()) std::filesystem::remove(p);
        writeLevelFile(c.bytes);
        openSelection();
        EXPECT_EQ(levelFile(), freshFile());
        const auto kept = keptAside();
        // Must be an assertion that stops the test, because kept[0] is read next.
        ASSERT_EQ(kept.size(), 1u);
        // The original bytes have to survive unchanged, even though fresh progress now stands
        // under the usual name.
        EXPECT_EQ(readFile(kept[0]), c.bytes);
        // The error line must give the full path of the kept file along with the reason, so the
        // player's data can be found again.
        EXPECT_TRUE(errorMentions(kept[0].string(), c.why));
    }
}

TEST_F(LevelMangerTest, AFifoOrAHugeFileIsNeitherWaitedOnNorReadWhole) {
    // mkfifo fails if the path exists, so the FIFO has to be made before the first visit writes a
    // progress file.
    const std::string path = LevelManger::filePath();
    // A FIFO with no writer: a blocking open would hold the frame loop for good.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    openSelection();
    EXPECT_EQ(levelFile(), freshFile());
    EXPECT_TRUE(errorMentions("LevelData.dat", "not a regular file"));

    restartEngine();
    log::clear();
    // 1 GiB, sparse: reading it whole would take a gigabyte.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    // The earlier cut to zero drops the saved record; growing to 1 << 30 (1,073,741,824) bytes
    // then leaves one large hole that takes up almost no disk space.
    ASSERT_EQ(::truncate(path.c_str(), 1ll << 30), 0);
    openSelection();
    EXPECT_EQ(levelFile(), freshFile());
    EXPECT_TRUE(errorMentions("LevelData.dat", "larger than"));
    for (auto& p : keptAside()) std::filesystem::remove(p);
}

// A save that breaks off must leave the previous file complete, never a mix of old and new bytes.
TEST_F(LevelMangerTest, InterruptedSaveLeavesTheEarlierFileWhole) {
    openSelection();
    win(1);
    const auto before = levelFile();
    bool interrupted = false;
    // The flag proves the fault really struck during win(2); otherwise the unchanged file below
    // could mean that no save was tried.
    setWriteFault(20, [&] { interrupted = true; });
    win(2);
    // Lifted before anything else is saved, or the fault could strike later writes as well.
    setWriteFault(std::nullopt);
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(levelFile(), before);
    EXPECT_EQ(lm().Levels, unlocked(3));  // the run goes on with the progress in memory

    // A new run sees only the file, so the win on level 2 is lost: two levels open instead of the
    // three held in memory.
    restartEngine();
    openSelection();
    EXPECT_EQ(lm().Levels, unlocked(2));
    EXPECT_EQ(lm().Stars, stars({3}));
}

TEST_F(LevelMangerTest, AFailedSaveIsLoggedWithItsReasonAndTheProgressKept) {
    openSelection();
    // The data folder replaced by a regular file (a read-only folder would not stop root).
    const std::filesystem::path blocked = dataDir() / "blocked";
    // The temporary stream closes at the end of this statement, so the file is on disk before it
    // is used as the data folder.
    std::ofstream(blocked) << "a file";
    // Switched only after the scene was opened, so the fresh file already lies in the real folder
    // and the failing save is the one made by win(1).
    setDataDir(blocked);
    log::clear();
    win(1);
    setDataDir(dataDir());
    EXPECT_TRUE(errorMentions("LevelData.dat not saved", "Not a directory"));
    EXPECT_EQ(levelFile(), freshFile());
    EXPECT_EQ(lm().Levels, unlocked(2));  // still in memory for the next save
    // The next save writes the whole record from memory, so it also brings in level 1, whose own
    // save failed: stars 3, 3 and three open levels.
    win(2);
    EXPECT_EQ(levelFile(), expectedLevelFile(stars({3, 3}), 0, unlocked(3), false));
}

// The file may say anything: only what the level table holds is taken, stars within 0..3.
TEST_F(LevelMangerTest, ProgressIsFittedToTheLevelTable) {
    // Of 100000 entries the first ten are kept: -7 becomes 0, 99 becomes 3 and the eight 2s stay.
    // Only the first two are out of range, which gives the "2 star counts" in the message.
    std::vector<std::int32_t> many(100000, 2);
    many[0] = -7;
    many[1] = 99;
    writeLevelFile(expectedLevelFile(many, 0, std::vector<bool>(100000, true), false));
    openSelection();
    EXPECT_EQ(lm().Levels, unlocked(kLevels));
    EXPECT_EQ(lm().Stars, stars({0, 3, 2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_TRUE(
        errorMentions("LevelData.dat holds 100000 levels", "the level table 10; the rest is dropped"));
    EXPECT_TRUE(errorMentions("LevelData.dat", "2 star counts outside 0..3"));
}

TEST_F(LevelMangerTest, StarsOfAWinStayWithinZeroToThree) {
    writeLevelFile(expectedLevelFile(stars(), 0, unlocked(3), false));
    openSelection();
    // Three levels are open, so this applies to level 3. The win still counts with 0 stars and
    // opens level 4.
    lm().Completed(-7);
    EXPECT_EQ(lm().Stars, stars({0, 0, 0}));
    EXPECT_TRUE(errorMentions("LevelManger", "-7 stars is outside 0..3; 0 recorded"));
    // LevelCompleted goes by this key rather than the current level, so the 12 is recorded as 3 in
    // entry 3.
    store().setInt("Complete", 4);
    lm().LevelCompleted(12);
    EXPECT_EQ(lm().Stars, stars({0, 0, 0, 3}));
}

TEST_F(LevelMangerTest, ATableOfAHundredThousandLevelsIsCut) {
    loadSceneJson(
        "Huge",
        R"({"objects": [{"name": "Levels", "components": [{"type": "LevelManger", "TotalLevels": 100000}]}]})");
    // The scene asks for 100000 levels; the count is cut to the limit before the flags are sized
    // from it, as the next check shows.
    EXPECT_EQ(lm().TotalLevels, LevelManger::kMaxLevels);
    EXPECT_EQ(lm().Levels.size(), static_cast<std::size_t>(LevelManger::kMaxLevels));
    EXPECT_TRUE(
        errorMentions("Huge: Levels: LevelManger.TotalLevels 100000", "is outside 0..1000; 1000 used"));
}

// ---- completing levels ----

TEST_F(LevelMangerTest, CompletionGuards) {
    // Stars and unlocking are guarded separately. Level 10 records its stars whether nine or ten
    // levels are open, but has no next level to open. Level 14 is outside the table and changes
    // nothing, and neither does level 2 when all ten were open at load.
    const struct {
        const char* name;
        int complete;  // 0: key absent
        int unlockedBefore;
        std::vector<std::int32_t> starsAfter;
        int unlockedAfter;
    } cases[] = {
        {"first level", 1, 1, stars({3}), 2},
        {"\"Complete\" absent", 0, 1, stars(), 1},
        {"last level records its stars, unlocks nothing", kLevels, kLevels, lastStars(3), kLevels},
        {"last level before it was unlocked", kLevels, kLevels - 1, lastStars(3), kLevels - 1},
        {"beyond the table", kLevels + 4, 1, stars(), 1},
        {"everything unlocked at load", 2, kLevels, stars(), kLevels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartEngine();
        removeFile(LevelManger::filePath());
        // Removes the "Complete" key left by the previous case; the case where it is absent
        // depends on this.
        store().deleteAll();
        // One open level needs no file, since that is what fresh progress gives.
        if (c.unlockedBefore > 1) writeLevelFile(expectedLevelFile(stars(), 0, unlocked(c.unlockedBefore), false));
        openSelection();
        if (c.complete) store().setInt("Complete", c.complete);
        // Read after the scene is opened, because that visit may itself write the fresh file.
        const auto fileBefore = levelFile();
        lm().LevelCompleted(3);
        EXPECT_EQ(lm().Stars, c.starsAfter);
        EXPECT_EQ(lm().Levels, unlocked(c.unlockedAfter));
        // Unchanged stars mean the completion was refused, and then the file must not change
        // either.
        if (c.starsAfter == stars()) {
            EXPECT_EQ(levelFile(), fileBefore);
        }
        // The active scene is reloaded in every case.
        object("SelectionCanvas").setName("OldCanvas");
        engine().step();
        EXPECT_EQ(engine().scenes().activeName(), "LevelSelection");
        // The scene name is the same before and after a reload, so the renamed canvas is the real
        // proof: it can only be gone if the objects were built anew.
        EXPECT_EQ(engine().scenes().active()->find("OldCanvas"), nullptr);
    }
}

TEST_F(LevelMangerTest, CompletedUsesTheCurrentLevel) {
    writeLevelFile(expectedLevelFile(stars({3, 3}), 0, unlocked(3), false));
    openSelection();
    store().setInt("Complete", 1);  // ignored here
    // Level 3 is current, so entry 2 gets the two stars and level 4 opens. Had the key been used,
    // level 1 would have changed instead.
    lm().Completed(2);
    EXPECT_EQ(lm().Levels, unlocked(4));
    EXPECT_EQ(lm().Stars, stars({3, 3, 2}));
    EXPECT_EQ(levelFile(), expectedLevelFile(stars({3, 3, 2}), 0, unlocked(4), false));
}

TEST_F(LevelMangerTest, ArraysShorterThanTheLevelCountAreNeverOverrun) {
    // One star count and two flags for a table of ten. Short arrays are kept at their stored
    // length, so each write has to be checked against the array it goes to.
    writeLevelFile(expectedLevelFile({3}, 0, {true, true}, false));
    openSelection();
    EXPECT_EQ(lm().currentLevel, 2);
    store().setInt("Complete", 2);
    lm().LevelCompleted(3);  // entry 2 of the flags does not exist
    EXPECT_EQ(lm().Levels, (std::vector<bool>{true, true}));
    // The current level is 2, whose star entry does not exist; the single stored count stays as it
    // was.
    lm().Completed(3);
    EXPECT_EQ(lm().Stars, (std::vector<std::int32_t>{3}));
}

TEST_F(LevelMangerTest, ResetWipesProgressAndTheNextStartRebuildsIt) {
    openSelection();
    win(1);
    win(2);
    lm().Reset();
    // The reset writes the first-time flag as true, which tells the next start to rebuild. That
    // start then writes it back as false.
    EXPECT_EQ(levelFile(), expectedLevelFile(stars(), 0, unlocked(1), true));
    EXPECT_EQ(lm().currentLevel, 1);
    restartEngine();
    openSelection();
    EXPECT_EQ(levelFile(), freshFile());
}

// A file whose flag is still true is thrown away at the next start, so a win after a reset must
// save it as false or the new progress would be lost.
TEST_F(LevelMangerTest, ProgressWonAfterAResetSurvivesARestart) {
    openSelection();
    win(1);
    win(2);
    lm().Reset();
    EXPECT_EQ(levelFile(), expectedLevelFile(stars(), 0, unlocked(1), true));
    openSelection();  // the reset reloads the scene
    win(1);           // won after the reset, in the same run
    EXPECT_EQ(levelFile(), expectedLevelFile(stars({3}), 0, unlocked(2), false));
    restartEngine();
    openSelection();
    EXPECT_EQ(lm().Levels, unlocked(2));
    EXPECT_EQ(lm().Stars, stars({3}));
}

TEST_F(LevelMangerTest, TheResetButtonAsksBeforeItActs) {
    openSelection();
    win(1);
    openSelection();  // the win reloads the scene
    // Fires the button's event directly and runs one frame, so that a scene load the handler asked
    // for has taken place.
    auto click = [&](const std::string& path) {
        object(path).getComponent<UIButton>()->onClick.invoke();
        engine().step();
    };
    EXPECT_FALSE(shown("SelectionCanvas/ResetConfirm"));
    click("SelectionCanvas/ResetButton");
    EXPECT_TRUE(shown("SelectionCanvas/ResetConfirm"));
    EXPECT_EQ(lm().Levels, unlocked(2));  // nothing wiped yet
    click("SelectionCanvas/ResetConfirm/Panel/No");
    EXPECT_FALSE(shown("SelectionCanvas/ResetConfirm"));
    EXPECT_EQ(levelFile(), expectedLevelFile(stars({3}), 0, unlocked(2), false));
    click("SelectionCanvas/ResetButton");
    click("SelectionCanvas/ResetConfirm/Panel/Yes");
    // One frame more for the reloaded scene. The file compared below has the flag false again, not
    // the true that the reset itself writes.
    engine().step();
    EXPECT_EQ(lm().Levels, unlocked(1));
    EXPECT_EQ(levelFile(), freshFile());
}

// ---- the buttons ----

TEST_F(LevelMangerTest, ButtonsAreNamedFromOneAndShowTheirState) {
    // Three levels with different star counts, one open without stars and the rest locked: level 4
    // is current and level 5 is the first locked one.
    writeLevelFile(expectedLevelFile(stars({3, 1, 2}), 0, unlocked(4), false));
    openSelection();
    auto& grid = object("SelectionCanvas/Grid");
    ASSERT_EQ(grid.children().size(), static_cast<size_t>(kLevels));
    for (int n = 1; n <= kLevels; ++n) EXPECT_EQ(grid.children()[static_cast<size_t>(n - 1)]->name(), std::to_string(n));

    const struct {
        int n;
        Look expect;
    } cases[] = {
        {1, {false, true, true, true, false, 3}},
        {2, {false, true, true, true, false, 1}},
        {3, {false, true, true, true, false, 2}},
        {4, {false, true, true, true, true, 0}},  // the marker instead of stars
        {5, {true, false, false, false, false, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Look l = look(c.n);
        EXPECT_EQ(l.lock, c.expect.lock);
        EXPECT_EQ(l.interactable, c.expect.interactable);
        EXPECT_EQ(l.shine, c.expect.shine);
        EXPECT_EQ(l.number, c.expect.number);
        EXPECT_EQ(l.marker, c.expect.marker);
        EXPECT_EQ(l.stars, c.expect.stars);
        EXPECT_EQ(button(c.n).LevelNo->text, std::to_string(c.n));
    }
}

TEST_F(LevelMangerTest, LockedButtonsStillShowTheirStars) {
    // Level 5 holds 2 stars though only two levels are open. The star display must not depend on
    // the lock.
    writeLevelFile(expectedLevelFile(stars({0, 0, 0, 0, 2}), 0, unlocked(2), false));
    openSelection();
    Look l = look(5);
    EXPECT_TRUE(l.lock);
    EXPECT_EQ(l.stars, 2);
}

TEST_F(LevelMangerTest, ButtonsBeyondTheStoredLevelsStayLocked) {
    writeLevelFile(expectedLevelFile({3, 3, 0}, 0, {true, true, true}, false));
    openSelection();
    EXPECT_FALSE(look(3).lock);
    // The first button past the three stored entries and the last one in the grid, the two ends of
    // the range that has no data.
    for (int n : {4, 10}) {
        Look l = look(n);
        EXPECT_TRUE(l.lock);
        EXPECT_FALSE(l.interactable);
        EXPECT_EQ(l.stars, 0);
    }
}

TEST_F(LevelMangerTest, MarkerStaysOnTheLevelComputedAtCreation) {
    openSelection();
    win(1);
    // Lets the first win's reload happen before the second win asks for another.
    engine().step();
    win(2);
    engine().runFrames(2);  // the reload, then the new buttons' start
    EXPECT_EQ(lm().currentLevel, 1);
    Look one = look(1), two = look(2), three = look(3), four = look(4);
    EXPECT_TRUE(one.marker);
    // Level 1 did earn 3 stars, but the marker takes their place while it is the current level;
    // after the restart they show.
    EXPECT_EQ(one.stars, 0);
    EXPECT_EQ(two.stars, 3);
    EXPECT_FALSE(two.marker);
    EXPECT_FALSE(three.lock);
    EXPECT_EQ(three.stars, 0);
    EXPECT_FALSE(three.marker);
    EXPECT_TRUE(four.lock);

    restartEngine();  // only a new run moves it
    openSelection();
    EXPECT_EQ(lm().currentLevel, 3);
    EXPECT_TRUE(look(3).marker);
    EXPECT_EQ(look(1).stars, 3);
}

TEST_F(LevelMangerTest, PlayStoresTheLevelAndLoadsTheLoadingScene) {
    writeLevelFile(expectedLevelFile(stars(), 0, unlocked(3), false));
    openSelection();
    ASSERT_TRUE(button(3).btn->click());
    EXPECT_EQ(store().getInt("CurrentLevel"), 3);
    // "Complete" is the key LevelCompleted reads later, so starting level 3 already decides which
    // level a win will count for.
    EXPECT_EQ(store().getInt("Complete"), 3);
    engine().step();
    EXPECT_EQ(engine().scenes().activeName(), "Loading");
}

TEST_F(LevelMangerTest, LockedButtonsDoNotPlayButTheirLockSaysHowToUnlock) {
    openSelection();
    EXPECT_FALSE(button(2).btn->click());
    EXPECT_FALSE(store().hasKey("CurrentLevel"));
    // The lock over the button answers the click; it goes with the lock once the level is open.
    auto* lock = button(3).LockIcon->getComponent<UIButton>();
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->click());
    EXPECT_TRUE(log::contains("Win level 2 to unlock this one"));
    // The lock's click only gives the hint; a stored level here would mean it had started play.
    EXPECT_FALSE(store().hasKey("CurrentLevel"));
    EXPECT_EQ(engine().scenes().activeName(), "LevelSelection");
    EXPECT_FALSE(button(1).LockIcon->activeInHierarchy());
}

TEST_F(LevelMangerTest, ButtonStartResetsTheClock) {
    openSelection();
    // Leaves the clock stopped, as after a pause, so that only the new buttons' start step can set
    // it going again.
    engine().time().timeScale = 0;
    engine().scenes().loadNow("LevelSelection");
    engine().step();
    EXPECT_FLOAT_EQ(engine().time().timeScale, 1.0f);
}

// ---- later visits ----

TEST_F(LevelMangerTest, LaterVisitsBuildButtonsFromTheLiveInstance) {
    openSelection();
    // The address is kept to show that later visits use this very object and not a new one with
    // the same data.
    LevelManger* first = &lm();
    win(1);
    engine().runFrames(2);  // the reload; this visit's copy goes at the end of its first frame
    EXPECT_EQ(LevelManger::ins.get(), first);
    EXPECT_EQ(engine().findObjectsOfType<LevelManger>(true).size(), 1u);
    EXPECT_EQ(look(1).marker, true);
    EXPECT_EQ(look(2).lock, false);
    // A second set of buttons built by this visit's own copy would bring the count to twenty.
    EXPECT_EQ(object("SelectionCanvas/Grid").children().size(), static_cast<size_t>(kLevels));
}

TEST_F(LevelMangerTest, BackButtonReachesTheLiveInstanceOnEveryVisit) {
    // The first visit's instance is the one that lives on. On the second, the scene's own copy
    // goes away, so the button must reach the survivor and not the copy it was loaded with.
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        openSelection();
        // A further frame, so that the second visit's copy is gone before the click.
        engine().step();
        ASSERT_TRUE(object("SelectionCanvas/BackButton").getComponent<UIButton>()->click());
        engine().step();
        EXPECT_EQ(engine().scenes().activeName(), "MainMenu");
    }
}

}  // namespace ms::test
