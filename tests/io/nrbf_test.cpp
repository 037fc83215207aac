/*
 * Tests a writer and a reader for the binary object streams of .NET's BinaryFormatter. Streams
 * come from two places: ClassBuilder with write(), which is the code under test, and Stream, which
 * sets records down byte by byte and so does not depend on that writer. The writer tests compare
 * exact bytes, the reader tests walk the object graph that read() returns, and a long table of
 * malformed streams checks that each is refused with a fitting error. The last test compares
 * sample files on disk with what the builders produce.
 */
#include "io/nrbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "io/files.h"

namespace ms::nrbf {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// 64 characters long. The exact-byte tests spell that length as 0x40, so a name of another length
// means changing them too.
const std::string kLibrary = "MechShift, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// Builds streams by hand for the reader tests and the expected bytes of the writer tests.
class Stream {
public:
    // Returns the stream like the other builders, so a record can be written as one chain in byte
    // order.
    Stream& u8(std::uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    // Blanks may stand between bytes but not inside one: "28" gives the single byte 40, while "4
    // 2" would give the two bytes 4 and 2.
    Stream& hex(std::string_view h) {
        for (std::size_t i = 0; i < h.size();) {
            if (h[i] == ' ') {
                ++i;
                continue;
            }
            b_.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
            i += 2;
        }
        return *this;
    }
    // Lowest byte first. The value is made unsigned before shifting, so negative numbers come out
    // in two's complement: -3 becomes FD FF FF FF.
    Stream& i32(std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            b_.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Stream& ascii(std::string_view s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    // Length-prefixed string, for lengths below 128.
    Stream& str(std::string_view s) { return u8(static_cast<std::uint8_t>(s.size())).ascii(s); }
    // Record type 0: the root object's id, the header id -1, then major version 1 and minor
    // version 0. It takes 1 + 4 * 4 = 17 bytes.
    Stream& header(std::int32_t root = 1) { return u8(0).i32(root).i32(-1).i32(1).i32(0); }
    // Record type 12 ties a library name to an id, by which class records refer to it.
    Stream& library(std::int32_t id, std::string_view name) { return u8(12).i32(id).str(name); }
    // Record type 11 closes the stream; nothing may follow it.
    Stream& end() { return u8(11); }
    const Bytes& bytes() const { return b_; }
    // Lets a whole chain of calls stand where Bytes are expected, as in the table of malformed
    // streams.
    operator const Bytes&() const { return b_; }

private:
    Bytes b_;
};

ClassBuilder playerData(std::int32_t level, std::int32_t health, std::int32_t xp, float stamina,
                        const std::string& library = kLibrary) {
    // Members are written in the order of these calls, and the exact-byte test depends on that
    // order.
    return ClassBuilder("PlayerData", library)
        .int32("level", level)
        .int32("health", health)
        .int32("xp", xp)
        .single("stamina", stamina);
}

ClassBuilder levelData(const std::vector<std::int32_t>& stars, const std::vector<bool>& levels,
                       bool firstTime) {
    return ClassBuilder("LevelData", kLibrary)
        .int32Array("Stars", stars)
        .int32("highScore", 0)
        .boolArray("Levels", levels)
        .boolean("IsGameStartedFirstTime", firstTime);
}

// A stream with every kind of record the reader knows, as another formatter could write it: a root
// "Inventory" with a string, a reference to a later object, an inline object of another library, a
// system class, ClassWithId instances, untyped members, runs of nulls and a two-dimensional array.
Bytes richStream() {
    Stream s;
    // The header names object 1 as the root, which is the Inventory record that follows.
    s.header(1).library(2, "Foundry.Scripts, Version=2.4.1.0, Culture=neutral, PublicKeyToken=null");
    // Object 1: class Inventory { string owner; Item[] items; Pos home; int[,] grid; object boxed; string
    // alias; }
    s.u8(5)
        .i32(1)
        .str("Inventory")
        .i32(6)
        .str("owner")
        .str("items")
        .str("home")
        .str("grid")
        .str("boxed")
        .str("alias");
    // One type byte per member, in the order of the names. Of these types only Class carries
    // further data, the name and library id that come next.
    s.hex("01 05 04 02 02 01");  // String, ObjectArray, Class, Object, Object, String
    s.str("Pos").i32(20);        // home's class and library (library 20 comes with the value)
    // The library of Inventory itself, which ends the class description. The six member values
    // start after it.
    s.i32(2);
    s.u8(6).i32(3).str("Ada");  // owner
    // Record type 9 is a reference by id. Object 10 has not been seen yet, so the reader can
    // resolve it only later.
    s.u8(9).i32(10);            // items: forward reference
    // The library record stands where the value of home is due. It does not count as that value;
    // the class record after it does.
    s.library(20, "Geometry").u8(5).i32(4).str("Pos").i32(2).str("x").str("y").hex("00 00 0B 0B").i32(20);
    s.hex("00 00 80 3F").hex("00 00 00 C0");       // home inline: x 1.0, y -2.0
    s.u8(9).i32(11);                               // grid: forward reference
    s.u8(8).u8(9).hex("FF FF FF FF FF FF FF 7F");  // boxed: MemberPrimitiveTyped Int64 max
    s.u8(9).i32(3);                                // alias: the same string as owner
    // Object 10: Item[4] with two items, a run of two nulls.
    s.u8(16).i32(10).i32(4);
    // This first Item describes its class in full under its own id, 12, so that a later record can
    // point to that description.
    s.u8(5).i32(12).str("Item").i32(2).str("name").str("count").hex("01 00 08").i32(2);
    s.u8(6).i32(13).str("Sword").i32(1);
    // The array's four slots are filled by one item, this run of two and the item after it.
    s.u8(13).u8(2);                          // two nulls
    s.u8(1).i32(14).i32(12).u8(10).i32(-3);  // ClassWithId: same metadata, null name
    // Object 11: int[2,3] as a rectangular BinaryArray.
    s.u8(7).i32(11).u8(2).i32(2).i32(2).i32(3).u8(0).u8(8);
    // 2 * 3 values with the last index running fastest, so the fourth, 40, is row 1, column 0.
    for (int i = 1; i <= 6; ++i) s.i32(i * 10);
    // Untyped and system-class records, not referenced: they must parse all the same.
    s.u8(3).i32(30).str("Note").i32(2).str("text").str("flag").i32(2);
    // Record type 3 lists no member types, so each value says what it is: a string record, then a
    // typed primitive (8) of type Boolean (1) with the value 1.
    s.u8(6).i32(31).str("hi").u8(8).u8(1).u8(1);
    s.u8(4).i32(32).str("System.Guid").i32(1).str("_a").u8(0).u8(8).i32(77);
    // Again without member types. The first 8 is the record type for a typed primitive, the second
    // the type Int32, and 5 the value.
    s.u8(2).i32(33).str("System.Tuple").i32(1).str("Item1").u8(8).u8(8).i32(5);
    // Record type 14 counts its nulls in four bytes, where type 13 above uses a single one.
    s.u8(17).i32(34).i32(3).u8(6).i32(35).str("a").u8(14).i32(2);  // string[3]: "a", null, null
    s.end();
    return s.bytes();
}

// ------------------------------------------------------------------------------------------ writer

TEST(NrbfWriter, PlayerDataExactBytes) {
    Stream expected;
    expected.hex("00 01000000 FFFFFFFF 01000000 00000000");  // header: root 1, header -1, version 1.0
    expected.hex("0C 02000000 40").ascii(kLibrary);          // library 2, 64-byte name
    // 0A is the length of the name, 10 letters. Strings have no end mark.
    expected.hex("05 01000000 0A").ascii("PlayerData");      // class record, object 1
    expected.hex("04000000");                                // 4 members
    expected.hex("05").ascii("level").hex("06").ascii("health").hex("02").ascii("xp").hex("07").ascii(
        "stamina");
    expected.hex("00 00 00 00");                          // all Primitive
    expected.hex("08 08 08 0B");                          // Int32, Int32, Int32, Single
    expected.hex("02000000");                             // library 2
    // Lowest byte first: 28 hex is 40, and 50.0f has the bit pattern 42480000.
    expected.hex("03000000 28000000 0A000000 00004842");  // 3, 40, 10, 50.0f
    expected.hex("0B");
    EXPECT_EQ(write(playerData(3, 40, 10, 50.f)), expected.bytes());
}

TEST(NrbfWriter, FreshLevelDataExactBytes) {
    Stream expected;
    expected.hex("00 01000000 FFFFFFFF 01000000 00000000");
    expected.hex("0C 02000000 40").ascii(kLibrary);
    expected.hex("05 01000000 09").ascii("LevelData").hex("04000000");
    expected.hex("05").ascii("Stars").hex("09").ascii("highScore").hex("06").ascii("Levels");
    expected.hex("16").ascii("IsGameStartedFirstTime");
    expected.hex("07 00 07 00");  // PrimitiveArray, Primitive, PrimitiveArray, Primitive
    expected.hex("08 08 01 01");  // of Int32, Int32, of Boolean, Boolean
    expected.hex("02000000");
    // An array member holds only a reference. The arrays themselves follow after the root's last
    // value, in the order of their ids.
    expected.hex("09 03000000");  // Stars -> object 3
    expected.hex("00000000");     // highScore
    expected.hex("09 04000000");  // Levels -> object 4
    expected.hex("00");           // IsGameStartedFirstTime
    // Record type 0F: object 3, five elements, type Int32 (08), followed by the five values.
    expected.hex("0F 03000000 05000000 08");
    expected.hex("00000000 00000000 00000000 00000000 00000000");
    // Booleans take one byte each; only the first level is unlocked.
    expected.hex("0F 04000000 05000000 01 01 00 00 00 00");
    expected.hex("0B");
    EXPECT_EQ(write(levelData({0, 0, 0, 0, 0}, {true, false, false, false, false}, false)), expected.bytes());
}

TEST(NrbfWriter, LongStringsUseSeveralLengthBytes) {
    struct Case {
        std::size_t length;
        Bytes prefix;
    };
    // Each length byte holds 7 bits, lowest first, and its top bit says that another follows. 300
    // is 2 * 128 + 44, so the bytes are 0x80 + 44 = 0xAC and 02. The other lengths lie on both
    // sides of the steps from one byte to two and from two to three.
    for (const Case& c :
         {Case{0, {0x00}}, Case{127, {0x7f}}, Case{128, {0x80, 0x01}}, Case{300, {0xac, 0x02}},
          Case{16383, {0xff, 0x7f}}, Case{16384, {0x80, 0x80, 0x01}}}) {
        std::string name(c.length, 'n');
        // The 17 header bytes, one record type byte and the 4-byte library id put the length
        // prefix at offset 22.
        Bytes out = write(ClassBuilder("C", name));
        // The library name is the first string: right after the header and the library id.
        Bytes prefix(out.begin() + 22, out.begin() + 22 + static_cast<long>(c.prefix.size()));
        EXPECT_EQ(prefix, c.prefix) << c.length;
        auto back = read(out);
        ASSERT_TRUE(back) << back.error;
        EXPECT_EQ(back->root()->libraryName(), name);
    }
}

TEST(NrbfWriter, NestedObjectsStringsAndNullsRoundTrip) {
    auto weapon = [](std::int32_t damage) {
        return ClassBuilder("Weapon", kLibrary).int32("damage", damage);
    };
    // spare is null but still names its class, because the class record states each member's type
    // ahead of the values. played is too large for 32 bits, which the narrowing check below needs.
    auto root = ClassBuilder("Profile", kLibrary)
                    .string("name", "Zed")
                    .string("nickname", std::nullopt)
                    .object("primary", weapon(5))
                    .object("secondary", weapon(9))
                    .nullObject("spare", "Weapon", kLibrary)
                    .int64("played", -5'000'000'000)
                    .float64("ratio", 0.125)
                    .singleArray("speeds", std::vector<float>{1.5f, -2.f})
                    .boolean("active", true);
    Bytes bytes = write(root);
    auto g = read(bytes);
    ASSERT_TRUE(g) << g.error;
    const Object* p = g->root();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->className(), "Profile");
    EXPECT_EQ(p->libraryName(), kLibrary);
    EXPECT_EQ(*p->member("name").asString(), "Zed");
    EXPECT_TRUE(p->member("nickname").isNull());
    EXPECT_EQ(p->member("primary").asObject()->member("damage").asInt32(), 5);
    EXPECT_EQ(p->member("secondary").asObject()->member("damage").asInt32(), 9);
    EXPECT_EQ(p->member("secondary").asObject()->className(), "Weapon");
    EXPECT_TRUE(p->member("spare").isNull());
    EXPECT_EQ(p->member("played").asInt64(), -5'000'000'000);
    // Reading an Int64 as Int32 gives no value instead of a cut-off number.
    EXPECT_EQ(p->member("played").asInt32(), std::nullopt);
    EXPECT_EQ(p->member("ratio").asDouble(), 0.125);
    EXPECT_EQ(p->member("speeds").asArray()->floats(), (std::vector<float>{1.5f, -2.f}));
    EXPECT_EQ(p->member("active").asBool(), true);
    // A missing member reads as null just like nickname above, so only hasMember() can tell the
    // two apart.
    EXPECT_FALSE(p->hasMember("missing"));
    EXPECT_TRUE(p->member("missing").isNull());

    // The second Weapon only points at the first one's metadata, as the standard formatter does.
    // Ids: root 1, library 2, "Zed" 3, primary 4, secondary 5, speeds 6.
    Stream weaponAgain;
    weaponAgain.hex("01").i32(5).i32(4);  // ClassWithId: object 5 described by object 4
    auto it = std::search(bytes.begin(), bytes.end(), weaponAgain.bytes().begin(), weaponAgain.bytes().end());
    EXPECT_NE(it, bytes.end());
}

// ------------------------------------------------------------------------------------------ reader

TEST(NrbfReader, ReadsPlayerData) {
    auto g = read(write(playerData(7, 12, 99, 33.5f)));
    ASSERT_TRUE(g) << g.error;
    const Object* p = g->root();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->className(), "PlayerData");
    EXPECT_EQ(p->id(), 1);
    // Asserted, since the lines below index member 3.
    ASSERT_EQ(p->memberCount(), 4u);
    EXPECT_EQ(p->memberName(3), "stamina");
    EXPECT_EQ(p->memberInfo(3).primitive, PrimitiveType::Single);
    EXPECT_EQ(p->member("level").asInt32(), 7);
    EXPECT_EQ(p->member("health").asInt32(), 12);
    EXPECT_EQ(p->member("xp").asInt32(), 99);
    EXPECT_EQ(p->member("stamina").asFloat(), 33.5f);
    EXPECT_EQ(p->member("stamina").asInt32(), std::nullopt);  // a float is not an int
}

TEST(NrbfReader, ReadsLevelData) {
    auto g = read(write(levelData({3, 3, 0}, {true, true, true}, true)));
    ASSERT_TRUE(g) << g.error;
    const Object* d = g->root();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->member("Stars").asArray()->int32s(), (std::vector<std::int32_t>{3, 3, 0}));
    EXPECT_EQ(d->member("Levels").asArray()->bools(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(d->member("Levels").asArray()->int32s(), std::nullopt);  // bools are not ints
    EXPECT_EQ(d->member("highScore").asInt32(), 0);
    EXPECT_EQ(d->member("IsGameStartedFirstTime").asBool(), true);
}

TEST(NrbfReader, AcceptsAnyLibraryName) {
    // The reader reports the library name without comparing it to an expected one, so the same
    // class can be read from another assembly.
    auto g = read(write(
        playerData(1, 2, 3, 4.f, "Foundry.Scripts, Version=2.4.1.0, Culture=neutral, PublicKeyToken=null")));
    ASSERT_TRUE(g) << g.error;
    EXPECT_EQ(g->root()->className(), "PlayerData");
    EXPECT_EQ(g->root()->libraryName(),
              "Foundry.Scripts, Version=2.4.1.0, Culture=neutral, PublicKeyToken=null");
    EXPECT_EQ(g->root()->member("xp").asInt32(), 3);
}

TEST(NrbfReader, ReadsEveryRecordKind) {
    auto g = read(richStream());
    ASSERT_TRUE(g) << g.error;
    const Object* inv = g->root();
    ASSERT_NE(inv, nullptr);
    EXPECT_EQ(inv->className(), "Inventory");
    EXPECT_EQ(inv->libraryName(), "Foundry.Scripts, Version=2.4.1.0, Culture=neutral, PublicKeyToken=null");
    EXPECT_EQ(*inv->member("owner").asString(), "Ada");
    EXPECT_EQ(inv->member("alias").asString(), inv->member("owner").asString());  // one shared string

    const Array* items = inv->member("items").asArray();
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), 4u);
    // Elements can be reached through elements() or directly by index; both forms are used here.
    EXPECT_EQ(*items->elements()[0].asObject()->member("name").asString(), "Sword");
    EXPECT_EQ(items->elements()[0].asObject()->member("count").asInt32(), 1);
    EXPECT_TRUE((*items)[1].isNull());
    EXPECT_TRUE((*items)[2].isNull());
    // The run of nulls filled slots 1 and 2 with one record, so the next item must land in slot 3.
    const Object* second = (*items)[3].asObject();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->className(), "Item");
    EXPECT_TRUE(second->member("name").isNull());
    EXPECT_EQ(second->member("count").asInt32(), -3);

    const Object* home = inv->member("home").asObject();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->libraryName(), "Geometry");
    EXPECT_EQ(home->member("x").asFloat(), 1.f);
    // x and y are both stored as Single. Reading one as double is allowed, as that loses nothing.
    EXPECT_EQ(home->member("y").asDouble(), -2.0);

