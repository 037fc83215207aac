/*
 * Checks that a player's level, health, xp and stamina survive the trip from the Player component
 * through PlayerData's serialized bytes to player.dat and back. Each test starts from a small
 * scene, changes the fields directly or through the Change methods, then saves, loads, or puts
 * hand-made bytes where the save belongs. Besides plain round trips, the tests pin the exact byte
 * layout and the failure cases, in which the values in memory or the earlier file must come
 * through unchanged. Log messages are matched as text, so rewording one breaks its test.
 */
#include "level/player_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/log.h"
#include "io/files.h"
#include "io/nrbf.h"
#include "presentation/ui.h"
#include "support/engine_fixture.h"

namespace ms::test {
namespace {

class LevelPlayerSaveTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The Player entry gives no starting numbers, so the values the tests see first are the
        // component's own defaults. Its txt fields refer to the other objects as object name,
        // colon, component type.
        loadSceneJson("Profile", R"({"name":"Profile","objects":[
            {"name":"Level","components":[{"type":"UIText"}]},
            {"name":"Health","components":[{"type":"UIText"}]},
            {"name":"Stamina","components":[{"type":"UIText"}]},
            {"name":"Xp","components":[{"type":"UIText"}]},
            {"name":"Profile","components":[{"type":"Player","txtLevel":"Level:UIText","txtHealth":"Health:UIText",
              "txtStamina":"Stamina:UIText","txtXp":"Xp:UIText"}]}]})");
        player = engine().find("Profile")->getComponent<Player>();
    }
    // Steps a frame before reading, so that a field assigned directly has also reached its text.
    // The name must be an object of the scene above, since the result of find is used unchecked.
    std::string shown(const char* name) {
        engine().step();
        return engine().find(name)->getComponent<UIText>()->text;
    }
    std::filesystem::path file() const { return dataDir() / "player.dat"; }

    // Belongs to the loaded scene; the fixture only borrows it.
    Player* player = nullptr;
};

TEST_F(LevelPlayerSaveTest, NewProfileShowsDefaults) {
    EXPECT_EQ(shown("Level"), "3");
    EXPECT_EQ(shown("Health"), "40");
    EXPECT_EQ(shown("Stamina"), "50");
    EXPECT_EQ(shown("Xp"), "10");
}

TEST_F(LevelPlayerSaveTest, ChangesShowInTexts) {
    // The expected texts build on the defaults: 50 + 5 = 55, 40 - 10 = 30, 3 + 2 = 5 and 10 + 15 =
    // 25.
    player->Changestamina(5);
    player->ChangeHealth(-10);
    player->ChangeLevel(2);
    player->ChangeXp(15);
    EXPECT_EQ(shown("Stamina"), "55");
    EXPECT_EQ(shown("Health"), "30");
    EXPECT_EQ(shown("Level"), "5");
    EXPECT_EQ(shown("Xp"), "25");
    // Written past the Change methods: the text must follow the field itself, and show a fraction
    // only when there is one.
    player->stamina = 55.5f;
    EXPECT_EQ(shown("Stamina"), "55.5");
}

TEST_F(LevelPlayerSaveTest, SaveChangeLoadRestores) {
    player->level = 8;
    // A negative value must come back as it is, not clamped to zero.
    player->health = -3;
    player->xp = 1234567;
    player->stamina = 12.25f;
    player->SavePlayer();
    // Moves each field off its saved value; otherwise a load that did nothing would pass.
    player->ChangeLevel(1);
    player->ChangeHealth(1);
    player->ChangeXp(1);
    player->Changestamina(1);
    player->LoadPalyer();
    EXPECT_EQ(player->level, 8);
    EXPECT_EQ(player->health, -3);
    EXPECT_EQ(player->xp, 1234567);
    EXPECT_EQ(player->stamina, 12.25f);
    EXPECT_EQ(SaveSystem::currentPath(), file().string());
}

