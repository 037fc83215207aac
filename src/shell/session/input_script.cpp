/*
 * Reads timed input scripts, checks them and plays them into the engine. parseInputScript() turns
 * each line into a ScriptAction and stops at the first bad line, giving back an error and no
 * actions. ScriptRunner::update() then walks the list with one cursor, running each action once
 * the engine's unscaled time reaches its due time, counted from the start of the current segment;
 * a wait-scene starts a new segment. Objects and components are looked up when an action runs, not
 * when it is parsed, so a script can still fail during play, which stops the runner for good.
 */
#include "shell/session/input_script.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "engine/engine.h"
#include "engine/events.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "io/files.h"
#include "presentation/ui.h"

namespace ms::shell {

namespace {

constexpr double kEpsilon = 1e-6;  // headless steps of 1/60 s add up with rounding

// The whole word has to be a finite number: "1.5s" fails because characters are left over, and
// "inf" and "nan" fail the last test. from_chars ignores the locale and takes no leading plus
// sign.
bool parseDouble(const std::string& s, double& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end && std::isfinite(out);
}

// A time and a known action, or a known action: the start of a script line even when its arguments are wrong.
bool startsLikeAction(const std::vector<std::string>& w) {
    static const char* const kActions[] = {"press", "hold", "release",    "axis",
                                           "click", "call", "wait-scene", "quit"};
    // The time is optional, so the action may be word 0 or word 1. w must not be empty.
    std::size_t i = 0;
    double t = 0;
    if (parseDouble(w[0], t)) ++i;
    if (i >= w.size()) return false;
    for (const char* a : kActions)
        if (w[i] == a) return true;
    return false;
}

// Words split at blanks; "double quotes" keep blanks, \" and \\ escape inside them; # outside quotes ends
// the line. False with a message on an unterminated quote.
bool tokenize(std::string_view line, std::vector<std::string>& out, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Both # and the opening quote count only at the start of a word: a#b stays one word, and
        // so does a"b.
        if (c == '#') break;
        std::string word;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                // A backslash before any other character is kept as it stands.
                if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    word += line[i++];
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    word += d;
                }
            }
            if (!closed) {
                error = "a quote is not closed";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        // A pair of quotes with nothing between them still adds a word, an empty one.
        out.push_back(std::move(word));
    }
    return true;
}

bool isObjectComponent(const std::string& c) { return c == "SceneObject"; }

// Checks a written argument against the kind an operation takes; "" when it fits.
std::string checkArgument(const std::optional<std::string>& arg, Value::Kind kind, const std::string& op) {
    if (kind == Value::Kind::None) return arg ? op + " takes no argument" : "";
    if (!arg) return op + " needs an argument";
    double d = 0;
    // Strings, objects and components pass with any text here; run() looks up the paths when the
    // call is made.
    switch (kind) {
        case Value::Kind::Bool:
            if (*arg != "true" && *arg != "false") return op + " expects true or false, not '" + *arg + "'";
            break;
        case Value::Kind::Number:
            if (!parseDouble(*arg, d)) return op + " expects a number, not '" + *arg + "'";
            break;
        default: break;
    }
    return "";
}

const char* kindName(ScriptAction::Kind k) {
    switch (k) {
        case ScriptAction::Kind::Press: return "press";
        case ScriptAction::Kind::Hold: return "hold";
        case ScriptAction::Kind::Release: return "release";
        case ScriptAction::Kind::Axis: return "axis";
        case ScriptAction::Kind::Click: return "click";
        case ScriptAction::Kind::Call: return "call";
        case ScriptAction::Kind::WaitScene: return "wait-scene";
        case ScriptAction::Kind::Quit: return "quit";
    }
    return "?";
}

}  // namespace

std::optional<std::string> readInputScript(const std::string& path, std::string* why) {
    auto text = readText(path, kMaxInputScriptBytes, why);
    if (text && text->find('\0') != std::string::npos) {
        if (why) *why = "not a text file (it holds NUL bytes)";
        return std::nullopt;
    }
    return text;
}

std::string ScriptError::text() const { return line > 0 ? "line " + std::to_string(line) + ": " + message : message; }