    const Array* grid = inv->member("grid").asArray();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->lengths(), (std::vector<std::int32_t>{2, 3}));
    // The values come as one flat list; lengths() is needed to find a row.
    EXPECT_EQ(grid->int32s(), (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60}));

    EXPECT_EQ(inv->member("boxed").primitiveType(), PrimitiveType::Int64);
    EXPECT_EQ(inv->member("boxed").asInt64(), INT64_MAX);
}

TEST(NrbfReader, SharedReferencesAreNotCycles) {
    // Two members point at one array.
    Stream s;
    s.header().library(2, "L");
    s.u8(5).i32(1).str("Pair").i32(2).str("a").str("b").hex("07 07 08 08").i32(2);
    // Both references name array 3 before it appears. A cycle check that refused any object met
    // twice would wrongly reject this stream.
    s.u8(9).i32(3).u8(9).i32(3);
    s.u8(15).i32(3).i32(1).u8(8).i32(5);
    s.end();
    auto g = read(s.bytes());
    ASSERT_TRUE(g) << g.error;
    // Compares addresses: both members lead to the same array, not to equal copies.
    EXPECT_EQ(g->root()->member("a").asArray(), g->root()->member("b").asArray());
}

TEST(NrbfReader, RejectsEveryTruncation) {
    for (const Bytes& full : {write(playerData(3, 40, 10, 50.f)),
                              write(levelData({0, 3, 3}, {true, true, false}, false)), richStream()}) {
        // The whole stream has to be accepted first, or the refusals below would prove nothing.
        ASSERT_TRUE(read(full));
        // The longest prefix lacks only the end record. All its objects are complete, yet it must
        // be refused as well.
        for (std::size_t n = 0; n < full.size(); ++n) {
            Bytes prefix(full.begin(), full.begin() + static_cast<long>(n));
            auto r = read(prefix);
            EXPECT_FALSE(r) << "prefix of " << n << " bytes was accepted";
            EXPECT_FALSE(r.error.empty()) << n;
        }
    }
}

