/*
 * Runs the file layer against a real temporary folder: where the data folder lies, whole-file
 * reads, atomic replacement, appends, and what happens when a FIFO, link or folder stands where a
 * file is expected. The fixtures share a base that points the process-wide data folder into a
 * fresh root before a test and clears it afterwards, so dataDir() and dataFile() resolve inside
 * that root. Interrupted writes come from setWriteFault(), which is process-wide as well, and are
 * judged by the bytes left in the target and by a listing of its folder.
 */
#include "io/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/fifo_watchdog.h"

namespace ms {
namespace {
namespace fs = std::filesystem;

// Sets the data folder to a child of root_, not to root_ itself. What a test puts directly under
// root_ thus lies outside the data folder, which lets the link tests see whether a write escaped.
class FilesTestBase : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and root_ can
        // be taken from tmpl only after the call.
        std::string tmpl = (fs::temp_directory_path() / "ms-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        // The folder itself is not made here; the first dataDir() call creates it.
        setDataDir(root_ / "data");
    }
    void TearDown() override {
        // A fault left armed or a data folder left set would carry over into the next test of the
        // same process.
        setWriteFault(std::nullopt);
        setDataDir({});
        fs::remove_all(root_);
    }
    static std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
    // Names in the folder, to see that no temporary file was left behind.
    static std::vector<std::string> listing(const fs::path& dir) {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // directory_iterator gives names in no set order, so they are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
};
class FilesTest : public FilesTestBase {};

TEST_F(FilesTest, DataDirIsCreatedOnFirstUse) {
    fs::path nested = root_ / "a" / "b" / "mechshift";
    setDataDir(nested);
    // Three levels are missing at this point. Choosing the folder must not touch the disk; asking
    // for it creates the whole chain.
    EXPECT_FALSE(fs::exists(nested));
    EXPECT_EQ(dataDir(), nested);
    EXPECT_TRUE(fs::is_directory(nested));
}

TEST_F(FilesTest, DefaultDataDirFollowsXdgThenHome) {
    // Copied into strings because a later setenv may invalidate what getenv returned. After that,
    // oldXdg serves just to tell an unset variable from a set one.
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    std::string savedXdg = oldXdg ? oldXdg : "";
    // An empty path drops the folder chosen in SetUp, so the lookup goes to the environment.
    setDataDir({});

    setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    EXPECT_EQ(dataDir(), root_ / "xdg" / "mechshift");

    // A relative XDG_DATA_HOME is not a valid setting and falls back to the home folder.
    setDataDir({});
    setenv("XDG_DATA_HOME", "relative/dir", 1);
    // HOME is moved under root_ because dataDir() creates what it returns; otherwise the test
    // would make folders in the real home.
    setenv("HOME", (root_ / "home").c_str(), 1);
    EXPECT_EQ(dataDir(), root_ / "home" / ".local" / "share" / "mechshift");
    EXPECT_TRUE(fs::is_directory(root_ / "home" / ".local" / "share" / "mechshift"));

    // The environment belongs to the whole process, so it is put back. The checks above are
    // EXPECT, which do not return early, so a failed one still reaches these lines.
    setenv("HOME", oldHome.c_str(), 1);
    if (oldXdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(FilesTest, DataFileAcceptsOnlyPlainNames) {
    EXPECT_EQ(dataFile("promo.png"), dataDir() / "promo.png");
    EXPECT_EQ(dataFile(".hidden"), dataDir() / ".hidden");
    // The last name needs its explicit length: without it the view would stop at the NUL and
    // become "a", a plain name.
    for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                 std::string_view("../store.sqlite"), std::string_view("a/b"),
                                 std::string_view("/etc/passwd"), std::string_view("a\0b", 3)})
        EXPECT_FALSE(dataFile(bad)) << bad;
}

TEST_F(FilesTest, WriteReadRemoveRoundTrip) {
    fs::path file = dataDir() / "LevelData.dat";
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(readFile(file));

    // Zero bytes at both ends and 0xff show that the content is handled by length, not as text
    // ending at a NUL.
    std::vector<std::uint8_t> bytes{0, 1, 2, 0xff, 0};
    ASSERT_TRUE(writeFileAtomic(file, bytes));
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(readFile(file), bytes);

    // A shorter second write replaces the whole file.
    ASSERT_TRUE(writeFileAtomic(file, std::string_view("ok")));
    EXPECT_EQ(readText(file), "ok");
    ASSERT_TRUE(writeFileAtomic(file, std::string_view()));
    // An empty file reads as an empty vector, which differs from the empty result a missing file
    // gives.
    EXPECT_EQ(readFile(file), std::vector<std::uint8_t>{});

    EXPECT_TRUE(removeFile(file));
    EXPECT_FALSE(fileExists(file));
    // False here means there was nothing to remove, so the result tells a real removal from a
    // repeated one.
    EXPECT_FALSE(removeFile(file));
    EXPECT_EQ(listing(dataDir()), std::vector<std::string>{});
}

TEST_F(FilesTest, DirectoriesAreNotFiles) {
    // The folder is empty, so a general remove call would delete it; removeFile must still refuse.
    fs::create_directory(dataDir() / "sub");
    EXPECT_FALSE(fileExists(dataDir() / "sub"));
    EXPECT_FALSE(readFile(dataDir() / "sub"));
    EXPECT_FALSE(removeFile(dataDir() / "sub"));
    EXPECT_TRUE(fs::is_directory(dataDir() / "sub"));
}

TEST_F(FilesTest, WriteIntoMissingFolderFails) {
    // The writer does not create parent folders, unlike dataDir().
    EXPECT_FALSE(writeFileAtomic(root_ / "missing" / "x.dat", std::string_view("x")));
}

TEST_F(FilesTest, InterruptedWriteLeavesOldFileWhole) {
    fs::path file = dataDir() / "player.dat";
    const std::string oldContent = "the old save, complete";
    const std::string newContent(4096, 'n');
    ASSERT_TRUE(writeFileAtomic(file, oldContent));

    // The cut points run from before the first byte to 4096, the full size. In that last case the
    // whole new content has been written, yet the write must still fail and the old file stay in
    // place.
    for (std::size_t after :
         {std::size_t{0}, std::size_t{1}, std::size_t{2048}, newContent.size() - 1, newContent.size()}) {
        setWriteFault(after);
        EXPECT_FALSE(writeFileAtomic(file, newContent)) << after;
        EXPECT_EQ(readText(file), oldContent) << after;
        // Just the target is listed, so a write that fails inside a living process removes its
        // temporary.
        EXPECT_EQ(listing(dataDir()), std::vector<std::string>{"player.dat"}) << after;
    }
    setWriteFault(std::nullopt);
    ASSERT_TRUE(writeFileAtomic(file, newContent));
    EXPECT_EQ(readText(file), newContent);
}

TEST_F(FilesTest, InterruptedFirstWriteLeavesNoFile) {
    fs::path file = dataDir() / "LevelData.dat";
    // The cut comes after 3 of 10 bytes. With no older file to keep, neither a short target nor a
    // temporary may remain.
    setWriteFault(3);
    EXPECT_FALSE(writeFileAtomic(file, std::string_view("0123456789")));
    EXPECT_FALSE(fileExists(file));
    EXPECT_EQ(listing(dataDir()), std::vector<std::string>{});
}

// Exit code 7 comes from the fault callback at byte 500 of 1000, while 0 would mean the write ran
// past it, so the code proves the fault was reached. The fault is armed in the child and does not
// affect this process.
TEST_F(FilesTest, ProcessDyingMidWriteLeavesOldFileWhole) {
    fs::path file = dataDir() / "player.dat";
    ASSERT_TRUE(writeFileAtomic(file, std::string_view("old")));
    // The child process dies halfway through writing the new content, with no chance to clean up.
    EXPECT_EXIT(
        {
            setWriteFault(500, [] { _exit(7); });
            writeFileAtomic(file, std::string(1000, 'x'));
            _exit(0);
        },
        ::testing::ExitedWithCode(7), "");
    // The folder listing is left unchecked here: _exit skips destructors, so the child had no way
    // to remove its temporary.
    EXPECT_EQ(readText(file), "old");
}

}  // namespace
}  // namespace ms

