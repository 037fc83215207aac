// The web service in the browser: the page's own fetch machinery (emscripten_fetch, an XHR underneath)
// instead of curl on worker threads. The same contract: http and https only, one overall time limit, a
// body cap, the same reasons on failure, and the callback posted to the main loop.
#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/dispatch.h"
#include "io/web.h"
#include "io/web_outcome.h"

namespace ms::web {
namespace {

struct Limits {
    std::chrono::milliseconds timeLimit = kDefaultTimeLimit;
    std::size_t bodyCap = kDefaultBodyCap;
};
Limits& limits() {
    static Limits l;
    return l;
}
int outstanding_ = 0;

// One request; lives until its fetch is closed.
struct Request {
    std::string url;
    Limits limits;
    double started = 0;
    std::function<void(TextOutcome&&)> finish;  // posts the caller's callback
    bool done = false;                          // the outcome was handed on
    bool closeQueued = false;                   // an abort waits for the next turn of the event loop
    emscripten_fetch_t* fetch = nullptr;
};

void deliver(Request& r, TextOutcome&& out) {
    if (r.done) return;
    r.done = true;
    --outstanding_;
    r.finish(std::move(out));
}

std::string tooLarge(const Request& r) {
    return "response body larger than " + std::to_string(r.limits.bodyCap) + " bytes";
}

void closeRequest(Request* r) {
    if (r->fetch) emscripten_fetch_close(r->fetch);
    delete r;
}

void closeLater(void* user) { closeRequest(static_cast<Request*>(user)); }

void onDone(emscripten_fetch_t* f, bool transportOk) {
    auto* r = static_cast<Request*>(f->userData);
    TextOutcome out;
    out.httpStatus = transportOk || f->status ? f->status : 0;
    const double elapsed = emscripten_get_now() - r->started;
    if (f->numBytes > r->limits.bodyCap) {
        out.error = tooLarge(*r);
    } else if (out.httpStatus == 0) {
        // An XHR tells no more than this: a refused connection, a failed name look-up and a cross-origin
        // refusal all end with status 0.
        if (elapsed + 50 >= static_cast<double>(r->limits.timeLimit.count())) {
            char secs[32];
            std::snprintf(secs, sizeof secs, "%.1f", r->limits.timeLimit.count() / 1000.0);
            out.error = std::string("request timed out after ") + secs + " s";
        } else {
            out.error = "cannot connect: network error for " + r->url;
        }
    } else {
        out.body.assign(f->data ? f->data : "", static_cast<std::size_t>(f->numBytes));
        if (out.httpStatus >= 400)
            out.error = "HTTP " + std::to_string(out.httpStatus);
        else
            out.ok = true;
    }
    deliver(*r, std::move(out));
    if (!r->closeQueued) closeRequest(r);  // else closeLater frees it
}

void onSuccess(emscripten_fetch_t* f) { onDone(f, true); }
void onError(emscripten_fetch_t* f) { onDone(f, false); }

void onProgress(emscripten_fetch_t* f) {
    auto* r = static_cast<Request*>(f->userData);
    if (r->done || r->closeQueued) return;
    const auto cap = static_cast<unsigned long long>(r->limits.bodyCap);
    if (f->totalBytes > cap || f->dataOffset + f->numBytes > cap) {
        TextOutcome out;
        out.httpStatus = f->status;
        out.error = tooLarge(*r);
        deliver(*r, std::move(out));
        // Not from inside the fetch's own callback: the abort runs on the next turn.
        r->closeQueued = true;
        emscripten_async_call(closeLater, r, 0);
    }
}

bool httpAddress(std::string_view url) {
    auto lower = [](std::string_view s) {
        std::string o(s);
        for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return o;
    };
    const std::string head = lower(url.substr(0, 8));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

void start(std::string url, std::function<void(TextOutcome&&)> finish) {
    ++outstanding_;
    auto* r = new Request{std::move(url), limits(), emscripten_get_now(), std::move(finish)};
    if (!httpAddress(r->url)) {
        TextOutcome out;
        out.error = "unsupported protocol: only http and https addresses are fetched: " + r->url;
        deliver(*r, std::move(out));
        delete r;
        return;
    }
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = static_cast<unsigned long>(std::max<long long>(1, r->limits.timeLimit.count()));
    attr.onsuccess = onSuccess;
    attr.onerror = onError;
    attr.onprogress = onProgress;
    attr.userData = r;
    r->fetch = emscripten_fetch(&attr, r->url.c_str());
}

}  // namespace

void getText(std::string url, std::function<void(TextOutcome)> done) {
    start(std::move(url), detail::postText(std::move(done)));
}

void getBytes(std::string url, std::function<void(BytesOutcome)> done) {
    start(std::move(url), detail::postBytes(std::move(done)));
}

void setTimeLimit(std::chrono::milliseconds limit) { limits().timeLimit = limit; }
void setBodyCap(std::size_t bytes) { limits().bodyCap = bytes; }
void resetLimits() { limits() = Limits{}; }

int outstanding() { return outstanding_; }

// The page's one thread cannot wait for its own event loop: say whether anything is still under way.
bool waitIdle(std::chrono::milliseconds) { return outstanding_ == 0; }

Reachability reachability() {
    if (auto forced = detail::reachabilityOverride()) return *forced;
    // The browser knows only online or not; a phone's data link is not told apart from Wi-Fi.
    const int online = EM_ASM_INT({ return (typeof navigator === 'undefined' || navigator.onLine) ? 1 : 0; });
    return online ? Reachability::ReachableViaLocalAreaNetwork : Reachability::NotReachable;
}

}  // namespace ms::web
