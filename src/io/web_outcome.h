#pragma once
// What both web back ends (libcurl on a worker thread, the page's fetch) share: the finishers that hand an
// outcome to the main loop, as text or as bytes; the platform settings' forced reachability.
#include <functional>
#include <optional>

#include "io/web.h"

namespace ms::web::detail {

using Finish = std::function<void(TextOutcome&&)>;

Finish postText(std::function<void(TextOutcome)> done);
Finish postBytes(std::function<void(BytesOutcome)> done);

// The reachability the platform settings force, if any (tests, offline play).
std::optional<Reachability> reachabilityOverride();

}  // namespace ms::web::detail
