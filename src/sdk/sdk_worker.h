#pragma once
// The thread the simulated SDKs (ads, analytics) run their work and raise their events on, as outside
// SDKs do: never the main loop. Work is scheduled with a delay on the SDK clock (real time unless stepped,
// below), independent of the game's time scale.
#include <chrono>
#include <cstdint>
#include <functional>

namespace ms::sdk {

// Runs `fn` on the SDK worker thread once `delaySeconds` of real time have passed (0: as soon as the
// thread is free). Tasks due at the same moment run in the order they were scheduled. Returns an id
// for cancel(). Safe from any thread, including from inside a task.
std::uint64_t schedule(double delaySeconds, std::function<void()> fn);
// Drops a task that has not started yet; true when it was dropped.
bool cancel(std::uint64_t id);

bool onWorkerThread();

// Tasks scheduled and not yet finished (a running one counts).
int pending();
// Blocks until nothing is pending or `max` has passed; true when idle. Never call it from a task.
bool waitIdle(std::chrono::milliseconds max = std::chrono::seconds(30));
// Drops every task not yet started (tests); a running task finishes.
void cancelAll();

// The SDK clock, in seconds: real time by default. Headless runs step it with their frames instead, so an
// ad's load delay or show time spans as many frames as in the window however fast the frames run.
double now();
void useSteppedClock(bool on);
// Stepped clock only: moves it on and returns once every task that fell due has run (so its posts to the
// main loop are there for the next frame). Never call it from a task.
void advanceClock(double seconds);

}  // namespace ms::sdk