ParsedScript parseInputScript(std::string_view text, const Registry* registry) {
    ParsedScript out;
    // Editors on some systems start a UTF-8 file with a byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    double previous = 0;  // time of the line before, within the segment
    int lineNo = 0;
    bool sawAction = false;
    size_t pos = 0;
    // The comparison includes the end of the text so that a last line without a newline is read. A
    // text ending in a newline yields one more empty line, which is skipped.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        bool hideText = false;
        // Clears the actions already read, so an error never comes with half a script that a
        // caller might play.
        auto fail = [&](std::string message) {
            out.actions.clear();
            if (hideText) message = "not an input script (its text is not shown)";
            out.error = ScriptError{lineNo, std::move(message)};
            return out;
        };

        std::vector<std::string> w;
        std::string tokError;
        // The tokenizer's message is fixed wording without any of the line's text, so it can be
        // reported before hideText is settled.
        if (!tokenize(line, w, tokError)) return fail(tokError);
        if (w.empty()) continue;
        // Until a line has been read as an action, the file may be anything the user pointed at (a key
        // file, a password list): a first line that does not start like one keeps its words out of the error.
        hideText = !sawAction && !startsLikeAction(w);

        ScriptAction a;
        a.line = lineNo;
        // A line without a time takes that of the line above: after "2 press A", a bare "press B"
        // is also due at 2.
        a.time = previous;
        size_t i = 0;
        // A quoted empty first word is no problem here: index 0 of an empty std::string is a NUL
        // character, and the line ends as an unknown action.
        const char first = w[0][0];
        // The first character alone decides that a word is meant as a time, so "1.5s press A" is
        // reported as a bad time and not as an unknown action.
        if ((first >= '0' && first <= '9') || first == '.' || first == '-' || first == '+') {
            double t = 0;
            if (!parseDouble(w[0], t) || t < 0) return fail("bad time '" + w[0] + "' (seconds, 0 or more)");
            if (t + kEpsilon < previous)
                return fail("time " + w[0] + " is before the time of the line above; times may not go backwards");
            a.time = t;
            ++i;
        }
        if (i >= w.size()) return fail("a time without an action");
        const std::string action = w[i++];
        const size_t nargs = w.size() - i;
        // Counts from the word after the action and checks no bounds, so the words may be read
        // only after expectArgs() has accepted their number.
        auto arg = [&](size_t k) -> const std::string& { return w[i + k]; };
        auto expectArgs = [&](size_t lo, size_t hi, const char* usage) -> std::optional<std::string> {
            if (nargs < lo) return std::string("missing arguments: ") + usage;
            if (nargs > hi) return "unexpected '" + arg(hi) + "': " + usage;
            return std::nullopt;
        };
        auto key = [&](const std::string& name) -> std::optional<std::string> {
            a.key = keyCodeFromName(name);
            if (a.key == KeyCode::None) return "unknown key '" + name + "'";
            return std::nullopt;
        };
        std::optional<std::string> problem;
        if (action == "press") {
            a.kind = ScriptAction::Kind::Press;
            // Here and in the branches below, an empty optional means no problem, so the key is
            // looked up only when the argument count is right.
            if (!(problem = expectArgs(1, 1, "press KEY"))) problem = key(arg(0));
        } else if (action == "hold") {
            a.kind = ScriptAction::Kind::Hold;
            // Without the second argument, duration keeps its default of -1 and the key stays down
            // until a release line or a later timed hold ends it.
            if (!(problem = expectArgs(1, 2, "hold KEY [SECONDS]")) && !(problem = key(arg(0))) && nargs == 2) {
                if (!parseDouble(arg(1), a.duration) || a.duration <= 0)
                    problem = "bad hold time '" + arg(1) + "' (seconds above 0)";
            }
        } else if (action == "release") {
            a.kind = ScriptAction::Kind::Release;
            if (!(problem = expectArgs(1, 1, "release KEY"))) problem = key(arg(0));
        } else if (action == "axis") {
            a.kind = ScriptAction::Kind::Axis;
            if (!(problem = expectArgs(2, 2, "axis NAME VALUE"))) {
                a.name = arg(0);
                double v = 0;
                if (!parseDouble(arg(1), v)) problem = "bad axis value '" + arg(1) + "'";
                a.value = static_cast<float>(v);
            }
        } else if (action == "click") {
            a.kind = ScriptAction::Kind::Click;
            if (!(problem = expectArgs(1, 1, "click OBJECT/PATH"))) a.path = arg(0);
        } else if (action == "call") {
            a.kind = ScriptAction::Kind::Call;
            if (!(problem = expectArgs(3, 4, "call OBJECT/PATH COMPONENT OPERATION [ARGUMENT]"))) {
                a.path = arg(0);
                a.component = arg(1);
                a.operation = arg(2);
                if (nargs == 4) a.argument = arg(3);
                // With a registry a wrong call is reported before the run starts. run() makes the
                // same checks again, since a script may have been parsed without one.
                if (registry) {
                    Value::Kind kind = Value::Kind::None;
                    if (isObjectComponent(a.component)) {
                        if (!objectOpArg(a.operation, kind))
                            problem = "unknown operation '" + a.operation + "' of SceneObject (SetActive, Destroy)";
                    } else {
                        const TypeInfo* t = registry->find(a.component);
                        if (!t || !t->isComponent) {
                            problem = "unknown component type '" + a.component + "'";
                        } else if (const OperationInfo* op = registry->findOperation(*t, a.operation)) {
                            kind = op->argKind;
                        } else {
                            problem = "unknown operation '" + a.operation + "' of " + a.component;
                        }
                    }
                    if (!problem)
                        if (auto m = checkArgument(a.argument, kind, a.operation); !m.empty()) problem = m;
                }
            }
        } else if (action == "wait-scene") {
            a.kind = ScriptAction::Kind::WaitScene;
            if (!(problem = expectArgs(1, 1, "wait-scene SCENE"))) a.name = arg(0);
        } else if (action == "quit") {
            a.kind = ScriptAction::Kind::Quit;
            problem = expectArgs(0, 0, "quit");
        } else {
            problem = "unknown action '" + action +
                      "' (press, hold, release, axis, click, call, wait-scene, quit)";
        }
        if (problem) return fail(*problem);
        // Times start again from 0 after a wait-scene: "5 wait-scene Main" followed by "1 press A"
        // is valid, and the press comes 1 second after the scene is seen active.
        previous = a.kind == ScriptAction::Kind::WaitScene ? 0 : a.time;
        out.actions.push_back(std::move(a));
        sawAction = true;
    }
    return out;
}

