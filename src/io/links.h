#pragma once
// Opening a link with the desktop's handler (a store page, a browser).
//
// Only http, https and market links are accepted; anything else (file:, javascript:, a bare path, an
// option-like "-x") is refused and logged. An accepted link is handed to xdg-open as one argument of a
// spawned process — never through a shell — and the call does not wait for it. Headless runs and tests
// only record the request (the default until the shell switches to Mode::Launch).
#include <string>
#include <string_view>
#include <vector>

namespace ms::links {

enum class Mode { Record, Launch };
void setMode(Mode mode);
Mode mode();

// True when the link was accepted (recorded, and launched in Mode::Launch).
bool open(std::string_view url);

// Whether open() would accept this link: scheme http, https or market (any letter case), something after
// the colon, no control characters or blanks.
bool allowed(std::string_view url);

// Every accepted link since the last clear, in order.
std::vector<std::string> requests();
void clearRequests();

}  // namespace ms::links
