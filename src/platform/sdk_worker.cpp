/*
 * Runs queued functions one at a time on a single background thread, each no sooner than its
 * requested delay. The free functions forward to one shared Worker, whose queue is ordered by due
 * time and then id. One mutex guards the queue and its flags, and it is released while a task
 * runs, so a task may itself schedule or cancel others. One condition variable wakes the thread,
 * another wakes those waiting for it to go idle.
 */
#include "platform/sdk_worker.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/log.h"

namespace ms::sdk {
namespace {

using Clock = std::chrono::steady_clock;

class Worker {
public:
    Worker() {
        (void)log::lines();  // the log must outlive this thread: construct it first
        thread_ = std::thread([this] { run(); });
    }
    // Queued tasks are dropped unrun, but one already running is finished first, since join waits
    // for run to return.
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            tasks_.clear();
        }
        wake_.notify_all();
        thread_.join();
    }

    std::uint64_t schedule(double delay, std::function<void()> fn) {
        // Zero, negative and NaN delays all mean due now: -2 becomes 0.
        auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(delay > 0 ? delay : 0.0));
        std::lock_guard lock(mutex_);
        std::uint64_t id = nextId_++;
        // Key (due, id): equal due times keep scheduling order.
        tasks_.emplace(std::make_pair(due, id), std::move(fn));
        wake_.notify_all();
        return id;
    }

    bool cancel(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        // The map is ordered by due time, so finding an id takes a linear scan. A task that has
        // started has already left the map, and cancelling it returns false.
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
            if (it->first.second == id) {
                tasks_.erase(it);
                idle_.notify_all();
                return true;
            }
        return false;
    }

    int pending() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(tasks_.size()) + (running_ ? 1 : 0);
    }

    // Called from inside a task, this can only time out, because running_ stays true until that
    // task returns.
    bool waitIdle(std::chrono::milliseconds max) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, max, [this] { return tasks_.empty() && !running_; });
    }

    void cancelAll() {
        std::lock_guard lock(mutex_);
        tasks_.clear();
        idle_.notify_all();
    }

    bool onThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (tasks_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = tasks_.begin();
            const Clock::time_point due = first->first.first;  // a copy: the task may be cancelled meanwhile
            if (due > Clock::now()) {
                // Scheduling ends this wait early and the loop picks the earliest task again:
                // while waiting on one due in 5 s, a new one due in 1 s goes first.
                wake_.wait_until(lock, due);
                continue;
            }
            auto fn = std::move(first->second);
            tasks_.erase(first);
            running_ = true;
            lock.unlock();
            try {
                fn();
            } catch (const std::exception& e) {
                log::error(std::string("SDK task failed: ") + e.what());
            } catch (...) {
                log::error("SDK task failed");
            }
            fn = nullptr;  // captured state is released outside the lock, too
            lock.lock();
            running_ = false;
            if (tasks_.empty()) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> tasks_;
    std::uint64_t nextId_ = 1;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

Worker& worker() {
    // Built on first use, so the thread starts with the first call to a function below.
    static Worker w;
    return w;
}

}  // namespace

std::uint64_t schedule(double delaySeconds, std::function<void()> fn) {
    return worker().schedule(delaySeconds, std::move(fn));
}
bool cancel(std::uint64_t id) { return worker().cancel(id); }
bool onWorkerThread() { return worker().onThread(); }
int pending() { return worker().pending(); }
bool waitIdle(std::chrono::milliseconds max) { return worker().waitIdle(max); }
void cancelAll() { worker().cancelAll(); }

}  // namespace ms::sdk
