#pragma once
// The windowed run: an SDL2 window with an OpenGL 3.3 context, keyboard/mouse/gamepad into the input
// layer, the renderer and the UI drawn each frame, SDL audio, the frame cap and the screenshot.
#include "shell/session/cli.h"

namespace ms::shell {

int runWindowed(const Options& options);

}  // namespace ms::shell