SceneObject* findScriptObject(Engine& e, std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) return nullptr;
    Scene* active = e.scenes().active();
    Scene* kept = &e.scenes().persistent();
    // The whole path is tried in both scenes before its first part is read as a scene name. With
    // "Main" active, "Main/Door" is first looked up as written, and only if that fails is "Door"
    // looked up in Main.
    if (active)
        if (auto* o = active->find(path)) return o;
    if (auto* o = kept->find(path)) return o;
    const size_t slash = path.find('/');
    // Without a slash there is no scene prefix to take off, so the search ends here.
    if (slash == std::string_view::npos) return nullptr;
    const std::string_view scene = path.substr(0, slash), rest = path.substr(slash + 1);
    if (active && scene == active->name()) return active->find(rest);
    if (scene == kept->name()) return kept->find(rest);
    return nullptr;
}

// ---- runner --------------------------------------------------------------------------------------------

ScriptRunner::ScriptRunner(Engine& e, std::vector<ScriptAction> actions)
    : engine_(e), actions_(std::move(actions)), segmentStart_(e.time().unscaledTime) {}

int ScriptRunner::waitingLine() const { return waiting_ && next_ < actions_.size() ? actions_[next_].line : 0; }

void ScriptRunner::fail(const ScriptAction& a, std::string message) {
    error_ = ScriptError{a.line, std::string(kindName(a.kind)) + ": " + std::move(message)};
}

