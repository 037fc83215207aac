/*
 * Starts the analytics SDK once its dependency check succeeds, sends progress events and mirrors
 * each step into a size-limited text log. onStart launches the check, and its answer leads to
 * InitializeAnalytics on the main loop.
 */
#include "analytics/fb_analytics.h"

#include "engine/dispatch.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace ms {

void FbAnalytics::onStart() {
    f_base = this;
    // The check answers on the SDK's thread; the follow-up runs on the main loop, if we still exist.
    analytics_sdk::checkDependenciesAsync(
        [self = Ref<FbAnalytics>(this)](analytics_sdk::DependencyStatus status) {
            // The component may be destroyed before the posted call runs, so the Ref is resolved
            // there and an empty one ends the follow-up.
            mainLoop().post([self, status] {
                FbAnalytics* a = self.get();
                if (!a) return;
                a->dependencyStatus = status;
                if (status == analytics_sdk::DependencyStatus::Available)
                    a->InitializeAnalytics();
                else
                    log::error(std::string("Could not resolve all analytics dependencies: ") +
                               analytics_sdk::toString(status));
            });
        });
}

void FbAnalytics::InitializeAnalytics() {
    DebugLog("Enabling data collection.");
    analytics_sdk::setCollectionEnabled(true);
    DebugLog("Set user properties.");
    analytics_sdk::setUserProperty(analytics_sdk::kUserPropertySignUpMethod, "Google");
    analytics_sdk::setUserId("uber_user_510");
    analyticsInitialized = true;
}

// The level travels as text: no = 7 is sent as "LevelNo 7".
void FbAnalytics::AnalyticsProgress(const std::string& progress, int no) {
    DebugLog("Logging a progress event.");
    analytics_sdk::logEvent("progress", progress, "LevelNo " + std::to_string(no));
}

void FbAnalytics::DebugLog(std::string_view s) {
    log::info(s);
    logText.append(s);
    logText += '\n';
    // Whole oldest lines go first.
    while (logText.size() > static_cast<std::size_t>(kMaxLogSize)) {
        // Each entry ends in a newline, so a cut falls between lines. A single message longer than
        // the limit is removed as well, leaving the log empty.
        const std::size_t nl = logText.find('\n');
        if (nl == std::string::npos) {
            logText.clear();
            break;
        }
        logText.erase(0, nl + 1);
    }
}

void FbAnalytics::onFrame() {
    if (input().getKeyDown(KeyCode::Escape)) engine().requestQuit();
}

}  // namespace ms
