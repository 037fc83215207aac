#include "io/links.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <cctype>
#include <cerrno>
#include <mutex>
#include <thread>

#include "engine/log.h"

#ifndef __EMSCRIPTEN__
extern char** environ;
#endif

namespace ms::links {
namespace {

struct State {
    std::mutex mutex;
    Mode mode = Mode::Record;
    std::vector<std::string> requests;
};

State& state() {
    static State s;
    return s;
}

#ifdef __EMSCRIPTEN__
// In a page: a new tab (the link was checked by allowed(); the page keeps no handle on the tab).
bool launch(const std::string& url) {
    return EM_ASM_INT({
               var tab = window.open(UTF8ToString($0), '_blank');
               if (!tab) return 0;  // a pop-up blocker
               tab.opener = null;
               return 1;
           }, url.c_str()) != 0;
}
#else
// xdg-open's documented exit codes.
const char* handlerFailure(int code) {
    switch (code) {
        case 1: return "bad arguments";
        case 2: return "the link's file does not exist";
        case 3: return "no handler or desktop tool found";
        case 4: return "the handler failed";
        default: return "the handler failed";
    }
}

bool launch(const std::string& url) {
    // posix_spawnp rather than fork+exec: the process has worker threads, and spawn is safe with them.
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // Reap it when it ends so no zombie is left; the handler may keep running for a while. A handler that
    // gives up (no desktop, no browser) says so only through its exit status.
    std::thread([pid, url] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            log::error("link not opened: xdg-open exited with " + std::to_string(WEXITSTATUS(status)) + " (" +
                       handlerFailure(WEXITSTATUS(status)) + ") for " + url);
        else if (WIFSIGNALED(status))
            log::error("link not opened: xdg-open ended by signal " + std::to_string(WTERMSIG(status)) + " for " + url);
    }).detach();
    return true;
}
#endif

}  // namespace

void setMode(Mode m) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.mode = m;
}

Mode mode() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.mode;
}

bool allowed(std::string_view url) {
    auto colon = url.find(':');
    // Refuses "http:", where the colon at index 4 is the last of 5 characters.
    if (colon == std::string_view::npos || colon + 1 >= url.size()) return false;
    std::string scheme;
    for (char c : url.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Matching the whole scheme also means an accepted link starts with a letter, so xdg-open
    // cannot take it for an option.
    if (scheme != "http" && scheme != "https" && scheme != "market") return false;
    for (char c : url) {
        // Compared as unsigned so that UTF-8 bytes from 0x80 up pass; as negative chars they would
        // fall under the 0x20 test.
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return true;
}

bool open(std::string_view url) {
    if (!allowed(url)) {
        log::error("link refused: " + std::string(url));
        return false;
    }
    std::string link(url);
    Mode m;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.requests.push_back(link);
        m = s.mode;
    }
    // A failed start is logged, but the link stays recorded and the result is still true.
    if (m == Mode::Launch && !launch(link)) log::error("could not start the link handler for " + link);
    return true;
}

std::vector<std::string> requests() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Returns a copy made under the lock, so the caller's list is unaffected by later open() or
    // clearRequests() calls.
    return s.requests;
}

void clearRequests() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.requests.clear();
}

}  // namespace ms::links
