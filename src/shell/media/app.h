#pragma once
// The windowed game: an SDL2 window with a GL context (OpenGL 3.3 core on the desktop, WebGL 2 in a browser),
// keyboard, mouse, touch and gamepad into the input layer, the renderer and the UI drawn each frame, SDL audio,
// the frame cap and the screenshot. A front end opens it, calls frame() once a frame (a loop of its own on
// the desktop, the browser's animation frames on the web) and closes it.
#include <memory>

#include "shell/session/cli.h"

namespace ms::shell {

class Session;

class WindowedApp {
public:
    explicit WindowedApp(const Options& options);
    ~WindowedApp();
    WindowedApp(const WindowedApp&) = delete;
    WindowedApp& operator=(const WindowedApp&) = delete;

    // Window, context, renderer and the session's start. 0 when frames can run, else the exit code.
    int open();
    // One frame: events, the session's step, drawing, the pointer, audio. False once the run should end.
    bool frame();
    // Waits for the frame cap's next beat (the desktop's loop; a browser paces frames itself).
    void pace();
    // The screenshot, the frame-work summary and the session's finish: the run's exit code.
    int close();

    Session& session();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace ms::shell
