// The SDK worker in the browser: the page has one thread, so SDK tasks run from browser timers between
// frames (real clock) or when the stepped clock is moved on — never inside a frame, so they reach the game
// only through the main-loop hand-over, as from a thread. No web workers: those would need shared memory,
// which a page gets only when served cross-origin isolated, and the main thread could not wait on them.
#include <emscripten/eventloop.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <map>
#include <utility>

#include "sdk/sdk_worker.h"
#include "sdk/sdk_task.h"

namespace ms::sdk {
namespace {

struct Worker {
    std::map<std::pair<double, std::uint64_t>, std::function<void()>> tasks;
    double epoch = emscripten_get_now() / 1000.0;
    bool stepped = false;
    double stepTime = 0;
    std::uint64_t nextId = 1;
    bool running = false;

    double clock() const { return stepped ? stepTime : emscripten_get_now() / 1000.0 - epoch; }
    bool due(double at) const { return at <= clock() + (stepped ? 1e-6 : 0.0); }

    // Runs what is due, in (due time, scheduling order); tasks scheduled meanwhile wait for their turn.
    void runDue() {
        if (running) return;
        while (!tasks.empty() && due(tasks.begin()->first.first)) {
            auto fn = std::move(tasks.begin()->second);
            tasks.erase(tasks.begin());
            running = true;
            detail::runTask(fn);
            running = false;
        }
    }
};

Worker& worker() {
    static Worker w;
    return w;
}

void onTimer(void*);

// A timer for the earliest waiting task (the page's timers and its clock may disagree by a hair, so a
// task a timer finds not quite due gets another).
void arm(double delaySeconds) { emscripten_set_timeout(onTimer, std::max(0.0, delaySeconds) * 1000.0 + 1, nullptr); }

void onTimer(void*) {
    Worker& w = worker();
    w.runDue();
    if (!w.stepped && !w.tasks.empty()) {
        const double wait = w.tasks.begin()->first.first - w.clock();
        if (wait < 0.05) arm(wait);  // later ones have timers of their own
    }
}

}  // namespace

std::uint64_t schedule(double delaySeconds, std::function<void()> fn) {
    Worker& w = worker();
    const double delay = delaySeconds > 0 ? delaySeconds : 0.0;
    const std::uint64_t id = w.nextId++;
    w.tasks.emplace(std::make_pair(w.clock() + delay, id), std::move(fn));
    if (!w.stepped) arm(delay);
    return id;
}

bool cancel(std::uint64_t id) {
    Worker& w = worker();
    for (auto it = w.tasks.begin(); it != w.tasks.end(); ++it)
        if (it->first.second == id) {
            w.tasks.erase(it);
            return true;
        }
    return false;
}

bool onWorkerThread() { return worker().running; }
int pending() { return static_cast<int>(worker().tasks.size()) + (worker().running ? 1 : 0); }
// Nothing runs beside the caller, so there is nothing to wait for: idle or not, now.
bool waitIdle(std::chrono::milliseconds) { return pending() == 0; }
void cancelAll() { worker().tasks.clear(); }
double now() { return worker().clock(); }

void useSteppedClock(bool on) {
    Worker& w = worker();
    if (on == w.stepped) return;
    const double t = w.clock();  // the clock goes on from where it is
    w.stepped = on;
    if (on) {
        w.stepTime = t;
    } else {
        w.epoch = emscripten_get_now() / 1000.0 - t;
        for (const auto& [key, fn] : w.tasks) arm(key.first - t);
    }
}

void advanceClock(double seconds) {
    Worker& w = worker();
    if (!w.stepped) return;
    w.stepTime += seconds > 0 ? seconds : 0.0;
    w.runDue();
}

}  // namespace ms::sdk
