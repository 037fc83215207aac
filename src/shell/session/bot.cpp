#include "shell/session/bot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "enemies/enemy_ship_attack.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "frontend/level_manager.h"
#include "level/game_manager.h"
#include "packages/character.h"
#include "physics/navigation.h"
#include "physics/physics.h"
#include "player/aim_assist.h"
#include "player/flight.h"
#include "presentation/ui.h"
#include "shell/session/input_script.h"

namespace ms::shell {

namespace {

constexpr int kLevels = 10;
constexpr float kCarWay = 120;     // a walk longer than this is driven
constexpr float kLeaveCar = 18;    // straight distance at which the car turns back into the robot
constexpr float kEngage = 22;      // on foot: fire from here
constexpr float kEngageAir = 34;   // at a jet
constexpr float kDefaultPitch = 18;
constexpr float kJetNear = 20;
constexpr double kJetPatience = 12;  // seconds on foot at a jet before flying after it
constexpr float kJetOutOfReach = 30;  // a jet this high over the robot is flown at: the gun cannot look up so far

float flatDistance(const Vec3& a, const Vec3& b) { return glm::length(Vec2(a.x - b.x, a.z - b.z)); }
float yawOf(const Vec3& d) { return glm::degrees(std::atan2(d.x, d.z)); }
float wrap180(float a) {
    a = std::fmod(a + 180.0f, 360.0f);
    if (a < 0) a += 360.0f;
    return a - 180.0f;
}
Vec3 flatForward(const SceneObject& o) {
    Vec3 f = o.transform().forward();
    f.y = 0;
    return glm::length(f) > 1e-4f ? glm::normalize(f) : Vec3(0, 0, 1);
}

}  // namespace

std::string LevelResult::line() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "level %d: %s, %d form change%s, %.0f damage taken, %.1f s", level,
                  won ? "won" : "lost", formChanges, formChanges == 1 ? "" : "s", damage, seconds);
    return buf;
}

Bot::Bot(Engine& e, int levels, AutoplayPolicy policy) : engine_(e), policy_(policy), levelLimit_(levels) {
    loadListener_ = engine_.scenes().addLoadedListener([this](Scene&) { ++loads_; });
}

Bot::~Bot() { engine_.scenes().removeListener(loadListener_); }

bool Bot::clickIfShown(const std::string& path) {
    const double now = engine_.time().unscaledTime;
    if (now < nextClick_) return false;
    SceneObject* o = findScriptObject(engine_, path);
    if (!o || !o->activeInHierarchy()) return false;
    auto* b = o->getComponent<UIButton>();
    if (!b || !b->click()) return false;
    nextClick_ = now + 1.0;
    return true;
}

void Bot::tap(int key) {
    Input& in = engine_.input();
    in.press(static_cast<KeyCode>(key), false);
    in.release(static_cast<KeyCode>(key));
}

void Bot::neutral() {
    Input& in = engine_.input();
    for (const char* axis : {"Vertical", "Horizontal", "Mouse X", "Mouse Y"}) in.setAxis(axis, 0);
    for (KeyCode k : {KeyCode::V, KeyCode::K, KeyCode::U, KeyCode::I, KeyCode::LeftShift, KeyCode::L})
        if (in.getKey(k)) in.release(k);
}

void Bot::update() {
    const std::string scene = engine_.scenes().activeName();
    const double now = engine_.time().unscaledTime;
    if (loads_ != loadsSeen_) {
        loadsSeen_ = loads_;
        sceneSince_ = now;
        targets_.clear();
        targetsAt_ = -1;
        wonThisLevel_ = false;
        path_.clear();
        pathAt_ = -1;
        neutral();
        counting_ = false;  // a try left without an ending (a restart from the pause screen) is not kept
        if (scene == "MainScene") {
            counting_ = !tried_.count(level_);
            try_ = LevelResult{};
            try_.level = level_;
            lastForm_ = Form::Changing;
            hurtOf_ = nullptr;
        }
    }
    if (now - sceneSince_ < 1.5) return;  // a person looks before pressing
    if (scene == "MainScene" && GameManager::ins)
        play(*GameManager::ins);
    else
        menus(scene);
}

