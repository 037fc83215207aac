// The browser front end: the page's address options, the data folder the page keeps in IndexedDB
// (mounted and loaded by page.js before main runs), the log to the browser console, and the windowed app
// driven by the browser's animation frames.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scenes.h"
#include "shell/media/app.h"
#include "shell/session/cli.h"
#include "shell/session/play_state.h"
#include "shell/session/session.h"
#include "shell/web/url_options.h"

namespace {

using ms::shell::WindowedApp;

// Where page.js keeps what it set up before main: the persisted data folder and a fetched input script.
constexpr const char* kDataDir = "/data";
constexpr const char* kScriptPath = "/tmp/input.txt";

std::unique_ptr<WindowedApp> app;
std::string sceneShown;
bool playing = false;

// The page follows the scene and whether play runs (the test's timing and screenshot go by them).
void tellPage() {
    ms::Engine& eng = app->session().engine();
    const std::string scene = eng.scenes().activeName();
    if (scene != sceneShown) {
        sceneShown = scene;
        EM_ASM({ if (Module.msScene) Module.msScene(UTF8ToString($0)); }, scene.c_str());
    }
    const bool nowPlaying = ms::shell::playWantsPointer(eng);
    if (nowPlaying != playing) {
        playing = nowPlaying;
        EM_ASM({ Module.msPlaying = !!$0; }, playing ? 1 : 0);
    }
}

// The run is over: the page learns its exit code (and shows it; the test reads it from there).
void finished(int code, const std::string& reason) {
    EM_ASM({ if (Module.msFinished) Module.msFinished($0, UTF8ToString($1)); }, code, reason.c_str());
}

void frame() {
    bool more = false;
    try {
        more = app->frame();
    } catch (const std::exception& e) {
        emscripten_cancel_main_loop();
        finished(1, std::string("stopped by an error: ") + e.what());
        return;
    }
    if (more) {
        tellPage();
        return;
    }
    emscripten_cancel_main_loop();
    const int code = app->close();
    app.reset();
    finished(code, code == 0 ? "" : "the run ended with exit code " + std::to_string(code));
}

}  // namespace

int main() {
    // Every diagnostic line to the browser console, as the desktop writes them to its log.
    ms::log::addSink([](const ms::log::Line& l) {
        EM_ASM({ Module.msLine(UTF8ToString($0), $1, $2); }, l.text.c_str(), l.level == ms::log::Level::Error ? 1 : 0,
               static_cast<double>(l.frame));
    });
    char* query = emscripten_run_script_string("Module.msQuery || ''");
    ms::shell::ParsedArgs parsed = ms::shell::optionsFromQuery(query ? query : "", kScriptPath);
    if (!parsed.error.empty()) {
        finished(2, parsed.error);
        return 2;
    }
    parsed.options.dataDir = kDataDir;
    try {
        app = std::make_unique<WindowedApp>(parsed.options);
        if (int rc = app->open()) {
            app.reset();
            finished(rc, "the game could not start (exit code " + std::to_string(rc) + ")");
            return rc;
        }
    } catch (const std::exception& e) {
        app.reset();
        finished(1, std::string("stopped by an error: ") + e.what());
        return 1;
    }
    // The browser paces the frames (its animation frames); main returns and the page keeps running.
    emscripten_set_main_loop(frame, 0, false);
    return 0;
}
