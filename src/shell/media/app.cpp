#include "shell/media/app.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <vector>
#include <optional>

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "sdk/ads_sdk.h"
#include "presentation/audio.h"
#include "presentation/camera.h"
#include "presentation/ui.h"
#include "engine/engine.h"
#include "io/files.h"
#include "io/image.h"
#include "engine/log.h"
#include "shell/media/audio_out.h"
#include "shell/media/gl.h"
#include "shell/session/key_axes.h"
#include "shell/session/play_state.h"
#include "shell/media/raster_threads.h"
#include "shell/media/renderer.h"
#include "shell/media/touch_controls.h"
#include "shell/session/session.h"
#include "shell/media/ui_draw.h"

namespace ms::shell {

namespace {

constexpr float kMouseAxisPerPixel = 0.1f;
constexpr float kWheelAxisPerNotch = 0.1f;
constexpr float kStickDeadZone = 0.2f;

KeyCode keyFor(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>('a' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<KeyCode>('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
    switch (k) {
        case SDLK_SPACE: return KeyCode::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KeyCode::Return;
        case SDLK_ESCAPE: return KeyCode::Escape;
        case SDLK_TAB: return KeyCode::Tab;
        case SDLK_BACKSPACE: return KeyCode::Backspace;
        case SDLK_LSHIFT: return KeyCode::LeftShift;
        case SDLK_RSHIFT: return KeyCode::RightShift;
        case SDLK_LCTRL: return KeyCode::LeftControl;
        case SDLK_RCTRL: return KeyCode::RightControl;
        case SDLK_LALT: return KeyCode::LeftAlt;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        default: return KeyCode::None;
    }
}

KeyCode padButtonFor(Uint8 b) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A: return KeyCode::Space;  // jump
        case SDL_CONTROLLER_BUTTON_X: return KeyCode::J;      // punch
        case SDL_CONTROLLER_BUTTON_B: return KeyCode::E;      // switch form
        case SDL_CONTROLLER_BUTTON_Y: return KeyCode::V;      // fire
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return KeyCode::L;  // boost
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return KeyCode::K;   // kick (robot), primary attack (flying)
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return KeyCode::H;     // missiles
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return KeyCode::U;        // climb
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return KeyCode::I;      // dive
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return KeyCode::F;      // back from flight
        case SDL_CONTROLLER_BUTTON_BACK: return KeyCode::T;           // to car and back
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return KeyCode::G;      // to the flying form
        default: return KeyCode::None;
    }
}

float stick(Sint16 raw) {
    const float v = std::max(-1.0f, raw / 32767.0f);
    if (std::abs(v) < kStickDeadZone) return 0;
    return (v - std::copysign(kStickDeadZone, v)) / (1 - kStickDeadZone);
}

// Everything the window owns, torn down in reverse order whatever way the run ends.
struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool sdl = false, imgui = false, imguiSdl = false, imguiGl = false;
    std::optional<Renderer> renderer;
    std::optional<UiDrawer> ui;
    AudioMixer audio;
    std::map<SDL_JoystickID, SDL_GameController*> pads;

    ~Window() {
        audio.close();
        for (auto& [id, p] : pads) SDL_GameControllerClose(p);
        ui.reset();
        renderer.reset();
        if (imguiGl) ImGui_ImplOpenGL3_Shutdown();
        if (imguiSdl) ImGui_ImplSDL2_Shutdown();
        if (imgui) ImGui::DestroyContext();
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        if (sdl) SDL_Quit();
    }
};

#ifdef __EMSCRIPTEN__
constexpr const char* kImguiGlsl = "#version 300 es";
constexpr const char* kContextName = "WebGL 2";
#else
constexpr const char* kImguiGlsl = "#version 330";
constexpr const char* kContextName = "OpenGL 3.3";
#endif

}  // namespace

struct WindowedApp::State {
    explicit State(const Options& options) : o(withWindow(options)), session(o) {}
    static Options withWindow(Options o) {
        o.headless = false;
        return o;
    }