void Bot::menus(const std::string& scene) {
    if (scene == "Start") {
        clickIfShown("AdsSequence/PromoCanvas/PromoPopup/CloseButton");
    } else if (scene.find("MainMenu") != std::string::npos) {
        clickIfShown("UIManager/MainMenu/PlayButton");
    } else if (scene == "LevelSelection") {
        if (levelToChoose() > kLevels || (levelLimit_ > 0 && won_ >= levelLimit_)) {
            finished_ = true;
            return;
        }
        const int level = levelToChoose();
        if (clickIfShown("SelectionCanvas/Grid/" + std::to_string(level))) level_ = level;
    }
}

AutoplayPolicy Bot::policyNow() const {
    return tried_.count(level_) && !counting_ ? AutoplayPolicy::Full : policy_;
}

void Bot::watch(GameManager& gm, Form form) {
    if (!counting_) return;
    if (!gm.timeStop && !GameManager::levelUpInProgress) try_.seconds += engine_.time().deltaTime;
    if (form != Form::Changing) {
        if (lastForm_ != Form::Changing && form != lastForm_) ++try_.formChanges;
        lastForm_ = form;
    }
    SceneObject* me = gm.actvPlayer.get();
    auto* h = me ? me->getComponent<Health>() : nullptr;
    if (!h) return;
    const float now = h->fraction() * h->maxHealth;
    if (me == hurtOf_ && now < lastHealth_) try_.damage += lastHealth_ - now;
    hurtOf_ = me;
    lastHealth_ = now;
}

void Bot::endTry(bool won) {
    if (!counting_) return;
    counting_ = false;
    try_.won = won;
    tried_.insert(level_);
    results_.push_back(try_);
    log::info("autoplay " + std::string(autoplayPolicyName(policy_)) + ": " + try_.line());
}

void Bot::play(GameManager& gm) {
    watch(gm, activeForm(gm));
    // Panels first: the instruction's OK, the rating, the result.
    // (The loss flag is never cleared by the game: the frozen clock tells an ending.)
    if (GameManager::levelUpInProgress || gm.timeStop) {
        neutral();
        auto shown = [&](const char* path) {
            SceneObject* o = findScriptObject(engine_, path);
            return o && o->activeInHierarchy();
        };
        if (GameManager::levelUpInProgress) endTry(true);
        if (shown("UIManager/Gameplay/LevelFailedPanel")) endTry(false);
        clickIfShown("UIManager/Gameplay/InstructionPanel/Card/OkButton");
        clickIfShown("UIManager/Gameplay/RatePanel/Card/LaterButton");
        if (!wonThisLevel_ && clickIfShown("UIManager/Gameplay/LevelCompletePanel/Card/NextButton")) {
            wonThisLevel_ = true;
            ++won_;
            wonLevels_.insert(level_);
        }
        clickIfShown("UIManager/Gameplay/LevelFailedPanel/Card/RestartButton");
        return;
    }
    SceneObject* me = gm.actvPlayer.get();
    if (!me) return;
    const Form form = activeForm(gm);
    Input& in = engine_.input();
    const double now = engine_.time().unscaledTime;
    if (form == Form::Changing) {
        neutral();
        return;
    }
    if (now - targetsAt_ > 0.25 || now < targetsAt_) {
        targets_ = neededTargets(gm, me->transform().position());
        targetsAt_ = now;
    }
    // Fallen or gone since the last look: drop them; the others are where they are now.
    std::vector<Target> targets;
    for (Target t : targets_) {
        SceneObject* o = t.object.get();
        if (!o || !o->activeInHierarchy()) continue;
        if (auto* h = o->getComponent<Health>(); !h || h->isDead()) continue;
        t.position = o->transform().position();
        targets.push_back(t);
    }
    if (targets.empty()) {
        neutral();
        return;
    }
    const Target& t = targets.front();
    if (std::getenv("MS_BOT_DEBUG") && engine_.time().frameCount % 60 == 0) {
        const Vec3 p = me->transform().position();
        log::info("bot: form " + std::to_string(static_cast<int>(form)) + " at " + std::to_string(p.x) + "," +
                  std::to_string(p.y) + "," + std::to_string(p.z) + " target " + t.object->name() + " way " +
                  std::to_string(t.way) + (t.walkable ? " walkable" : "") + " at " + std::to_string(t.position.x) +
                  "," + std::to_string(t.position.y) + "," + std::to_string(t.position.z) + " aim " +
                  (AimAssist::ins && AimAssist::ins->target ? AimAssist::ins->target->name() : std::string("-")));
    }

    if (policyNow() == AutoplayPolicy::Turret) {
        turret(gm, targets);
        return;
    }
    // The form the target asks for.
    Form want = form;
    // A jet the gun on foot does not bring down (hovering high over the robot): take to the air after it.
    if (form == Form::Robot && t.flies && flatDistance(me->transform().position(), t.position) < kEngageAir) {
        if (t.object.get() != jetTarget_) jetTarget_ = t.object.get(), jetSince_ = now;
    } else if (form != Form::Fly) {
        jetTarget_ = nullptr;
    }
    if (form == Form::Robot) {
        if (!t.walkable && !t.flies) want = Form::Fly;
        else if (t.flies && jetTarget_ == t.object.get() && now - jetSince_ > kJetPatience) want = Form::Fly;
        else if (t.flies && t.position.y - me->transform().position().y > kJetOutOfReach) want = Form::Fly;
        else if (t.walkable && t.way > kCarWay) want = Form::Car;
    } else if (form == Form::Car) {
        if (flatDistance(me->transform().position(), t.position) < kLeaveCar || !t.walkable) want = Form::Robot;
    }
    if (policyNow() == AutoplayPolicy::OnFoot) want = form;
    if (want != form && now >= formCooldown_) {
        neutral();
        formCooldown_ = now + 4;
        if (form == Form::Robot && want == Form::Car) tap(static_cast<int>(KeyCode::T));
        if (form == Form::Car && want == Form::Robot) tap(static_cast<int>(KeyCode::T));
        if (form == Form::Robot && want == Form::Fly) tap(static_cast<int>(KeyCode::G));
        return;
    }
    (void)in;
    switch (form) {
        case Form::Robot: onFoot(gm, t); break;
        case Form::Car: driving(gm, t); break;
        case Form::Fly: flying(gm, t); break;
        case Form::Changing: break;
    }
}

