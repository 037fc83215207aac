/*
 * Fetches addresses with libcurl on up to four worker threads and posts the outcomes to the main
 * loop. getText and getBytes build a Job with the limits in force at that moment, attach a
 * finisher and queue it in the one Service. A worker takes the job, runs perform without the lock,
 * then calls the finisher with the lock held again. One mutex guards the queue and the counters,
 * another the limits. The finisher must be set before submit, since the worker calls it unchecked.
 * reachability uses none of this and reads the interface list.
 */
#include "io/web.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "engine/dispatch.h"
#include "io/web_outcome.h"

namespace ms::web {
namespace {

constexpr int kMaxWorkers = 4;

struct Job {
    std::string url;
    std::chrono::milliseconds timeLimit;
    std::size_t bodyCap;
    // Runs on the worker with the finished transfer; posts the caller's callback to the main loop.
    std::function<void(TextOutcome&&)> finish;
};

// What the curl callbacks share with perform during one transfer. It lives on perform's stack, and
// the handle that points to it is cleaned up before perform returns.
struct Transfer {
    std::string body;
    std::size_t cap = 0;
    // Set by onWrite so that perform can tell a cap abort from other write errors, which curl
    // reports with the same code.
    bool tooLarge = false;
    const std::atomic<bool>* stopping = nullptr;
};

// Checks the size before appending, so the body never grows past the cap: with a cap of 10 and 8
// bytes held, a chunk of 2 is kept and a chunk of 3 ends the transfer.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->body.size() + n > t->cap) {
        t->tooLarge = true;
        return 0;  // aborts the transfer
    }
    t->body.append(data, n);
    return n;
}

// curl calls this during the transfer even when no data arrives, so a stalled request also notices
// the shutdown.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->stopping->load() ? 1 : 0;  // non-zero aborts: the process is shutting down
}

TextOutcome perform(const Job& job, const std::atomic<bool>& stopping) {
    TextOutcome out;
    CURL* h = curl_easy_init();
    if (!h) {
        out.error = "could not start a web request";
        return out;
    }
    Transfer t;
    t.cap = job.bodyCap;
    t.stopping = &stopping;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // Addresses come from a downloaded document: never let one reach file://, ftp:// and the like.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // required with threads; time-outs still apply
    // At least 1, because curl takes 0 as no time limit at all.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, job.timeLimit.count())));
    // Refuses early when the server announces a size above the cap; onWrite catches bodies whose
    // size is not known beforehand.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job.bodyCap));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // curl skips the progress callback unless this is switched off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "MechShift");

    CURLcode rc = curl_easy_perform(h);
    // The handle's details must be read before the clean-up frees it.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    long redirects = 0;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
    long osErrno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_cleanup(h);

    out.httpStatus = status;
    // Tested first, because an abort from onWrite also makes rc an error and would otherwise be
    // reported as a plain write failure.
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        out.error = "response body larger than " + std::to_string(job.bodyCap) + " bytes";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        char secs[32];
        // 20000 ms gives "20.0".
        std::snprintf(secs, sizeof secs, "%.1f", job.timeLimit.count() / 1000.0);
        out.error = std::string("request timed out after ") + secs + " s";
    } else if (rc != CURLE_OK) {
        out.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        // A redirect to another scheme, or too many: say it was the redirect that was refused.
        if (rc == CURLE_TOO_MANY_REDIRECTS || (rc == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) ||
            (rc == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400))
            out.error = "redirect refused: " + out.error;
        else if (rc == CURLE_COULDNT_CONNECT)
            out.error = (osErrno == ECONNREFUSED ? "connection refused: " : "cannot connect: ") + out.error;
    } else if (status >= 400) {
        // curl counts an HTTP error answer as a successful transfer here, so the status is tested
        // separately and the body is kept.
        out.error = "HTTP " + std::to_string(status);
        out.body = std::move(t.body);
    } else {
        out.ok = true;
        out.body = std::move(t.body);
    }
    if (!out.ok && rc != CURLE_OK) out.body.clear();
    return out;
}

class Service {
public:
    Service() {
        // Make sure the main-loop queue outlives this service (statics are torn down in reverse order).
        (void)mainLoop();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
    // Jobs still queued are dropped and running transfers abort, so their callbacks are not
    // called. The lock is released before the joins because each worker needs it to leave run.
    ~Service() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stoppingFlag_ = true;
        wake_.notify_all();
        for (auto& w : workers_) w.join();
        curl_global_cleanup();
    }