// ---- things planted in the data folder: FIFOs, links, folders ---------------------------------------------

namespace ms {
namespace {

class PlantedTest : public FilesTestBase {};

TEST_F(PlantedTest, ReadsNameWhatStandsInPlaceOfAFile) {
    const fs::path fifo = dataDir() / "pipe";
    test::makeFifo(fifo);
    fs::create_directory(dataDir() / "folder");
    struct Case {
        fs::path path;
        const char* says;
    };
    const Case cases[] = {
        {fifo, "a FIFO (named pipe), not a regular file"},
        {dataDir() / "folder", "a directory, not a regular file"},
        {"/dev/null", "a device, not a regular file"},
        {dataDir() / "missing", "cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string why;
        bool refused = false;
        // Opening a FIFO for reading normally waits for a writer, so a careless reader would hang
        // the test run. That is why the call goes through the watchdog helper.
        EXPECT_TRUE(test::returnsWithout(fifo, [&] { refused = !readFile(c.path, kDefaultReadCap, &why); }));
        EXPECT_TRUE(refused);
        EXPECT_EQ(why, c.says);
    }
}

TEST_F(PlantedTest, AppendNeverFollowsALinkNorWaitsOnAFifo) {
    const fs::path outside = root_ / "outside.txt";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // link is used.
    std::ofstream(outside) << "theirs\n";
    const fs::path link = dataDir() / "events.jsonl";
    fs::create_symlink(outside, link);
    // Opening this link with creation allowed would make a new file outside the data folder, which
    // is checked after the loop.
    const fs::path dangling = dataDir() / "dangling.jsonl";
    fs::create_symlink(root_ / "made-outside.txt", dangling);
    const fs::path fifo = dataDir() / "fifo.jsonl";
    test::makeFifo(fifo);
    struct Case {
        fs::path path;
        const char* says;
    };
    // For a folder the append fails at the open itself, so the message carries the system's reason
    // instead of the "not a regular file" wording that readFile gives.
    const Case cases[] = {
        {link, "a symbolic link, not followed"},
        {dangling, "a symbolic link, not followed"},
        {fifo, "a FIFO (named pipe), not a regular file"},
        {dataDir(), "cannot open: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string why;
        // Starts as true so that a call that did not finish cannot pass for a refusal.
        bool ok = true;
        EXPECT_TRUE(test::returnsWithout(fifo, [&] { ok = appendFile(c.path, "line\n", &why); }));
        EXPECT_FALSE(ok);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    EXPECT_EQ(*readText(outside), "theirs\n");
    EXPECT_FALSE(fs::exists(root_ / "made-outside.txt"));

    // A plain file is created, then appended to.
    const fs::path plain = dataDir() / "plain.jsonl";
    ASSERT_TRUE(appendFile(plain, "a\n"));
    ASSERT_TRUE(appendFile(plain, "b\n"));
    EXPECT_EQ(*readText(plain), "a\nb\n");
}

TEST_F(PlantedTest, AtomicWriteReplacesALinkAndSaysWhyItFailed) {
    const fs::path outside = root_ / "outside.dat";
    std::ofstream(outside) << "theirs";
    const fs::path link = dataDir() / "save.dat";
    fs::create_symlink(outside, link);
    ASSERT_TRUE(writeFileAtomic(link, std::string_view("ours")));
    // The link's own entry is replaced and its target keeps its content, whereas appendFile
    // refuses a link outright.
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(*readText(link), "ours");
    EXPECT_EQ(*readText(outside), "theirs");

    std::string why;
    EXPECT_FALSE(writeFileAtomic(root_ / "missing" / "x.dat", std::string_view("x"), &why));
    EXPECT_NE(why.find("cannot create a file in"), std::string::npos) << why;
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
    // Here the folder for the temporary exists, so the failure comes later, at the replacing step,
    // and has its own message. The listing below shows that the temporary was cleared away after
    // it.
    fs::create_directory(dataDir() / "taken");
    EXPECT_FALSE(writeFileAtomic(dataDir() / "taken", std::string_view("x"), &why));
    EXPECT_NE(why.find("cannot replace the file"), std::string::npos) << why;
    EXPECT_EQ(listing(dataDir()), (std::vector<std::string>{"save.dat", "taken"}));  // no temporary left
}

TEST_F(PlantedTest, ASubfolderMustBeAFolderOfItsOwn) {
    std::string why;
    auto made = dataSubdir("promo", &why);
    ASSERT_TRUE(made) << why;
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_TRUE(dataSubdir("promo"));  // there already

    fs::create_directory(root_ / "elsewhere");
    // The link leads to a real folder and is still refused; otherwise files saved in the subfolder
    // would land outside the data folder.
    fs::create_symlink(root_ / "elsewhere", dataDir() / "linked");
    EXPECT_FALSE(dataSubdir("linked", &why));
    EXPECT_NE(why.find("a symbolic link, not followed"), std::string::npos) << why;
    fs::create_symlink(root_ / "nowhere", dataDir() / "dangling");
    EXPECT_FALSE(dataSubdir("dangling", &why));
    // Refusing is not enough: the link's target must not have been created along the way.
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));
    std::ofstream(dataDir() / "file") << "x";
    EXPECT_FALSE(dataSubdir("file", &why));
    EXPECT_NE(why.find("not a folder"), std::string::npos) << why;
    EXPECT_FALSE(dataSubdir("../up", &why));
}

}  // namespace
}  // namespace ms