int Bot::levelToChoose() const {
    const LevelManger* lm = LevelManger::ins.get();
    const auto* rec = lm && lm->record() ? &*lm->record() : nullptr;
    for (int n = 1; n <= kLevels; ++n) {
        if (wonLevels_.count(n)) continue;
        if (!rec) return n;
        const auto& unlocked = rec->getLevels();
        const auto& stars = rec->getStars();
        const bool open = n - 1 < static_cast<int>(unlocked.size()) && unlocked[n - 1];
        const bool starred = n - 1 < static_cast<int>(stars.size()) && stars[n - 1] > 0;
        if (!open) return kLevels + 1;  // locked: nothing left that can be played
        if (!starred) return n;
    }
    return kLevels + 1;
}

Bot::Form Bot::activeForm(GameManager& gm) const {
    SceneObject* a = gm.actvPlayer.get();
    auto shown = [](const Ref<SceneObject>& o) { return o && o->activeInHierarchy(); };
    if (a == gm.robot.player.get() && shown(gm.robot.player)) return Form::Robot;
    if (a == gm.vehicle.player.get() && shown(gm.vehicle.player)) return Form::Car;
    if (a == gm.dragonFly.player.get() && shown(gm.dragonFly.player)) return Form::Fly;
    return Form::Changing;
}

