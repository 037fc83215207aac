/*
 * Runs one level from scene creation to its win or loss panel. Creation picks the table entry from
 * the stored level number; start places the robot, fills the HUD and goes through a cutscene or
 * instruction, if the level has one, towards the game-start event that releases the clock. Kill
 * reports lower the remaining counts, and whichever comes first of targets met, player dead or
 * time up starts the single ending. That ending runs as two timed coroutines: one clears the HUD
 * and stops the music, the other scores, banks the coins and raises the panel event.
 */
#include "level/game_manager.h"

#include <algorithm>
#include <cmath>

#include "analytics/fb_analytics.h"
#include "frontend/level_manager.h"
#include "frontend/ui_manager.h"
#include "level/character_link.h"
#include "level/global_value.h"
#include "presentation/animation.h"
#include "presentation/audio.h"
#include "presentation/camera.h"
#include "engine/engine.h"
#include "presentation/localization.h"
#include "engine/log.h"
#include "engine/random.h"
#include "presentation/timeline.h"
#include "presentation/ui.h"

namespace ms {

namespace {

// Scene references may be empty; a missing object is skipped, so callers need no check of their
// own.
void show(const Ref<SceneObject>& o, bool on) {
    if (auto* x = o.get()) x->setActive(on);
}

void setText(const Ref<UIText>& t, const std::string& s) {
    if (auto* x = t.get()) x->text = s;
}

// Takes the event as a member pointer so that the check for a UI manager sits here once; without
// one, nothing is raised.
void raise(const HookRef UIManager::*hook) {
    if (auto* ui = UIManager::ins.get()) (ui->*hook).raise();
}

// Splits after each whole UTF-8 character, so the typewriter never shows half a letter.
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        // Unsigned matters: where char is signed, a byte of 0x80 or more would be negative and
        // pass the one-byte test.
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length: 0xC3 shifted right by 5 is 6, so two bytes
        // are taken. A stray continuation byte counts as one, so the loop still moves on.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A string cut off inside a character yields just the bytes that are left.
        n = std::min(n, s.size() - i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

void reportProgress(const std::string& word, int levelNo) {
    if (auto* a = FbAnalytics::f_base.get()) a->AnalyticsProgress(word, levelNo);
}

}  // namespace

// Clears only the class-wide state; members such as ending_ belong to the object and start fresh
// with the next one.
void GameManager::resetStatics() {
    ins.reset();
    levelUpInProgress = false;
    levelFailInProgress = false;
    levelNo = 0;
    pId = 0;
    levelScore = 0;
    countLevelFail = 0;
}

// levelNo is class-wide while the table belongs to this object, so the range is checked on every
// call. The pointer leads into the vector and is good only until the table is resized.
GameManager::Levels* GameManager::currentLevel() {
    if (levelNo < 0 || levelNo >= static_cast<int>(levels.size())) return nullptr;
    return &levels[static_cast<size_t>(levelNo)];
}

// ---- creation and start ------------------------------------------------------------------------------

void GameManager::onCreate() {
    ins = this;
    if (!UIManager::ins) {
        if (auto* tpl = engine().assets().resourceTemplate("UIManager"))
            engine().instantiate(tpl, Vec3(0), Quat(1, 0, 0, 0));
        else
            log::error("UIManager resource not found");
    }
    // Comes after the block above, because raise() reaches its listeners through the UI manager.
    raise(&UIManager::EventBeforeStart);

    const int stored = GlobalValue::CurrentLevel();
    pId = GlobalValue::PlayerId();
    // The store counts levels from 1 and the table from 0: a stored 3 gives index 2.
    levelNo = stored - 1;
    // An empty table is left alone: currentLevel() then returns null, and its callers fall back to
    // zero targets and no opening.
    if (!levels.empty() && !currentLevel()) {
        log::error("Level " + std::to_string(stored) + " is not in the level table; playing level 1");
        levelNo = 0;
    }
    if (auto* lv = currentLevel()) show(lv->item, true);
}

void GameManager::onEnable() {
    Ref<GameManager> self(this);
    auto bind = [self](void (GameManager::*fn)()) {
        return [self, fn] {
            if (auto* g = self.get()) (g->*fn)();
        };
    };
    // The order of this list is a contract with onDisable, which removes each id by its index.
    // Each handler looks the controller up again when called and does nothing if it is gone.
    uiSubscriptions_ = {
        UIManager::pause.add(bind(&GameManager::onPause)),
        UIManager::resume.add(bind(&GameManager::onResume)),
        UIManager::gameStart.add(bind(&GameManager::onGameStart)),
        UIManager::skipLevel.add(bind(&GameManager::onLevelSkip)),
        UIManager::coin2x.add(bind(&GameManager::onCoins2X)),
    };
}

void GameManager::onDisable() {
    // The size check keeps the fixed indexes valid, and the clear below makes a second call do
    // nothing. A sixth subscription must change this number as well.
    if (uiSubscriptions_.size() == 5) {
        UIManager::pause.remove(uiSubscriptions_[0]);
        UIManager::resume.remove(uiSubscriptions_[1]);
        UIManager::gameStart.remove(uiSubscriptions_[2]);
        UIManager::skipLevel.remove(uiSubscriptions_[3]);
        UIManager::coin2x.remove(uiSubscriptions_[4]);
    }
    uiSubscriptions_.clear();
}

// The director was remembered when the listener was added, so removal does not depend on which
// level is current by now.
void GameManager::onDestroy() {
    if (auto* d = cutSceneListenedOn_.get()) d->removeStoppedListener(cutSceneListener_);
    cutSceneListenedOn_.reset();
}

void GameManager::onStart() {
    engine().time().timeScale = 1;
    levelScore = 0;
    // The countdown waits through the cutscene and instruction until onGameStart releases it.
    timeStop = true;
    levelUpInProgress = false;
    showPlayCanvases(false);  // until the level starts

    // Must run before HUDInit, which writes the first counts into the text references copied here.
    UIReferences();
    PlayerInit();
    HUDInit();

    Levels* lv = currentLevel();
    if (lv && lv->hasPreCutScene && lv->cutScene) {
        TimelineDirector* d = lv->cutScene.get();
        Ref<GameManager> self(this);
        // Added before play(), so that a stop is heard however early it comes; it is what carries
        // the opening on to StartLevel.
        cutSceneListener_ = d->addStoppedListener([self] {
            if (auto* g = self.get()) g->CutSceneEnded();
        });
        cutSceneListenedOn_ = d;
        d->play();
    } else {
        StartLevel();
    }
}

void GameManager::UIReferences() {
    UIManager* ui = UIManager::ins.get();
    if (!ui) return;
    txtTime = ui->txtTime;
    txtIns = ui->txtIns;
    txtSuccessTotalCash = ui->txtSuccessTotalCash;
    txtFailCash = ui->txtFailCash;
    txtCars = ui->txtCars;
    txtRobots = ui->txtRobots;
    txtJets = ui->txtJets;
    imgHealthBar = ui->imgHealthBar;
    imgStaminaBar = ui->imgStaminaBar;
    btnSkipLevel = ui->btnSkipLevel;
    // The HUD lives in the UI manager, which a fresh play scene only creates at load: without a canvas
    // set in the scene, take the one that holds the countdown.
    if (!CanvasHUD)
        if (auto* time = txtTime.get()) CanvasHUD = time->getComponentInParent<Canvas>();
}

void GameManager::PlayerInit() {
    log::info("Player : " + std::to_string(pId + 1));
    SceneObject* r = robot.player.get();
    if (!r) return;
    if (Levels* lv = currentLevel())
        if (auto* pos = lv->playerPos.get()) {
            r->transform().setPosition(pos->transform().position());
            r->transform().setRotation(pos->transform().rotation());
            // The camera rig took its heading from the robot before the robot was turned.
            if (auto* cam = robot.camera.get()) character::headCameraAlong(*cam, r->transform().eulerAngles().y);
        }
    r->setActive(true);
    vTPC = character::controllerOf(*r);
    // From here on the health bar and the kill zone follow this object, until a form change names
    // another.
    actvPlayer = r;
    actvPlayerHealth = character::healthOf(*r);
}

void GameManager::HUDInit() {
    Levels* lv = currentLevel();
    countRemainingRobots = lv ? lv->targetRobots : 0;
    countRemainingCars = lv ? lv->targetCars : 0;
    countRemainingJets = lv ? lv->targetJets : 0;
    setText(txtRobots, std::to_string(countRemainingRobots));
    setText(txtCars, std::to_string(countRemainingCars));
    setText(txtJets, std::to_string(countRemainingJets));
    // One positive bound is enough to use the level's own range; (0, 0) takes the controller's.
    const Vec2 range = lv && (lv->timeMinMax.x > 0 || lv->timeMinMax.y > 0) ? lv->timeMinMax : timeMinMax;
    myTimer = random().rangeFloat(range.x, range.y);
}

void GameManager::CutSceneEnded() {
    log::info("Cut Scene Ended");
    StartLevel();
}

void GameManager::StartLevel() {
    show(robot.player, true);
    show(robot.camera, true);
    Levels* lv = currentLevel();
    if (lv && lv->hasEvent) lv->EventLevelStart.invoke();
    // With an instruction, the method returns without raising gameStart, so the clock stays
    // stopped until that event is raised elsewhere.
    if (lv && lv->hasIns && !lv->instruction.empty()) {
        raise(&UIManager::EventInstruction);
        startRoutine(Wait_String(lv->instruction));
        return;
    }
    raise(&UIManager::EventGameStart);
    // onGameStart is among the subscribers: it starts the clock and shows the HUD.
    UIManager::gameStart.raise();
}

Routine GameManager::Wait_String(std::string s) {
    UIText* text = txtIns.get();
    if (!text) co_return;
    if (auto* loc = text->getComponent<Localize>())
        loc->setTerm(s);
    else
        text->text = translate(s);
    // The translated text is read back from the widget before it is cleared, so both branches
    // above end in the same place.
    Message = text->text;
    text->text.clear();
    for (const std::string& ch : characters(Message)) {
        // The widget is looked up again for each character because it may disappear during a wait.
        // At 0.08 s each, 50 characters take about 4 s.
        if (auto* x = txtIns.get()) x->text += ch;
        co_await WaitSeconds{0.08};
    }
}

// ---- every frame ---------------------------------------------------------------------------------------

void GameManager::onFrame() {
    // The robot count is rewritten every frame; cars and jets are written at start and on a kill.
    if (auto* t = txtRobots.get()) t->text = std::to_string(countRemainingRobots);
    ConvertTimer();
}

void GameManager::onLateFrame() {
    // The share of the remaining gap that a bar closes this frame: at 60 frames per second about
    // 0.025. The upper clamp keeps a frame longer than two thirds of a second from overshooting
    // the target.
    const float k = std::clamp(engine().time().deltaTime * 1.5f, 0.0f, 1.0f);
    Health* h = actvPlayerHealth.get();
    if (!h) return;
    if (auto* img = imgHealthBar.get()) {
        const float target = character::healthFraction(*h);
        img->fillAmount += (target - img->fillAmount) * k;
    }
    if (auto* c = vTPC.get())
        if (auto* img = imgStaminaBar.get()) {
            const float target = character::staminaFraction(*c);
            img->fillAmount += (target - img->fillAmount) * k;
        }
}

std::string GameManager::formatTwoDigits(float v) {
    // The sign is set aside so that padding counts digits only: -5 becomes "-05", and -0.4 rounds
    // to 0 and gives "00".
    const long r = std::lround(v);
    const long a = r < 0 ? -r : r;
    std::string digits = std::to_string(a);
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return r < 0 ? "-" + digits : digits;
}

void GameManager::ConvertTimer() {
    if (timeStop) return;
    myTimer -= engine().time().deltaTime;
    // Testing ending_ keeps a clock that runs out after a win or death from entering this branch.
    if (myTimer <= 0 && !ending_) {
        // Out of time: lost as if the player had died.
        myTimer = 0;
        setText(txtTime, "00:00");
        LevelFail(2);
        return;
    }
    // Round the whole count first, so 119.6 s carries into "02:00" instead of showing "01:60".
    const float total = std::round(myTimer);
    const float minutes = std::floor(total / 60.0f);
    const float seconds = std::fmod(total, 60.0f);
    setText(txtTime, formatTwoDigits(minutes) + ":" + formatTwoDigits(seconds));
}

// ---- kills and endings ------------------------------------------------------------------------------

void GameManager::OnEnemyRobotKill() {
    // Stops at zero: a negative count would score kills beyond the target. The check below still
    // runs, but LevelUP refuses a second ending.
    if (countRemainingRobots > 0) --countRemainingRobots;
    setText(txtRobots, std::to_string(countRemainingRobots));
    CheckLevelProgress();
}

void GameManager::OnEnemyCarKill() {
    if (countRemainingCars > 0) --countRemainingCars;
    setText(txtCars, std::to_string(countRemainingCars));
    CheckLevelProgress();
}

void GameManager::OnEnemyJetKill() {
    if (countRemainingJets > 0) --countRemainingJets;
    setText(txtJets, std::to_string(countRemainingJets));
    CheckLevelProgress();
}

void GameManager::CheckLevelProgress() {
    // A kind with target 0 is met from the start, so a level may use only some of the three.
    if (countRemainingRobots <= 0 && countRemainingCars <= 0 && countRemainingJets <= 0) LevelUP(2.5f);
}

void GameManager::OnPlayerDead() { LevelFail(2); }

// The one gate for both endings. ending_ is never set back, so the first caller wins and a win
// cannot turn into a loss, or the reverse.
bool GameManager::beginEnding() {
    if (ending_) return false;
    ending_ = true;
    return true;
}

void GameManager::LevelUP(float time) {
    if (!beginEnding()) return;
    levelUpInProgress = true;
    startRoutine(LevelEnd(time, "LevelUp"));
    startRoutine(ILevelUp(time));
}

void GameManager::LevelFail(float time) {
    if (!beginEnding()) return;
    levelFailInProgress = true;
    startRoutine(LevelEnd(time, "LevelFail"));
    startRoutine(ILevelFailed(time));
}

// The name is taken by value because the coroutine uses it after the wait, when a caller's
// temporary would be gone.
Routine GameManager::LevelEnd(float time, std::string sfx) {
    timeStop = true;
    co_await WaitSeconds{time};
    ToggleCanvasHUD(false);
    if (auto* music = engine().find("Music"))
        if (auto* src = music->getComponent<AudioSource>()) src->stop();
    PlaySFX(sfx);
}

Routine GameManager::ILevelUp(float time) {
    // Waits one second longer than LevelEnd, so the panel follows the cleared HUD: with 2.5 from
    // CheckLevelProgress, the HUD goes at 2.5 s and the panel comes at 3.5 s.
    co_await WaitSeconds{time + 1.0};
    CalculateStats();
    // Needs the score that CalculateStats has just set.
    bankScore();
    // levelNo is the table index, so the rating variant comes on stored levels 2, 4, 6 and so on.
    raise(levelNo % 2 == 1 ? &UIManager::EventLevelUpRate : &UIManager::EventLevelUp);
    reportProgress("LevelUp", levelNo);
}

Routine GameManager::ILevelFailed(float time) {
    ++countLevelFail;
    co_await WaitSeconds{time + 1.5};
    CalculateStats();
    bankScore();
    // The count is class-wide and was raised above, so the skip button appears from the second
    // loss on; onLevelSkip sets it back to zero.
    show(btnSkipLevel, countLevelFail > 1);
    raise(&UIManager::EventGameOver);
    reportProgress("Fail", levelNo);
}

void GameManager::CalculateStats() {
    const Levels* lv = currentLevel();
    // Only robots score, 100 each: a target of 5 with 2 remaining gives 300.
    levelScore = ((lv ? lv->targetRobots : 0) - countRemainingRobots) * 100;
    setText(txtSuccessTotalCash, std::to_string(levelScore));
    setText(txtFailCash, std::to_string(levelScore));
}

// The panels say "coins earned": what they show goes into the stored balance as they show it.
void GameManager::bankScore() { GlobalValue::TotalCoins(GlobalValue::TotalCoins() + levelScore); }

void GameManager::ToggleCanvasHUD(bool on) {
    if (auto* c = CanvasHUD.get()) c->setEnabled(on);
    showPlayCanvases(on);
}

void GameManager::showPlayCanvases(bool on) {
    for (auto& c : playCanvases)
        if (auto* canvas = c.get()) canvas->setEnabled(on);
}

void GameManager::PlaySFX(std::string name) {
    if (auto* p = SoundPlayer::instance()) p->playSfx(name);
}

// ---- UI events ---------------------------------------------------------------------------------------

void GameManager::onPause() {
    log::info("onPause");
    // Stops the countdown only; the engine's time scale is not touched here.
    timeStop = true;
    ToggleCanvasHUD(false);
}

void GameManager::onResume() {
    log::info("onResume");
    timeStop = false;
    ToggleCanvasHUD(true);
}

void GameManager::onGameStart() {
    log::info("onGameStart");
    timeStop = false;
    ToggleCanvasHUD(true);
}

void GameManager::onLevelSkip() {
    log::info("onLevelSkip");
    countLevelFail = 0;
    if (auto* lm = LevelManger::ins.get()) lm->SkipCompleted(3);
}

void GameManager::onCoins2X() {
    log::info("onCoins2X");
    setText(txtSuccessTotalCash, std::to_string(2 * levelScore));
    // bankScore has already added the score once, so one more makes the doubled sum shown: 300
    // banked plus 300 is 600.
    GlobalValue::TotalCoins(GlobalValue::TotalCoins() + levelScore);
}

}  // namespace ms
