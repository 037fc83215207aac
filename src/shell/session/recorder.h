#pragma once
// Records the input of a run as an input script (--record): what the input layer latched each frame (keys
// held and let go, axis values), the player's clicks on UI buttons and a script's calls, with a wait-scene
// line at every change of scene and times counted from it. Played back with --input, the same seed and the
// same data, the run repeats: every line lands on the frame it was recorded in.
//
// Frame exactness rests on two things: times are written in milliseconds rounded down, so a line is due a
// little before its frame and well after the one before (any frame rate under 1000 fps); and a recorded
// run takes the fixed step of a headless run, windowed too (Session::frameDelta).
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/input.h"
#include "shell/session/key_axes.h"

namespace ms {
class Engine;
class SceneObject;
class UISlider;
}  // namespace ms

namespace ms::shell {

struct ScriptAction;

class Recorder {
public:
    explicit Recorder(Engine& e);
    ~Recorder();
    Recorder(const Recorder&) = delete;

    // Opens (replaces) the file and writes the header comment. False when it cannot be written. Lines
    // are flushed frame by frame, so a run that crashes leaves its input up to that frame.
    bool open(const std::string& file, const std::string& header);

    // At the input step of every frame, after every other feeder (script, bot): writes what the input
    // layer latched in the frame before, a wait-scene when the scene changed, then the clicks noted since.
    void update();
    // A click that ran (the window's pointer, a script line, the bot). Written at the next update().
    void noteClick(SceneObject& button);
    // A value the player set on a slider: written as a call of its SetValue.
    void noteSlider(UISlider& slider);
    // A script's call line that ran; written as it stood.
    void noteCall(const ScriptAction& a);
    // The input of the last frame and a quit at its time; closes the file. False when writing failed.
    bool finish();

    bool failed() const { return failed_; }

    // Shortest text that reads back (through the script parser) as exactly this value.
    static std::string formatValue(float v);
    // Seconds as written: milliseconds, rounded down.
    static std::string formatTime(double seconds);

private:
    void writeLatched(double at);
    void line(double at, const std::string& body);
    void emit(const std::string& text);
    std::string pathOf(SceneObject& o) const;

    Engine& engine_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool finished_ = false;

    double segmentStart_ = 0;
    std::string scene_;
    bool haveFrame_ = false;
    double frameAt_ = 0;  // the input-step time of the last frame seen
    std::set<KeyCode> held_;               // as the playback will hold them
    KeyAxes keyAxes_;                      // the playback's own WASD axes
    std::map<std::string, float> axes_;    // axis values the playback will have
    std::vector<std::string> pending_;     // click and call lines waiting for their time
};

}  // namespace ms::shell