std::vector<Bot::Target> Bot::neededTargets(GameManager& gm, const Vec3& from) {
    std::vector<Target> out;
    Navigation& nav = navigation();
    NavMeshHit ground;
    Vec3 start = from;
    if (nav.samplePosition(from, ground, 4)) start = ground.position;
    for (TargetScript* ts : engine_.findObjectsOfType<TargetScript>()) {
        SceneObject& o = ts->object();
        if (!o.activeInHierarchy()) continue;
        auto* h = o.getComponent<Health>();
        if (!h || h->isDead()) continue;
        bool flies = false, needed = gm.countRemainingRobots > 0;
        if (auto* ship = o.getComponent<EnemyShipAttack>()) {
            switch (ship->Vehicle) {
                case VehicleType::Car: needed = gm.countRemainingCars > 0; break;
                case VehicleType::Jet: needed = gm.countRemainingJets > 0; flies = true; break;
                default: needed = false; break;
            }
        }
        if (!needed) continue;
        Target t;
        t.object = Ref<SceneObject>(&o);
        t.position = o.transform().position();
        t.flies = flies;
        t.way = glm::length(t.position - from);
        if (!flies) {
            NavPath p;
            if (nav.calculatePath(start, t.position, kAllAreas, p) && p.status == NavPathStatus::Complete) {
                t.walkable = true;
                t.way = p.length();
            }
        }
        out.push_back(t);
    }
    // Nearest first: those on foot, then the jets (they come to the robot anyway), then those that need
    // wings.
    auto rank = [](const Target& t) { return t.walkable ? 0 : t.flies ? 1 : 2; };
    std::sort(out.begin(), out.end(), [&](const Target& a, const Target& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a.way < b.way;
    });
    return out;
}

float Bot::turnToward(float yaw, float want, float degPerUnit, float maxUnits) const {
    const float err = wrap180(want - yaw);
    return std::clamp(err / degPerUnit * 0.5f, -maxUnits, maxUnits);
}

void Bot::replan(const Vec3& at, const Vec3& to, double now) {
    if (now - pathAt_ <= 0.5 && !path_.empty()) return;
    NavPath p;
    NavMeshHit ground;
    Vec3 from = at;
    if (navigation().samplePosition(at, ground, 4)) from = ground.position;
    path_.clear();
    if (navigation().calculatePath(from, to, kAllAreas, p)) path_ = p.corners;
    pathAt_ = now;
}

void Bot::onFoot(GameManager& gm, const Target& t) {
    auto h = [](const Target& x) {
        auto* health = x.object ? x.object->getComponent<Health>() : nullptr;
        return health ? health->fraction() * health->maxHealth : 0.0f;
    };
    Input& in = engine_.input();
    SceneObject* me = gm.actvPlayer.get();
    const Vec3 at = me->transform().position();
    const double now = engine_.time().unscaledTime;
    SceneObject* camObj = gm.robot.camera.get();
    const float dist = flatDistance(at, t.position);
    // Fire only with a clear line: a building between eats the shots (a shot is no line: it grazes
    // a corner the line of sight just passes, so both edges of its way are looked along).
    const Vec3 side = glm::length(Vec2(t.position.x - at.x, t.position.z - at.z)) > 0.1f
                          ? glm::normalize(glm::cross(kUp, Vec3(t.position.x - at.x, 0, t.position.z - at.z))) * 0.9f
                          : Vec3(0);
    bool blocked = false;
    for (const Vec3& off : {side, -side}) {
        RaycastHit hit;
        blocked |= physics().linecast(at + Vec3(0, 1.5f, 0) + off, t.position + off, &hit) && hit.tag() == "Wall";
    }
    const bool engage = dist < (t.flies ? kEngageAir : kEngage) && !blocked;
    // A jet's way is the one to the ground below it.
    Vec3 below = t.position;
    if (NavMeshHit g; t.flies && navigation().samplePosition(Vec3(t.position.x, at.y, t.position.z), g, 12))
        below = g.position;

    // Where to walk: along the mesh toward the target, straight when close.
    Vec3 goal = t.position;
    if (!engage || dist > 8) {
        replan(at, below, now);
        for (size_t i = 1; i < path_.size(); ++i) {  // the first corner is where the path began
            // A near corner is passed, unless the way beyond it cuts through the wall it turns round.
            if (flatDistance(path_[i], at) > 1.2f) {
                const Vec3 knee(0, 0.5f, 0);
                RaycastHit wall;
                const bool cut = i > 1 && flatDistance(path_[i - 1], at) > 0.6f &&
                                 physics().linecast(at + knee, path_[i] + knee, &wall) && wall.tag() == "Wall";
                goal = cut ? path_[i - 1] : path_[i];
                break;
            }
        }
    }
    Vec3 move = goal - at;
    move.y = 0;
    float moveLen = glm::length(move);
    // Close enough: stand and fight, unless the shots have done nothing for a while (the gun is in a wall's
    // corner): then go in and punch.
    if (t.object.get() != hitOf_ || h(t) < hitHealth_ - 0.5f) hitOf_ = t.object.get(), hitHealth_ = h(t), hitAt_ = now;
    const bool closeIn = !t.flies && now - hitAt_ > 2.5;
    if (engage && dist < (t.flies ? 10.0f : 6.0f) && !closeIn) moveLen = 0;
    // A jet: stand and look up at it, far enough that the camera can (it hovers over the robot to attack).
    if (engage && t.flies) {
        if (dist < kJetNear) {
            move = at - t.position;
            move.y = 0;
            if (glm::length(move) < 0.5f) move = -flatForward(*me);
            moveLen = glm::length(move);
        } else {
            moveLen = 0;
        }
    }

    // Stuck against something: side-step and jump for a moment.
    if (now - pathAt_ < 1e-9 || stuckSince_ < 0) stuckSince_ = now, lastPos_ = at;
    if (moveLen > 0.1f && now - stuckSince_ > 2) {
        if (flatDistance(at, lastPos_) < 1.0f) {
            unstickUntil_ = now + 1.0;
            tap(static_cast<int>(KeyCode::Space));
        }
        stuckSince_ = now;
        lastPos_ = at;
    }

    const Vec3 camFwd = camObj ? flatForward(*camObj) : Vec3(0, 0, 1);
    const Vec3 camRight = glm::cross(kUp, camFwd);
    Vec3 d = moveLen > 0.1f ? move / moveLen : Vec3(0);
    if (now < unstickUntil_) d = glm::normalize(d + camRight);
    in.setAxis("Vertical", glm::dot(d, camFwd));
    in.setAxis("Horizontal", glm::dot(d, camRight));
    if (!engage && moveLen > 25 && !in.getKey(KeyCode::LeftShift)) in.press(KeyCode::LeftShift, false);
    if ((engage || moveLen <= 25) && in.getKey(KeyCode::LeftShift)) in.release(KeyCode::LeftShift);

    // Look where to go, or at the target when fighting.
    lookFromRobot(gm, engage ? t.position - at : (moveLen > 0.1f ? move : t.position - at), engage ? &t : nullptr);
    fireOnFoot(engage, dist);
}