    Options o;
    Session session;
    // Declared after the session: the window (and its audio) goes first, the session's engine last.
    Window w;
    bool offscreen = false;
    bool unattended = false;
    bool focused = true, captured = false, captureWarned = false;
    LookSettings look;
    KeyAxes keys;
    Vec2 pad{0};
    bool leftToUi = false;
    // A finger on an on-screen control (touch screens): it presses the control even while the mouse is
    // captured for looking around; one finger at a time. A finger anywhere else is the left button.
    bool fingerToUi = false, fingerIsMouse0 = false;
    SDL_FingerID uiFinger = 0, mouseFinger = 0;
    // In play, the fingers no control took: the virtual stick (left) and the drag to look (right).
    TouchControls touch;

    double freq = 1;
    std::vector<float> workMs;  // per frame, before the frame cap's wait: what the machine could do
    Uint64 last = 0;
    Uint64 frameStart = 0;
    double beat = 0;  // when the next frame is due to start, in seconds of the performance counter
    bool quit = false;

    Engine& engine() { return session.engine(); }

    std::pair<int, int> screen() const {
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(w.window, &dw, &dh);
        return std::pair(std::max(dw, 1), std::max(dh, 1));
    }

    Vec2 windowSize() const {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w.window, &ww, &wh);
        return Vec2(std::max(ww, 1), std::max(wh, 1));
    }

    Vec2 fingerAt(const SDL_TouchFingerEvent& f) const {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w.window, &ww, &wh);
        return Vec2(f.x * static_cast<float>(ww), f.y * static_cast<float>(wh));
    }

    void applyAxes() {
        Vec2 move = pad + touch.stick();
        if (glm::length(move) > 1) move = glm::normalize(move);
        keys.apply(engine().input(), move);
    }

    void drawTouchStick() {
        if (!touch.stickShown()) return;
        ImDrawList* d = ImGui::GetForegroundDrawList();
        const float r = touch.radius();
        d->AddCircleFilled(ImVec2(touch.base().x, touch.base().y), r, IM_COL32(255, 255, 255, 40), 40);
        d->AddCircle(ImVec2(touch.base().x, touch.base().y), r, IM_COL32(255, 255, 255, 110), 40, 3);
        d->AddCircleFilled(ImVec2(touch.knob().x, touch.knob().y), r * 0.45f, IM_COL32(255, 255, 255, 150), 32);
    }

    // What the frame will draw: the scene's lists and the HUD's, on the CPU alone.
    void prepareFrame() {
        auto [dw, dh] = screen();
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w.window, &ww, &wh);
        Camera::setScreenSize(Vec2(dw, dh));
        w.renderer->prepare(engine(), dw, dh);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        w.ui->draw(engine(), Vec2(std::max(ww, 1), std::max(wh, 1)));
        drawTouchStick();
        ImGui::Render();
        w.renderer->markPass("hud lists");
    }
    void submitFrame() {
        w.renderer->submit();
        w.ui->render(ImGui::GetDrawData());
        w.renderer->markPass("hud");
        if (FrameStats* st = session.stats()) st->setRenderScale(w.renderer->drawnScale());
    }
    void renderFrame() {
        prepareFrame();
        submitFrame();
    }

    // A frame's drawing is handed to the GL unfinished and shown only once the next frame has stepped and
    // made its lists: a software rasteriser works on it meanwhile, where waiting for it at once left the
    // game's thread idle for the whole of the rasterising (and the rasteriser idle while the game stepped).
    bool shown = true;
    void drawAhead() {
        {
            FrameTimer::Scope timed(engine().frameTimer(), FramePhase::DrawBuild);
            prepareFrame();
        }
        present();
        FrameTimer::Scope timed(engine().frameTimer(), FramePhase::DrawBuild);
        submitFrame();
        gl::Flush();
        shown = false;
    }
    void present() {
        if (shown) return;
        FrameTimer::Scope timed(engine().frameTimer(), FramePhase::Submit);
        SDL_GL_SwapWindow(w.window);
        if (offscreen) gl::Finish();  // llvmpipe would otherwise queue frames without bound
        shown = true;
        w.renderer->markPass("present");
    }

    int open();
    void handle(const SDL_Event& ev);
    bool frame();
    void pace();
    int close();
};

