#pragma once
// The page's address options, as the desktop's command line: ?scene=NAME, ?seed=N, ?autoplay (the whole
// campaign) or ?autoplay=N (stop after N levels won), ?frames=N, ?seconds=S, and ?input=NAME, a script
// the page fetched beside itself (it is read from `scriptPath`). Unknown options are an error, as unknown
// flags are; the same checks and messages as the command line.
#include <string>
#include <string_view>

#include "shell/session/cli.h"

namespace ms::shell {

// `query` is location.search, with or without its leading '?'.
ParsedArgs optionsFromQuery(std::string_view query, const std::string& scriptPath);

// %XX and '+' decoded; a malformed escape is kept as written.
std::string decodeQueryPart(std::string_view part);

}  // namespace ms::shell
