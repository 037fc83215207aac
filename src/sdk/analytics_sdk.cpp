#include "sdk/analytics_sdk.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "io/files.h"
#include "io/settings.h"
#include "sdk/sdk_worker.h"

namespace ms::analytics_sdk {
namespace {

// The mutex guards more than `state`: logEvent() holds it through rotation and append, so lines
// from different threads cannot interleave and no append falls between the size check and the
// rename.
struct Service {
    std::mutex mutex;
    State state;
};

// Never torn down: the dependency check may still complete while the process exits.
Service& service() {
    static Service& s = *new Service;
    return s;
}

// The match is exact, including case: "updateRequired" is known, while "UpdateRequired" is logged
// and becomes Other.
DependencyStatus parseStatus(const std::string& text) {
    static const std::pair<const char*, DependencyStatus> names[] = {
        {"available", DependencyStatus::Available},   {"disabled", DependencyStatus::Disabled},
        {"invalid", DependencyStatus::Invalid},       {"missing", DependencyStatus::Missing},
        {"permission", DependencyStatus::Permission}, {"updating", DependencyStatus::Updating},
        {"updateRequired", DependencyStatus::UpdateRequired}, {"other", DependencyStatus::Other},
    };
    for (auto& [name, status] : names)
        if (text == name) return status;
    log::error("platform settings: unknown analytics.dependencyStatus \"" + text + "\"; taken as other");
    return DependencyStatus::Other;
}

std::string utcNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The calendar fields stop at whole seconds, so the milliseconds come from the same instant
    // separately: 1700000000123 ms since the epoch leaves 123, printed as ".123Z".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

// The file grows by one line per event for as long as the game is played: past the limit it becomes the
// previous file, so at most two limits' worth stay on disk.
void rotateIfFull(const std::filesystem::path& path, const std::filesystem::path& previous) {
    struct stat st {};
    // lstat: a link planted here is refused by the append, not measured through.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) < kMaxEventFileBytes)
        return;
    if (::rename(path.c_str(), previous.c_str()) != 0)
        log::error("analytics: could not rotate " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

const char* toString(DependencyStatus s) {
    switch (s) {
        case DependencyStatus::Available: return "Available";
        case DependencyStatus::Disabled: return "UnavailableDisabled";
        case DependencyStatus::Invalid: return "UnavailableInvalid";
        case DependencyStatus::Missing: return "UnavailableMissing";
        case DependencyStatus::Permission: return "UnavailablePermission";
        case DependencyStatus::Updating: return "UnavailableUpdating";
        case DependencyStatus::UpdateRequired: return "UnavailableUpdateRequired";
        case DependencyStatus::Other: return "UnavailableOther";
    }
    return "?";
}

void checkDependenciesAsync(std::function<void(DependencyStatus)> done) {
    auto sim = settings::platform().analytics;
    // Settled at the time of the call, so a settings change during the delay does not alter the
    // answer.
    DependencyStatus status = parseStatus(sim.dependencyStatus);
    {
        auto& s = service();
        std::lock_guard lock(s.mutex);
        s.state.dependencyChecks++;
    }
    // Scheduled after the lock is released, and `done` runs without it, so the callback may use
    // this service. The counter above therefore counts checks started, not answered.
    sdk::schedule(sim.checkDelay, [done = std::move(done), status] {
        if (done) done(status);
    });
}

void setCollectionEnabled(bool on) {
    auto& s = service();
    std::lock_guard lock(s.mutex);
    s.state.collectionEnabled = on;
}

void setUserProperty(std::string_view name, std::string_view value) {
    auto& s = service();
    std::lock_guard lock(s.mutex);
    s.state.userProperties[std::string(name)] = std::string(value);
}

void setUserId(std::string_view id) {
    auto& s = service();
    std::lock_guard lock(s.mutex);
    s.state.userId = std::string(id);
}

void logEvent(std::string_view name, std::string_view parameterName, std::string_view parameterValue) {
    auto& s = service();
    std::lock_guard lock(s.mutex);
    LoggedEvent e{std::string(name), std::string(parameterName), std::string(parameterValue),
                  s.state.collectionEnabled};
    s.state.events.push_back(e);
    // A long session logs an event per level: keep the recent ones only.
    if (s.state.events.size() > kMaxEventsInMemory)
        s.state.events.erase(s.state.events.begin(),
                             s.state.events.begin() + static_cast<std::ptrdiff_t>(kMaxEventsInMemory / 2));
    if (!e.collected) return;
    nlohmann::json line = {
        {"time", utcNow()},
        {"event", e.name},
        {"params", {{e.parameterName, e.parameterValue}}},
        {"userId", s.state.userId},
        {"userProperties", s.state.userProperties},
    };
    // Replacement for invalid UTF-8 so one odd parameter cannot make the event unwritable.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    rotateIfFull(eventFile(), previousEventFile());
    // One whole line per write, then a sync: a crash leaves whole earlier lines and at worst a torn last one.
    std::string why;
    if (!appendFile(eventFile(), text, &why))
        log::error("analytics: could not append to " + eventFile().string() + ": " + why);
}

State snapshot() {
    auto& s = service();
    std::lock_guard lock(s.mutex);
    return s.state;
}

void resetForTests() {
    auto& s = service();
    std::lock_guard lock(s.mutex);
    // Clears memory only: event files on disk stay, and a dependency check already scheduled still
    // calls back.
    s.state = State{};
}

// Both names share one directory, which keeps the rotation a plain rename within one file system.
std::filesystem::path eventFile() { return dataDir() / "analytics.jsonl"; }
std::filesystem::path previousEventFile() { return dataDir() / "analytics.1.jsonl"; }

}  // namespace ms::analytics_sdk