void Bot::lookFromRobot(GameManager& gm, const Vec3& look, const Target* fighting) {
    SceneObject* camObj = gm.robot.camera.get();
    auto* cam = camObj ? camObj->getComponent<FollowCamera>() : nullptr;
    if (!cam) return;
    Input& in = engine_.input();
    in.setAxis("Mouse X", turnToward(cam->yaw, yawOf(look), cam->orbitSpeed, 6));
    // Look up at a jet (it is out of the aim's cone from the usual downward view), else the usual view.
    float wantPitch = kDefaultPitch;
    if (fighting && fighting->flies) {
        const Vec3 at = gm.actvPlayer->transform().position();
        const Vec3 up = fighting->position - at;
        wantPitch = -glm::degrees(std::atan2(up.y - 1.5f, std::max(1.0f, flatDistance(at, fighting->position))));
    }
    wantPitch = std::clamp(wantPitch, cam->minPitch, cam->maxPitch);
    in.setAxis("Mouse Y", std::clamp((cam->pitch - wantPitch) / cam->orbitSpeed * 0.5f, -6.0f, 6.0f));
}

void Bot::fireOnFoot(bool engage, float dist) {
    Input& in = engine_.input();
    const double now = engine_.time().unscaledTime;
    if (engage) {
        if (!in.getKey(KeyCode::V)) in.press(KeyCode::V, false);
        if (dist < 3.2f && now >= nextPunch_) {
            tap(static_cast<int>(KeyCode::J));
            nextPunch_ = now + 0.7;
        }
    } else if (in.getKey(KeyCode::V)) {
        in.release(KeyCode::V);
    }
}

void Bot::turret(GameManager& gm, const std::vector<Target>& targets) {
    Input& in = engine_.input();
    const Vec3 at = gm.actvPlayer->transform().position();
    in.setAxis("Vertical", 0);
    in.setAxis("Horizontal", 0);
    // The nearest in a straight line: the one the aim assist can take soonest.
    const Target* t = &targets.front();
    for (const Target& c : targets)
        if (glm::length(c.position - at) < glm::length(t->position - at)) t = &c;
    lookFromRobot(gm, t->position - at, t);
    fireOnFoot(AimAssist::ins && AimAssist::ins->target, flatDistance(at, t->position));
}

