#pragma once
// Simulations of the three outside ad networks, with exactly the operations the game calls.
//
//   display — interstitial objects, the app-wide rewarded-video object, banner views, a request builder.
//             No start-up call: the first ad request is the first contact.
//   preload — SDK key, initialise, event receiver name, preloaded-interstitial query, show.
//   video   — initialise with a game id, readiness per placement, show (default placement, or a named one
//             with a result callback: finished / skipped / failed).
//
// Behaviour comes from the platform settings, block "ads" (see settings.h): fill chance, forced failure,
// load delay, show length, how an unattended rewarded show ends. The settings are read when an operation
// is called, so a test can change them between calls.
//
// Threads. The operations are called on the main loop. Every event and callback below — load answers,
// opening, closed, rewarded, show results — is raised on the SDK worker thread (sdk/sdk_worker.h),
// never on the main loop, and never while an SDK lock is held, so a handler may call back into the SDK.
// Load answers come `loadDelay` seconds (real time) after the request.
//
// Showing. One ad shows at a time, full-screen. The shell draws it from showing() and ends it with
// finishShowing() (watched to the end: a rewarded ad pays out) or closeShowing() (closed early: no
// reward). With auto-complete on (the default, for headless runs) the SDK worker ends it by itself in
// real time: after `showSeconds` as finished — or, for a rewarded ad whose outcome is "skip", closed at
// half that time. A rewarded show whose outcome is "fail" does not play: the video network reports
// Failed; the display network opens and closes at once without a reward.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ms::ads_sdk {

// A multicast SDK event. Subscribing the same handler twice delivers each raise twice.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    int subscribe(Handler h) {
        std::lock_guard lock(mutex_);
        handlers_.emplace_back(nextId_, std::move(h));
        return nextId_++;
    }
    void unsubscribe(int id) {
        std::lock_guard lock(mutex_);
        std::erase_if(handlers_, [id](const auto& e) { return e.first == id; });
    }
    int subscribers() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(handlers_.size());
    }
    // In subscription order; handlers added or removed meanwhile take effect from the next raise.
    void raise(Args... args) const {
        std::vector<std::pair<int, Handler>> copy;
        {
            std::lock_guard lock(mutex_);
            copy = handlers_;
        }
        for (auto& [id, h] : copy) h(args...);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, Handler>> handlers_;
    int nextId_ = 1;
};

enum class Network { Display, Preload, Video };
enum class AdKind { Interstitial, Rewarded };
const char* toString(Network n);  // "display", "preload", "video"
const char* toString(AdKind k);   // "interstitial", "rewarded"

// ---- the ad on screen (for the shell) ----

struct Showing {
    Network network;
    AdKind kind;
    std::string unit;     // ad unit id, or placement id on the video network
    double secondsLeft;   // of its show time; 0 once it has run out (then it waits to be closed)
    double seconds;       // its whole show time
};
std::optional<Showing> showing();
// Ends the showing ad as watched to the end / closed early / (the player tapped it) left for its target.
// Each returns false when no ad is showing. clickShowing() leaves the ad on screen.
bool finishShowing();
bool closeShowing();
bool clickShowing();

// On by default; the windowed shell turns it off and ends ads through the calls above.
void setAutoComplete(bool on);
bool autoComplete();

// Tests: forgets every ad object, banner, SDK state and showing ad; drops scheduled SDK work; the next
// rewarded-video instance() is a new object without subscribers. Seeds the fill draws.
void resetForTests(std::uint64_t fillSeed = 1);

// ---- display network ----
namespace display {

class AdRequest {
public:
    class Builder;

    std::optional<bool> childDirected() const { return childDirected_; }  // nothing when never tagged
    const std::map<std::string, std::string>& extras() const { return extras_; }

private:
    std::optional<bool> childDirected_;
    std::map<std::string, std::string> extras_;
};

class AdRequest::Builder {
public:
    Builder& tagForChildDirectedTreatment(bool tag) {
        request_.childDirected_ = tag;
        return *this;
    }
    Builder& addExtra(std::string key, std::string value) {
        request_.extras_[std::move(key)] = std::move(value);
        return *this;
    }
    AdRequest build() const { return request_; }

private:
    AdRequest request_;
};

struct AdSize {
    int width = 0;
    int height = 0;
    bool fullWidth = false;  // the smart banner: screen width, height chosen by the SDK
    static AdSize custom(int width, int height) { return AdSize{width, height, false}; }
    static AdSize smartBanner() { return AdSize{-1, -1, true}; }
};

enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };

struct Reward {
    std::string type;
    double amount = 0;
};

// One interstitial; a load answers with `loaded` or `failedToLoad`. Shown once per load.
class Interstitial : public std::enable_shared_from_this<Interstitial> {
public:
    static std::shared_ptr<Interstitial> create(std::string adUnitId);

    void loadAd(const AdRequest& request);
    bool isLoaded() const;
    void show();     // nothing unless loaded and no other ad is showing
    void destroy();  // pending answers are dropped

