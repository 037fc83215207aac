/*
 * Turns the command line into options, runs the game headless or in a window, and exits with that
 * run's code.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "shell/session/cli.h"
#include "shell/session/session.h"
#include "shell/desktop/window.h"

int main(int argc, char** argv) {
    using namespace ms::shell;
    ParsedArgs parsed = parseArgs(std::vector<std::string>(argv + 1, argv + argc));
    // A parse error wins over help and exits with 2, where a run that throws exits with 1.
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "mechshift: %s\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    try {
        return parsed.options.headless ? runHeadless(parsed.options) : runWindowed(parsed.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mechshift: stopped by an error: %s\n", e.what());
        return 1;
    }
}
