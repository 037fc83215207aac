#pragma once
// The --autoplay bot: plays the campaign like a person, through the input layer only. It reads the scene
// to decide (where enemies are, the navigation mesh, which form is active, which panel shows) and acts by
// virtual keys, axes and clicks on the buttons a player would press, so a recording of the run repeats it.
//
// Per level it hunts the targets still needed, nearest first: on foot along the mesh, by car when the way
// is long, on wings when no walkable way leads there (a plateau). It turns the camera onto the target so
// the aim assist takes it, fires, and punches what comes close. MS_BOT_DEBUG=1 logs its view once a second.
//
// Two weaker policies measure the levels: `turret` stays at the start point and only turns and fires,
// `on-foot` plays as the full bot but never changes form. A level they lose is played again by the full
// bot, uncounted, so that the next one opens. Each level's first try is kept as a LevelResult.
#include <set>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/ref.h"
#include "shell/session/cli.h"

namespace ms {
class Engine;
class GameManager;
class SceneObject;
}  // namespace ms

namespace ms::shell {

// One level as the bot's policy played it (its first try).
struct LevelResult {
    int level = 0;
    bool won = false;
    int formChanges = 0;
    float damage = 0;    // health lost, summed over the forms
    double seconds = 0;  // of play: from the level's game start to its ending
    // "level 3: lost, 0 form changes, 112 damage taken, 61.5 s"
    std::string line() const;
};

class Bot {
public:
    // levels > 0: finished once that many levels are won.
    explicit Bot(Engine& e, int levels = 0, AutoplayPolicy policy = AutoplayPolicy::Full);
    ~Bot();
    Bot(const Bot&) = delete;
    void update();  // at the input step
    // Every level of the table won and the level selection shown again.
    bool finished() const { return finished_; }
    int levelsWon() const { return won_; }
    const std::vector<LevelResult>& results() const { return results_; }

private:
    enum class Form { Robot, Car, Fly, Changing };
    struct Target {
        Ref<SceneObject> object;
        Vec3 position{0};
        bool flies = false;
        float way = 0;      // length of the walkable way there, or the straight distance
        bool walkable = false;
    };

    bool clickIfShown(const std::string& path);
    void menus(const std::string& scene);
    void play(GameManager& gm);
    Form activeForm(GameManager& gm) const;
    std::vector<Target> neededTargets(GameManager& gm, const Vec3& from);
    // The level to choose: the first unlocked one without stars (the progress file) not yet won in this
    // run; beyond the table when none is left.
    int levelToChoose() const;
    void onFoot(GameManager& gm, const Target& t);
    void driving(GameManager& gm, const Target& t);
    void flying(GameManager& gm, const Target& t);
    // The path toward `to`, planned again twice a second (or when there is none).
    void replan(const Vec3& at, const Vec3& to, double now);
    // Mouse X that turns a camera of `yaw` (degrees) toward `want` at `degPerUnit` degrees per unit.
    float turnToward(float yaw, float want, float degPerUnit, float maxUnits) const;
    // Stands where the level put it: turns onto the nearest target and fires while the aim assist holds
    // one, punches what comes close.
    void turret(GameManager& gm, const std::vector<Target>& targets);
    void lookFromRobot(GameManager& gm, const Vec3& look, const Target* fighting);
    void fireOnFoot(bool engage, float dist);
    void tap(int key);
    void neutral();
    // The first try of the level: form changes, damage and time, a few times a second and at its end.
    void watch(GameManager& gm, Form form);
    void endTry(bool won);
    // The policy of this try: a lost level is played again by the full bot.
    AutoplayPolicy policyNow() const;

    Engine& engine_;
    AutoplayPolicy policy_;
    std::vector<LevelResult> results_;
    std::set<int> tried_;          // levels whose first try is over
    bool counting_ = false;        // this try is a level's first
    LevelResult try_;
    Form lastForm_ = Form::Changing;
    const SceneObject* hurtOf_ = nullptr;  // the form whose health was last read, and that health
    float lastHealth_ = 0;
    int loadListener_ = 0;
    int loads_ = 0, loadsSeen_ = -1;  // scene loads (a restart loads the same scene again)
    double nextClick_ = 0;
    double sceneSince_ = 0;
    int level_ = 1;  // the level last chosen on the selection screen
    int won_ = 0;
    int levelLimit_ = 0;
    std::set<int> wonLevels_;  // won in this run (the last level's win records no stars)
    bool finished_ = false;
    bool wonThisLevel_ = false;
    double formCooldown_ = 0;
    double nextPunch_ = 0;
    const SceneObject* jetTarget_ = nullptr;  // the jet fought on foot, since when
    double jetSince_ = 0;
    std::vector<Target> targets_;  // sorted, refreshed a few times a second
    double targetsAt_ = -1;
    std::vector<Vec3> path_;
    double pathAt_ = -1;
    const SceneObject* hitOf_ = nullptr;  // the target fought on foot, its health when last hurt, and when
    float hitHealth_ = 0;
    double hitAt_ = 0;
    Vec3 lastPos_{0};
    double stuckSince_ = -1;
    double unstickUntil_ = 0;
};

}  // namespace ms::shell
