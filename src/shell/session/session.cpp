#include "shell/session/session.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "game/register.h"
#include "engine/engine.h"
#include "io/files.h"
#include "engine/log.h"
#include "engine/random.h"
#include "promo/promo_image.h"
#include "sdk/ads_sdk.h"
#include "sdk/sdk_worker.h"
#include "io/web.h"
#include "presentation/audio.h"
#include "presentation/ui.h"
#include "shell/session/dump.h"
#include "shell/session/play_state.h"
#include "shell/session/sandbox.h"

namespace ms::shell {

struct Session::LogFile {
    std::mutex mutex;
    std::FILE* file = nullptr;
    void write(const log::Line& l) {
        std::lock_guard lock(mutex);
        if (!file) return;
        std::fprintf(file, "%s\n", log::format(l).c_str());
        std::fflush(file);  // the lines before a crash are the ones that matter
    }
    void close() {
        std::lock_guard lock(mutex);
        if (file) std::fclose(file);
        file = nullptr;
    }
};

// ---- Session -----------------------------------------------------------------------------------------

Session::Session(Options options) : options_(std::move(options)) {}

Session::~Session() {
    if (recorder_) UIButton::clickObserver() = nullptr;
    bot_.reset();  // it listens to the engine's scene loads
    engine_.reset();
    if (steppedClock()) sdk::useSteppedClock(false);
    if (logSink_) log::removeSink(logSink_);
    if (logFile_) logFile_->close();
    if (echo_) log::setEcho(false);
    log::setRetention(log::kDefaultRetention);
}

void Session::report(const std::string& message, int exitCode) {
    if (!echo_) std::fprintf(stderr, "mechshift: %s\n", message.c_str());
    log::error(message);
    exitCode_ = exitCode;
    over_ = true;
}

int Session::start() {
    if (!options_.dataDir.empty()) setDataDir(options_.dataDir);
    if (steppedClock()) sdk::useSteppedClock(true);
    if (options_.seed) random().seed(*options_.seed);

    // Output files may name folders that do not exist yet (a fresh results folder).
    for (const std::string* out : {&options_.logFile, &options_.dumpFile, &options_.screenshotFile,
                                   &options_.recordFile, &options_.statsFile}) {
        const std::filesystem::path dir = std::filesystem::path(*out).parent_path();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    }
    if (!options_.logFile.empty()) {
        std::FILE* f = std::fopen(options_.logFile.c_str(), "w");
        if (!f) {
            std::fprintf(stderr, "mechshift: cannot write the log file %s\n", options_.logFile.c_str());
            return exitCode_ = 1;
        }
        logFile_ = std::make_shared<LogFile>();
        logFile_->file = f;
        logSink_ = log::addSink([target = logFile_](const log::Line& l) { target->write(l); });
    } else {
        log::setEcho(true);
        echo_ = true;
    }

    // Every line goes to the log file or stderr: memory keeps only the recent ones (a long session
    // writes some ten lines a level).
    log::setRetention(2000);
    // Saves killed mid-write leave their temporary files; nothing else is writing yet.
    if (int n = removeStaleTempFiles(dataDir()) +
                (isSymlink(Promo_Image::folder()) ? 0 : removeStaleTempFiles(Promo_Image::folder())))
        log::info("removed " + std::to_string(n) + " temporary files of interrupted saves");

    EngineConfig config;
    if (!options_.assetsDir.empty()) config.assetsDir = options_.assetsDir;
    config.headless = options_.headless;
    engine_ = std::make_unique<Engine>(config);
    registerGameComponents(engine_->registry());
    registerShellComponents(engine_->registry());

    std::vector<ScriptAction> actions;
    if (!options_.inputFile.empty()) {
        std::string why;
        auto text = readInputScript(options_.inputFile, &why);
        if (!text) {
            report("cannot read the input script " + options_.inputFile + ": " + why, 2);
            return exitCode_;
        }
        ParsedScript parsed = parseInputScript(*text, &engine_->registry());
        if (parsed.error) {
            report("input script " + options_.inputFile + ": " + parsed.error->text(), 2);
            return exitCode_;
        }
        actions = std::move(parsed.actions);
    }

    std::string scene = options_.scene;
    if (scene.empty()) {
        if (engine_->scenes().buildOrder().empty()) {
            report("no scene to start: assets/build.json lists none", 1);
            return exitCode_;
        }
        scene = engine_->scenes().buildOrder().front();
    }
    try {
        engine_->scenes().loadNow(scene);
    } catch (const LoadError& e) {
        report("cannot start scene " + scene + ": " + e.what(), 1);
        return exitCode_;
    }

    if (!options_.inputFile.empty()) script_.emplace(*engine_, std::move(actions));
    if (options_.autoplay) bot_.emplace(*engine_, options_.autoplayLevels, options_.autoplayPolicy);
    if (!options_.recordFile.empty() && !startRecording()) return exitCode_;
    if (!options_.statsFile.empty()) stats_.emplace();
    engine_->setInputCallback([this] {
        if (script_) script_->update();
        if (bot_) bot_->update();
        if (recorder_) recorder_->update();  // last: it writes what the others fed
        inFrame_ = true;
    });
    if (options_.headless && !options_.frames && !options_.seconds) {
        if (script_)
            scriptPaced_ = true;
        else if (!bot_)  // the bot ends the run when the campaign is won
            options_.frames = kDefaultHeadlessFrames;
    }
    wallStart_ = std::chrono::steady_clock::now();
    return 0;
}

bool Session::step(float realDelta) {
    if (over_) return false;
    if (realDelta < 0) {
        paceForOutsideWork();
        sdk::advanceClock(engine_->config().headlessStep);
    }
    const bool hold = appPaused_ || ads_sdk::showing().has_value();
    if (hold != held_) {
        held_ = hold;
        // Keys let go behind the ad must not stay down, nor a press land when it closes.
        if (hold) engine_->input().releaseAll();
    }
    if (hold) {
        ++heldFrames_;
        heldSeconds_ += realDelta < 0 ? engine_->config().headlessStep : realDelta;
    } else {
        engine_->step(realDelta);
    }
    inFrame_ = false;
    logNewSounds();
    if (stats_) {
        const Scene* active = engine_->scenes().active();
        stats_->record(engine_->frameTimer().last(), active ? active->name() : std::string(), playWantsPointer(*engine_));
    }
    checkLimits();
    return !over_;
}

// The log file lists what was heard with the game's own lines, so a run reads in order (not through the
// game's log: its lines are the game's).
void Session::logNewSounds() {
    if (!logFile_) return;
    auto* out = engine_->findService<AudioOutput>();
    if (!out) return;
    const auto& played = out->played();
    if (soundsLogged_ > played.size()) soundsLogged_ = 0;
    for (; soundsLogged_ < played.size(); ++soundsLogged_) {
        const PlayedSound& p = played[soundsLogged_];
        logFile_->write(log::Line{log::Level::Info, std::string(p.music ? "music " : "sound ") + p.clip, p.frame, {}});
    }
}

// Headless frames run as fast as they can, far ahead of a server's answer, which comes in real time.
// While a request is under way the frames keep real time, as a player's would, so a scripted run sees the
// answer after about as many frames as in the window. (The SDK clock is stepped with the frames instead.)
void Session::paceForOutsideWork() {
    const auto now = std::chrono::steady_clock::now();
    if (web::outstanding() > 0) {
        const auto due = lastFrameWall_ + std::chrono::microseconds(16667);
        if (now < due) std::this_thread::sleep_until(due);
    }
    lastFrameWall_ = std::chrono::steady_clock::now();
}

// The run's result, one line a level, on standard output and in the log.
void Session::endAutoplay() {
    log::info("autoplay: " + std::to_string(bot_->levelsWon()) + " levels won");
    for (const LevelResult& r : bot_->results()) {
        log::info(r.line());
        std::printf("%s\n", r.line().c_str());
    }
    std::fflush(stdout);
}

void Session::checkLimits() {
    if (script_ && script_->failed()) {
        report("input script " + options_.inputFile + ": " + script_->error()->text(), 2);
        return;
    }
    if (script_ && script_->quitRequested()) over_ = true;
    if (engine_->quitRequested()) over_ = true;
    if (bot_ && bot_->finished()) {
        if (!over_) endAutoplay();
        over_ = true;
    }
    if (bot_ && options_.headless && !options_.frames && !options_.seconds &&
        engine_->time().frameCount >= kBotFrameLimit && !over_) {
        endAutoplay();  // a bot that cannot win still ends
        over_ = true;
    }
    const Time& t = engine_->time();
    if (options_.frames && t.frameCount + heldFrames_ >= *options_.frames) over_ = true;
    if (options_.seconds && t.unscaledTime + heldSeconds_ >= *options_.seconds - 1e-9) over_ = true;
    if (scriptPaced_) {
        if (scriptDoneFrame_ < 0 && script_->done()) scriptDoneFrame_ = t.frameCount;
        if (scriptDoneFrame_ >= 0 && t.frameCount - scriptDoneFrame_ >= kDefaultHeadlessFrames) over_ = true;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart_;
        if (wall.count() >= kScriptWallLimit) over_ = true;
    }
}

int Session::finish() {
    if (finished_ || !engine_) return exitCode_;
    finished_ = true;
    if (recorder_ && !recorder_->finish()) report("cannot write the recording " + options_.recordFile, 1);
    if (script_ && !script_->failed())
        if (int line = script_->waitingLine()) {
            log::error("input script " + options_.inputFile + ": line " + std::to_string(line) +
                       ": the run ended while waiting for a scene");
            if (exitCode_ == 0) exitCode_ = 2;  // the script did not run to its end
        }
    if (!options_.dumpFile.empty()) {
        nlohmann::json extra;
        extra["exitCode"] = exitCode_;
        if (!writeDump(*engine_, options_.dumpFile, extra)) report("cannot write the dump " + options_.dumpFile, 1);
    }
    if (stats_ && !stats_->write(options_.statsFile, !options_.headless))
        report("cannot write the stats " + options_.statsFile, 1);
    return exitCode_;
}

int runHeadless(const Options& options) {
    Options o = options;
    o.headless = true;
    Session s(o);
    if (int rc = s.start()) return rc;
    while (s.step()) {
    }
    return s.finish();
}

// ---- recording ---------------------------------------------------------------------------------------

bool Session::startRecording() {
    recorder_.emplace(*engine_);
    std::string header = "# mechshift input recording\n# play back: mechshift --headless --input FILE";
    if (options_.seed) header += " --seed " + std::to_string(*options_.seed);
    header += " --scene " + engine_->scenes().activeName();
    header += "\n# (with the same data folder contents as at the start of the recorded run)\n";
    if (!recorder_->open(options_.recordFile, header)) {
        recorder_.reset();
        report("cannot write the recording " + options_.recordFile, 1);
        return false;
    }
    // Clicks reach the recorder from the buttons themselves, whoever clicks at the input step or between
    // frames (script, bot, window). A click made inside the frame is the game's own (a key that presses
    // an on-screen button): the recorded key makes it again.
    UIButton::clickObserver() = [this](UIButton& b) {
        if (!inFrame_) recorder_->noteClick(b.object());
    };
    if (script_) script_->setObserver([this](const ScriptAction& a, SceneObject*) {
        if (a.kind == ScriptAction::Kind::Call) recorder_->noteCall(a);
    });
    return true;
}

float Session::frameDelta(float realDelta) const { return recorder_ ? -1.0f : realDelta; }

// The SDK simulations count in frames headless; a recorded run counts so too, so its ads load and end on
// the same frames when it plays back headless.
bool Session::steppedClock() const { return options_.headless || !options_.recordFile.empty(); }

void Session::noteSlider(UISlider& slider) {
    if (recorder_) recorder_->noteSlider(slider);
}

}  // namespace ms::shell