void ScriptRunner::update() {
    // After an error or a quit, later updates do nothing, and that includes the timed releases.
    if (error_ || quit_) return;
    const double now = engine_.time().unscaledTime;
    // exchange() empties tapped_ first, so taps made by the actions below are collected afresh for
    // the next update.
    for (KeyCode k : std::exchange(tapped_, {})) {
        keyAxes_.set(k, false);
        keyAxes_.applyFor(engine_.input(), k);
    }
    // Ended holds are released before new actions run. If a hold of a key ends at 3 and another
    // hold of it starts at 3, the key goes up and then down; the other way round it would end up
    // released.
    std::erase_if(releases_, [&](const auto& r) {
        if (r.first > now + kEpsilon) return false;
        keyUp(r.second);
        return true;
    });
    while (next_ < actions_.size()) {
        const ScriptAction& a = actions_[next_];
        const double due = segmentStart_ + a.time;
        // Every action that is due runs in this same update, in script order, so a slow frame
        // delays actions but does not drop them. The small tolerance keeps rounding from pushing
        // an action to the next frame.
        if (now + kEpsilon < due) break;
        if (a.kind == ScriptAction::Kind::WaitScene) {
            // The cursor stays on the wait-scene and the test is repeated each update. Holds still
            // end on time meanwhile, because releases are handled above this loop.
            if (engine_.scenes().activeName() != a.name) {
                waiting_ = true;
                break;
            }
            waiting_ = false;
            // The new segment counts from the current time, not from when the wait began. The loop
            // then goes on, so an action at time 0 after the wait runs in this same update.
            segmentStart_ = now;
            ++next_;
            continue;
        }
        // A failed action leaves next_ pointing at it, so done() stays false.
        if (!run(a, due)) return;
        ++next_;
        // Lines after a quit are not run, even when they are due at the same time.
        if (quit_) return;
    }
}

void ScriptRunner::keyDown(KeyCode k) {
    engine_.input().press(k);
    keyAxes_.set(k, true);
    keyAxes_.applyFor(engine_.input(), k);
}

void ScriptRunner::keyUp(KeyCode k) {
    engine_.input().release(k);
    keyAxes_.set(k, false);
    keyAxes_.applyFor(engine_.input(), k);
}

