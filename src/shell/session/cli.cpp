/*
 * Turns command line words into an Options value and holds the text for --help. parseArgs walks
 * the words once, splits "--flag=value" and matches the flag against a chain of names; numbers go
 * through parseNumber, policy words through autoplayPolicyNamed. The first bad word ends the walk
 * with a message in error, and the options filled until then stay in the result. Conflicts between
 * options are checked after the walk, so their order on the command line does not matter.
 */
#include "shell/session/cli.h"

#include <charconv>
#include <cmath>

namespace ms::shell {

namespace {

// Succeeds only if the whole text is one number: from_chars reports where it stopped, so "12x"
// leaves p before end and fails, as does an empty string. Leading spaces or a plus sign fail too,
// and a value too large for T gives an error code instead of being clipped. After a failure out
// may already be set ("12x" stores 12), so callers test the result first.
template <class T>
bool parseNumber(const std::string& s, T& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end;
}

}  // namespace

// Matches exactly, case included: "Full" gives nothing, which parseArgs turns into its error
// message. The words have to stay in step with autoplayPolicyName, that message and the help text.
std::optional<AutoplayPolicy> autoplayPolicyNamed(const std::string& name) {
    if (name == "full") return AutoplayPolicy::Full;
    if (name == "turret") return AutoplayPolicy::Turret;
    if (name == "on-foot") return AutoplayPolicy::OnFoot;
    return std::nullopt;
}

// Full leaves the switch for the shared return, so a value outside the enum also gets a string.
// Without a default case a compiler can warn when a new policy is missing here.
const char* autoplayPolicyName(AutoplayPolicy p) {
    switch (p) {
        case AutoplayPolicy::Turret: return "turret";
        case AutoplayPolicy::OnFoot: return "on-foot";
        case AutoplayPolicy::Full: break;
    }
    return "full";
}

// A repeated option overwrites the earlier one: "--frames 10 --frames 20" leaves 20.
ParsedArgs parseArgs(const std::vector<std::string>& args) {
    ParsedArgs r;
    Options& o = r.options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        // The split is at the first '=', so "--scene=a=b" has the value "a=b". The value is copied
        // out before flag is shortened, because the cut drops it.
        if (flag.rfind("--", 0) == 0)
            if (auto eq = flag.find('='); eq != std::string::npos) {
                inlineValue = flag.substr(eq + 1);
                flag = flag.substr(0, eq);
            }
        // Fetches the value from behind the '=' or from the next word; taking that word advances
        // i, so the loop does not read it again as an option. A leading dash does not stop it:
        // "--seed -5" reaches the number check and fails there. An empty value, as in "--scene=",
        // counts as missing. After false the caller returns r, which holds the message.
        auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
            } else if (i + 1 < args.size()) {
                out = args[++i];
            } else {
                r.error = flag + " needs a value";
                return false;
            }
            if (out.empty()) {
                r.error = flag + " needs a value";
                return false;
            }
            return true;
        };
        // Refuses "--headless=no", which would otherwise switch the option on.
        auto noValue = [&] {
            if (!inlineValue) return true;
            r.error = flag + " takes no value";
            return false;
        };
        std::string v;
        if (flag == "--headless") {
            if (!noValue()) return r;
            o.headless = true;
        } else if (flag == "--autoplay") {
            // The policy is optional: a following word that is not an option names it.
            o.autoplay = true;
            std::optional<std::string> name = inlineValue;
            // value() does not fit here, since it fails when nothing follows. In "--autoplay
            // --headless" the next word starts with a dash and is left to the loop; in "--autoplay
            // turret" it is taken and i moves past it.
            if (!name && i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0) name = args[++i];
            if (name) {
                auto p = autoplayPolicyNamed(*name);
                if (!p) {
                    r.error = "--autoplay expects full, turret or on-foot, not '" + *name + "'";
                    return r;
                }
                o.autoplayPolicy = *p;
            }
        } else if (flag == "--help" || flag == "-h") {
            if (!noValue()) return r;
            o.help = true;
        } else if (flag == "--data-dir") {
            if (!value(o.dataDir)) return r;
        } else if (flag == "--assets-dir") {
            if (!value(o.assetsDir)) return r;
        } else if (flag == "--scene") {
            if (!value(o.scene)) return r;
        } else if (flag == "--input") {
            if (!value(o.inputFile)) return r;
        } else if (flag == "--record") {
            if (!value(o.recordFile)) return r;
        } else if (flag == "--log") {
            if (!value(o.logFile)) return r;
        } else if (flag == "--dump") {
            if (!value(o.dumpFile)) return r;
        } else if (flag == "--screenshot") {
            if (!value(o.screenshotFile)) return r;
        } else if (flag == "--stats") {
            if (!value(o.statsFile)) return r;
        } else if (flag == "--seed") {
            if (!value(v)) return r;
            // Unsigned 64 bits, so a minus sign or a number above the maximum already fails in
            // parseNumber. The optional it ends up in keeps "--seed 0" apart from no seed.
            std::uint64_t seed = 0;
            if (!parseNumber(v, seed)) {
                r.error = "--seed expects a whole number from 0 to 18446744073709551615, not '" + v + "'";
                return r;
            }
            o.seed = seed;
        } else if (flag == "--frames") {
            if (!value(v)) return r;
            long n = 0;
            if (!parseNumber(v, n) || n <= 0) {
                r.error = "--frames expects a whole number above 0, not '" + v + "'";
                return r;
            }
            o.frames = n;
        } else if (flag == "--seconds") {
            if (!value(v)) return r;
            double s = 0;
            // from_chars also reads "inf" and "nan" as doubles. Neither is caught by s <= 0, as a
            // comparison with nan is false, so isfinite has to reject them.
            if (!parseNumber(v, s) || !std::isfinite(s) || s <= 0) {
                r.error = "--seconds expects a number of seconds above 0, not '" + v + "'";
                return r;
            }
            o.seconds = s;
        } else if (flag == "--fps-cap") {
            if (!value(v)) return r;
            int n = 0;
            // 0 is a real setting here, hence n < 0 where --frames tests n <= 0.
            if (!parseNumber(v, n) || n < 0 || n > 1000) {
                r.error = "--fps-cap expects frames a second from 0 (no cap) to 1000, not '" + v + "'";
                return r;
            }
            o.fpsCap = n;
        } else {
            // Uses args[i], not flag, so the message shows the word as typed, with its "=value"
            // part.
            r.error = "unknown option '" + args[i] + "' (see --help)";
            return r;
        }
    }
    // Has to wait for the end of the loop, since --headless may come after --screenshot.
    if (o.headless && !o.screenshotFile.empty()) r.error = "--screenshot needs the window; it cannot be used with --headless";
    // Options that were not given are empty strings and cannot equal the record name, which is not
    // empty here.
    if (!o.recordFile.empty())
        for (const std::string* other : {&o.inputFile, &o.logFile, &o.dumpFile, &o.screenshotFile})
            if (*other == o.recordFile) r.error = "--record names a file the run reads or writes already: " + o.recordFile;
    return r;
}

