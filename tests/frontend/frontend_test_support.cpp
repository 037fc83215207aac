/*
 * Supports the front-end tests: it builds the bytes the progress file must hold, loads scenes
 * around the UI manager template, restarts the engine, and reads back shown objects, ad requests
 * and event counts. The fixture's methods share the current engine and the raised counters. SetUp
 * and restartEngine both finish by attaching the counters, so a count covers the time since the
 * later of the two.
 */
#include "frontend/frontend_test_support.h"

#include <fstream>

#include "io/files.h"
#include "engine/log.h"

namespace ms::test {

namespace {

struct Bytes {
    std::vector<std::uint8_t> out;
    void u8(std::uint8_t v) { out.push_back(v); }
    void i32(std::int32_t v) {
        // Low byte first. The cast to unsigned makes the shift well defined for negative values:
        // -1 becomes four ff bytes, and 1 becomes 01 00 00 00.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff));
    }
    void str(const std::string& s) {
        // Length in 7-bit groups, low group first, then the UTF-8 bytes.
        std::uint32_t n = static_cast<std::uint32_t>(s.size());
        // A length of 200 is written as c8 01: the low seven bits with the continuation bit set,
        // then the rest. The body runs at least once, so an empty string still writes one zero
        // byte.
        do {
            std::uint8_t b = n & 0x7f;
            n >>= 7;
            if (n) b |= 0x80;
            out.push_back(b);
        } while (n);
        out.insert(out.end(), s.begin(), s.end());
    }
};

}  // namespace

std::vector<std::uint8_t> expectedLevelFile(const std::vector<std::int32_t>& stars, std::int32_t highScore,
                                            const std::vector<bool>& levels, bool firstTime,
                                            const std::string& library) {
    Bytes b;
    // SerializationHeaderRecord
    b.u8(0);
    b.i32(1);
    b.i32(-1);
    b.i32(1);
    b.i32(0);
    // BinaryLibrary
    b.u8(12);
    // The class record below ends with the same id, which ties the class to this library.
    b.i32(2);
    b.str(library);
    // ClassWithMembersAndTypes
    b.u8(5);
    b.i32(1);
    b.str("LevelData");
    // The number of members; names, kinds and element types follow, all in this one order.
    b.i32(4);
    for (const char* m : {"Stars", "highScore", "Levels", "IsGameStartedFirstTime"}) b.str(m);
    for (std::uint8_t t : {7, 0, 7, 0}) b.u8(t);  // PrimitiveArray, Primitive, PrimitiveArray, Primitive
    for (std::uint8_t p : {8, 8, 1, 1}) b.u8(p);  // Int32, Int32, Boolean, Boolean
    b.i32(2);
    // member values
    b.u8(9);
    // The arrays are not stored in place: ids 3 and 4 refer to the two array records further down,
    // while the score and the flag stand here directly.
    b.i32(3);
    b.i32(highScore);
    b.u8(9);
    b.i32(4);
    b.u8(firstTime ? 1 : 0);
    // ArraySinglePrimitive of the stars
    b.u8(15);
    b.i32(3);
    b.i32(static_cast<std::int32_t>(stars.size()));
    b.u8(8);
    for (auto s : stars) b.i32(s);
    // ArraySinglePrimitive of the unlocked flags
    b.u8(15);
    b.i32(4);
    b.i32(static_cast<std::int32_t>(levels.size()));
    b.u8(1);
    for (bool l : levels) b.u8(l ? 1 : 0);
    // MessageEnd
    b.u8(11);
    return b.out;
}

void FrontendTest::SetUp() {
    EngineTest::SetUp();
    countEvents();
}

void FrontendTest::restartEngine() {
    // The old engine goes before the platform is reset and the new one is built, so two engines
    // never exist side by side.
    engine_.reset();
    resetPlatform();
    ms::log::clear();
    engine_ = std::make_unique<Engine>(config());
    registerGameComponents(engine_->registry());
    countEvents();
}

void FrontendTest::countEvents() {
    // Starts from zero, so counts made before a restart are dropped. The listeners below capture
    // this fixture and must not be raised after it is gone.
    raised = {};
    UIManager::gameStart.add([this] { ++raised.gameStart; });
    UIManager::pause.add([this] { ++raised.pause; });
    UIManager::resume.add([this] { ++raised.resume; });
    UIManager::skipLevel.add([this] { ++raised.skipLevel; });
    UIManager::coin2x.add([this] { ++raised.coin2x; });
    UIManager::watchVideoCoin.add([this] { ++raised.watchVideoCoin; });
}

void FrontendTest::TearDown() {
    // A write fault set by a test must not reach the teardown or the next test.
    setWriteFault(std::nullopt);
    EngineTest::TearDown();
}

void FrontendTest::loadUiScene(const std::string& name, const std::string& extraObjects, bool withAds) {
    std::string objects = R"({"template": "UIManager"})";
    if (withAds) objects += R"(, {"name": "Ads", "components": [{"type": "AdsSequence"}]})";
    if (!extraObjects.empty()) objects += ", " + extraObjects;
    // For S without ads or extras this gives {"name": "S", "objects": [{"template":
    // "UIManager"}]}. Name and extras are pasted in unescaped, so they must already be valid JSON
    // text.
    loadSceneJson(name, R"({"name": ")" + name + R"(", "objects": [)" + objects + "]}");
}

UIManager& FrontendTest::ui() const {
    UIManager* m = UIManager::ins.get();
    EXPECT_NE(m, nullptr);
    // EXPECT_NE records the failure but goes on; the throw keeps a null pointer from being
    // dereferenced.
    if (!m) throw std::runtime_error("no UI manager");
    return *m;
}

SceneObject& FrontendTest::object(const std::string& path) const {
    SceneObject* o = engine_->scenes().active() ? engine_->scenes().active()->find(path) : nullptr;
    // Objects kept across scenes are not in the active scene, so a miss there, or having no scene,
    // falls back to the persistent one.
    if (!o) o = engine_->scenes().persistent().find(path);
    EXPECT_NE(o, nullptr) << path;
    if (!o) throw std::runtime_error("no object " + path);
    return *o;
}

bool FrontendTest::shown(const std::string& path) const { return object(path).activeInHierarchy(); }

std::vector<int> FrontendTest::interstitials() const {
    auto* ads = AdsSequence::instance.get();
    // Without a sequencer the list is empty, the same as when nothing was requested.
    return ads ? ads->requestedPlacements(AdsSequence::RequestKind::Interstitial) : std::vector<int>{};
}

std::vector<int> FrontendTest::rewardedRequests() const {
    auto* ads = AdsSequence::instance.get();
    return ads ? ads->requestedPlacements(AdsSequence::RequestKind::Rewarded) : std::vector<int>{};
}

int FrontendTest::hookRaised(const std::string& name) { return engine_->hooks().get(name).raisedCount(); }

std::vector<std::uint8_t> FrontendTest::levelFile() const {
    auto bytes = readFile(LevelManger::filePath());
    // A file that cannot be read and an empty file both give an empty list.
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

void FrontendTest::writeLevelFile(const std::vector<std::uint8_t>& bytes) const {
    // Replaces the old content entirely, and binary mode keeps the bytes from being translated.
    // The file closes when f goes out of scope.
    std::ofstream f(LevelManger::filePath(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ms::test