    // Starts a thread only when no worker is idle and fewer than kMaxWorkers exist; with all four
    // busy the job waits in the queue until one loops back.
    void submit(Job job) {
        std::lock_guard lock(mutex_);
        ++outstanding_;
        queue_.push_back(std::move(job));
        if (idle_ == 0 && static_cast<int>(workers_.size()) < kMaxWorkers)
            workers_.emplace_back([this] { run(); });
        else
            wake_.notify_one();
    }

    int outstanding() {
        std::lock_guard lock(mutex_);
        return outstanding_;
    }

    // The count drops only after the finisher has run, so true means that each counted outcome is
    // already posted.
    bool waitIdle(std::chrono::milliseconds max) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, max, [this] { return outstanding_ == 0; });
    }

    std::chrono::milliseconds timeLimit = kDefaultTimeLimit;
    std::size_t bodyCap = kDefaultBodyCap;
    std::mutex limitsMutex;

private:
    // Holds the lock except while perform runs. The wait tests the queue before sleeping, so a new
    // thread picks up the job it was started for without a wake-up.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_) return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            TextOutcome outcome = perform(job, stoppingFlag_);
            lock.lock();
            if (stopping_) return;
            // Posted under the lock so shutdown cannot slip between the check and the post.
            job.finish(std::move(outcome));
            // Still under the lock that covered the post, so outstanding never shows a request as
            // finished before its outcome is in the main loop.
            --outstanding_;
            if (outstanding_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> queue_;
    std::vector<std::thread> workers_;
    int idle_ = 0;
    int outstanding_ = 0;
    bool stopping_ = false;
    std::atomic<bool> stoppingFlag_{false};  // read by running transfers without the lock
};

Service& service() {
    static Service s;
    return s;
}

// Copies the limits into the job, so a later setTimeLimit or setBodyCap leaves queued and running
// requests as they were. The finisher stays empty for the caller to fill in.
Job makeJob(std::string url) {
    auto& s = service();
    std::lock_guard lock(s.limitsMutex);
    return Job{std::move(url), s.timeLimit, s.bodyCap, {}};
}

// Compares prefixes, so "rmnet0" matches "rmnet"; a name shorter than the prefix simply does not
// match.
bool isCellular(std::string_view name) {
    for (std::string_view prefix : {"wwan", "rmnet", "ppp", "ccmni"})
        if (name.substr(0, prefix.size()) == prefix) return true;
    return false;
}

}  // namespace

void getText(std::string url, std::function<void(TextOutcome)> done) {
    Job job = makeJob(std::move(url));
    job.finish = detail::postText(std::move(done));
    service().submit(std::move(job));
}

void getBytes(std::string url, std::function<void(BytesOutcome)> done) {
    Job job = makeJob(std::move(url));
    job.finish = detail::postBytes(std::move(done));
    service().submit(std::move(job));
}

void setTimeLimit(std::chrono::milliseconds limit) {
    auto& s = service();
    std::lock_guard lock(s.limitsMutex);
    s.timeLimit = limit;
}

void setBodyCap(std::size_t bytes) {
    auto& s = service();
    std::lock_guard lock(s.limitsMutex);
    s.bodyCap = bytes;
}

void resetLimits() {
    auto& s = service();
    std::lock_guard lock(s.limitsMutex);
    s.timeLimit = kDefaultTimeLimit;
    s.bodyCap = kDefaultBodyCap;
}

int outstanding() { return service().outstanding(); }

bool waitIdle(std::chrono::milliseconds max) { return service().waitIdle(max); }

// A forced value wins and the interfaces are not read. Otherwise the whole list is scanned, and a
// local link outranks a cellular one whichever comes first. A failure to read the list counts as
// not reachable.
Reachability reachability() {
    if (auto forced = detail::reachabilityOverride()) return *forced;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return Reachability::NotReachable;
    bool local = false, carrier = false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, which must be skipped before its
        // family is read.
        if (!a->ifa_addr || !a->ifa_name) continue;
        int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        unsigned flags = a->ifa_flags;
        if ((flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
        (isCellular(a->ifa_name) ? carrier : local) = true;
    }
    freeifaddrs(list);
    if (local) return Reachability::ReachableViaLocalAreaNetwork;
    if (carrier) return Reachability::ReachableViaCarrierDataNetwork;
    return Reachability::NotReachable;
}

}  // namespace ms::web
