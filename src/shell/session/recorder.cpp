#include "shell/session/recorder.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "presentation/ui.h"
#include "shell/session/input_script.h"

namespace ms::shell {

namespace {

// Every key the input layer knows, in a fixed order (letters, digits, then the named keys).
const std::vector<KeyCode>& allKeys() {
    static const std::vector<KeyCode> keys = [] {
        std::vector<KeyCode> k;
        for (int c = 'a'; c <= 'z'; ++c) k.push_back(static_cast<KeyCode>(c));
        for (int c = '0'; c <= '9'; ++c) k.push_back(static_cast<KeyCode>(c));
        for (int c = static_cast<int>(KeyCode::Space); c <= static_cast<int>(KeyCode::JoystickButton7); ++c)
            k.push_back(static_cast<KeyCode>(c));
        return k;
    }();
    return keys;
}

// A word of a script line, quoted when the tokenizer would split or cut it.
std::string word(const std::string& w) {
    bool plain = !w.empty();
    for (char c : w)
        if (c == ' ' || c == '\t' || c == '\r' || c == '"' || c == '#' || c == '\\') plain = false;
    if (plain) return w;
    std::string out = "\"";
    for (char c : w) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

std::string Recorder::formatValue(float v) {
    // The parser reads a double and narrows it: the float's own shortest text nearly always survives
    // that; where it does not, the double's (exact for every float) does.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (static_cast<float>(std::strtod(s.c_str(), nullptr)) == v) return s;
    r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v));
    return std::string(buf, r.ptr);
}

std::string Recorder::formatTime(double seconds) {
    const long long ms = static_cast<long long>(std::floor(seconds * 1000.0));
    const long long whole = ms / 1000, frac = ms % 1000;
    if (frac == 0) return std::to_string(whole);
    std::string f = std::to_string(frac);
    f.insert(0, 3 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    return std::to_string(whole) + "." + f;
}

Recorder::Recorder(Engine& e) : engine_(e) {
    segmentStart_ = e.time().unscaledTime;
    scene_ = e.scenes().activeName();
}

Recorder::~Recorder() {
    if (file_) std::fclose(file_);
}

bool Recorder::open(const std::string& file, const std::string& header) {
    file_ = std::fopen(file.c_str(), "w");
    if (!file_) return false;
    emit(header);
    std::fflush(file_);
    return !failed_;
}

void Recorder::emit(const std::string& text) {
    if (finished_) return;
    if (file_ && std::fputs(text.c_str(), file_) < 0) failed_ = true;
}

void Recorder::line(double at, const std::string& body) {
    const double rel = std::max(0.0, at - segmentStart_);
    emit(formatTime(rel) + " " + body + "\n");
}

std::string Recorder::pathOf(SceneObject& o) const {
    // The plain path when it finds this object (the script looks in the active scene first, then among the
    // objects kept across scenes); else with the scene's name in front.
    std::string path = o.path();
    if (findScriptObject(engine_, path) == &o) return path;
    if (o.scene()) return o.scene()->name() + "/" + path;
    return path;
}

void Recorder::noteClick(SceneObject& button) {
    if (finished_) return;
    pending_.push_back("click " + word(pathOf(button)));
}

void Recorder::noteSlider(UISlider& slider) {
    if (finished_) return;
    const std::string head = "call " + word(pathOf(slider.object())) + " UISlider SetValue ";
    // A drag moves it many times a frame; the last value is the one the frame sees.
    if (!pending_.empty() && pending_.back().rfind(head, 0) == 0) pending_.pop_back();
    pending_.push_back(head + formatValue(slider.value));
}

void Recorder::noteCall(const ScriptAction& a) {
    if (finished_) return;
    // Appended piece by piece: GCC 12 misreads "literal" + a temporary string as an overlapping copy.
    std::string s = "call ";
    s += word(a.path);
    s += ' ';
    s += word(a.component);
    s += ' ';
    s += word(a.operation);
    if (a.argument) {
        s += ' ';
        s += word(*a.argument);
    }
    pending_.push_back(std::move(s));
}

void Recorder::writeLatched(double at) {
    const Input& in = engine_.input();
    std::string out;
    for (KeyCode k : allKeys()) {
        const bool down = in.getKey(k);
        if (down == (held_.count(k) > 0)) continue;
        if (down)
            held_.insert(k);
        else
            held_.erase(k);
        line(at, std::string(down ? "hold " : "release ") + keyCodeName(k));
        // The script moves the WASD axes with the key, as the keyboard does.
        if (KeyAxes::isAxisKey(k)) {
            keyAxes_.set(k, down);
            const bool horizontal =
                k == KeyCode::A || k == KeyCode::D || k == KeyCode::LeftArrow || k == KeyCode::RightArrow;
            if (horizontal)
                axes_["Horizontal"] = keyAxes_.horizontal();
            else
                axes_["Vertical"] = keyAxes_.vertical();
        }
    }
    for (const std::string& name : in.axisNames()) {
        const float v = in.getAxis(name);
        auto it = axes_.find(name);
        const float playback = it == axes_.end() ? 0.0f : it->second;
        if (v == playback) continue;
        axes_[name] = v;
        line(at, "axis " + word(name) + " " + formatValue(v));
    }
    // Axes the playback has set but the run no longer names read 0 in the run.
    for (auto& [name, v] : axes_) {
        if (v == 0 || in.getAxis(name) != 0) continue;
        v = 0;
        line(at, "axis " + word(name) + " 0");
    }
}

void Recorder::update() {
    if (finished_) return;
    const double now = engine_.time().unscaledTime;
    if (haveFrame_) writeLatched(frameAt_);
    const std::string scene = engine_.scenes().activeName();
    if (scene != scene_) {
        scene_ = scene;
        segmentStart_ = now;
        emit("wait-scene " + word(scene) + "\n");
    }
    for (const std::string& p : pending_) line(now, p);
    pending_.clear();
    haveFrame_ = true;
    frameAt_ = now;
    if (file_ && std::fflush(file_) != 0) failed_ = true;
}

bool Recorder::finish() {
    if (finished_) return !failed_;
    if (haveFrame_) {
        writeLatched(frameAt_);
        // Clicks after the last frame changed nothing the run saw; played back they would.
        pending_.clear();
        line(frameAt_, "quit");
    }
    finished_ = true;
    if (file_) {
        if (std::fclose(file_) != 0) failed_ = true;
        file_ = nullptr;
    }
    return !failed_;
}

}  // namespace ms::shell
