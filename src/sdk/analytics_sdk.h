#pragma once
// Simulation of the outside analytics service, with exactly the operations the game calls.
//
// The dependency check is asynchronous: its callback runs on the SDK worker thread (sdk/sdk_worker.h)
// `analytics.checkDelay` seconds later, with the status from the settings ("analytics.dependencyStatus").
// Everything else is called on the main loop and acts at once.
//
// Collection is off until enabled. An event logged while collection is on is appended, as one JSON line,
// to analytics.jsonl in the data folder and flushed to disk before logEvent returns; one logged while it
// is off is kept in memory only (snapshot()) and marked as not collected.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ms::analytics_sdk {

enum class DependencyStatus { Available, Disabled, Invalid, Missing, Permission, Updating, UpdateRequired, Other };
const char* toString(DependencyStatus s);  // "Available", "UnavailableMissing", ...

// The standard user property for how the user signed up.
inline constexpr const char* kUserPropertySignUpMethod = "sign_up_method";

void checkDependenciesAsync(std::function<void(DependencyStatus)> done);
void setCollectionEnabled(bool on);
void setUserProperty(std::string_view name, std::string_view value);
void setUserId(std::string_view id);
void logEvent(std::string_view name, std::string_view parameterName, std::string_view parameterValue);

// What the service holds, for tests.
struct LoggedEvent {
    std::string name;
    std::string parameterName;
    std::string parameterValue;
    bool collected = false;
};
struct State {
    bool collectionEnabled = false;
    std::string userId;
    std::map<std::string, std::string> userProperties;
    std::vector<LoggedEvent> events;
    int dependencyChecks = 0;
};
State snapshot();
// Forgets the in-memory state (the file on disk stays).
void resetForTests();
// dataDir()/"analytics.jsonl".
std::filesystem::path eventFile();
// The file is kept to the last few megabytes: once it holds kMaxEventFileBytes, it becomes
// "analytics.1.jsonl" (replacing the one before) and a new file is started. The in-memory list keeps the
// last kMaxEventsInMemory events.
inline constexpr std::size_t kMaxEventFileBytes = 4u << 20;
inline constexpr std::size_t kMaxEventsInMemory = 1000;
std::filesystem::path previousEventFile();

}  // namespace ms::analytics_sdk