bool ScriptRunner::run(const ScriptAction& a, double due) {
    Input& in = engine_.input();
    switch (a.kind) {
        case ScriptAction::Kind::Press:
            // Fed together, a press and a release make a key that is down for exactly one frame; an axis
            // key's axis goes back at the next frame's input step.
            in.press(a.key);
            in.release(a.key);
            if (KeyAxes::isAxisKey(a.key)) {
                keyAxes_.set(a.key, true);
                keyAxes_.applyFor(in, a.key);
                tapped_.push_back(a.key);
            }
            return true;
        case ScriptAction::Kind::Hold:
            keyDown(a.key);
            // A new hold replaces the timed end of an earlier one. With "0 hold A 2" and "1 hold A
            // 5", the end at 2 is dropped and the key comes up at 6.
            std::erase_if(releases_, [&](const auto& r) { return r.second == a.key; });
            // The end is counted from the due time, not from the frame that ran the action: a hold
            // of 0.5 due at 1.0 but run at 1.01 still ends at 1.5.
            if (a.duration > 0) releases_.emplace_back(due + a.duration, a.key);
            return true;
        case ScriptAction::Kind::Release:
            // Drops the pending timed end as well, which could otherwise cut short a later hold of
            // the same key.
            std::erase_if(releases_, [&](const auto& r) { return r.second == a.key; });
            keyUp(a.key);
            return true;
        case ScriptAction::Kind::Axis: in.setAxis(a.name, a.value); return true;
        case ScriptAction::Kind::Quit: quit_ = true; return true;
        // update() deals with wait-scene itself and does not pass it on to run().
        case ScriptAction::Kind::WaitScene: return true;
        case ScriptAction::Kind::Click: {
            SceneObject* o = findScriptObject(engine_, a.path);
            if (!o) {
                fail(a, "no object at path '" + a.path + "'");
                return false;
            }
            auto* b = o->getComponent<UIButton>();
            if (!b) {
                fail(a, "'" + a.path + "' has no UIButton");
                return false;
            }
            // A click the button ignores is only logged and the script goes on, while a missing
            // object or button ends it. The observer hears only of clicks that were taken.
            if (!b->click())
                log::error("input script line " + std::to_string(a.line) + ": the click on '" + a.path +
                           "' was ignored (the button is hidden or not interactable)");
            else if (observer_)
                observer_(a, o);
            return true;
        }
        case ScriptAction::Kind::Call: break;
    }

    SceneObject* o = findScriptObject(engine_, a.path);
    if (!o) {
        fail(a, "no object at path '" + a.path + "'");
        return false;
    }
    // Returns true when the argument is wrong, with the error already set, so that callers can
    // return false at once.
    auto badArgument = [&](Value::Kind kind) {
        if (auto m = checkArgument(a.argument, kind, a.operation); !m.empty()) {
            fail(a, m);
            return true;
        }
        return false;
    };
    if (isObjectComponent(a.component)) {
        Value::Kind kind = Value::Kind::None;
        if (!objectOpArg(a.operation, kind)) {
            fail(a, "unknown operation '" + a.operation + "' of SceneObject (SetActive, Destroy)");
            return false;
        }
        if (badArgument(kind)) return false;
        // Told before the operation, so the observer sees the object as it was before SetActive or
        // Destroy acted on it.
        if (observer_) observer_(a, o);
        // Whatever objectOpArg() accepts besides SetActive is treated as Destroy, so another
        // operation added there needs its own branch here.
        if (a.operation == "SetActive")
            o->setActive(*a.argument == "true");
        else
            engine_.destroy(o);
        return true;
    }
    const Registry& reg = engine_.registry();
    const TypeInfo* t = reg.find(a.component);
    if (!t || !t->isComponent) {
        fail(a, "unknown component type '" + a.component + "'");
        return false;
    }
    Component* target = nullptr;
    // Takes the first component not yet destroyed that the type's cast accepts; a script cannot
    // reach a second one of that type on the same object.
    for (auto& c : o->components())
        if (!c->destroyed() && t->cast(c.get())) {
            target = c.get();
            break;
        }
    if (!target) {
        fail(a, "'" + a.path + "' has no " + a.component);
        return false;
    }
    const OperationInfo* op = reg.findOperation(*t, a.operation);
    if (!op) {
        fail(a, "unknown operation '" + a.operation + "' of " + a.component);
        return false;
    }
    // Past this check every kind but None has an argument, which is what makes reading *a.argument
    // below valid.
    if (badArgument(op->argKind)) return false;
    Value v;
    switch (op->argKind) {
        case Value::Kind::None: break;
        case Value::Kind::Bool: v = Value::boolean(*a.argument == "true"); break;
        case Value::Kind::Number: {
            double d = 0;
            // The result can be ignored because the check above has already parsed this same text
            // as a number.
            parseDouble(*a.argument, d);
            v = Value::num(d);
            break;
        }
        case Value::Kind::String: v = Value::str(*a.argument); break;
        case Value::Kind::Object: {
            SceneObject* arg = findScriptObject(engine_, *a.argument);
            if (!arg) {
                fail(a, "no object at path '" + *a.argument + "' for the argument");
                return false;
            }
            v = Value::obj(arg);
            break;
        }
        case Value::Kind::Component: {
            // "Path" or "Path:Type"; the operation's own argument type by default.
            std::string path = *a.argument, typeName = op->argType;
            // Splits at the last colon: "Main/Door:UIButton" gives the path "Main/Door" and the
            // type "UIButton". A path that itself holds a colon therefore needs its type written
            // out.
            if (auto colon = path.rfind(':'); colon != std::string::npos) {
                typeName = path.substr(colon + 1);
                path = path.substr(0, colon);
            }
            SceneObject* arg = findScriptObject(engine_, path);
            const TypeInfo* at = reg.find(typeName);
            Component* found = nullptr;
            if (arg && at)
                for (auto& c : arg->components())
                    if (!c->destroyed() && at->cast(c.get())) {
                        found = c.get();
                        break;
                    }
            // An unknown object, an unknown type and an object without such a component all end
            // here with the same message.
            if (!found) {
                fail(a, "no " + typeName + " at path '" + path + "' for the argument");
                return false;
            }
            v = Value::comp(found);
            break;
        }
    }
    if (observer_) observer_(a, o);
    // The operation is given the pointer that the type's cast returns, not the Component pointer
    // kept in target.
    op->call(t->cast(target), v);
    return true;
}

}  // namespace ms::shell
