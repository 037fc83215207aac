#pragma once
// Input scripts: timed key, axis, click and call actions that drive a run (tests, bug reports, replays).
// The syntax is described in helpText() (cli.cpp) and the README.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input.h"
#include "engine/object.h"
#include "engine/value.h"
#include "shell/session/key_axes.h"

namespace ms {
class Engine;
class Registry;
class SceneObject;
}  // namespace ms

namespace ms::shell {

struct ScriptAction {
    enum class Kind { Press, Hold, Release, Axis, Click, Call, WaitScene, Quit };
    Kind kind = Kind::Press;
    int line = 0;
    double time = 0;       // seconds after the start of its segment (the run, or the end of a wait-scene)
    KeyCode key = KeyCode::None;
    double duration = -1;  // hold: seconds, or < 0 until released
    std::string name;      // axis name, scene name
    float value = 0;       // axis value
    std::string path;      // click / call target
    std::string component; // call: registered component type, or "SceneObject"
    std::string operation;
    std::optional<std::string> argument;  // call: the argument as written
};

struct ScriptError {
    int line = 0;  // 0: the file itself
    std::string message;
    std::string text() const;  // "line 3: unknown key 'Spacebar'"
};

struct ParsedScript {
    std::vector<ScriptAction> actions;
    std::optional<ScriptError> error;
};

// The text of the script file at `path`: a regular file of at most kMaxInputScriptBytes, without NUL bytes;
// nothing otherwise, with the reason in *why (a FIFO, a folder, too large, not text). Never blocks.
constexpr std::size_t kMaxInputScriptBytes = 64u << 20;  // a long recording with axes on every frame
std::optional<std::string> readInputScript(const std::string& path, std::string* why = nullptr);

// With a registry, call lines are checked against it (component type, operation, kind of argument).
ParsedScript parseInputScript(std::string_view text, const Registry* registry = nullptr);

// Object by path among the active scene's objects, then those kept across scenes; "Scene/Path" also works.
SceneObject* findScriptObject(Engine& e, std::string_view path);

// Plays a script into an engine's input layer; update() runs at the input step of every frame.
class ScriptRunner {
public:
    ScriptRunner(Engine& e, std::vector<ScriptAction> actions);
    void update();

    bool failed() const { return error_.has_value(); }
    const std::optional<ScriptError>& error() const { return error_; }
    bool quitRequested() const { return quit_; }
    bool done() const { return next_ >= actions_.size() && releases_.empty(); }
    // The line of the wait-scene the script is held at, 0 when not waiting.
    int waitingLine() const;
    // Told of every click and call that ran (a recorder writes them down).
    void setObserver(std::function<void(const ScriptAction&, SceneObject*)> fn) { observer_ = std::move(fn); }

private:
    // False when the action cannot run (error_ set).
    bool run(const ScriptAction& a, double due);
    void fail(const ScriptAction& a, std::string message);

    Engine& engine_;
    std::vector<ScriptAction> actions_;
    size_t next_ = 0;
    double segmentStart_ = 0;
    bool waiting_ = false;
    bool quit_ = false;
    void keyDown(KeyCode k);
    void keyUp(KeyCode k);
    std::vector<std::pair<double, KeyCode>> releases_;  // timed ends of holds
    std::vector<KeyCode> tapped_;                      // axis keys tapped last frame
    KeyAxes keyAxes_;
    std::optional<ScriptError> error_;
    std::function<void(const ScriptAction&, SceneObject*)> observer_;
};

}  // namespace ms::shell
