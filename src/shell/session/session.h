#pragma once
// One run of the game, windowed or headless: data folder, seed, log file, engine with every type
// registered, the input script and the bot, the first scene, the stop conditions and the dump at exit.
// The window (main.cpp and friends) and the headless runner below both drive it frame by frame.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/session/bot.h"
#include "shell/session/cli.h"
#include "shell/session/frame_stats.h"
#include "shell/session/input_script.h"
#include "shell/session/recorder.h"

namespace ms {
class Engine;
class SceneObject;
class UISlider;
}

namespace ms::shell {

class Session {
public:
    explicit Session(Options options);
    ~Session();
    Session(const Session&) = delete;

    // Everything up to the first scene. 0 when the run can begin, else its exit code (the reason is on
    // standard error and in the log).
    int start();
    Engine& engine() { return *engine_; }
    const Options& options() const { return options_; }

    // One frame; realDelta < 0 takes the headless step. False once the run is over.
    // App pause: while a full-screen ad shows (or the shell holds the game, window out of focus) the engine
    // is not stepped — no frame, physics, routine or input step, game time stands still — and the run's
    // frame and time limits still count, so a run cannot hang behind an ad.
    bool step(float realDelta = -1);
    // The window's frame time to step with: a recorded run takes the headless step (-1), so it plays back
    // alike.
    float frameDelta(float realDelta) const;
    // A slider value the window's pointer set (recorded with --record; clicks reach it by themselves).
    void noteSlider(UISlider& slider);
    Recorder* recorder() { return recorder_ ? &*recorder_ : nullptr; }
    FrameStats* stats() { return stats_ ? &*stats_ : nullptr; }  // with --stats
    bool held() const { return held_; }
    // Holds the game while the window is out of focus (the shell decides; scripted runs never do).
    void setAppPaused(bool on) { appPaused_ = on; }
    // Frames not stepped because of the hold, over the run.
    long heldFrames() const { return heldFrames_; }
    bool over() const { return over_; }
    // Ends the run at the end of this frame (window closed).
    void requestQuit() { over_ = true; }
    int exitCode() const { return exitCode_; }
    // The dump, if asked for; returns the exit code of the run.
    int finish();

    // Errors of the run go to standard error as well as the log.
    void report(const std::string& message, int exitCode);

private:
    void checkLimits();
    void endAutoplay();
    bool startRecording();  // false: reported
    bool steppedClock() const;
    void paceForOutsideWork();
    void logNewSounds();
    Options options_;
    std::unique_ptr<Engine> engine_;
    std::optional<ScriptRunner> script_;
    std::optional<Bot> bot_;
    std::optional<Recorder> recorder_;
    bool inFrame_ = false;  // past the input step of a frame: clicks now are the game's own
    std::optional<FrameStats> stats_;
    struct LogFile;
    std::shared_ptr<LogFile> logFile_;  // shared with the sink, which worker threads may be running
    size_t soundsLogged_ = 0;  // played sounds already written to the log file
    int logSink_ = 0;
    bool echo_ = false;
    bool over_ = false;
    bool held_ = false, appPaused_ = false;
    long heldFrames_ = 0;
    double heldSeconds_ = 0;
    bool finished_ = false;
    int exitCode_ = 0;
    bool scriptPaced_ = false;  // headless, scripted, no limit given: the script sets the length
    long scriptDoneFrame_ = -1;
    std::chrono::steady_clock::time_point wallStart_, lastFrameWall_;
};

// The whole headless run: start, frames until a limit, finish. Returns the exit code.
int runHeadless(const Options& options);

}  // namespace ms::shell
