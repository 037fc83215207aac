/*
 * Runs the app's frames until one returns false; a failed open() skips close().
 */
#include "shell/desktop/window.h"

#include "shell/media/app.h"

namespace ms::shell {

int runWindowed(const Options& options) {
    WindowedApp app(options);
    if (int rc = app.open()) return rc;
    while (app.frame()) app.pace();
    return app.close();
}

}  // namespace ms::shell
