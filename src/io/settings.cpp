/*
 * Builds one typed settings snapshot from two JSON files and an in-memory patch, and caches it
 * behind a mutex. readJsonFile parses and checks a file, mergeInto layers the results into
 * State::files, rebuild lays the override over a copy of that, and Reader turns the merged JSON
 * into a Platform. The public functions take the state's mutex before they call current(),
 * loadFiles() or rebuild(), none of which lock for themselves.
 */
#include "io/settings.h"

#include <filesystem>
#include <mutex>

#include "engine/json_limits.h"
#include "io/files.h"
#include "engine/log.h"

namespace ms::settings {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

#ifdef MS_ASSETS_DIR
const char* const kAssetsDir = MS_ASSETS_DIR;
#else
// A relative path, so it is resolved against the process's working directory.
const char* const kAssetsDir = "assets";
#endif

// files is kept apart from merged so that an override can be replaced or dropped without reading
// the disk again.
struct State {
    std::mutex mutex;
    bool loaded = false;
    fs::path loadedDataDir;
    json files = json::object();     // assets file with the data-folder file merged over it
    // JSON null means there is no override. loadFiles leaves this field alone, so an override
    // outlives a reload.
    json override_ = nullptr;
    json merged = json::object();
    Platform typed;
};

// A function-local static is built on the first call, and the language makes that first call
// thread-safe.
State& state() {
    static State s;
    return s;
}

// 4 << 20 is 4,194,304 bytes (4 MiB), the limit given to readText for each file.
constexpr std::size_t kMaxSettingsBytes = 4u << 20;

// Objects merge key by key; anything else replaces.
void mergeInto(json& base, const json& patch) {
    if (!base.is_object() || !patch.is_object()) {
        base = patch;
        return;
    }
    // With {"fill": 1} in base and {"fail": true} in patch, the result holds both keys. Arrays are
    // replaced whole, not joined. A null in patch is stored like any other value; Reader::find
    // later takes it as not set, so the built-in default applies and not the value from the lower
    // layer.
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (base.contains(it.key()))
            mergeInto(base[it.key()], it.value());
        else
            base[it.key()] = it.value();
    }
}

