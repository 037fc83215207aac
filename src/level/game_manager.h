#pragma once
// The level controller of the play scene: picks the level from the table, places the robot, runs the
// opening (cutscene, typed instruction), counts kills, keeps the countdown and HUD bars, and runs the
// win and loss endings. Also swaps the player's three forms (robot, car, flying form).
#include <string>
#include <vector>

#include "level/character_link.h"
#include "engine/events.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/scenes.h"

namespace ms {

class Canvas;
class UIText;
class UIImage;
class TimelineDirector;
class Registry;

class GameManager : public Component {
public:
    // One entry of the level table.
    struct Levels {
        std::string levelDesc;
        Ref<SceneObject> item;
        Ref<SceneObject> playerPos;
        int targetRobots = 0;
        int targetCars = 0;
        int targetJets = 0;
        bool hasPreCutScene = false;
        Ref<TimelineDirector> cutScene;
        bool hasEvent = false;
        SceneEvent EventLevelStart;
        bool hasIns = false;
        std::string instruction;
        // This level's own countdown range, so later levels can run longer; (0, 0) takes the controller's.
        Vec2 timeMinMax{0, 0};
    };
    // One of the player's forms.
    struct Player {
        Ref<SceneObject> player;
        Ref<SceneObject> camera;
        std::vector<Ref<SceneObject>> controls;
        Ref<SceneObject> vCamPoint;
    };

    // Class-wide: they outlive the scene (the loss count carries across restarts).
    static inline Ref<GameManager> ins;
    static inline bool levelUpInProgress = false;
    static inline bool levelFailInProgress = false;
    static inline int levelNo = 0;
    static inline int pId = 0;
    static inline int levelScore = 0;
    static inline int countLevelFail = 0;
    static void resetStatics();

    std::vector<Levels> levels = std::vector<Levels>(2);
    bool timeStop = true;
    int countRemainingRobots = 0;
    int countRemainingCars = 0;
    int countRemainingJets = 0;
    Vec2 timeMinMax{0, 0};
    float myTimer = 0;
    Ref<Canvas> CanvasHUD;
    // Shown with the HUD (the form controls, the crosshair): not over the level's opening shot, the pause
    // screen or its ending.
    std::vector<Ref<Canvas>> playCanvases;
    std::string Message;
    Ref<SceneObject> actvPlayer;
    Ref<Health> actvPlayerHealth;
    Ref<ThirdPersonController> vTPC;
    Ref<UIText> txtTime, txtIns, txtSuccessTotalCash, txtFailCash, txtRobots, txtCars, txtJets;
    Ref<UIImage> imgHealthBar, imgStaminaBar;
    Ref<SceneObject> btnSkipLevel;
    Player robot, vehicle, dragonFly;

    // Form changes.
    Ref<SceneObject> robotToCar, carToRobot, robotToFly, flyToRobot;
    Ref<SceneObject> vCam;
    std::string carRobotFx;        // template names
    std::string robotDragonflyFx;
    Ref<SceneObject> t;
    Ref<Minimap> map;

    // Reports from enemies and the player.
    void OnEnemyRobotKill();
    void OnEnemyCarKill();
    void OnEnemyJetKill();
    void OnPlayerDead();

    void LevelUP(float time);
    void LevelFail(float time);
    void ToggleCanvasHUD(bool on);  // the HUD and the play canvases
    void showPlayCanvases(bool on);
    void PlaySFX(std::string name);
    void StartLevel();
    void ConvertTimer();
    void CheckLevelProgress();
    void CalculateStats();
    void CutSceneEnded();

    Routine Wait_String(std::string s);
    Routine LevelEnd(float time, std::string sfx);
    Routine ILevelUp(float time);
    Routine ILevelFailed(float time);

    // UI event handlers.
    void onPause();
    void onResume();
    void onGameStart();
    void onLevelSkip();
    void onCoins2X();

    // Form steps, started from scene data (controls, animation and timeline events).
    void StartTransformation();
    void RobotToCar();
    void VehicleActive();
    void CarToRobot();
    void ChangeCarToRobot();
    void RobotFlyFX();
    void RobotToDragonfly();
    void FlyActive();
    void StartFly2Robot();
    void Fly2Robot(Transform* pos);
    void CutSceneFX(const Player& p);
    void ActivePlayer(const Player& prev, const Player& current, Transform* placeAt);
    void ActivePlayer(const Player& prev, const Player& current);

    // The current level's entry; null when the table is empty.
    Levels* currentLevel();
    // "00": at least two digits, rounded half away from zero; a value that rounds to zero has no sign.
    static std::string formatTwoDigits(float v);
    bool endingStarted() const { return ending_; }

    void onCreate() override;
    void onEnable() override;
    void onStart() override;
    void onFrame() override;
    void onLateFrame() override;
    void onDisable() override;
    void onDestroy() override;

private:
    void UIReferences();
    void PlayerInit();
    void HUDInit();
    void swapForms(const Player& prev, const Player& current);
    bool beginEnding();
    void bankScore();

    bool ending_ = false;  // a win or loss has started: later reports start no second ending
    int cutSceneListener_ = 0;
    Ref<TimelineDirector> cutSceneListenedOn_;
    std::vector<int> uiSubscriptions_;
};

}  // namespace ms
