#pragma once
// --stats FILE: every frame's time and its split by phase, written as JSON at the end of the run, with the
// time from the start of the process to the first frame and the peak resident memory.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "engine/frame_timer.h"

namespace ms::shell {

class FrameStats {
public:
    using Clock = std::chrono::steady_clock;

    // After each frame: its phases, and the wall time since the frame before (windowed, with the cap's
    // wait; headless, the frame itself).
    // `scene` is the active scene's name: the first frame of each scene is kept (start to main menu).
    // `inPlay`: the player is in control (no menu, cut-scene, pause or ad); those frames are also summed up
    // on their own ("inPlay"), the figure a render benchmark wants.
    void record(const FrameSample& s, const std::string& scene, bool inPlay = false);
    size_t frames() const { return frames_; }
    // Windowed: the share of the window's width (and height) the scene was last drawn at; 1 at full size.
    void setRenderScale(double s) { renderScale_ = s; }
    static constexpr size_t kKeptFrames = 200000;
    // The summary (without the per-frame lists).
    std::string json(bool windowed) const;
    bool write(const std::string& file, bool windowed) const;

    // Milliseconds from the process's start (as near as a program sees it) to the given time.
    static double sinceProcessStart(Clock::time_point t);
    // Peak resident memory of the process in megabytes; 0 when unknown.
    static double peakResidentMb();

private:
    std::vector<FrameSample> samples_;
    std::vector<double> intervals_;
    std::vector<double> playFrameMs_, playIntervals_;  // frames in play; intervals between two such frames
    bool lastInPlay_ = false;
    Clock::time_point lastEnd_{};
    size_t frames_ = 0;
    double firstFrameMs_ = 0;
    double renderScale_ = 1;
    std::map<std::string, double> firstFrameOfScene_;
};

}  // namespace ms::shell
