#pragma once
// Timed routines as C++20 coroutines.
//
//   Routine GameManager::LevelEnd(float t) {
//       timeStop = true;
//       co_await WaitSeconds{t};   // game time: stretches under a small time scale
//       ...
//   }
//   startRoutine(LevelEnd(2.5f));  // runs up to the first co_await before returning
//
// Resumption happens in the frame loop (step 6, end-of-frame waits at step 10). A routine is destroyed
// with its component, or when its object is hidden.
#include <coroutine>
#include <functional>
#include <utility>

namespace ms {

class Component;

enum class WaitKind { None, GameTime, RealTime, EndOfFrame, NextFrame, Until };

struct Routine {
    struct promise_type {
        WaitKind wait = WaitKind::None;
        double until = 0;      // game or real time to resume at
        long frame = 0;        // frame of suspension (next-frame waits)
        std::function<bool()> condition;
        Routine get_return_object() { return Routine{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle(h) {}
    Routine(Routine&& o) noexcept : handle(std::exchange(o.handle, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (handle) handle.destroy();
            handle = std::exchange(o.handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    ~Routine() {
        if (handle) handle.destroy();
    }
    Handle release() { return std::exchange(handle, {}); }

    Handle handle;
};

namespace routine_detail {
double gameTime();
double realTime();
long frameCount();
}  // namespace routine_detail

// Wait this many seconds of game time (scaled by the time scale).
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        h.promise().wait = WaitKind::GameTime;
        h.promise().until = routine_detail::gameTime() + seconds;
    }
    void await_resume() const noexcept {}
};

// Wait this many seconds of real (unscaled) time.
struct WaitRealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        h.promise().wait = WaitKind::RealTime;
        h.promise().until = routine_detail::realTime() + seconds;
    }
    void await_resume() const noexcept {}
};

struct WaitEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { h.promise().wait = WaitKind::EndOfFrame; }
    void await_resume() const noexcept {}
};

struct WaitNextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        h.promise().wait = WaitKind::NextFrame;
        h.promise().frame = routine_detail::frameCount();
    }
    void await_resume() const noexcept {}
};

// Checked once per frame at the routine step. Name it before awaiting:
//     WaitUntil answered{[req] { return req->done; }};
//     co_await answered;
// This compiler destroys the temporaries of a co_await expression twice when a suspended routine is
// destroyed, so an awaiter that owns something must not be a temporary; awaiting one does not compile.
// For the same reason, keep other co_await operands free of temporaries that own memory.
struct WaitUntil {
    std::function<bool()> condition;

    struct Awaiter {
        WaitUntil* wait;
        bool await_ready() const { return wait->condition(); }
        void await_suspend(Routine::Handle h) const {
            h.promise().wait = WaitKind::Until;
            h.promise().condition = [w = wait] { return w->condition(); };
        }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() & { return Awaiter{this}; }
    void operator co_await() && = delete;
};

}  // namespace ms