int WindowedApp::State::open() {
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "mechshift: no window: %s (try --headless)\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    w.sdl = true;
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // no gamepads is fine
#ifdef __EMSCRIPTEN__
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);  // ground shadows darken a pixel once
    w.window = SDL_CreateWindow("MechShift", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (w.window) w.context = SDL_GL_CreateContext(w.window);
    std::string error;
    if (!w.window || !w.context) {
        std::fprintf(stderr, "mechshift: no %s window: %s\n", kContextName, SDL_GetError());
        return 1;
    }
    SDL_GL_MakeCurrent(w.window, w.context);
    if (!gl::load(error)) {
        std::fprintf(stderr, "mechshift: OpenGL entry point missing: %s\n", error.c_str());
        return 1;
    }
    // No vsync under some servers (Xvfb): harmless, the frame cap paces the loop. Without a cap (measuring)
    // no vsync either.
    SDL_GL_SetSwapInterval(o.fpsCap == 0 ? 0 : 1);
    offscreen = std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") == 0;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    w.imgui = true;
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini in the working folder
    w.imguiSdl = ImGui_ImplSDL2_InitForOpenGL(w.window, w.context);
    w.imguiGl = ImGui_ImplOpenGL3_Init(kImguiGlsl);
    w.renderer.emplace();
    if (!w.renderer->init(error)) {
        std::fprintf(stderr, "mechshift: %s\n", error.c_str());
        return 1;
    }
    std::string rasterThreads;
    if (w.renderer->software()) spreadRasterThreads("llvmpipe-", rasterThreads);
    {
        auto [dw, dh] = screen();
        Camera::setScreenSize(Vec2(dw, dh));
    }
    if (int rc = session.start()) return rc;
    log::info("renderer: " + w.renderer->glRenderer() + (w.renderer->software() ? ", software: quality low" : ""));
    if (!rasterThreads.empty()) log::info("rasteriser threads: " + rasterThreads);
    Engine& eng = engine();
    const std::string assets = eng.config().assetsDir;
    w.ui.emplace();
    w.ui->init(assets);
    // A player closes test ads by hand; scripted and bot runs must not wait for one.
    // A recorded run is played back headless, where ads end by themselves: they must here too.
    ads_sdk::setAutoComplete(!o.inputFile.empty() || o.autoplay || !o.recordFile.empty());
    w.ui->setSliderObserver([this](UISlider& sl) { session.noteSlider(sl); });
    w.audio.open(assets);

    eng.setDrawCallback([this] {
        drawAhead();
    });

    unattended = !o.inputFile.empty() || o.autoplay;
    look = LookSettings::read();
    freq = static_cast<double>(SDL_GetPerformanceFrequency());
    last = SDL_GetPerformanceCounter();
    return 0;
}

