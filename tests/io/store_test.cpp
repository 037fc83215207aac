/*
 * Exercises a key-value store kept in a SQLite file: ints and strings, defaults, deletion,
 * batches, and values that outlast a closed object or a killed process. Tests open their own
 * KeyValueStore on path_, while the process-wide store() follows the data folder and is dropped
 * with resetStore() before and after a test. When the file cannot be used, the store works in
 * memory for the run, reports this through persistent() and logs the reason.
 */
#include "io/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>

#include "io/files.h"
#include "engine/log.h"

namespace ms {
namespace {
namespace fs = std::filesystem;

// Some log line holds `text`.
bool logMentions(const std::string& text) {
    for (auto& l : log::lines())
        if (l.text.find(text) != std::string::npos) return true;
    return false;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ms-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        setDataDir(dir_);
        // Comes after setDataDir() so that the next store() call opens in the new folder and not
        // one used by an earlier test.
        resetStore();
        // The same name that store() uses in the data folder, so both ways of opening reach one
        // file.
        path_ = dir_ / "store.sqlite";
    }
    void TearDown() override {
        // The process-wide store is dropped before its folder is deleted beneath it.
        resetStore();
        setDataDir({});
        fs::remove_all(dir_);
    }
    fs::path dir_;
    fs::path path_;
};

TEST_F(StoreTest, AbsentKeysGiveTheDefault) {
    KeyValueStore s;
    ASSERT_TRUE(s.open(path_));
    EXPECT_TRUE(s.persistent());
    EXPECT_EQ(s.getInt("CurrentLevel", 1), 1);
    EXPECT_EQ(s.getInt("coins"), 0);
    EXPECT_EQ(s.getString("storeLink"), "");
    EXPECT_EQ(s.getString("storeLink", "none"), "none");
    // Reading with a default must not store that default: coins was asked for above and is still
    // absent.
    EXPECT_FALSE(s.hasKey("coins"));
    EXPECT_TRUE(s.keys().empty());
}

// Keys and values that would break a store building SQL from text are plain data here.
const std::vector<std::string> kAwkwardKeys = {
    "coins", "", "ID_0", "it's", "'; DROP TABLE kv; --", "\"quoted\"", "ключ", std::string("nul\0key", 7),
};

TEST_F(StoreTest, IntsRoundTrip) {
    KeyValueStore s;
    ASSERT_TRUE(s.open(path_));
    // Eight keys share six values, so the index wraps: keys 6 and 7 get 0 and 1 again. The
    // fallback 99 used below is not among the values, so a missing key cannot pass for a stored
    // one.
    const std::vector<int> values = {0, 1, -1, 42, INT_MIN, INT_MAX};
    for (std::size_t i = 0; i < kAwkwardKeys.size(); ++i)
        ASSERT_TRUE(s.setInt(kAwkwardKeys[i], values[i % values.size()]));
    for (std::size_t i = 0; i < kAwkwardKeys.size(); ++i) {
        EXPECT_TRUE(s.hasKey(kAwkwardKeys[i]));
        EXPECT_EQ(s.getInt(kAwkwardKeys[i], 99), values[i % values.size()]) << kAwkwardKeys[i];
    }
    // Equal counts show that no two keys fell onto one entry, the empty key and the one holding a
    // NUL included.
    EXPECT_EQ(s.keys().size(), kAwkwardKeys.size());
}

TEST_F(StoreTest, StringsRoundTrip) {
    KeyValueStore s;
    ASSERT_TRUE(s.open(path_));
    // The value repeats the key, so quotes, non-ASCII letters and the NUL are tested in values as
    // well.
    for (const std::string& key : kAwkwardKeys) ASSERT_TRUE(s.setString(key, "v:" + key));
    ASSERT_TRUE(s.setString("empty", ""));
    for (const std::string& key : kAwkwardKeys) EXPECT_EQ(s.getString(key, "default"), "v:" + key);
    // A stored empty string is a value, not an absence, so the default must not replace it.
    EXPECT_EQ(s.getString("empty", "default"), "");
    EXPECT_TRUE(s.hasKey("empty"));
}

TEST_F(StoreTest, LastWriteDecidesTheKind) {
    KeyValueStore s;
    ASSERT_TRUE(s.open(path_));
    s.setInt("k", 5);
    s.setString("k", "text");
    // Asking for the other kind gives the caller's default; nothing is converted. The 5 written
    // first is gone.
    EXPECT_EQ(s.getInt("k", -1), -1);
    EXPECT_EQ(s.getString("k"), "text");

    s.setInt("k", 7);
    EXPECT_EQ(s.getInt("k", -1), 7);
    EXPECT_EQ(s.getString("k", "d"), "d");

    // A string that looks like a number is still a string.
    s.setString("n", "123");
    EXPECT_EQ(s.getInt("n", -1), -1);
    EXPECT_EQ(s.getString("n"), "123");
    // A write of the other kind replaced the entry for "k" and did not add a second one.
    EXPECT_EQ(s.keys(), (std::vector<std::string>{"k", "n"}));
}

TEST_F(StoreTest, DeleteKeyAndDeleteAll) {
    KeyValueStore s;
    ASSERT_TRUE(s.open(path_));
    s.setInt("b", 2);
    s.setString("a", "1");
    s.setInt("c", 3);
    s.deleteKey("b");
    s.deleteKey("never-there");
    EXPECT_FALSE(s.hasKey("b"));
    EXPECT_EQ(s.getInt("b", -1), -1);
    EXPECT_EQ(s.keys(), (std::vector<std::string>{"a", "c"}));

    auto entries = s.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "a");
    // An entry's value is a variant, and std::get throws when the kind differs, so these lines
    // check the kind along with the content.
    EXPECT_EQ(std::get<std::string>(entries[0].value), "1");
    EXPECT_EQ(std::get<int>(entries[1].value), 3);

