/*
 * Keeps the player's level, health, experience and stamina in one binary record, player.dat in the
 * data directory. Saving turns the component into a PlayerData, serializes it and replaces the
 * file atomically; loading reads it back and checks the class and all four members before the
 * component takes anything over. A missing or unreadable file is logged and gives an empty result.
 */
#include "level/player_save.h"

#include <charconv>

#include "frontend/level_manager.h"
#include "io/files.h"
#include "engine/log.h"
#include "io/nrbf.h"

namespace ms {

// The same library record as the progress file's.
std::string gameLibraryName() { return nrbf::libraryFullName(LevelData::libraryName()); }

std::string formatGeneral(float v) {
    char buf[32];
    // Writes the shortest digits that read back to the same float, whatever the locale: 0.5 gives
    // "0.5" and 100 gives "100". No terminator is written, so the string is built from the end
    // pointer.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

void Player::onFrame() {
    if (auto* t = txtHealth.get()) t->text = std::to_string(health);
    if (auto* t = txtLevel.get()) t->text = std::to_string(level);
    if (auto* t = txtXp.get()) t->text = std::to_string(xp);
    if (auto* t = txtStamina.get()) t->text = formatGeneral(stamina);
}

void Player::SavePlayer() { SaveSystem::SavePlayer(*this); }

void Player::LoadPalyer() {
    // All or nothing: when loading fails, the four fields keep their current values.
    if (auto d = SaveSystem::LoadPlayer()) {
        level = d->level;
        health = d->health;
        xp = d->xp;
        stamina = d->stamina;
    }
}

// Class and member names are the file format: deserialize looks them up by the same strings, so
// renaming one makes existing saves unreadable.
std::vector<std::uint8_t> PlayerData::serialize() const {
    return nrbf::write(nrbf::ClassBuilder("PlayerData", gameLibraryName())
                           .int32("level", level)
                           .int32("health", health)
                           .int32("xp", xp)
                           .single("stamina", stamina));
}

std::optional<PlayerData> PlayerData::deserialize(const std::vector<std::uint8_t>& bytes, std::string* why,
                                                  std::size_t* trailing) {
    auto reject = [&](std::string reason) -> std::optional<PlayerData> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    nrbf::Limits limits;
    // A tail after the record does not cost the player the save; its length goes to the caller,
    // who logs it.
    limits.allowTrailingBytes = true;
    auto graph = nrbf::read(bytes, limits);
    if (!graph) return reject(graph.error);
    if (trailing) *trailing = graph->trailingBytes();
    const nrbf::Object* root = graph->root();
    if (!root) return reject("the root is not a class instance");
    if (root->className() != "PlayerData") return reject("a record of class " + root->className());
    auto lv = root->member("level").asInt32();
    auto hp = root->member("health").asInt32();
    auto xp = root->member("xp").asInt32();
    auto st = root->member("stamina").asFloat();
    // One absent or mistyped member rejects the whole record, so no half-filled data gets out.
    if (!lv || !hp || !xp || !st) return reject("a member is missing or of another type");
    PlayerData d;
    d.level = *lv;
    d.health = *hp;
    d.xp = *xp;
    d.stamina = *st;
    return d;
}

// Both save and load call this first, so path is filled before either uses it.
void SaveSystem::setPath() { path = (dataDir() / "player.dat").string(); }

bool SaveSystem::SavePlayer(const Player& player) {
    setPath();
    const auto bytes = PlayerData(player).serialize();
    std::string why;
    if (writeFileAtomic(path, bytes, &why)) return true;
    // The player object keeps its values: a later save may still succeed.
    log::error("player.dat not saved: " + why);
    return false;
}

std::optional<PlayerData> SaveSystem::LoadPlayer() {
    setPath();
    if (!pathPresent(path)) {
        log::error("Save file not found in " + path);
        return std::nullopt;
    }
    std::string why;
    std::optional<PlayerData> d;
    // Reading and parsing share why, so whichever step fails supplies the reason logged below.
    if (auto bytes = readFile(path, PlayerData::kMaxFileBytes, &why)) {
        std::size_t trailing = 0;
        d = PlayerData::deserialize(*bytes, &why, &trailing);
        if (d && trailing > 0)
            log::info("warning: player.dat: " + std::to_string(trailing) + " bytes after the record were ignored");
    }
    if (d) return d;
    // The next save would replace it: keep it for a look later.
    if (auto kept = keepAside(path))
        log::error("player.dat cannot be read (" + why + "); kept as " + kept->string());
    else
        log::error("player.dat cannot be read (" + why + ")");
    return std::nullopt;
}

}  // namespace ms