TEST(NrbfReader, RejectsHostileInput) {
    // Starts a stream whose root is object 1 and whose library 2 is defined, then lets body go on.
    // It adds no end record, so a case that has to be read to the end calls end() itself.
    auto withRoot = [](auto&& body) {
        Stream s;
        s.header().library(2, "L");
        body(s);
        return s.bytes();
    };
    struct Case {
        const char* what;
        Bytes input;
        const char* reason;  // a part of the error
    };
    // Many cases claim sizes such as 0x7fffffff with only a few bytes behind them. The reader must
    // hold such a claim against the remaining input or the value limit before it reserves memory
    // for it.
    const std::vector<Case> cases = {
        {"empty", {}, "empty stream"},
        {"not a stream", Stream().ascii("PNG\r\n"), "no header"},
        {"version 2", Stream().u8(0).i32(1).i32(-1).i32(2).i32(0).end(), "unsupported version"},
        {"unknown record type", withRoot([](Stream& s) { s.u8(0x42); }), "unexpected record type 66"},
        {"method call record", withRoot([](Stream& s) { s.u8(21); }), "unexpected record type 21"},
        {"second header", withRoot([](Stream& s) { s.header(); }), "unexpected record type 0"},
        {"huge string length", withRoot([](Stream& s) { s.u8(6).i32(1).hex("FF FF FF FF 07").ascii("abc"); }),
         "truncated"},
        {"string length prefix too long",
         withRoot([](Stream& s) { s.u8(6).i32(1).hex("FF FF FF FF 7F").ascii("abc"); }), "length prefix"},
        {"huge member count", withRoot([](Stream& s) { s.u8(5).i32(1).str("C").i32(0x7fffffff).str("a"); }),
         "member count"},
        {"negative member count", withRoot([](Stream& s) { s.u8(5).i32(1).str("C").i32(-1); }), "negative"},
        {"huge primitive array", withRoot([](Stream& s) { s.u8(15).i32(1).i32(0x7fffffff).u8(8).i32(0); }),
         "cannot fit"},
        {"huge object array of nulls",
         withRoot([](Stream& s) { s.u8(16).i32(1).i32(0x7fffffff).u8(14).i32(0x7fffffff).end(); }), "values"},
        {"many small null arrays",  // each within the limit, together beyond it
         withRoot([](Stream& s) {
             // Each array takes 14 bytes here but stands for 100000 values, 2000000 in total, so
             // the limit has to count across the whole stream and not per array.
             for (int i = 0; i < 20; ++i) s.u8(16).i32(100 + i).i32(100000).u8(14).i32(100000);
             s.end();
         }),
         "values"},
        {"huge rectangular array", withRoot([](Stream& s) {
             // The product of the lengths passes 64 bits at the third factor, so it must be
             // checked while it is being multiplied and not afterwards.
             s.u8(7).i32(1).u8(2).i32(32);
             for (int i = 0; i < 32; ++i) s.i32(0x7fffffff);
             s.u8(0).u8(8);
         }),
         "values"},
        {"array rank 0", withRoot([](Stream& s) { s.u8(7).i32(1).u8(0).i32(0).u8(0).u8(8); }), "rank"},
        {"null run past the array", withRoot([](Stream& s) { s.u8(16).i32(1).i32(2).u8(13).u8(3).end(); }),
         "past the end"},
        {"null run in a member",
         withRoot([](Stream& s) { s.u8(5).i32(1).str("C").i32(1).str("a").u8(2).i32(2).u8(13).u8(1).end(); }),
         "outside an array"},
        {"bad primitive type", withRoot([](Stream& s) { s.u8(15).i32(1).i32(1).u8(4).u8(0).end(); }),
         "bad primitive type 4"},
        {"string as primitive", withRoot([](Stream& s) { s.u8(15).i32(1).i32(1).u8(18).u8(0).end(); }),
         "bad primitive type 18"},
        {"bad member type", withRoot([](Stream& s) { s.u8(5).i32(1).str("C").i32(1).str("a").u8(9).i32(2); }),
         "bad member type 9"},
        {"unknown library", Stream().header().u8(5).i32(1).str("C").i32(0).i32(7).end(),
         "unknown library id 7"},
        {"library defined twice", withRoot([](Stream& s) { s.library(2, "again"); }), "defined twice"},
        {"unknown metadata", withRoot([](Stream& s) { s.u8(1).i32(1).i32(99).end(); }),
         "unknown class metadata id 99"},
        {"object id defined twice",
         withRoot([](Stream& s) { s.u8(6).i32(1).str("a").u8(6).i32(1).str("b").end(); }), "defined twice"},
        {"reference to unknown object", withRoot([](Stream& s) {
             // References may point forward, so an id can be called unknown only once the whole
             // stream has been read.
             s.u8(5).i32(1).str("C").i32(1).str("a").u8(2).i32(2).u8(9).i32(42).end();
         }),
         "unknown object 42"},
        {"root missing", withRoot([](Stream& s) { s.u8(6).i32(5).str("x").end(); }),
         "root object 1 not found"},
        {"object refers to itself", withRoot([](Stream& s) {
             s.u8(5).i32(1).str("C").i32(1).str("self").u8(2).i32(2).u8(9).i32(1).end();
         }),
         "cycle"},
        {"two objects in a ring", withRoot([](Stream& s) {
             // Object 1 points to object 3, which borrows the class of object 1 and points back to
             // it.
             s.u8(5).i32(1).str("C").i32(1).str("next").u8(2).i32(2).u8(9).i32(3);
             s.u8(1).i32(3).i32(1).u8(9).i32(1).end();
         }),
         "cycle"},
        {"array holding itself", withRoot([](Stream& s) { s.u8(16).i32(1).i32(1).u8(9).i32(1).end(); }),
         "cycle"},
        {"deep nesting", withRoot([](Stream& s) {
             // Each one-element array holds the next array as its element, 100000 levels deep. A
             // reader that recursed without a depth limit could run out of stack.
             for (int i = 0; i < 100000; ++i) s.u8(16).i32(i + 1).i32(1);
         }),
         "nested deeper"},
        {"bytes after the end", withRoot([](Stream& s) { s.u8(6).i32(1).str("x").end().u8(0); }),
         "after the end record"},
        {"no end record", withRoot([](Stream& s) { s.u8(6).i32(1).str("x"); }), "truncated"},
        {"reference at top level", withRoot([](Stream& s) { s.u8(9).i32(1); }), "unexpected record type 9"},
        {"bad UTF-8 char", withRoot([](Stream& s) { s.u8(15).i32(1).i32(1).u8(3).u8(0xff).end(); }), "UTF-8"},
        {"negative null count", withRoot([](Stream& s) { s.u8(16).i32(1).i32(2).u8(14).i32(-5).end(); }),
         "bad null count"},
    };
    for (const Case& c : cases) {
        auto r = read(c.input);
        EXPECT_FALSE(r) << c.what;
        // The reason is compared too, so that a stream refused for some other fault doesn't pass
        // as a success.
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    }
}

