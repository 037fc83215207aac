#pragma once
// Level progress (unlocked levels and stars, kept in "LevelData.dat") and the level-selection buttons.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/ref.h"

namespace ms {

class Registry;
class UIButton;
class UIText;

// The record written to the progress file.
class LevelData {
public:
    void setStars(std::vector<std::int32_t> v) { Stars = std::move(v); }
    const std::vector<std::int32_t>& getStars() const { return Stars; }
    void setHighScore(std::int32_t v) { highScore = v; }
    std::int32_t getHighScore() const { return highScore; }
    void setLevels(std::vector<bool> v) { Levels = std::move(v); }
    const std::vector<bool>& getLevels() const { return Levels; }
    void setIsGameStartedFirstTime(bool v) { IsGameStartedFirstTime = v; }
    bool getIsGameStartedFirstTime() const { return IsGameStartedFirstTime; }

    // The record stream of the file; any library name is accepted when reading. Nothing when the bytes
    // are not one well-formed LevelData or leave no level playable (no level unlocked), with the reason in
    // *why. Bytes after the end record are counted in *trailing and otherwise ignored.
    std::vector<std::uint8_t> encode() const;
    static std::optional<LevelData> decode(std::span<const std::uint8_t> bytes, std::string* why = nullptr,
                                           std::size_t* trailing = nullptr);
    // A progress file is a few hundred bytes; anything past this is not one.
    static constexpr std::size_t kMaxFileBytes = 1u << 20;

    // The library name written into the file.
    static const char* libraryName();

private:
    std::vector<std::int32_t> Stars;
    std::int32_t highScore = 0;
    std::vector<bool> Levels;
    bool IsGameStartedFirstTime = false;
};

class LevelManger : public Component {
public:
    static inline Ref<LevelManger> ins;

    // Each level is a button and a progress entry; a scene asking for more is given this many.
    static constexpr std::int32_t kMaxLevels = 1000;
    static constexpr std::int32_t kMaxStars = 3;

    std::int32_t TotalLevels = 0;
    Ref<SceneObject> parentFirst;
    std::string IconPrefab;  // template name of one level button
    std::vector<std::int32_t> Stars;
    std::int32_t highScore = 0;
    std::vector<bool> Levels;
    bool IsGameStartedFirstTime = false;
    std::int32_t currentLevel = 0;
    bool zigzag = false;
    bool icons = false;
    std::vector<std::string> icon;  // sprite per level, for the icons layout

    void LevelCompleted(int star);
    // A skipped level, paid for with a video: recorded as LevelCompleted does, then play goes on to the
    // next level (to the selection after the last one) instead of replaying the skipped one.
    void SkipCompleted(int star);
    // Makes level `n` the stored current one and loads it behind the loading screen.
    static void StartLevel(int n);
    void Completed(int star);
    void Reset();
    void MainMenu();
    void Save();
    void Load();
    void MakeSingleton();
    void InitializeLevel();
    void InitializeIcon();
    void InitializVariables();

    const std::optional<LevelData>& record() const { return data; }
    static std::string filePath();

    void onCreate() override;

private:
    friend void registerFrontendComponents(Registry& r);
    void createButtons();
    void newProgress(bool firstTimeFlag);
    void recomputeCurrentLevel();
    void unlockAfter(int c, int star);
    bool recordLastLevel(int c, int star);
    // Progress read from the file holds no more levels than the table and stars within 0..kMaxStars.
    void fitToTable();
    static int checkedStars(int star);

    std::optional<LevelData> data;
    // An unreadable file that could not be moved aside: not overwritten in this run.
    bool keepUnreadableFile_ = false;
};

// One level button of the selection screen. Its object's name ("1", "2", …) is its level number.
class Levels : public Component {
public:
    bool Unlock = false;
    Ref<UIButton> btn;
    Ref<UIText> LevelNo;
    std::vector<Ref<SceneObject>> Stars;
    Ref<SceneObject> CurrentLevel;
    Ref<SceneObject> LockIcon;

    std::string lockedHint = "Win level {} to unlock this one";  // "{}": the level before it

    void Play();
    void ShowHowToUnlock();  // a click on the lock of a locked button
    void InitializeLevel();
    void InitializeIcons();

    void onStart() override;

private:
    friend void registerFrontendComponents(Registry& r);
    int levelNumber() const;  // 0 when the name is not a number
};

}  // namespace ms
