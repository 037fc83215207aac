#include "sdk/sdk_worker.h"
#include "sdk/sdk_task.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/log.h"

namespace ms::sdk {
namespace {

using Clock = std::chrono::steady_clock;

class Worker {
public:
    Worker() {
        (void)log::lines();  // the log must outlive this thread: construct it first
        thread_ = std::thread([this] { run(); });
    }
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
        std::lock_guard lock(mutex_);
        const double due = nowLocked() + (delay > 0 ? delay : 0.0);
        std::uint64_t id = nextId_++;
        // Key (due, id): equal due times keep scheduling order.
        tasks_.emplace(std::make_pair(due, id), std::move(fn));
        wake_.notify_all();
        return id;
    }

    bool cancel(std::uint64_t id) {
        std::lock_guard lock(mutex_);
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

    double now() {
        std::lock_guard lock(mutex_);
        return nowLocked();
    }

    void useSteppedClock(bool on) {
        std::lock_guard lock(mutex_);
        if (on == stepped_) return;
        // The clock goes on from where it is, so the due times of waiting tasks keep their meaning.
        const double t = nowLocked();
        stepped_ = on;
        if (on)
            stepTime_ = t;
        else
            epoch_ = Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
        wake_.notify_all();
    }

    void advance(double seconds) {
        std::unique_lock lock(mutex_);
        if (!stepped_) return;
        stepTime_ += seconds > 0 ? seconds : 0.0;
        wake_.notify_all();
        if (onThread()) return;
        // What fell due has run before the caller goes on.
        idle_.wait(lock, [this] { return !running_ && (tasks_.empty() || !dueLocked(tasks_.begin()->first.first)); });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (tasks_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = tasks_.begin();
            const double due = first->first.first;  // a copy: the task may be cancelled meanwhile
            if (!dueLocked(due)) {
                if (stepped_)
                    wake_.wait(lock);
                else
                    wake_.wait_until(lock, epoch_ + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(due)));
                continue;
            }
            auto fn = std::move(first->second);
            tasks_.erase(first);
            running_ = true;
            lock.unlock();
            detail::runTask(fn);
            fn = nullptr;  // captured state is released outside the lock, too
            lock.lock();
            running_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    double nowLocked() const {
        return stepped_ ? stepTime_ : std::chrono::duration<double>(Clock::now() - epoch_).count();
    }
    // Stepped sums are not exact (0.25 + 0.25 added to an arbitrary start may land an ulp short of the
    // start + 0.5 a task was scheduled for): what is due within a microsecond of the stepped time is due.
    bool dueLocked(double due) const { return due <= nowLocked() + (stepped_ ? 1e-6 : 0.0); }

    std::map<std::pair<double, std::uint64_t>, std::function<void()>> tasks_;
    Clock::time_point epoch_ = Clock::now();
    bool stepped_ = false;
    double stepTime_ = 0;
    std::uint64_t nextId_ = 1;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

Worker& worker() {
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
double now() { return worker().now(); }
void useSteppedClock(bool on) { worker().useSteppedClock(on); }
void advanceClock(double seconds) { worker().advance(seconds); }

}  // namespace ms::sdk
