#pragma once
// Where a frame's time goes: the frame loop times the physics steps and the navigation step, the shell
// times the draw-list build and the submit and swap, and game code is what is left. A handful of clock
// reads a frame, so it is always on.
#include <chrono>

namespace ms {

enum class FramePhase : int { Game, Physics, Navigation, DrawBuild, Submit, Count };
inline constexpr int kFramePhases = int(FramePhase::Count);

struct FrameSample {
    double frameMs = 0;                  // the whole of Engine::step
    double phaseMs[kFramePhases] = {};   // Game is the frame less the other phases
};

class FrameTimer {
public:
    using Clock = std::chrono::steady_clock;

    // Adds the time from its construction to its end to a phase of the current frame.
    class Scope {
    public:
        Scope(FrameTimer& t, FramePhase p) : timer_(t), phase_(p), start_(Clock::now()) {}
        ~Scope() { timer_.add(phase_, Clock::now() - start_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FrameTimer& timer_;
        FramePhase phase_;
        Clock::time_point start_;
    };

    void beginFrame() {
        current_ = FrameSample{};
        start_ = Clock::now();
    }
    void endFrame() {
        current_.frameMs = ms(Clock::now() - start_);
        double other = 0;
        for (int i = 1; i < kFramePhases; ++i) other += current_.phaseMs[i];
        current_.phaseMs[int(FramePhase::Game)] = current_.frameMs > other ? current_.frameMs - other : 0;
        last_ = current_;
    }
    void add(FramePhase p, Clock::duration d) { current_.phaseMs[int(p)] += ms(d); }
    // The last finished frame.
    const FrameSample& last() const { return last_; }

private:
    static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
    FrameSample current_, last_;
    Clock::time_point start_;
};

}  // namespace ms