TEST(NrbfReader, ValueLimitIsAdjustable) {
    // 100 stars and 100 flags make 200 elements. Each array alone stays under the limit of 150
    // used below, but together they exceed it.
    Bytes stream = write(levelData(std::vector<std::int32_t>(100, 1), std::vector<bool>(100, true), false));
    EXPECT_TRUE(read(stream));
    auto r = read(stream, Limits{.maxValues = 150});
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("more than 150 values"), std::string::npos) << r.error;
}

// ------------------------------------------------------------------------------------------ fixtures

// The fuzzer's seed corpus: streams of the game's two files and the all-records stream. Run the tests
// with MS_UPDATE_FIXTURES=1 to write them again after a deliberate format change.
TEST(NrbfFixtures, SeedCorpusIsCurrent) {
    // MS_FIXTURES_DIR has to be defined by the build as a string literal.
    const fs::path dir = fs::path(MS_FIXTURES_DIR) / "nrbf";
    const std::vector<std::pair<std::string, Bytes>> expected = {
        {"player.dat", write(playerData(3, 40, 10, 50.f))},
        {"LevelData.dat", write(levelData({0, 0, 0, 0, 0}, {true, false, false, false, false}, false))},
        {"LevelData-progress.dat", write(levelData({3, 3, 0, 0}, {true, true, true, false}, false))},
        {"all-records.nrbf", richStream()},
    };
    // Only the variable's presence counts, so even an empty value or 0 turns updating on.
    bool update = std::getenv("MS_UPDATE_FIXTURES") != nullptr;
    if (update) fs::create_directories(dir);
    for (auto& [name, bytes] : expected) {
        if (update) {
            ASSERT_TRUE(writeFileAtomic(dir / name, bytes));
        }
        // Runs after an update as well, which confirms that the files just written read back the
        // same.
        EXPECT_EQ(readFile(dir / name), bytes) << name;
        // A seed must also be a stream that the reader accepts, not merely match its file.
        EXPECT_TRUE(read(bytes)) << name;
    }
}

}  // namespace
}  // namespace ms::nrbf
