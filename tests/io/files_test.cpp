/*
 * Checks the data folder and the functions that read, write and remove whole files, on real files
 * in a temporary folder made for each test. The main promise is that writeFileAtomic() either
 * replaces a file completely or leaves the old one as it was, which setWriteFault() puts to the
 * test by breaking a write off after a given number of bytes. The data folder and the fault are
 * process-wide settings, so the fixture resets both after each test.
 */
#include "io/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace ms {
namespace {
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the X characters in place, so it needs a writable string, and the
        // path is valid only after the call.
        std::string tmpl = (fs::temp_directory_path() / "ms-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        setDataDir(root_ / "data");
    }
    void TearDown() override {
        // Also clears up after a test that stopped at a failed assertion with its fault still set.
        setWriteFault(std::nullopt);
        // An empty path brings back the default lookup through the environment.
        setDataDir({});
        fs::remove_all(root_);
    }
    static std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
    // Names in the folder, to see that no temporary file was left behind.
    static std::vector<std::string> listing(const fs::path& dir) {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to be comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
};

TEST_F(FilesTest, DataDirIsCreatedOnFirstUse) {
    fs::path nested = root_ / "a" / "b" / "mechshift";
    setDataDir(nested);
    // Setting the folder creates nothing. The first dataDir() call makes it, missing parents
    // included.
    EXPECT_FALSE(fs::exists(nested));
    EXPECT_EQ(dataDir(), nested);
    EXPECT_TRUE(fs::is_directory(nested));
}

TEST_F(FilesTest, DefaultDataDirFollowsXdgThenHome) {
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Copied, because setenv() may invalidate the text that getenv() returned. From here on oldXdg
    // only tells whether the variable was set at all.
    std::string savedXdg = oldXdg ? oldXdg : "";
    // Drops the fixture's folder so that the environment decides; done again before the second
    // lookup.
    setDataDir({});

    setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    EXPECT_EQ(dataDir(), root_ / "xdg" / "mechshift");

    // A relative XDG_DATA_HOME is not a valid setting and falls back to the home folder.
    setDataDir({});
    setenv("XDG_DATA_HOME", "relative/dir", 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    EXPECT_EQ(dataDir(), root_ / "home" / ".local" / "share" / "mechshift");
    EXPECT_TRUE(fs::is_directory(root_ / "home" / ".local" / "share" / "mechshift"));

    setenv("HOME", oldHome.c_str(), 1);
    if (oldXdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(FilesTest, DataFileAcceptsOnlyPlainNames) {
    EXPECT_EQ(dataFile("promo.png"), dataDir() / "promo.png");
    EXPECT_EQ(dataFile(".hidden"), dataDir() / ".hidden");
    // The last entry needs its explicit length of 3: without it the view would end at the zero
    // byte and be the valid name "a".
    for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                 std::string_view("../store.sqlite"), std::string_view("a/b"),
                                 std::string_view("/etc/passwd"), std::string_view("a\0b", 3)})
        EXPECT_FALSE(dataFile(bad)) << bad;
}

TEST_F(FilesTest, WriteReadRemoveRoundTrip) {
    fs::path file = dataDir() / "LevelData.dat";
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(readFile(file));

    // Zero bytes and 0xff show that the content is not handled as text.
    std::vector<std::uint8_t> bytes{0, 1, 2, 0xff, 0};
    ASSERT_TRUE(writeFileAtomic(file, bytes));
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(readFile(file), bytes);

    // A shorter second write replaces the whole file.
    ASSERT_TRUE(writeFileAtomic(file, std::string_view("ok")));
    EXPECT_EQ(readText(file), "ok");
    ASSERT_TRUE(writeFileAtomic(file, std::string_view()));
    // An empty file gives an empty vector, while a missing one gives no value.
    EXPECT_EQ(readFile(file), std::vector<std::uint8_t>{});

    EXPECT_TRUE(removeFile(file));
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(removeFile(file));
    EXPECT_EQ(listing(dataDir()), std::vector<std::string>{});
}

TEST_F(FilesTest, DirectoriesAreNotFiles) {
    fs::create_directory(dataDir() / "sub");
    EXPECT_FALSE(fileExists(dataDir() / "sub"));
    EXPECT_FALSE(readFile(dataDir() / "sub"));
    // std::filesystem::remove() deletes empty folders, so a removeFile() that merely passed the
    // path on would fail here.
    EXPECT_FALSE(removeFile(dataDir() / "sub"));
    EXPECT_TRUE(fs::is_directory(dataDir() / "sub"));
}

TEST_F(FilesTest, WriteIntoMissingFolderFails) {
    // Unlike dataDir(), the writer does not create missing folders.
    EXPECT_FALSE(writeFileAtomic(root_ / "missing" / "x.dat", std::string_view("x")));
}

TEST_F(FilesTest, InterruptedWriteLeavesOldFileWhole) {
    fs::path file = dataDir() / "player.dat";
    const std::string oldContent = "the old save, complete";
    const std::string newContent(4096, 'n');
    ASSERT_TRUE(writeFileAtomic(file, oldContent));

    // The breaks fall before the first byte, after it, halfway, one byte short, and after all 4096
    // bytes, when the content is complete but has not yet taken the old file's place.
    for (std::size_t after :
         {std::size_t{0}, std::size_t{1}, std::size_t{2048}, newContent.size() - 1, newContent.size()}) {
        setWriteFault(after);
        EXPECT_FALSE(writeFileAtomic(file, newContent)) << after;
        EXPECT_EQ(readText(file), oldContent) << after;
        EXPECT_EQ(listing(dataDir()), std::vector<std::string>{"player.dat"}) << after;
    }
    // The same write succeeds without the fault, so the refusals above were due to it alone.
    setWriteFault(std::nullopt);
    ASSERT_TRUE(writeFileAtomic(file, newContent));
    EXPECT_EQ(readText(file), newContent);
}

TEST_F(FilesTest, InterruptedFirstWriteLeavesNoFile) {
    fs::path file = dataDir() / "LevelData.dat";
    setWriteFault(3);
    EXPECT_FALSE(writeFileAtomic(file, std::string_view("0123456789")));
    EXPECT_FALSE(fileExists(file));
    EXPECT_EQ(listing(dataDir()), std::vector<std::string>{});
}

TEST_F(FilesTest, ProcessDyingMidWriteLeavesOldFileWhole) {
    fs::path file = dataDir() / "player.dat";
    // In the child, the fault calls _exit(7) after 500 of 1000 bytes. An exit code of 0 would mean
    // that the write ran to its end.
    ASSERT_TRUE(writeFileAtomic(file, std::string_view("old")));
    // The child process dies halfway through writing the new content, with no chance to clean up.
    EXPECT_EXIT(
        {
            setWriteFault(500, [] { _exit(7); });
            writeFileAtomic(file, std::string(1000, 'x'));
            _exit(0);
        },
        ::testing::ExitedWithCode(7), "");
    // The folder listing is not checked, since a process that dies this way cannot remove its
    // temporary file.
    EXPECT_EQ(readText(file), "old");
}

}  // namespace
}  // namespace ms
