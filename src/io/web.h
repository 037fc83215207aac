#pragma once
// HTTP GET on worker threads, and the network reachability of this machine.
//
// A request runs on one of the web worker threads; its outcome is handed to the main loop with
// ms::mainLoop().post(...), so the callback always runs on the main thread, during a frame's drain.
// Every request either ends or is given up: it is bounded by an overall time limit (a time-out is an
// error like any other) and by a body size cap. Only http and https addresses are fetched, redirects
// included.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ms::web {

template <class Body>
struct Outcome {
    bool ok = false;       // a complete body with an HTTP status below 400
    long httpStatus = 0;   // 0 when no HTTP answer arrived
    std::string error;     // why it failed (transport error, time-out, "HTTP 404", body too large); empty when ok
    Body body;             // the body as received (kept for HTTP errors too; empty for transport errors)
};
using TextOutcome = Outcome<std::string>;
using BytesOutcome = Outcome<std::vector<std::uint8_t>>;

void getText(std::string url, std::function<void(TextOutcome)> done);
void getBytes(std::string url, std::function<void(BytesOutcome)> done);

// Limits for requests started from now on.
constexpr std::chrono::milliseconds kDefaultTimeLimit{20000};
constexpr std::size_t kDefaultBodyCap = 8u << 20;  // 8 MiB
void setTimeLimit(std::chrono::milliseconds limit);
void setBodyCap(std::size_t bytes);
void resetLimits();

// Requests started and not yet handed to the main loop.
int outstanding();
// Blocks (not on the frame loop: tests, shutdown) until every started request has posted its outcome to
// the main loop, or `max` has passed. True when none is outstanding. The caller still drains the loop.
bool waitIdle(std::chrono::milliseconds max = std::chrono::seconds(60));

enum class Reachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

// The "reachability" platform setting when it forces a value; otherwise from the interfaces: any
// non-loopback interface that is up and running with an IPv4/IPv6 address → local area network, unless
// every such interface is a cellular modem link (wwan*, rmnet*, ppp*, ...) → carrier data.
Reachability reachability();
const char* toString(Reachability r);

}  // namespace ms::web
