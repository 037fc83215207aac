/*
 * Keeps the player's level progress in memory and in LevelData.dat, and draws the level-selection
 * buttons from it. On creation a LevelManger bounds its level count, claims or yields the shared
 * instance, builds the buttons and then loads progress. Data read from the file goes through
 * decode into the record and from there into the working fields; saving takes the opposite way.
 * The buttons read those fields through LevelManger::ins, so they show nothing of the progress
 * without a live manager. The level being played travels between scenes in the store, written by
 * StartLevel and read back by LevelCompleted.
 */
#include "frontend/level_manager.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "engine/engine.h"
#include "frontend/ui_manager.h"
#include "io/files.h"
#include "engine/log.h"
#include "io/nrbf.h"
#include "io/store.h"
#include "presentation/ui.h"

namespace ms {

namespace {

constexpr const char* kCompleteKey = "Complete";
constexpr const char* kCurrentLevelKey = "CurrentLevel";

// A negative count is taken as 0 and gives an empty list; 3 gives {true, false, false}.
std::vector<bool> firstLevelOnly(int count) {
    std::vector<bool> v(static_cast<size_t>(std::max(count, 0)), false);
    if (!v.empty()) v[0] = true;
    return v;
}

}  // namespace

// ---- LevelData -----------------------------------------------------------------------------------------

const char* LevelData::libraryName() { return "MechShift"; }

// The four member names are the ones decode looks up: a rename here without the same rename there
// makes saved files unreadable.
std::vector<std::uint8_t> LevelData::encode() const {
    auto rec = nrbf::ClassBuilder("LevelData", nrbf::libraryFullName(libraryName()))
                   .int32Array("Stars", Stars)
                   .int32("highScore", highScore)
                   .boolArray("Levels", Levels)
                   .boolean("IsGameStartedFirstTime", IsGameStartedFirstTime);
    return nrbf::write(rec);
}

// Checks run from the outside in (stream, class, members, array contents), and the record is built
// only after the last one has passed, so a caller never gets a half-filled one. On success *why is
// left untouched.
std::optional<LevelData> LevelData::decode(std::span<const std::uint8_t> bytes, std::string* why,
                                          std::size_t* trailing) {
    auto reject = [&](std::string reason) -> std::optional<LevelData> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    nrbf::Limits limits;
    limits.allowTrailingBytes = true;  // a stray newline after the record is still the record
    auto graph = nrbf::read(bytes, limits);
    if (!graph) return reject(graph.error);
    // Set as soon as the stream parses, so a later rejection can still leave a count here. Load
    // looks at it only when a record came back.
    if (trailing) *trailing = graph->trailingBytes();
    const nrbf::Object* root = graph->root();
    if (!root) return reject("the root is not a class instance");
    if (root->className() != "LevelData") return reject("a record of class " + root->className());
    const nrbf::Array* stars = root->member("Stars").asArray();
    const nrbf::Array* levels = root->member("Levels").asArray();
    auto high = root->member("highScore").asInt32();
    auto first = root->member("IsGameStartedFirstTime").asBool();
    // These test whether a value was read, not the value itself: a highScore of 0 or a false flag
    // passes.
    if (!stars || !levels || !high || !first) return reject("a member is missing or of another type");
    auto starValues = stars->int32s();
    auto levelValues = levels->bools();
    if (!starValues || !levelValues) return reject("an array holds values of another type");
    // Such a record would leave every button locked for good.
    if (std::find(levelValues->begin(), levelValues->end(), true) == levelValues->end())
        return reject("no level is unlocked");
    // The lengths of the two arrays are not compared, so code that indexes Stars and Levels has to
    // check each against its own size.
    LevelData d;
    d.Stars = std::move(*starValues);
    d.highScore = *high;
    d.Levels = std::move(*levelValues);
    d.IsGameStartedFirstTime = *first;
    return d;
}

// ---- LevelManger ---------------------------------------------------------------------------------------

std::string LevelManger::filePath() { return (dataDir() / "LevelData.dat").string(); }

// The count is bounded first because both the buttons and fresh progress are sized from
// TotalLevels.
void LevelManger::onCreate() {
    // Each level is a button and a progress entry: a count from the scene file must not take the memory.
    if (TotalLevels > kMaxLevels || TotalLevels < 0) {
        const std::string where =
            (object().scene() ? object().scene()->name() + ": " : std::string()) + object().path();
        log::error(where + ": LevelManger.TotalLevels " + std::to_string(TotalLevels) + " is outside 0.." +
                   std::to_string(kMaxLevels) + "; " +
                   std::to_string(std::clamp(TotalLevels, 0, kMaxLevels)) + " used");
        TotalLevels = std::clamp(TotalLevels, 0, kMaxLevels);
    }
    MakeSingleton();
    if (zigzag) InitializeLevel();
    if (icons) InitializeIcon();
    InitializVariables();
}

// The return for a second copy leaves only this method; onCreate then goes on for that copy too.
void LevelManger::MakeSingleton() {
    if (ins) {
        // Each visit's own copy still builds that visit's buttons; the buttons read the live instance.
        engine().destroy(&object());
        return;
    }
    ins = this;
    object().root()->keepAcrossScenes();
}

void LevelManger::InitializeLevel() { createButtons(); }

void LevelManger::InitializeIcon() { createButtons(); }

// Names run from "1" to TotalLevels, and the name is the button's identity: Levels::levelNumber
// parses it back and InitializeLevel shows it as the label. An unknown template or a failed
// instantiation ends the work without a message.
void LevelManger::createButtons() {
    TemplateData* tpl = engine().assets().templateNamed(IconPrefab);
    if (!tpl) return;
    SceneObject* parent = parentFirst.get();
    for (int i = 1; i <= TotalLevels; ++i) {
        SceneObject* b = engine().instantiate(tpl, Vec3(0), Quat(1, 0, 0, 0), parent);
        if (!b) return;
        b->transform().setLocalScale(Vec3(1));
        b->setName(std::to_string(i));
    }
}

// Progress starts afresh when Load left no record (first start or unreadable file) or when the
// record carries the flag that Reset writes. Otherwise the working fields are copied from the
// record and then bounded.
void LevelManger::InitializVariables() {
    Load();
    const bool fresh = !data || data->getIsGameStartedFirstTime();
    if (fresh) {
        newProgress(false);
        Save();
        // Reads back what was just written. The working fields were already set by newProgress, so
        // they hold even if this call returns early.
        Load();
    } else {
        Stars = data->getStars();
        highScore = data->getHighScore();
        Levels = data->getLevels();
        IsGameStartedFirstTime = data->getIsGameStartedFirstTime();
        fitToTable();
    }
    // Comes after fitToTable, so a level dropped there cannot become the current one.
    recomputeCurrentLevel();
}

// Only shortens: with a table of 10, arrays of 12 are cut to 10, while arrays of 8 stay at 8. It
// changes the working fields; the record keeps the file's values until the next Save copies them
// over.
void LevelManger::fitToTable() {
    const std::size_t table = static_cast<std::size_t>(std::max(TotalLevels, 0));
    if (Levels.size() > table || Stars.size() > table) {
        log::error("LevelData.dat holds " + std::to_string(std::max(Levels.size(), Stars.size())) +
                   " levels, the level table " + std::to_string(table) + "; the rest is dropped");
        if (Levels.size() > table) Levels.resize(table);
        if (Stars.size() > table) Stars.resize(table);
        // The first level stays playable whatever the file said about the dropped ones.
        if (!Levels.empty() && std::find(Levels.begin(), Levels.end(), true) == Levels.end())
            Levels[0] = true;
    }
    // Stars of {5, -1, 2} become {3, 0, 2} and count as two corrections, reported in one message
    // rather than one per level.
    int clamped = 0;
    for (auto& s : Stars)
        if (s < 0 || s > kMaxStars) {
            s = std::clamp(s, 0, kMaxStars);
            ++clamped;
        }
    if (clamped > 0)
        log::error("LevelData.dat: " + std::to_string(clamped) + " star counts outside 0.." +
                   std::to_string(kMaxStars) + " were brought within");
}

// A count out of range is reported and brought to the nearer end, so 5 is recorded as 3 and the
// win is not lost.
int LevelManger::checkedStars(int star) {
    if (star >= 0 && star <= kMaxStars) return star;
    log::error("LevelManger: " + std::to_string(star) + " stars is outside 0.." + std::to_string(kMaxStars) +
               "; " + std::to_string(std::clamp(star, 0, kMaxStars)) + " recorded");
    return std::clamp(star, 0, kMaxStars);
}

// Fills the working fields and the record alike; Save does nothing without a record, so the first
// save depends on this. A true flag, once saved, makes the next start discard the file's progress.
void LevelManger::newProgress(bool firstTimeFlag) {
    Stars.assign(static_cast<size_t>(std::max(TotalLevels, 0)), 0);
    highScore = 0;
    IsGameStartedFirstTime = firstTimeFlag;
    Levels = firstLevelOnly(TotalLevels);
    LevelData d;
    d.setStars(Stars);
    d.setHighScore(highScore);
    d.setLevels(Levels);
    d.setIsGameStartedFirstTime(IsGameStartedFirstTime);
    data = std::move(d);
}

// Finds the highest unlocked level by scanning from the end: {true, true, false} gives 2. The
// decrement inside the condition lets the unsigned index stop after 0 instead of wrapping. With
// nothing unlocked, currentLevel keeps its value.
void LevelManger::recomputeCurrentLevel() {
    for (size_t i = Levels.size(); i-- > 0;)
        if (Levels[i]) {
            currentLevel = static_cast<int>(i) + 1;
            return;
        }
}

void LevelManger::unlockAfter(int c, int star) {
    // The arrays come from the file and may be shorter than TotalLevels.
    if (c < 1 || c >= static_cast<int>(Levels.size()) || c - 1 >= static_cast<int>(Stars.size())) return;
    // `c` counts from 1, so index c is the level after it and c - 1 its own entry: winning level 3
    // unlocks Levels[3] (level 4) and writes Stars[2]. Both bounds are checked above, before
    // either write.
    Levels[static_cast<size_t>(c)] = true;
    Stars[static_cast<size_t>(c - 1)] = checkedStars(star);
    Save();
}

// The last level has no level after it to unlock, but its win is still recorded; without this its stars
// stay 0 for good (by then every level is unlocked, and the guard below saves nothing).
bool LevelManger::recordLastLevel(int c, int star) {
    // False means this is not the last level or its star entry does not exist; LevelCompleted then
    // tries unlockAfter.
    if (c != TotalLevels || c < 1 || c - 1 >= static_cast<int>(Stars.size())) return false;
    Stars[static_cast<size_t>(c - 1)] = checkedStars(star);
    Save();
    return true;
}

// The level comes from the store, not from currentLevel, so replaying an old level credits that
// one. An unset key reads as 0, which both helpers turn away; the scene is reloaded either way.
void LevelManger::LevelCompleted(int star) {
    const int c = store().getInt(kCompleteKey, 0);
    if (!recordLastLevel(c, star) && currentLevel < TotalLevels) unlockAfter(c, star);
    engine().scenes().load(engine().scenes().activeName());
}

// With TotalLevels 10, skipping level 4 starts level 5, while 10 or an unset key (0) leads to the
// selection.
void LevelManger::SkipCompleted(int star) {
    const int c = store().getInt(kCompleteKey, 0);
    LevelCompleted(star);
    // Asked after the reload LevelCompleted asks for, so this one wins.
    if (c >= 1 && c < TotalLevels)
        StartLevel(c + 1);
    else
        engine().scenes().load("LevelSelection");
}

// Static, so a button can start its level without a live manager. The second key is the one
// LevelCompleted reads to learn which level was won.
void LevelManger::StartLevel(int n) {
    store().setInt(kCurrentLevelKey, n);
    store().setInt(kCompleteKey, n);
    ms::engine().scenes().load("Loading");
}

// Unlike LevelCompleted, this credits currentLevel and ignores the store; once currentLevel
// reaches TotalLevels nothing is recorded, only the reload happens.
void LevelManger::Completed(int star) {
    if (currentLevel < TotalLevels) {
        log::info(std::to_string(currentLevel));
        unlockAfter(currentLevel, star);
    }
    engine().scenes().load(engine().scenes().activeName());
}

void LevelManger::Reset() {
    newProgress(true);
    recomputeCurrentLevel();
    // Must run while the flag is still true: Save copies the working field into the record, so
    // clearing it earlier would write false.
    Save();
    // The file says "start afresh"; this run already has the fresh progress, so what is won from here on
    // is saved without the flag and survives the next start.
    IsGameStartedFirstTime = false;
    if (data) data->setIsGameStartedFirstTime(false);
    engine().scenes().load(engine().scenes().activeName());
}

void LevelManger::MainMenu() { engine().scenes().load("MainMenu"); }

// The working fields are the source: they overwrite the record before it is encoded, so a change
// made to the record alone is lost here.
void LevelManger::Save() {
    if (!data) return;  // nothing to write; the file on disk stays as it is
    if (keepUnreadableFile_) return;
    data->setStars(Stars);
    data->setHighScore(highScore);
    data->setLevels(Levels);
    data->setIsGameStartedFirstTime(IsGameStartedFirstTime);
    // Replaced in one step: a failed or interrupted write keeps the previous progress intact, and this
    // run's progress stays in memory for the next save.
    std::string why;
    if (!writeFileAtomic(filePath(), data->encode(), &why)) log::error("LevelData.dat not saved: " + why);
}

// Replaces only the record, and only on success; the caller copies it into the working fields. A
// missing file is a normal first start and is not reported.
void LevelManger::Load() {
    const std::filesystem::path path = filePath();
    if (keepUnreadableFile_ || !pathPresent(path)) return;  // said once already / first start
    std::string why;
    std::optional<LevelData> d;
    // `why` is shared by reading and decoding, so the message below names whichever of the two
    // failed.
    if (auto bytes = readFile(path, LevelData::kMaxFileBytes, &why)) {
        std::size_t trailing = 0;
        d = LevelData::decode(*bytes, &why, &trailing);
        if (d && trailing > 0)
            log::info("warning: LevelData.dat: " + std::to_string(trailing) +
                      " bytes after the record were ignored");
    }
    if (d) {
        data = std::move(*d);
        return;
    }
    // Fresh progress will be written over this path: keep what is there for a look later.
    if (auto kept = keepAside(path)) {
        log::error("LevelData.dat cannot be read (" + why + "); kept as " + kept->string() +
                   "; starting with fresh progress");
    } else {
        // Load tests this flag as well, so a second call neither retries the move nor repeats the
        // error.
        keepUnreadableFile_ = true;
        log::error("LevelData.dat cannot be read (" + why + ") nor moved aside; it is left as it is and "
                   "progress is kept in memory only this run");
    }
}

// ---- Levels --------------------------------------------------------------------------------------------

int Levels::levelNumber() const {
    // The whole name must be a number: "12" gives 12, while "12a", " 12" and an empty name give 0.
    // "-3" does parse to -3, which is why the drawing methods test for n >= 1.
    const std::string& n = object().name();
    int v = 0;
    auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
    if (ec != std::errc() || p != n.data() + n.size()) return 0;
    return v;
}

// The clock is set back to normal because a paused game may have left it slowed. Without a live
// manager the button keeps the look of its template.
void Levels::onStart() {
    engine().time().timeScale = 1;
    LevelManger* mgr = LevelManger::ins.get();
    if (!mgr) return;
    if (mgr->zigzag) InitializeLevel();
    if (mgr->icons) InitializeIcons();
}

void Levels::InitializeLevel() {
    if (auto* t = LevelNo.get()) t->text = object().name();
    LevelManger* mgr = LevelManger::ins.get();
    if (!mgr) return;
    const int n = levelNumber();
    // For n = 0 this wraps to the largest size_t; `known` is tested before each use of the index.
    const size_t i = static_cast<size_t>(n - 1);
    const bool known = n >= 1;
    const int starCount = known && i < mgr->Stars.size() ? mgr->Stars[i] : 0;
    Unlock = known && i < mgr->Levels.size() && mgr->Levels[i];
    // Only the unlocked look is applied. A locked button relies on the template's own state, as
    // nothing here switches it back.
    if (Unlock) {
        if (auto* l = LockIcon.get()) l->setActive(false);
        if (auto* b = btn.get()) {
            b->interactable = true;
            if (auto* shine = b->getComponent<ButtonShine>()) shine->setEnabled(true);
        }
        if (auto* t = LevelNo.get()) t->object().setActive(true);
    }
    // The current level shows its marker in place of stars.
    if (mgr->currentLevel == n) {
        if (auto* c = CurrentLevel.get()) c->setActive(true);
    } else {
        // Bounded by the stars earned and by the star objects present: 2 earned with 3 objects
        // lights the first two.
        for (int s = 0; s < starCount && s < static_cast<int>(Stars.size()); ++s)
            if (auto* o = Stars[static_cast<size_t>(s)].get()) o->setActive(true);
    }
}

void Levels::InitializeIcons() {
    LevelManger* mgr = LevelManger::ins.get();
    const int n = levelNumber();
    // Level 2 takes icon[1]; a level without an entry keeps the sprite it has.
    if (mgr && n >= 1 && static_cast<size_t>(n - 1) < mgr->icon.size())
        if (auto* b = btn.get())
            if (auto* img = b->getComponent<UIImage>()) img->sprite = mgr->icon[static_cast<size_t>(n - 1)];
    InitializeLevel();
}

void Levels::Play() { LevelManger::StartLevel(levelNumber()); }

void Levels::ShowHowToUnlock() {
    std::string text = lockedHint;
    // The button "5" with the default hint reads "Win level 4 to unlock this one". The replacement
    // is done on a copy, so lockedHint keeps its placeholder for the next click.
    if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, std::to_string(levelNumber() - 1));
    if (auto* ui = UIManager::ins.get())
        ui->ShowNotice(std::move(text));
    else
        log::info(text);
}

}  // namespace ms