// The result is an object on every path. A failure gives an empty one, which changes nothing when
// merged, so loadFiles need not tell a missing file from a rejected one.
json readJsonFile(const fs::path& path) {
    std::string why;
    auto text = readText(path, kMaxSettingsBytes, &why);
    if (!text) {
        // A missing file is normal and stays silent; only a path that exists but cannot be read is
        // logged.
        if (pathPresent(path)) log::error("platform settings: " + path.string() + ": " + why + "; ignored");
        return json::object();
    }
    // The merge below recurses once per level.
    if (jsonNesting(*text) > kMaxJsonNesting) {
        log::error("platform settings: " + path.string() + " is nested deeper than " +
                   std::to_string(kMaxJsonNesting) + " levels; ignored");
        return json::object();
    }
    std::string problem;
    json parsed;
    // The encoding is checked before parsing so that the log can name it, where the parser would
    // only complain about an unexpected byte. substr accepts text shorter than two bytes.
    const std::string_view head = std::string_view(*text).substr(0, 2);
    if (head == "\xFF\xFE" || head == "\xFE\xFF")  // the byte order marks of UTF-16
        problem = "is UTF-16 text; only UTF-8 is read";
    else if (text->find('\0') != std::string::npos)
        problem = "holds NUL bytes at offset " + std::to_string(text->find('\0')) + " (UTF-16 or binary?)";
    if (problem.empty()) {
        try {
            parsed = json::parse(*text);
            if (!parsed.is_object())
                problem = std::string("is JSON but not an object (a ") + parsed.type_name() + ")";
        } catch (const json::exception& e) {
            // Drop the library's "[json.exception.parse_error.101] " tag; the rest says where and what.
            std::string what = e.what();
            if (const auto close = what.find("] ");
                what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
                what.erase(0, close + 2);
            problem = "is not valid JSON: " + what;
        }
    }
    if (!problem.empty()) {
        log::error("platform settings: " + path.string() + " " + problem + "; ignored");
        return json::object();
    }
    return parsed;
}

// Typed reading: a present value of the wrong type is reported and leaves the default.
class Reader {
public:
    explicit Reader(const json& root) : root_(root) {}

    // Gives null for a missing key, for a JSON null and when obj is not an object, so callers
    // handle all three as "not set". The pointer refers into the tree passed in and lives no
    // longer than it.
    const json* find(const json& obj, const char* key) const {
        if (!obj.is_object()) return nullptr;
        auto it = obj.find(key);
        return it == obj.end() || it->is_null() ? nullptr : &*it;
    }
    void bad(const std::string& path, const char* want) const {
        log::error("platform settings: \"" + path + "\" must be " + want + "; default kept");
    }
    void str(const json& obj, const std::string& path, const char* key, std::string& out) const {
        if (auto* v = find(obj, key)) {
            if (v->is_string())
                out = v->get<std::string>();
            else
                bad(path + key, "a string");
        }
    }
    // Both bounds are inclusive, and a value outside them is refused, not clamped: with the range
    // 0 to 3600, a loadDelay of 3600 is taken while 3601 leaves the default of 0.5.
    void number(const json& obj, const std::string& path, const char* key, double& out, double lo, double hi) const {
        if (auto* v = find(obj, key)) {
            if (v->is_number() && v->get<double>() >= lo && v->get<double>() <= hi)
                out = v->get<double>();
            else
                bad(path + key, "a number in range");
        }
    }
    void boolean(const json& obj, const std::string& path, const char* key, bool& out) const {
        if (auto* v = find(obj, key)) {
            if (v->is_boolean())
                out = v->get<bool>();
            else
                bad(path + key, "true or false");
        }
    }
    // All or nothing: one element that is not a string keeps the whole default list. An empty
    // array passes the check and empties the list.
    void strings(const json& obj, const std::string& path, const char* key, std::vector<std::string>& out) const {
        if (auto* v = find(obj, key)) {
            bool ok = v->is_array();
            if (ok)
                for (auto& e : *v) ok = ok && e.is_string();
            if (ok)
                out = v->get<std::vector<std::string>>();
            else
                bad(path + key, "an array of strings");
        }
    }

    void network(const json& ads, const char* key, AdNetworkSim& out) const {
        const json* n = find(ads, key);
        if (!n) return;
        std::string path = std::string("ads.") + key + ".";
        // true becomes 1.0 and false 0.0, while a number such as 0.25 is taken as it is.
        if (auto* fill = find(*n, "fill")) {
            if (fill->is_boolean())
                out.fill = fill->get<bool>() ? 1.0 : 0.0;
            else if (fill->is_number() && fill->get<double>() >= 0 && fill->get<double>() <= 1)
                out.fill = fill->get<double>();
            else
                bad(path + "fill", "true, false or a number from 0 to 1");
        }
        boolean(*n, path, "fail", out.fail);
        number(*n, path, "loadDelay", out.loadDelay, 0, 3600);
        number(*n, path, "showSeconds", out.showSeconds, 0, 3600);
        number(*n, path, "retryDelay", out.retryDelay, 0, 3600);
        // Stays empty when the key is absent or str() has already reported a wrong type, so the
        // last branch below does not log the same value twice.
        std::string outcome;
        str(*n, path, "rewardedOutcome", outcome);
        if (outcome == "finish")
            out.rewardedOutcome = RewardedOutcome::Finish;
        else if (outcome == "skip")
            out.rewardedOutcome = RewardedOutcome::Skip;
        else if (outcome == "fail")
            out.rewardedOutcome = RewardedOutcome::Fail;
        else if (!outcome.empty())
            bad(path + "rewardedOutcome", "\"finish\", \"skip\" or \"fail\"");
    }

    // Starts from the default member values of Platform, and each helper writes its target only
    // after a value has passed its check, so the result is complete whatever the JSON holds.
    Platform read() const {
        Platform p;
        str(root_, "", "configHost", p.configHost);
        str(root_, "", "developerPage", p.developerPage);
        std::string reach;
        str(root_, "", "reachability", reach);
        if (reach == "auto")
            p.reachability = ReachabilityOverride::Auto;
        else if (reach == "none")
            p.reachability = ReachabilityOverride::None;
        else if (reach == "carrier")
            p.reachability = ReachabilityOverride::Carrier;
        else if (reach == "local")
            p.reachability = ReachabilityOverride::Local;
        else if (!reach.empty())
            bad("reachability", "\"auto\", \"none\", \"carrier\" or \"local\"");

        if (const json* ads = find(root_, "ads")) {
            network(*ads, "display", p.ads.display);
            network(*ads, "preload", p.ads.preload);
            network(*ads, "video", p.ads.video);
            // The placement lists sit in the same "video" object as the network's own keys, so
            // that object is looked up a second time here.
            if (const json* video = find(*ads, "video")) {
                strings(*video, "ads.video.", "placements", p.ads.videoPlacements);
                strings(*video, "ads.video.", "rewardedPlacements", p.ads.videoRewardedPlacements);
            }
        }
        if (const json* a = find(root_, "analytics")) {
            str(*a, "analytics.", "dependencyStatus", p.analytics.dependencyStatus);
            number(*a, "analytics.", "checkDelay", p.analytics.checkDelay, 0, 3600);
        }
        return p;
    }

private:
    // Held by reference: the JSON must outlive the Reader, as it does in rebuild, where the Reader
    // is a temporary.
    const json& root_;
};

// Must run after each change to files or override_. It starts again from files, so nothing of an
// earlier override remains in merged.
void rebuild(State& s) {
    s.merged = s.files;
    if (!s.override_.is_null()) mergeInto(s.merged, s.override_);
    s.typed = Reader(s.merged).read();
}

// The order sets the precedence: the assets file is the base and the data folder's file wins where
// both give a value.
void loadFiles(State& s, const fs::path& dir) {
    s.files = readJsonFile(fs::path(kAssetsDir) / "platform.json");
    mergeInto(s.files, readJsonFile(dir / "platform.json"));
    s.loadedDataDir = dir;
    s.loaded = true;
    rebuild(s);
}

// Loads on first use, and again whenever the data folder has moved (tests, --data-dir).
State& current() {
    // The caller must already hold the mutex. std::mutex cannot be locked twice by one thread, so
    // this function cannot lock it itself.
    fs::path dir = dataDir();
    auto& s = state();
    if (!s.loaded || s.loadedDataDir != dir) loadFiles(s, dir);
    return s;
}

}  // namespace

Platform platform() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The copy is made before the lock is released, so a later reload cannot change what the
    // caller holds.
    return current().typed;
}

json raw() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return current().merged;
}

void reload() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    loadFiles(s, dataDir());
}

void setOverride(json patch) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.override_ = std::move(patch);
    // Makes sure the files are loaded, or the patch would be merged over an empty object on first
    // use. If this call does load them, rebuild runs twice with the same result.
    current();
    rebuild(s);
}

}  // namespace ms::settings
