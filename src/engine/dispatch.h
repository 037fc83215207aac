#pragma once
// Hand-over from worker threads (web requests, SDK callbacks) to the main loop.
// Any thread may post; the frame loop drains the queue once per frame on the main thread,
// so game state is only ever touched there.
#include <functional>
#include <mutex>
#include <vector>

namespace ms {

class MainLoopQueue {
public:
    void post(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
    }
    // Runs everything posted so far (and anything those calls post, next drain).
    void drain() {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(pending_);
        }
        for (auto& fn : batch) fn();
    }
    // Drops what is queued (between tests: nothing may reach the next test's engine).
    void clear() {
        std::lock_guard lock(mutex_);
        pending_.clear();
    }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return pending_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
};

// The process-wide queue the frame loop drains (step 1 of every frame).
MainLoopQueue& mainLoop();

}  // namespace ms