void WindowedApp::State::handle(const SDL_Event& ev) {
    Engine& eng = engine();
    Input& in = eng.input();
    switch (ev.type) {
        case SDL_QUIT: quit = true; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (ev.key.repeat) break;
            const KeyCode k = keyFor(ev.key.keysym.sym);
            if (k == KeyCode::None) break;
            // Escape is the game's back key (it quits); P pauses, as the HUD button does.
            const bool down = ev.type == SDL_KEYDOWN;
            if (down && k == KeyCode::P && !session.held()) togglePause(eng);
            if (down)
                in.press(k);
            else
                in.release(k);
            if (KeyAxes::isAxisKey(k)) {
                keys.set(k, down);
                applyAxes();
            }
            break;
        }
        case SDL_MOUSEMOTION:
            if (ev.motion.which == SDL_TOUCH_MOUSEID && fingerToUi) break;  // a finger holding a control
            if (ev.motion.which == SDL_TOUCH_MOUSEID && touch.any()) break;  // the stick's or look finger
            // Looking around is play's; a trip to a button on a panel must not turn the camera.
            if (captured) {
                const float k = kMouseAxisPerPixel * look.sensitivity;
                in.addAxisDelta("Mouse X", ev.motion.xrel * k);
                in.addAxisDelta("Mouse Y", -ev.motion.yrel * k * (look.invertY ? -1.0f : 1.0f));
            } else {
                w.ui->pointerMoved(eng, Vec2(ev.motion.x, ev.motion.y));
            }
            break;
        case SDL_MOUSEWHEEL: in.addAxisDelta("Mouse ScrollWheel", ev.wheel.y * kWheelAxisPerNotch); break;
        case SDL_FINGERDOWN:
            // A touch screen only: a touchpad's fingers are the mouse's already.
            if (SDL_GetTouchDeviceType(ev.tfinger.touchId) != SDL_TOUCH_DEVICE_DIRECT) break;
            if (!fingerToUi && !leftToUi && w.ui->pointerDown(eng, fingerAt(ev.tfinger))) {
                fingerToUi = true;
                uiFinger = ev.tfinger.fingerId;
            } else if (playWantsPointer(eng) && touch.down(ev.tfinger.fingerId, fingerAt(ev.tfinger), windowSize())) {
                applyAxes();
            } else if (!fingerIsMouse0 && !UiDrawer::adShowing()) {
                fingerIsMouse0 = true;
                mouseFinger = ev.tfinger.fingerId;
                in.press(KeyCode::Mouse0);
            }
            break;
        case SDL_FINGERMOTION:
            if (fingerToUi && ev.tfinger.fingerId == uiFinger) w.ui->pointerMoved(eng, fingerAt(ev.tfinger));
            if (touch.owns(ev.tfinger.fingerId)) {
                const Vec2 d = touch.moved(ev.tfinger.fingerId, fingerAt(ev.tfinger));
                const float k = kMouseAxisPerPixel * look.sensitivity;
                in.addAxisDelta("Mouse X", d.x * k);
                in.addAxisDelta("Mouse Y", -d.y * k * (look.invertY ? -1.0f : 1.0f));
                applyAxes();
            }
            break;
        case SDL_FINGERUP:
            if (touch.up(ev.tfinger.fingerId)) {
                applyAxes();
            } else if (fingerToUi && ev.tfinger.fingerId == uiFinger) {
                w.ui->pointerUp(eng, fingerAt(ev.tfinger));
                fingerToUi = false;
            } else if (fingerIsMouse0 && ev.tfinger.fingerId == mouseFinger) {
                in.release(KeyCode::Mouse0);
                fingerIsMouse0 = false;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (ev.button.which == SDL_TOUCH_MOUSEID) break;  // a finger: handled as one above
            const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
            const Vec2 at(ev.button.x, ev.button.y);
            if (ev.button.button == SDL_BUTTON_LEFT) {
                // Over a button (or the ad on screen) the press is the UI's, not the game's Mouse0.
                if (down) {
                    leftToUi = !captured && w.ui->pointerDown(eng, at);
                    if (!leftToUi) in.press(KeyCode::Mouse0);
                } else if (leftToUi) {
                    w.ui->pointerUp(eng, at);
                    leftToUi = false;
                } else {
                    in.release(KeyCode::Mouse0);
                }
                break;
            }
            const KeyCode k = ev.button.button == SDL_BUTTON_RIGHT    ? KeyCode::Mouse1
                              : ev.button.button == SDL_BUTTON_MIDDLE ? KeyCode::Mouse2
                                                                      : KeyCode::None;
            if (k == KeyCode::None || UiDrawer::adShowing()) break;
            if (down)
                in.press(k);
            else
                in.release(k);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            if (SDL_GameController* p = SDL_GameControllerOpen(ev.cdevice.which))
                w.pads[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p))] = p;
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (auto it = w.pads.find(ev.cdevice.which); it != w.pads.end()) {
                SDL_GameControllerClose(it->second);
                w.pads.erase(it);
                pad = Vec2(0);
                applyAxes();
            }
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) pad.x = stick(ev.caxis.value);
            if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) pad.y = -stick(ev.caxis.value);  // up is +
            if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                applyAxes();
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (const KeyCode k = padButtonFor(ev.cbutton.button); k != KeyCode::None) {
                if (ev.type == SDL_CONTROLLERBUTTONDOWN)
                    in.press(k, false);
                else
                    in.release(k);
            }
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_LEAVE) w.ui->pointerLeft();
            if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Keys let go while another window has focus would stay down for ever.
                in.releaseAll();
                keys.clear();
                touch.clear();
                pad = Vec2(0);
                if (leftToUi || fingerToUi) w.ui->pointerUp(eng, Vec2(-1));
                leftToUi = fingerToUi = fingerIsMouse0 = false;
                // As a phone does for an app in the background: the game stops, and comes back
                // to its pause screen. Scripted and bot runs play on.
                focused = false;
                if (!unattended) {
                    pauseIfPlaying(eng);
                    session.setAppPaused(true);
                }
            }
            if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                focused = true;
                session.setAppPaused(false);
            }
            break;
        default: break;
    }
}