void Bot::driving(GameManager& gm, const Target& t) {
    Input& in = engine_.input();
    SceneObject* car = gm.actvPlayer.get();
    const Vec3 at = car->transform().position();
    const double now = engine_.time().unscaledTime;
    const float dt = std::max(1e-4f, engine_.time().deltaTime);
    replan(at, t.position, now);
    Vec3 goal = t.position;
    size_t goalIndex = path_.size();
    for (size_t i = 1; i < path_.size(); ++i)
        if (flatDistance(path_[i], at) > 4) {
            goal = path_[i];
            goalIndex = i;
            break;
        }
    // The heading the car actually takes (it slides), from its last step.
    Vec3 heading = flatForward(*car);
    const Vec3 step = at - lastPos_;
    const float speed = glm::length(Vec2(step.x, step.z)) / dt;
    if (speed > 3) heading = step;
    lastPos_ = at;
    const float err = wrap180(yawOf(goal - at) - yawOf(heading));

    // Backed into a wall: reverse out with the wheel the other way, then go on.
    if (stuckSince_ < 0 || speed > 2) stuckSince_ = now;
    if (now - stuckSince_ > 1.5 && now >= unstickUntil_) {
        unstickUntil_ = now + 1.5;
        stuckSince_ = now;
    }
    if (now < unstickUntil_) {
        in.setAxis("Vertical", -1);
        in.setAxis("Horizontal", err > 0 ? -1.0f : 1.0f);
        return;
    }
    // Slow for a sharp corner ahead: the turn there, and how far it still is.
    float throttle = std::abs(err) > 60 ? 0.3f : 1.0f;
    if (goalIndex + 1 < path_.size()) {
        const Vec3 in1 = goal - at, out1 = path_[goalIndex + 1] - goal;
        const float turn = std::abs(wrap180(yawOf(out1) - yawOf(in1)));
        const float brakeAt = speed * speed / 14 + 8;  // roughly the car's stopping way, and a margin
        if (turn > 45 && flatDistance(goal, at) < brakeAt) throttle = speed > 9 ? -0.6f : 0.4f;
    }
    in.setAxis("Horizontal", std::clamp(err / 30.0f, -1.0f, 1.0f));
    in.setAxis("Vertical", throttle);
    in.setAxis("Mouse X", 0);
}

void Bot::flying(GameManager& gm, const Target& t) {
    Input& in = engine_.input();
    SceneObject* me = gm.actvPlayer.get();
    const Vec3 at = me->transform().position();
    SceneObject* camObj = gm.dragonFly.camera.get();
    auto* cam = camObj ? camObj->getComponent<ARPGcameraC>() : nullptr;
    const float dist = flatDistance(at, t.position);
    // A building between: rise over the roofs before closing in.
    RaycastHit hit;
    const bool blocked = physics().linecast(at, t.position, &hit) && hit.tag() == "Wall";
    float wantY = t.flies ? t.position.y : t.position.y + 5;
    if (blocked) wantY = std::max(wantY, at.y + 6);
    if (cam) in.setAxis("Mouse X", turnToward(cam->x, yawOf(t.position - at), cam->xSpeed * 0.04f, 8));
    in.setAxis("Horizontal", 0);
    auto hold = [&](KeyCode k, bool on) {
        if (on && !in.getKey(k)) in.press(k, false);
        if (!on && in.getKey(k)) in.release(k);
    };
    hold(KeyCode::U, at.y < wantY - 1.5f);
    hold(KeyCode::I, at.y > wantY + 2.5f);
    in.setAxis("Vertical", dist > 14 || blocked ? 1.0f : 0.0f);
    hold(KeyCode::L, dist > 40);
    const bool engage = dist < 40;
    hold(KeyCode::V, engage);
    hold(KeyCode::K, engage);
    if (engage && engine_.time().frameCount % 30 == 0) tap(static_cast<int>(KeyCode::H));
}

}  // namespace ms::shell