// Written by hand, not built from the chain in parseArgs: a new flag, policy or limit has to be
// entered here too. The 600 frames and 60 s repeat kDefaultHeadlessFrames and kScriptWallLimit. In
// the raw string quotes and line breaks need no escapes; a closing parenthesis directly followed
// by a double quote would end it.
std::string helpText() {
    return R"(Usage: mechshift [options]

Starts the game in a window at build index 0 (assets/build.json), or headless.

Options:
  --headless           no window and no audio; fixed 1/60 s real step per frame
  --data-dir DIR       the persistent data folder (default: $XDG_DATA_HOME/mechshift)
  --assets-dir DIR     read scenes, templates, sprites and sounds from DIR instead
                       of the built-in assets (a modified copy, test data)
  --seed N             seed of the random source, for repeatable runs
  --frames N           stop after N frames
  --seconds S          stop after S seconds of real time; headless, of game time
                       (S x 60 frames of the fixed step, however fast they run)
                       (headless without --frames or --seconds: 600 frames; with
                       --input: until the script quits, or 600 frames after its
                       last line, at most 60 s of real time)
  --scene NAME         start in scene NAME instead of build index 0
  --input FILE         run an input script (below)
  --record FILE        write the run's input (keys, axes, clicks, script calls,
                       the bot's input) to FILE as an input script; played back
                       with --input FILE, the same --seed, --scene and data it
                       repeats the run. A recorded run takes the fixed 1/60 s
                       step in the window too.
  --log FILE           write every diagnostic line to FILE as "[frame] I|E text"
                       (without it the lines go to standard error)
  --dump FILE          write the state at exit as JSON: scenes, object tree with
                       active flags and component fields, UI texts/fills/buttons,
                       time scale, key-value store
  --autoplay [POLICY]  a bot plays the campaign through (headless: the run ends when
                       it has won every level) and logs one line per level: won or
                       lost, form changes, damage taken, time. POLICY: full (the
                       default: every form as the level needs), turret (stays at
                       the start point and fires, never moves or changes form),
                       on-foot (never changes form); a level the turret or on-foot
                       bot loses is played again by the full bot to open the next
                       one (that second try is not counted)
  --screenshot FILE    windowed: save the last frame as a PNG
  --stats FILE         write frame timings as JSON at exit: frames, mean/p50/p95/
                       max frame ms, the split into game, physics, navigation,
                       draw-list build and submit + swap, time to the first frame
                       (of each scene) and peak resident memory
  --fps-cap N          windowed: at most N frames a second instead of the game's
                       own cap (60); 0 lifts the cap and vsync (for measuring)
  --help               this text

Input script: one action a line; '#' starts a comment; "quoted words" may hold spaces.
  [TIME] ACTION ARGUMENTS
TIME is in seconds from the start of the run, or from the end of the last
wait-scene; times may not go backwards. Without TIME a line runs together with
the line before it.
  1.5 press Space                  tap a key (down for one frame)
  2.0 hold W 0.5                   hold a key for 0.5 s
  2.0 hold LeftShift               hold a key until it is released
  4.0 release LeftShift            release a held key
  2.5 axis Horizontal 1            set an axis (held until set again)
  3.0 click UIManager/MainMenu/PlayButton
                                   click a UI button by object path
  3.5 call MainScene/GameManager GameManager LevelUP 2.5
                                   call a registered operation: object path,
                                   component type, operation, its argument
                                   (SceneObject SetActive true|false and
                                   SceneObject Destroy act on the object itself)
  wait-scene MainScene             wait until that scene is active
  9.0 quit                         end the run
Keys are named as in the game: A..Z, Alpha0..Alpha9, Space, Return, Escape, Tab,
Backspace, LeftShift, RightShift, LeftControl, RightControl, LeftAlt, UpArrow,
DownArrow, LeftArrow, RightArrow, Mouse0..Mouse2, F1..F12, JoystickButton0..7.
Object paths are looked up in the active scene, then among the objects kept
across scenes; a leading scene name ("Sandbox/UI/Button") is allowed.
A bad line stops the run with its line number and exit code 2; so does a line
that fails while the run goes on, and a run that ends during a wait-scene.

Exit codes: 0 done, 1 the run could not start or finish (bad scene data, files),
2 bad command line or bad input script.
)";
}

}  // namespace ms::shell
