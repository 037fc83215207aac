// Whole headless runs against what a hostile or broken machine leaves in the data and asset folders:
// FIFOs and links in place of files. A run never hangs on them and never writes outside the data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "frontend/level_manager.h"
#include "io/files.h"
#include "shell/session/session.h"
#include "support/fifo_watchdog.h"
#include "support/run_fixture.h"

namespace ms::shell {
namespace {

namespace fs = std::filesystem;

class OutsideFaults : public test::ShellRunTest {
  protected:
    // From the start scene (analytics set up there) to the title, into level 1, a win, back to the selection.
    Options winLevelOne() const {
        Options o = headlessOptions("");
        o.inputFile = std::string(MS_FIXTURES_DIR) + "/frontend/win_level_one.txt";
        return o;
    }
    fs::path data() const { return dir_ / "data"; }
    std::string logText() const { return readText(logPath()); }
    // Levels unlocked in the saved progress; 0 when there is none.
    int unlockedLevels() const {
        auto bytes = readFile(data() / "LevelData.dat");
        if (!bytes) return 0;
        auto d = LevelData::decode(*bytes);
        return d ? static_cast<int>(std::count(d->getLevels().begin(), d->getLevels().end(), true)) : 0;
    }
};

TEST_F(OutsideFaults, AFifoAsTheEventFileNeitherHangsTheRunNorLosesTheWin) {
    test::makeFifo(data() / "analytics.jsonl");
    int code = -1;
    EXPECT_TRUE(test::returnsWithout(
        data() / "analytics.jsonl", [&] { code = runHeadless(winLevelOne()); }, std::chrono::seconds(120)));
    EXPECT_EQ(code, 0) << logText();
    EXPECT_EQ(unlockedLevels(), 2);
    EXPECT_NE(logText().find("analytics: could not append to " + (data() / "analytics.jsonl").string() +
                             ": a FIFO (named pipe), not a regular file"),
              std::string::npos);
}

TEST_F(OutsideFaults, AFifoAsASceneFileIsALoadErrorNotAHang) {
    const fs::path assets = dir_ / "assets";
    fs::copy(MS_ASSETS_DIR, assets, fs::copy_options::recursive);
    fs::remove(assets / "scenes" / "MainMenu.json");
    test::makeFifo(assets / "scenes" / "MainMenu.json");
    Options o = headlessOptions("");  // the start scene moves on to the title
    o.assetsDir = assets.string();
    o.frames = 300;
    int code = -1;
    EXPECT_TRUE(test::returnsWithout(
        assets / "scenes" / "MainMenu.json", [&] { code = runHeadless(o); }, std::chrono::seconds(60)));
    EXPECT_NE(
        logText().find("scenes/MainMenu.json: cannot be read (a FIFO (named pipe), not a regular file)"),
        std::string::npos)
        << logText();
    (void)code;
}

// Every file the game keeps in its data folder planted as a link to a file outside (some there, some
// dangling): the run plays on, and the outside stays as it was, byte for byte, with nothing added.
TEST_F(OutsideFaults, LinksPlantedForEveryDataFileLeadNoWriteOutside) {
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside / "promo-target");
    const char* const present[] = {"LevelData.dat", "player.dat", "analytics.jsonl", "store.sqlite-journal",
                                   "navmesh-MainScene.bin"};
    const char* const dangling[] = {"store.sqlite",      "store.sqlite-wal",     "store.sqlite-shm",
                                    "analytics.1.jsonl", "navmesh-MainMenu.bin", "platform.json"};
    for (const char* n : present) {
        std::ofstream(outside / n) << "outside " << n << "\n";
        fs::create_symlink(outside / n, data() / n);
    }
    for (const char* n : dangling) fs::create_symlink(outside / n, data() / n);
    fs::create_directory_symlink(outside / "promo-target", data() / "promo");
    // Named like the litter of an interrupted save, which start-up removes from the promo folder.
    std::ofstream(outside / "promo-target" / ".a.png.tmp-QwErTy") << "theirs";

    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (auto& e : fs::recursive_directory_iterator(outside))
            files[e.path().string()] = e.is_regular_file() ? readText(e.path()) : "<dir>";
        return files;
    };
    const auto before = snapshot();
    ASSERT_EQ(runHeadless(winLevelOne()), 0) << logText();
    EXPECT_EQ(snapshot(), before);
    // The saves replaced their links with files of their own; the store ran in memory, and said so.
    EXPECT_EQ(unlockedLevels(), 2);
    EXPECT_FALSE(fs::is_symlink(data() / "LevelData.dat"));
    EXPECT_NE(logText().find("store.sqlite is a symbolic link, not followed"), std::string::npos)
        << logText();
    EXPECT_NE(logText().find("analytics.jsonl: a symbolic link, not followed"), std::string::npos);
}

TEST_F(OutsideFaults, AnInputScriptThatCannotBeReadSaysWhy) {
    fs::create_directory(dir_ / "folder.txt");
    std::ofstream(dir_ / "shadow") << "root:$6$salt$secrethash:19000:0:99999:7:::\n";
    fs::create_symlink(dir_ / "shadow", dir_ / "linked.txt");
    struct Case {
        const char* file;
        const char* says;
    };
    const Case cases[] = {
        {"folder.txt", "folder.txt: a directory, not a regular file"},
        {"linked.txt", "not an input script (its text is not shown)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Options o = headlessOptions("Sandbox");
        o.inputFile = (dir_ / c.file).string();
        EXPECT_EQ(runHeadless(o), 2);
        const std::string log = logText();
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_EQ(log.find("secrethash"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace ms::shell