    Event<> loaded;
    Event<std::string> failedToLoad;  // message
    Event<> opening;
    Event<> closed;
    Event<> leavingApplication;

    const std::string& adUnitId() const { return adUnitId_; }
    // Inspection for tests.
    int loadRequests() const;
    std::optional<AdRequest> lastRequest() const;

private:
    explicit Interstitial(std::string id) : adUnitId_(std::move(id)) {}
    const std::string adUnitId_;
    // Guarded by the SDK's lock.
    bool loaded_ = false;
    bool destroyed_ = false;
    int loads_ = 0;
    std::optional<AdRequest> lastRequest_;
};

// The app-wide rewarded video: one object handed out by instance(). It may load the next video while
// one shows.
class RewardedVideo : public std::enable_shared_from_this<RewardedVideo> {
public:
    static std::shared_ptr<RewardedVideo> instance();

    void loadAd(const AdRequest& request, std::string adUnitId);
    bool isLoaded() const;
    void show();

    Event<> loaded;
    Event<std::string> failedToLoad;
    Event<> opening;
    Event<Reward> rewarded;
    Event<> closed;
    Event<> leavingApplication;

    int loadRequests() const;
    std::optional<AdRequest> lastRequest() const;
    std::string lastAdUnitId() const;

private:
    RewardedVideo() = default;
    // Guarded by the SDK's lock.
    bool loaded_ = false;
    int loads_ = 0;
    std::optional<AdRequest> lastRequest_;
    std::string lastAdUnitId_;
};

class Banner;
std::vector<std::shared_ptr<const Banner>> visibleBanners();

// A banner view: visible once loaded, until hidden or destroyed. One per place on screen (an anchor, or an
// x/y spot): making a banner where another one is destroys the old one.
class Banner : public std::enable_shared_from_this<Banner> {
public:
    static std::shared_ptr<Banner> create(std::string adUnitId, AdSize size, AdPosition position);
    static std::shared_ptr<Banner> create(std::string adUnitId, AdSize size, int x, int y);

    void loadAd(const AdRequest& request);
    void show();
    void hide();
    void destroy();

    bool isLoaded() const;
    bool isVisible() const;
    bool isDestroyed() const;

    const std::string& adUnitId() const { return adUnitId_; }
    AdSize size() const { return size_; }
    std::optional<AdPosition> anchor() const { return anchor_; }  // nothing when placed at x/y
    int x() const { return x_; }
    int y() const { return y_; }

private:
    friend std::vector<std::shared_ptr<const Banner>> visibleBanners();
    static void track(const std::shared_ptr<Banner>& b);  // under the SDK's lock
    Banner(std::string id, AdSize size, std::optional<AdPosition> anchor, int x, int y)
        : adUnitId_(std::move(id)), size_(size), anchor_(anchor), x_(x), y_(y) {}
    const std::string adUnitId_;
    const AdSize size_;
    const std::optional<AdPosition> anchor_;
    const int x_ = 0, y_ = 0;
    // Guarded by the SDK's lock.
    bool loaded_ = false;
    bool hidden_ = false;
    bool destroyed_ = false;
};

// Banners on screen now (loaded, shown, not destroyed, still owned by someone), oldest first.
std::vector<std::shared_ptr<const Banner>> visibleBanners();
// Banner views the SDK keeps track of (diagnostics, tests).
size_t trackedBanners();

}  // namespace display

// ---- preload network ----
namespace preload {

void setSdkKey(std::string key);
// Starts preloading interstitials; without an SDK key nothing is initialised (logged as an error).
void initialize();
// The scene object named to receive the SDK's ad events (the simulation delivers none).
void setEventReceiver(std::string objectName);
// Whether an interstitial of the default zone is preloaded.
bool hasPreloadedInterstitial();
// Shows the preloaded interstitial; nothing when none is preloaded. The next one preloads after it.
void showInterstitial();

// Inspection for tests.
std::string sdkKey();
bool initialized();
std::string eventReceiver();
int loadRequests();

}  // namespace preload

// ---- video network ----
namespace video {

enum class ShowResult { Finished, Skipped, Failed };
const char* toString(ShowResult r);

struct ShowOptions {
    std::function<void(ShowResult)> resultCallback;  // raised on the SDK worker thread
};

// Starts loading every configured placement (settings "ads.video.placements"); the SDK keeps them
// loaded by itself, trying again after a failed load. A second call, or an empty game id, changes nothing.
void initialize(std::string gameId, bool testMode = false);
bool isInitialized();
// The default placement (the first configured one); an empty id means the default placement too.
bool isReady();
bool isReady(std::string_view placementId);
// Shows the default placement; no result is reported.
void show();
// Shows a placement; the callback gets Finished, Skipped, or Failed (also when it was not ready).
void show(std::string_view placementId, ShowOptions options);

std::string gameId();
bool testMode();
int loadRequests(std::string_view placementId);

}  // namespace video

}  // namespace ms::ads_sdk