TEST_F(LevelPlayerSaveTest, FileBytesAreTheRecordStream) {
    player->level = 3;
    player->health = 40;
    player->xp = 10;
    player->stamina = 50;
    player->SavePlayer();
    auto bytes = readFile(file());
    ASSERT_TRUE(bytes);

    // Built by hand rather than with the nrbf writer, so a mistake in the writer cannot appear on
    // both sides of the comparison.
    std::vector<std::uint8_t> want;
    auto u8 = [&](std::uint8_t b) { want.push_back(b); };
    // Least significant byte first: 40 becomes 28 00 00 00 in hex, and -1 becomes four FF bytes.
    auto i32 = [&](std::int32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
    };
    auto str = [&](const std::string& s) {  // lengths below 128 take one prefix byte
        ASSERT_LT(s.size(), 128u);
        u8(static_cast<std::uint8_t>(s.size()));
        for (char c : s) u8(static_cast<std::uint8_t>(c));
    };
    u8(0), i32(1), i32(-1), i32(1), i32(0);                  // header
    u8(12), i32(2), str("MechShift, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
    u8(5), i32(1), str("PlayerData"), i32(4);                // class with members and types
    // The order matters: the type codes and the values below follow these names, so 40 is health
    // and 10 is xp.
    for (auto* m : {"level", "health", "xp", "stamina"}) str(m);
    u8(0), u8(0), u8(0), u8(0);                              // all primitive
    u8(8), u8(8), u8(8), u8(11);                             // Int32 ×3, Single
    // The same id as in the library record above, which ties the class to it.
    i32(2);                                                  // library id
    i32(3), i32(40), i32(10);
    float st = 50;
    std::uint32_t bits;
    // Copies the float's bit pattern instead of converting its value: 50 is 0x42480000, stored as
    // 00 00 48 42.
    std::memcpy(&bits, &st, 4);
    i32(static_cast<std::int32_t>(bits));
    u8(11);                                                  // message end
    EXPECT_EQ(*bytes, want);
}

TEST_F(LevelPlayerSaveTest, LoadWithoutFileLogsPathAndKeepsValues) {
    player->LoadPalyer();
    EXPECT_TRUE(log::contains("Save file not found in " + file().string()));
    EXPECT_EQ(player->level, 3);
    EXPECT_EQ(player->health, 40);
    EXPECT_EQ(player->xp, 10);
    EXPECT_EQ(player->stamina, 50);
}

TEST_F(LevelPlayerSaveTest, AFailedSaveSaysWhyAndKeepsTheValues) {
    // The data folder replaced by a regular file.
    const std::filesystem::path blocked = dataDir() / "blocked";
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // folder is switched to it.
    std::ofstream(blocked) << "a file";
    setDataDir(blocked);
    log::clear();
    const int level = player->level;
    EXPECT_FALSE(SaveSystem::SavePlayer(*player));
    setDataDir(dataDir());
    EXPECT_TRUE(log::contains("player.dat not saved: cannot create a file in " + blocked.string() +
                              ": Not a directory"));
    EXPECT_EQ(player->level, level);
}

TEST_F(LevelPlayerSaveTest, SecondSaveReplacesFirst) {
    player->xp = 999999;
    player->SavePlayer();
    player->xp = 1;
    player->SavePlayer();
    auto bytes = readFile(file());
    ASSERT_TRUE(bytes);
    // Compares the whole file, so anything left over from the first save would show.
    EXPECT_EQ(*bytes, PlayerData(*player).serialize());
    player->xp = 5;
    player->LoadPalyer();
    EXPECT_EQ(player->xp, 1);
}

TEST_F(LevelPlayerSaveTest, UnreadableOrForeignFilesLeaveValues) {
    const auto other = nrbf::write(nrbf::ClassBuilder("LevelData", "X").int32("level", 9));
    const auto missingMember = nrbf::write(nrbf::ClassBuilder("PlayerData", "X").int32("level", 9));
    const auto wrongType = nrbf::write(nrbf::ClassBuilder("PlayerData", "X")
                                           .string("level", "9")
                                           .int32("health", 1)
                                           .int32("xp", 1)
                                           .single("stamina", 1));
    auto truncated = PlayerData(*player).serialize();
    truncated.resize(truncated.size() / 2);
    // In order: empty, three stray bytes, half a record, another class, a record lacking three
    // members, and a level stored as a string.
    const std::vector<std::vector<std::uint8_t>> files = {{}, {1, 2, 3}, truncated, other, missingMember, wrongType};
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(writeFileAtomic(file(), files[i]));
        // None of the files holds 77, while two carry a level of 9, so a partly applied load would
        // show.
        player->level = 77;
        player->LoadPalyer();
        EXPECT_EQ(player->level, 77) << i;
    }
}

TEST_F(LevelPlayerSaveTest, ATrailingNewlineIsStillTheRecord) {
    player->level = 21;
    auto bytes = PlayerData(*player).serialize();
    bytes.push_back('\n');
    ASSERT_TRUE(writeFileAtomic(file(), bytes));
    // Leaves the file as the only source of 21.
    player->level = 1;
    player->LoadPalyer();
    EXPECT_EQ(player->level, 21);
    EXPECT_TRUE(log::contains("warning: player.dat: 1 bytes after the record were ignored"));
}

TEST_F(LevelPlayerSaveTest, ARejectedFileSaysWhyAndIsKeptBeforeTheNextSave) {
    const auto other = nrbf::write(nrbf::ClassBuilder("LevelData", "X").int32("level", 9));
    ASSERT_TRUE(writeFileAtomic(file(), other));
    player->LoadPalyer();
    std::filesystem::path kept;
    // The end of the kept file's name is not known here, so the folder is searched; rfind from
    // position 0 matches only names that begin with the prefix.
    for (auto& e : std::filesystem::directory_iterator(dataDir()))
        if (e.path().filename().string().rfind("player.dat.unreadable-", 0) == 0) kept = e.path();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(readFile(kept), other);
    EXPECT_TRUE(log::contains("player.dat cannot be read (a record of class LevelData); kept as " + kept.string()));
    player->SavePlayer();  // the new save does not touch the kept file
    EXPECT_EQ(readFile(kept), other);
}

TEST_F(LevelPlayerSaveTest, InterruptedSaveKeepsEarlierFile) {
    player->level = 11;
    player->SavePlayer();
    const auto before = readFile(file());
    setWriteFault(10);
    player->level = 12;
    EXPECT_FALSE(SaveSystem::SavePlayer(*player));
    // Lifts the fault before the file is read back.
    setWriteFault(std::nullopt);
    EXPECT_EQ(readFile(file()), before);
    player->LoadPalyer();
    // Memory held 12 after the failed save, so 11 can only have come from the earlier file.
    EXPECT_EQ(player->level, 11);
}

}  // namespace
}  // namespace ms::test