    s.deleteAll();
    EXPECT_TRUE(s.keys().empty());
}

TEST_F(StoreTest, ValuesSurviveReopen) {
    {
        KeyValueStore s;
        ASSERT_TRUE(s.open(path_));
        s.setInt("coins", 300);
        s.setString("ID_2", "ca-app-pub-test");
        s.setInt("gone", 1);
        s.deleteKey("gone");
        // Closed by hand so that the closed state can be checked while the object still exists.
        s.close();
        EXPECT_FALSE(s.persistent());
        EXPECT_EQ(s.getInt("coins", -1), -1);  // closed: defaults only
        // A closed store refuses writes, unlike one that fell back to memory. The 300 read after
        // reopening shows that this 1 went nowhere.
        EXPECT_FALSE(s.setInt("coins", 1));
    }
    KeyValueStore again;
    ASSERT_TRUE(again.open(path_));
    EXPECT_EQ(again.getInt("coins"), 300);
    EXPECT_EQ(again.getString("ID_2"), "ca-app-pub-test");
    EXPECT_FALSE(again.hasKey("gone"));
}

TEST_F(StoreTest, WriteSurvivesKilledProcess) {
    // The child writes and is killed at once: no close, no destructor, no checkpoint.
    EXPECT_EXIT(
        {
            auto* s = new KeyValueStore;
            s->open(path_);
            s->setInt("coins", 1234);
            s->setString("imgLink", "http://example.invalid/a.png");
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // Had a write been held back until close, it would be missing here. This covers a killed
    // process, not a power cut, since the system keeps file data already written when a process
    // dies.
    KeyValueStore s;
    ASSERT_TRUE(s.open(path_));
    EXPECT_EQ(s.getInt("coins"), 1234);
    EXPECT_EQ(s.getString("imgLink"), "http://example.invalid/a.png");
}

TEST_F(StoreTest, ABatchCommitsItsWritesTogether) {
    // Killed inside a second batch: the first one and the writes before it are there, the second is not.
    EXPECT_EXIT(
        {
            auto* s = new KeyValueStore;
            s->open(path_);
            s->setInt("before", 1);
            {
                KeyValueStore::Batch outer(*s);
                s->setInt("a", 1);
                KeyValueStore::Batch inner(*s);
                s->setString("b", "x");
            }
            KeyValueStore::Batch torn(*s);
            s->setInt("torn", 1);
            if (s->getInt("torn") != 1) _exit(3);  // the batch's own writes read back at once
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // In the child, inner ends before outer, so both writes commit when the outer batch closes.
    // The torn batch was still open at the kill, so its write is undone. An exit with code 3 would
    // fail the signal check above.
    KeyValueStore s;
    ASSERT_TRUE(s.open(path_));
    EXPECT_EQ(s.getInt("before"), 1);
    EXPECT_EQ(s.getInt("a"), 1);
    EXPECT_EQ(s.getString("b"), "x");
    EXPECT_FALSE(s.hasKey("torn"));
}

TEST_F(StoreTest, ProcessWideStoreLivesInDataFolder) {
    store().setInt("CurrentLevel", 4);
    EXPECT_TRUE(store().persistent());
    EXPECT_TRUE(fs::exists(dir_ / "store.sqlite"));
    // Forces the next store() call to open the file again, so the 4 comes from disk and not from
    // the object that wrote it.
    resetStore();
    EXPECT_EQ(store().getInt("CurrentLevel", 1), 4);

    // A fresh data folder is a fresh store.
    fs::path other = dir_ / "other";
    setDataDir(other);
    // An open store stays with its old file when the data folder moves, so the reset has to follow
    // setDataDir().
    resetStore();
    EXPECT_EQ(store().getInt("CurrentLevel", 1), 1);
    EXPECT_TRUE(fs::exists(other / "store.sqlite"));
}

TEST_F(StoreTest, UnusableFileFallsBackToMemoryAndIsLeftAlone) {
    const std::string junk = "this is not a database, it is somebody's notes\n";
    ASSERT_TRUE(writeFileAtomic(path_, junk));
    // Cleared so that the count below covers just what open() logs.
    log::clear();
    KeyValueStore s;
    // False means the file is not in use, not that the object is useless: the calls below still
    // succeed in memory.
    EXPECT_FALSE(s.open(path_));
    EXPECT_FALSE(s.persistent());
    ASSERT_EQ(log::lines().size(), 1u);
    EXPECT_EQ(log::lines()[0].level, log::Level::Error);
    EXPECT_NE(log::lines()[0].text.find("Store: cannot open"), std::string::npos);

    // The run goes on with values in memory.
    EXPECT_TRUE(s.setInt("coins", 5));
    EXPECT_EQ(s.getInt("coins"), 5);
    s.close();
    // Closing must not write the in-memory values over the file that was refused.
    EXPECT_EQ(readText(path_), junk);
}

// A planted link at the store's name or one of its side files would put the store wherever it leads.
TEST_F(StoreTest, ALinkAtTheStoreOrItsSideFilesIsRefused) {
    // Lies beside dir_, where TearDown does not reach, so the test removes it itself. Building the
    // name from the unique folder name keeps parallel runs apart.
    const fs::path outside = dir_.parent_path() / (dir_.filename().string() + "-outside");
    fs::create_directories(outside);
    // SQLite forms its side files by adding these endings to the database name, so a link at one
    // of them could send data elsewhere even when the main file is plain.
    for (const char* name :
         {"store.sqlite", "store.sqlite-wal", "store.sqlite-shm", "store.sqlite-journal"}) {
        SCOPED_TRACE(name);
        fs::create_symlink(outside / name, dir_ / name);  // dangling: SQLite would create it there
        log::clear();
        KeyValueStore s;
        EXPECT_FALSE(s.open(path_));
        EXPECT_FALSE(s.persistent());
        EXPECT_TRUE(s.setInt("coins", 5));  // in memory for this run
        s.close();
        // The message names the link that was found, not just the store, so the log shows which
        // entry to look at.
        EXPECT_TRUE(logMentions(std::string(name) + " is a symbolic link, not followed"));
        EXPECT_TRUE(fs::is_empty(outside));
        // Removes the link itself, so the next round meets a single link under the next name.
        fs::remove(dir_ / name);
    }
    fs::remove_all(outside);
}

TEST_F(StoreTest, ALinkAboveTheDataFolderIsFollowed) {
    // The refusal covers the store's own name and its side files. A link higher in the path, such
    // as a linked home folder, is an ordinary setup and has to work.
    const fs::path linked = dir_.parent_path() / (dir_.filename().string() + "-via");
    fs::create_directory_symlink(dir_, linked);
    KeyValueStore s;
    EXPECT_TRUE(s.open(linked / "store.sqlite"));
    EXPECT_TRUE(s.setInt("coins", 5));
    s.close();
    // Seen through the real path, the database is a plain file in dir_, so the link above it was
    // followed.
    EXPECT_TRUE(fs::is_regular_file(dir_ / "store.sqlite"));
    fs::remove(linked);
}

}  // namespace
}  // namespace ms
