#pragma once
// Reports won and lost levels to the analytics service, keeps a bounded log of what it did, and quits
// the application on the back key.
//
// The SDK's dependency check answers on its worker thread; the answer is handed to the main loop, so
// the set-up and every DebugLog run there and the log never has two writers at once.
#include <string>
#include <string_view>

#include "sdk/analytics_sdk.h"
#include "engine/object.h"
#include "engine/ref.h"

namespace ms {

class FbAnalytics : public Component {
  public:
    // The live component (the last one started).
    static inline Ref<FbAnalytics> f_base;
    static constexpr int kMaxLogSize = 16382;

    std::string logText;
    analytics_sdk::DependencyStatus dependencyStatus = analytics_sdk::DependencyStatus::Other;
    bool analyticsInitialized = false;

    void onStart() override;
    void onFrame() override;

    // progress: "LevelUp" for a won level, "Fail" for a lost one; no: the level number.
    void AnalyticsProgress(const std::string& progress, int no);
    void DebugLog(std::string_view s);
    void InitializeAnalytics();
};

}  // namespace ms
