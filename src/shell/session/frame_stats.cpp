/*
 * Gathers timings as frames finish and turns them into one JSON summary. record() appends to the
 * histories of frames and of the gaps between frames, with separate histories for frames in play,
 * and json() reduces each to a mean, two percentiles and a maximum. The histories are cut back in
 * long runs while the frame counter keeps the full total, so the report can cover fewer frames
 * than were recorded. Each call to record() measures against the end time left by the call before,
 * so it has to run once per frame, in order.
 */
#include "shell/session/frame_stats.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "io/files.h"

namespace ms::shell {

namespace {

// Set while the program's statics are built, before main: the nearest a program gets to its start.
const FrameStats::Clock::time_point g_processStart = FrameStats::Clock::now();

// Takes the list by value because sorting must not disturb the caller's frame order. An empty list
// gives JSON null, not zeros.
nlohmann::ordered_json summary(std::vector<double> v) {
    nlohmann::ordered_json j;
    if (v.empty()) return j;
    // pct() picks by index and needs ascending order: with 10 values p50 reads index ceil(5) - 1 =
    // 4 and p95 reads index ceil(9.5) - 1 = 9.
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    // Nearest rank: the smallest value with at least p of the frames at or below it.
    auto pct = [&](double p) { return v[size_t(std::max(0.0, std::ceil(p * double(v.size())) - 1))]; };
    auto r = [](double x) { return std::round(x * 1000) / 1000; };
    j["mean"] = r(sum / double(v.size()));
    j["p50"] = r(pct(0.50));
    j["p95"] = r(pct(0.95));
    j["max"] = r(v.back());
    return j;
}

}  // namespace

double FrameStats::sinceProcessStart(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - g_processStart).count();
}

double FrameStats::peakResidentMb() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void FrameStats::record(const FrameSample& s, const std::string& scene, bool inPlay) {
    const Clock::time_point now = Clock::now();
    if (!firstFrameOfScene_.count(scene)) firstFrameOfScene_[scene] = std::round(sinceProcessStart(now) * 10) / 10;
    // The first frame has no frame before it, so intervals_ stays one entry shorter than samples_.
    if (samples_.empty())
        firstFrameMs_ = sinceProcessStart(now);
    else
        intervals_.push_back(std::chrono::duration<double, std::milli>(now - lastEnd_).count());
    if (inPlay) {
        // An interval counts as play only when the frames at both of its ends were in play. The
        // entry read here is the one pushed just above.
        if (lastInPlay_ && !samples_.empty()) playIntervals_.push_back(intervals_.back());
        playFrameMs_.push_back(s.frameMs);
    }
    lastInPlay_ = inPlay;
    lastEnd_ = now;
    samples_.push_back(s);
    ++frames_;
    // A long session keeps the recent half of its frames for the summary.
    if (samples_.size() > kKeptFrames) {
        // At 200001 samples the oldest 100000 go and 100001 stay. Cutting in large blocks avoids
        // shifting the whole vector on every frame.
        samples_.erase(samples_.begin(), samples_.begin() + kKeptFrames / 2);
        if (intervals_.size() > kKeptFrames / 2) intervals_.erase(intervals_.begin(), intervals_.begin() + kKeptFrames / 2);
        for (auto* v : {&playFrameMs_, &playIntervals_})
            if (v->size() > kKeptFrames / 2) v->erase(v->begin(), v->begin() + kKeptFrames / 2);
    }
}

std::string FrameStats::json(bool windowed) const {
    // names[p] labels phaseMs[p], so the two must keep the same order.
    static const char* const names[kFramePhases] = {"game", "physics", "navigation", "drawBuild", "submitSwap"};
    nlohmann::ordered_json j;
    j["mode"] = windowed ? "windowed" : "headless";
    j["frames"] = frames_;
    if (samples_.size() != frames_) j["framesSummarised"] = samples_.size();  // the most recent ones
    std::vector<double> frame;
    frame.reserve(samples_.size());
    for (auto& s : samples_) frame.push_back(s.frameMs);
    j["frameMs"] = summary(frame);
    nlohmann::ordered_json phases = nlohmann::ordered_json::object();
    for (int p = 0; p < kFramePhases; ++p) {
        std::vector<double> v;
        v.reserve(samples_.size());
        for (auto& s : samples_) v.push_back(s.phaseMs[p]);
        phases[names[p]] = summary(v);
    }
    j["phasesMs"] = phases;
    if (windowed) {
        // Frame to frame on the wall clock: what the player sees, the frame cap included.
        j["intervalMs"] = summary(intervals_);
        double total = 0;
        for (double x : intervals_) total += x;
        // Intervals are in milliseconds: 120 of them totalling 2000 ms give 60. The test on total
        // avoids dividing by zero when there are none.
        j["fps"] = total > 0 ? std::round(double(intervals_.size()) * 1000.0 / total * 10) / 10 : 0;
        j["render_scale"] = std::round(renderScale_ * 1000) / 1000;
    }
    nlohmann::ordered_json play;
    play["frames"] = playFrameMs_.size();
    play["frameMs"] = summary(playFrameMs_);
    if (windowed) {
        play["intervalMs"] = summary(playIntervals_);
        double total = 0;
        for (double x : playIntervals_) total += x;
        play["fps"] = total > 0 ? std::round(double(playIntervals_.size()) * 1000.0 / total * 10) / 10 : 0;
    }
    j["inPlay"] = play;
    j["firstFrameMs"] = std::round(firstFrameMs_ * 10) / 10;
    j["firstFrameOfSceneMs"] = firstFrameOfScene_;
    j["peakResidentMb"] = std::round(peakResidentMb() * 10) / 10;
    return j.dump(1) + "\n";
}

bool FrameStats::write(const std::string& file, bool windowed) const {
    return writeFileAtomic(file, json(windowed));
}

}  // namespace ms::shell
