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
    if (auto d = SaveSystem::LoadPlayer()) {
        level = d->level;
        health = d->health;
        xp = d->xp;
        stamina = d->stamina;
    }
}

std::vector<std::uint8_t> PlayerData::serialize() const {
    return nrbf::write(nrbf::ClassBuilder("PlayerData", gameLibraryName())
                           .int32("level", level)
                           .int32("health", health)
                           .int32("xp", xp)
                           .single("stamina", stamina));
}

std::optional<PlayerData> PlayerData::deserialize(const std::vector<std::uint8_t>& bytes) {
    auto graph = nrbf::read(bytes);
    if (!graph) return std::nullopt;
    const nrbf::Object* root = graph->root();
    if (!root || root->className() != "PlayerData") return std::nullopt;
    auto lv = root->member("level").asInt32();
    auto hp = root->member("health").asInt32();
    auto xp = root->member("xp").asInt32();
    auto st = root->member("stamina").asFloat();
    if (!lv || !hp || !xp || !st) return std::nullopt;
    PlayerData d;
    d.level = *lv;
    d.health = *hp;
    d.xp = *xp;
    d.stamina = *st;
    return d;
}

void SaveSystem::setPath() { path = (dataDir() / "player.dat").string(); }

bool SaveSystem::SavePlayer(const Player& player) {
    setPath();
    const auto bytes = PlayerData(player).serialize();
    return writeFileAtomic(path, bytes);
}

std::optional<PlayerData> SaveSystem::LoadPlayer() {
    setPath();
    if (!fileExists(path)) {
        log::error("Save file not found in " + path);
        return std::nullopt;
    }
    auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    return PlayerData::deserialize(*bytes);
}

}  // namespace ms
