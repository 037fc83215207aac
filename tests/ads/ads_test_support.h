#pragma once
// Shared by the ads, promo and analytics tests: an engine per test with quick simulated ad networks, a
// loopback HTTP server the test starts and stops, and pumping the frame loop until something happened.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sdk/ads_sdk.h"
#include "engine/dispatch.h"
#include "io/image.h"
#include "sdk/sdk_worker.h"
#include "io/settings.h"
#include "io/web.h"
#include "support/engine_fixture.h"

namespace ms::test {

// A real HTTP server on 127.0.0.1 and a free port, serving fixed answers by path. Counts the requests.
class LoopbackServer {
  public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string type = "text/plain";
        bool hold = false;  // keep the client waiting until release() or stop()
        std::string location;  // a Location header (redirects)
    };

    LoopbackServer() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Answer a;
            {
                std::lock_guard lock(mutex_);
                hits_.push_back(req.path);
                auto it = answers_.find(req.path);
                if (it == answers_.end()) {
                    res.status = 404;
                    res.set_content("not here", "text/plain");
                    return;
                }
                a = it->second;
            }
            if (a.hold) {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return release_; });
            }
            res.status = a.status;
            if (!a.location.empty()) res.set_header("Location", a.location);
            res.set_content(a.body, a.type);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() { stop(); }

    void stop() {
        release();
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    void release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }
    void serve(const std::string& path, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(a);
    }
    void serveText(const std::string& path, std::string body, int status = 200) {
        serve(path, Answer{status, std::move(body), "text/xml"});
    }
    void serveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        serve(path, Answer{200, std::string(bytes.begin(), bytes.end()), "image/png"});
    }
    std::vector<std::string> hits() const {
        std::lock_guard lock(mutex_);
        return hits_;
    }
    int hitsOf(const std::string& path) const {
        int n = 0;
        for (auto& h : hits())
            if (h == path) ++n;
        return n;
    }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return base() + path; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> hits_;
};

// A solid image of the given size, as PNG bytes.
inline std::vector<std::uint8_t> pngOf(int w, int h, std::uint8_t shade = 200) {
    image::Image img;
    img.w = w;
    img.h = h;
    img.rgba.assign(static_cast<std::size_t>(w) * h * 4, shade);
    return image::encodePng(img);
}

class AdsTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        configure({});
    }
    void TearDown() override {
        // Nothing an SDK or a request still has queued may reach the next test. The SDKs forget their
        // state first, so no task left running schedules another.
        ads_sdk::resetForTests();
        sdk::cancelAll();
        sdk::waitIdle(std::chrono::seconds(10));
        web::waitIdle(std::chrono::seconds(30));
        EngineTest::TearDown();
    }

    // Quick simulated networks that fill, reachable network, plus `extra` merged over the top level.
    void configure(nlohmann::json extra) {
        nlohmann::json net = {{"fill", true},        {"fail", false},      {"loadDelay", 0.01},
                              {"showSeconds", 0.05}, {"retryDelay", 0.02}, {"rewardedOutcome", "finish"}};
        nlohmann::json patch = {{"reachability", "local"},
                                {"ads", {{"display", net}, {"preload", net}, {"video", net}}}};
        if (extra.is_object()) patch.merge_patch(extra);
        settings::setOverride(patch);
    }

    // Steps frames (draining the hand-overs) until `done` holds. False when it never does: a hang guard,
    // not a timing check.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds max = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + max;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            engine().step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Lets every SDK task and web request finish, then runs a few frames for the hand-overs.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            sdk::waitIdle(std::chrono::seconds(10));
            web::waitIdle(std::chrono::seconds(30));
            engine().runFrames(2);
        }
    }
};

}  // namespace ms::test
