#pragma once
// The desktop's windowed run: the windowed app driven by a loop of its own, paced by the frame cap.
#include "shell/session/cli.h"

namespace ms::shell {

int runWindowed(const Options& options);

}  // namespace ms::shell
