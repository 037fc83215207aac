#pragma once
// A small profile (level, health, experience, stamina) shown in four texts and kept in "player.dat".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/object.h"
#include "presentation/ui.h"

namespace ms {

class Player : public Component {
public:
    Ref<UIText> txtLevel;
    Ref<UIText> txtHealth;
    Ref<UIText> txtStamina;
    Ref<UIText> txtXp;
    int level = 3;
    int health = 40;
    int xp = 10;
    float stamina = 50;

    void SavePlayer();
    void LoadPalyer();
    void ChangeLevel(int amount) { level += amount; }
    void ChangeHealth(int amount) { health += amount; }
    void ChangeXp(int amount) { xp += amount; }
    void Changestamina(int amount) { stamina += static_cast<float>(amount); }

    void onFrame() override;
};

struct PlayerData {
    std::int32_t level = 0;
    std::int32_t health = 0;
    std::int32_t xp = 0;
    float stamina = 0;

    PlayerData() = default;
    explicit PlayerData(const Player& p) : level(p.level), health(p.health), xp(p.xp), stamina(p.stamina) {}

    std::vector<std::uint8_t> serialize() const;
    // Nothing when the bytes are not a well-formed stream whose root is a PlayerData, with the reason in
    // *why. Bytes after the end record are counted in *trailing and otherwise ignored.
    static std::optional<PlayerData> deserialize(const std::vector<std::uint8_t>& bytes, std::string* why = nullptr,
                                                 std::size_t* trailing = nullptr);
    static constexpr std::size_t kMaxFileBytes = 1u << 20;
};

class SaveSystem {
public:
    // Replaces the file as a whole: an interrupted save leaves the earlier one intact. False on failure.
    static bool SavePlayer(const Player& player);
    static std::optional<PlayerData> LoadPlayer();
    static const std::string& currentPath() { return path; }
    static void resetStatics() { path.clear(); }

private:
    static void setPath();
    static inline std::string path;
};

// The code library named in our record streams.
std::string gameLibraryName();

// Shortest text that reads back as the same float ("50", "55.5").
std::string formatGeneral(float v);

}  // namespace ms
