/*
 * Makes the level code usable from scene data: each type is registered under a string name, with
 * its fields and callable operations bound to C++ members. Before that, it hooks in what the rest
 * of the engine needs from this code: the reset of class-wide values, the volume sources for sound
 * and the death reports. The strings are the contract with the data, so a member can be renamed
 * freely, but changing its string cuts off the data that uses it.
 */
#include "game/register.h"

#include "level/character_link.h"
#include "level/cut_scene_manager.h"
#include "level/form_steps.h"
#include "level/game_manager.h"
#include "level/global_value.h"
#include "level/kill_zone.h"
#include "level/player_save.h"
#include "level/result_summary.h"
#include "presentation/audio.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "presentation/timeline.h"
#include "presentation/ui.h"

namespace ms {

namespace {
// Reads the shared record on each call, so a changed slider counts from the next call on. Without
// a record the value comes from a fresh GameSettings, which keeps the default (0.7) in one place,
// the class itself.
float settingsMusicVolume() {
    const GameSettings* s = GameSettings::load();
    return s ? s->MusicVolume : GameSettings{}.MusicVolume;
}
float settingsSfxVolume() {
    const GameSettings* s = GameSettings::load();
    return s ? s->SFXVolume : GameSettings{}.SFXVolume;
}
}  // namespace

void registerLevelComponents(Registry& r) {
    // A function-local static is initialized once, so registering again, with another registry for
    // example, adds no second reset. The returned true only gives the static a value to hold.
    static const bool resetsAdded = [] {
        Engine::addStaticReset([] {
            // These values are static and outlive a scene, so without the reset a new run would
            // begin with the old loss count, level number and save path.
            GameManager::resetStatics();
            SaveSystem::resetStatics();
        });
        return true;
    }();
    (void)resetsAdded;

    // Functions are handed over, not numbers, so the volume can be looked up when it is needed.
    // Assigning them again on a repeated call changes nothing.
    SoundPlayer::settingsMusicVolume = &settingsMusicVolume;
    SoundPlayer::settingsSfxVolume = &settingsSfxVolume;
    character::wireDeathReports();

    r.asset<GameSettings>("GameSettings")
        .field("timeScale", &GameSettings::timeScale)
        .field("framerate", &GameSettings::framerate)
        .field("showFPSCounter", &GameSettings::showFPSCounter)
        .field("MusicVolume", &GameSettings::MusicVolume)
        .field("SFXVolume", &GameSettings::SFXVolume);

    // The two private references are left out: onCreate fills them, and scene data has no say in
    // them.
    r.component<LevelInit>("LevelInit")
        .field("LevelMusic", &LevelInit::LevelMusic)
        .field("playMusic", &LevelInit::playMusic)
        .field("createAudioPlayer", &LevelInit::createAudioPlayer);

    // A plain value type, not a component: its entries live inside the controller's levels list.
    // The two records are registered ahead of the component whose fields hold them.
    r.record<GameManager::Levels>("GameManager.Levels")
        .field("levelDesc", &GameManager::Levels::levelDesc)
        .field("item", &GameManager::Levels::item)
        .field("playerPos", &GameManager::Levels::playerPos)
        .field("targetRobots", &GameManager::Levels::targetRobots)
        .field("targetCars", &GameManager::Levels::targetCars)
        .field("targetJets", &GameManager::Levels::targetJets)
        .field("hasPreCutScene", &GameManager::Levels::hasPreCutScene)
        .field("cutScene", &GameManager::Levels::cutScene)
        .field("hasEvent", &GameManager::Levels::hasEvent)
        .field("EventLevelStart", &GameManager::Levels::EventLevelStart)
        .field("hasIns", &GameManager::Levels::hasIns)
        .field("instruction", &GameManager::Levels::instruction)
        .field("timeMinMax", &GameManager::Levels::timeMinMax);

    // The dotted name keeps this form record apart from the profile component, which is registered
    // below as plain "Player".
    r.record<GameManager::Player>("GameManager.Player")
        .field("player", &GameManager::Player::player)
        .field("camera", &GameManager::Player::camera)
        .field("controls", &GameManager::Player::controls)
        .field("vCamPoint", &GameManager::Player::vCamPoint);

    // The HUD texts, bar images, active player and t are not registered, so scene data cannot set
    // them and code has to fill them at run time. CutSceneFX and ActivePlayer are not operations
    // either: data reaches them only through the form steps.
    r.component<GameManager>("GameManager")
        .field("levels", &GameManager::levels)
        .field("timeStop", &GameManager::timeStop)
        .field("countRemainingRobots", &GameManager::countRemainingRobots)
        .field("countRemainingCars", &GameManager::countRemainingCars)
        .field("countRemainingJets", &GameManager::countRemainingJets)
        .field("timeMinMax", &GameManager::timeMinMax)
        .field("myTimer", &GameManager::myTimer)
        .field("CanvasHUD", &GameManager::CanvasHUD)
        .field("playCanvases", &GameManager::playCanvases)
        .field("Message", &GameManager::Message)
        .field("robot", &GameManager::robot)
        .field("vehicle", &GameManager::vehicle)
        .field("dragonFly", &GameManager::dragonFly)
        .field("robotToCar", &GameManager::robotToCar)
        .field("carToRobot", &GameManager::carToRobot)
        .field("robotToFly", &GameManager::robotToFly)
        .field("flyToRobot", &GameManager::flyToRobot)
        .field("vCam", &GameManager::vCam)
        .field("carRobotFx", &GameManager::carRobotFx)
        .field("robotDragonflyFx", &GameManager::robotDragonflyFx)
        .field("map", &GameManager::map)
        .op("OnEnemyRobotKill", &GameManager::OnEnemyRobotKill)
        .op("OnEnemyCarKill", &GameManager::OnEnemyCarKill)
        .op("OnEnemyJetKill", &GameManager::OnEnemyJetKill)
        .op("OnPlayerDead", &GameManager::OnPlayerDead)
        .op("LevelUP", &GameManager::LevelUP)
        .op("LevelFail", &GameManager::LevelFail)
        .op("ToggleCanvasHUD", &GameManager::ToggleCanvasHUD)
        .op("PlaySFX", &GameManager::PlaySFX)
        .op("StartLevel", &GameManager::StartLevel)
        .op("ConvertTimer", &GameManager::ConvertTimer)
        .op("StartTransformation", &GameManager::StartTransformation)
        .op("RobotToCar", &GameManager::RobotToCar)
        .op("VehicleActive", &GameManager::VehicleActive)
        .op("CarToRobot", &GameManager::CarToRobot)
        .op("ChangeCarToRobot", &GameManager::ChangeCarToRobot)
        .op("RobotFlyFX", &GameManager::RobotFlyFX)
        .op("RobotToDragonfly", &GameManager::RobotToDragonfly)
        .op("FlyActive", &GameManager::FlyActive)
        .op("StartFly2Robot", &GameManager::StartFly2Robot)
        .op("Fly2Robot", &GameManager::Fly2Robot);

    // Offers the same ten step names as the controller, so data must also name the right
    // component. "Begin" is the one string that differs from its method, BeginChange.
    r.component<FormSteps>("FormSteps")
        .field("idleState", &FormSteps::idleState)
        .field("landing", &FormSteps::landing)
        .op("Begin", &FormSteps::BeginChange)
        .op("StartTransformation", &FormSteps::StartTransformation)
        .op("RobotToCar", &FormSteps::RobotToCar)
        .op("VehicleActive", &FormSteps::VehicleActive)
        .op("CarToRobot", &FormSteps::CarToRobot)
        .op("ChangeCarToRobot", &FormSteps::ChangeCarToRobot)
        .op("RobotFlyFX", &FormSteps::RobotFlyFX)
        .op("RobotToDragonfly", &FormSteps::RobotToDragonfly)
        .op("FlyActive", &FormSteps::FlyActive)
        .op("StartFly2Robot", &FormSteps::StartFly2Robot)
        .op("Fly2Robot", &FormSteps::Fly2Robot);

    // OnStart and OnComplete are fields that the scene fills in, while Complete is an operation
    // that the scene can call.
    r.component<CutSceneManager>("CutSceneManager")
        .field("timeBased", &CutSceneManager::timeBased)
        .field("time", &CutSceneManager::time)
        .field("completeOnDisable", &CutSceneManager::completeOnDisable)
        .field("OnStart", &CutSceneManager::OnStart)
        .field("OnComplete", &CutSceneManager::OnComplete)
        .op("Complete", &CutSceneManager::Complete);

    // Strings must match the data letter for letter, "LoadPalyer" included. The Change operations
    // add a signed amount: ChangeHealth with -15 takes the default 40 to 25. Text fields may stay
    // empty, since onFrame skips those.
    r.component<Player>("Player")
        .field("txtLevel", &Player::txtLevel)
        .field("txtHealth", &Player::txtHealth)
        .field("txtStamina", &Player::txtStamina)
        .field("txtXp", &Player::txtXp)
        .field("level", &Player::level)
        .field("health", &Player::health)
        .field("xp", &Player::xp)
        .field("stamina", &Player::stamina)
        .op("SavePlayer", &Player::SavePlayer)
        .op("LoadPalyer", &Player::LoadPalyer)
        .op("ChangeLevel", &Player::ChangeLevel)
        .op("ChangeHealth", &Player::ChangeHealth)
        .op("ChangeXp", &Player::ChangeXp)
        .op("Changestamina", &Player::Changestamina);

    // Labels and cause texts are fields, so their wording can be changed in scene data without
    // touching code.
    r.component<ResultSummary>("ResultSummary")
        .field("txtRobots", &ResultSummary::txtRobots)
        .field("txtCars", &ResultSummary::txtCars)
        .field("txtJets", &ResultSummary::txtJets)
        .field("txtTimeLeft", &ResultSummary::txtTimeLeft)
        .field("txtCause", &ResultSummary::txtCause)
        .field("robotsLabel", &ResultSummary::robotsLabel)
        .field("carsLabel", &ResultSummary::carsLabel)
        .field("jetsLabel", &ResultSummary::jetsLabel)
        .field("timeLeftLabel", &ResultSummary::timeLeftLabel)
        .field("timeUpText", &ResultSummary::timeUpText)
        .field("destroyedText", &ResultSummary::destroyedText)
        .field("spacing", &ResultSummary::spacing)
        .op("Refresh", &ResultSummary::Refresh);

    // The floor itself still counts as inside: with the default of -10 a form at exactly -10 is
    // left alone, and one at -10.1 is destroyed. Scenes with deeper ground need a lower value
    // here.
    r.component<KillZone>("KillZone").field("floorY", &KillZone::floorY);
}

}  // namespace ms