bool WindowedApp::State::frame() {
    if (quit || session.over()) return false;
    frameStart = SDL_GetPerformanceCounter();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        ImGui_ImplSDL2_ProcessEvent(&ev);
        handle(ev);
    }
    if (quit) return false;

    Engine& eng = engine();
    const Uint64 now = SDL_GetPerformanceCounter();
    const float dt = static_cast<float>((now - last) / freq);
    last = now;
    session.step(session.frameDelta(dt));
    if (session.held()) drawAhead();  // the engine did not step, so it did not draw: the ad or the paused look
    // The pointer: captured for looking around while playing, free for panels, pause and ads.
    {
        const bool want = focused && !leftToUi && playWantsPointer(eng);
        if (want != captured) {
            captured = want;
            if (SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE) != 0 && want && !captureWarned) {
                log::info(std::string("pointer not captured: ") + SDL_GetError());
                captureWarned = true;
            }
            if (!want) w.ui->pointerLeft();
        }
        if (eng.time().frameCount % 30 == 0) {
            look = LookSettings::read();
            const int q = QualitySetting::quality();  // the settings panel's choice; 0: by the rasteriser
            const Quality wantQ = q == 1 ? Quality::Low : q == 2 ? Quality::High
                                  : w.renderer->software() ? Quality::Low : Quality::High;
            if (wantQ != w.renderer->quality()) w.renderer->setQuality(wantQ);
        }
    }
    if (auto* out = eng.findService<AudioOutput>()) {
        Camera* cam = Camera::main();
        w.audio.sync(*out, cam ? cam->viewPosition() : Vec3(0), cam ? cam->viewRotation() * kRight : kRight);
    }
    workMs.push_back(static_cast<float>((SDL_GetPerformanceCounter() - frameStart) / freq * 1000.0));
    if (workMs.size() > 100000) workMs.erase(workMs.begin(), workMs.begin() + 50000);  // the recent half
    return !quit && !session.over();
}

void WindowedApp::State::pace() {
    const int target = o.fpsCap ? *o.fpsCap : engine().time().targetFrameRate;
    if (target <= 0) return;
    // Frames start on a steady beat, so a wake-up a little late is made up by the next wait rather than lost
    // from every frame; after a hitch of more than a frame the beat starts again from now instead of
    // rushing frames out to catch up.
    const double period = 1.0 / target;
    const double nowS = SDL_GetPerformanceCounter() / freq;
    beat = beat > 0 ? beat + period : frameStart / freq + period;
    if (beat < nowS - period) beat = nowS;
    for (;;) {
        const double left = beat - SDL_GetPerformanceCounter() / freq;
        if (left <= 0) break;
        if (left > 0.002)
            SDL_Delay(static_cast<Uint32>((left - 0.001) * 1000));
        else
            SDL_Delay(0);
    }
}

int WindowedApp::State::close() {
    if (!o.screenshotFile.empty()) {
        // The last frame again, into the back buffer, read before any swap.
        renderFrame();
        gl::Finish();
        auto [dw, dh] = screen();
        image::Image shot;
        shot.w = dw;
        shot.h = dh;
        shot.rgba = Renderer::readPixels(dw, dh);
        const auto png = image::encodePng(shot);
        if (png.empty() || !writeFileAtomic(o.screenshotFile, std::span<const std::uint8_t>(png)))
            session.report("cannot write the screenshot " + o.screenshotFile, 1);
    }
    engine().setDrawCallback({});
    if (workMs.size() > 30) {
        // The first frames build meshes and programs; the rest is the steady cost.
        std::vector<float> v(workMs.begin() + 10, workMs.end());
        double sum = 0;
        for (float x : v) sum += x;
        std::sort(v.begin(), v.end());
        char line[200];
        std::snprintf(line, sizeof line, "frame work: %zu frames, mean %.1f ms, p50 %.1f ms, p95 %.1f ms, max %.1f ms",
                      v.size(), sum / v.size(), v[v.size() / 2], v[v.size() * 95 / 100], v.back());
        log::info(line);
    }
    return session.finish();
}

WindowedApp::WindowedApp(const Options& options) : s_(std::make_unique<State>(options)) {}
WindowedApp::~WindowedApp() = default;
int WindowedApp::open() { return s_->open(); }
bool WindowedApp::frame() { return s_->frame(); }
void WindowedApp::pace() { s_->pace(); }
int WindowedApp::close() { return s_->close(); }
Session& WindowedApp::session() { return s_->session; }

}  // namespace ms::shell
