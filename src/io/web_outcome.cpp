/*
 * Turns a finished transfer into a callback on the main loop, and maps the platform setting to a
 * forced reachability. The back end calls the finisher wherever the transfer ended; only the
 * posted closure touches the caller's function.
 */
#include "io/web_outcome.h"

#include "engine/dispatch.h"
#include "io/settings.h"

namespace ms::web {

namespace detail {

// The finisher moves the callback out of itself into the posted closure, so it can be called only
// once.
Finish postText(std::function<void(TextOutcome)> done) {
    return [done = std::move(done)](TextOutcome&& o) mutable {
        mainLoop().post([done = std::move(done), o = std::move(o)]() mutable { done(std::move(o)); });
    };
}

Finish postBytes(std::function<void(BytesOutcome)> done) {
    return [done = std::move(done)](TextOutcome&& t) mutable {
        BytesOutcome o;
        o.ok = t.ok;
        o.httpStatus = t.httpStatus;
        o.error = std::move(t.error);
        // Copied byte by byte, since a string's buffer cannot be moved into a vector.
        o.body.assign(t.body.begin(), t.body.end());
        mainLoop().post([done = std::move(done), o = std::move(o)]() mutable { done(std::move(o)); });
    };
}

// None forces NotReachable, whereas Auto gives an empty optional, which sends the caller on to its
// own detection.
std::optional<Reachability> reachabilityOverride() {
    switch (settings::platform().reachability) {
        case settings::ReachabilityOverride::None: return Reachability::NotReachable;
        case settings::ReachabilityOverride::Carrier: return Reachability::ReachableViaCarrierDataNetwork;
        case settings::ReachabilityOverride::Local: return Reachability::ReachableViaLocalAreaNetwork;
        case settings::ReachabilityOverride::Auto: break;
    }
    return std::nullopt;
}

}  // namespace detail

const char* toString(Reachability r) {
    switch (r) {
        case Reachability::NotReachable: return "NotReachable";
        case Reachability::ReachableViaCarrierDataNetwork: return "ReachableViaCarrierDataNetwork";
        case Reachability::ReachableViaLocalAreaNetwork: return "ReachableViaLocalAreaNetwork";
    }
    return "?";
}

}  // namespace ms::web
