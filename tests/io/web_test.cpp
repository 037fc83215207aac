/*
 * Runs the web client against a real HTTP server on the loopback address and checks what its
 * callbacks receive. A request is started with getText or getBytes, waitIdle waits until the
 * transfers are over, and draining the main loop then runs the callbacks on the test's own thread.
 * The server's routes cover plain, empty, failing, slow, oversized and redirected answers. Time
 * and size limits are shared by the process, so they are reset before and after each test.
 */
#include "io/web.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "support/net_test_support.h"
#include "engine/dispatch.h"

namespace ms::test {
namespace {

using namespace std::chrono_literals;

// A real HTTP server on loopback, started and stopped by each test.
class WebTest : public TempDataDirTest {
protected:
    void SetUp() override {
        TempDataDirTest::SetUp();
        web::resetLimits();
        server_.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<Root><IDs a=\"1\"/></Root>", "text/xml");
        });
        server_.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            // The length is given because the data contains a NUL, where a plain C string would
            // end: four bytes up to the G, then 00, 01 and ff make seven.
            res.set_content(std::string("\x89PNG\0\x01\xff", 7), "image/png");
        });
        server_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
        server_.Get("/boom", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("oops", "text/plain");
        });
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(slowMutex_);
            // Holds the answer back until TearDown releases it, or for ten seconds at most. The
            // predicate also covers a release that came before the wait began.
            slowCv_.wait_for(lock, 10s, [this] { return releaseSlow_; });
            res.set_content("late", "text/plain");
        });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(64 * 1024, 'x'), "text/plain");
        });
        // No length announced: the cap has to stop it while it streams.
        server_.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                // Each call sends 4096 bytes, so a client that reads everything causes 64 writes
                // before the offset reaches 262144 and the stream ends.
                if (offset >= 256 * 1024) {
                    sink.done();
                    return true;
                }
                std::string chunk(4096, 'y');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        server_.Get("/to-text", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/text"); });
        // The system picks a free port, and binding here, before the thread starts, makes the
        // number known to url().
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Listening starts on the other thread, so requests have to wait until the server reports
        // that it runs.
        ASSERT_TRUE(waitFor([this] { return server_.is_running(); }));
    }
    // The order matters: release the slow handler, let the requests finish, run their callbacks,
    // and only then stop the server and join its thread. Stopping earlier could leave a handler
    // waiting or cut off a request in progress.
    void TearDown() override {
        {
            std::lock_guard lock(slowMutex_);
            releaseSlow_ = true;
        }
        slowCv_.notify_all();
        EXPECT_TRUE(web::waitIdle(30s));
        mainLoop().drain();
        server_.stop();
        // The thread is not joinable if SetUp gave up before starting it. A thread destroyed while
        // still joinable would end the whole process.
        if (thread_.joinable()) thread_.join();
        web::resetLimits();
        TempDataDirTest::TearDown();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    web::TextOutcome fetchText(const std::string& address) {
        std::optional<web::TextOutcome> got;
        // The callback writes to a local by reference, so it has to run before this function
        // returns; finish() sees to that.
        web::getText(address, [&](web::TextOutcome o) { got = std::move(o); });
        finish();
        EXPECT_TRUE(got.has_value());
        // A failed expectation does not stop the function, so a missing outcome becomes a default
        // one instead of an access to an empty optional.
        return got.value_or(web::TextOutcome{});
    }
    web::BytesOutcome fetchBytes(const std::string& address) {
        std::optional<web::BytesOutcome> got;
        web::getBytes(address, [&](web::BytesOutcome o) { got = std::move(o); });
        finish();
        EXPECT_TRUE(got.has_value());
        return got.value_or(web::BytesOutcome{});
    }
    // ASSERT macros return from the function they stand in and need it to be void, which is why
    // this is apart from the fetch helpers. A failure here leaves the caller running.
    void finish() {
        ASSERT_TRUE(web::waitIdle(30s));
        mainLoop().drain();
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex slowMutex_;
    std::condition_variable slowCv_;
    // Guarded by slowMutex_: the server's handler reads it and TearDown sets it.
    bool releaseSlow_ = false;
};

TEST_F(WebTest, TextArrivesOnTheMainLoopOnly) {
    std::optional<web::TextOutcome> got;
    std::thread::id ranOn;
    web::getText(url("/text"), [&](web::TextOutcome o) {
        got = std::move(o);
        ranOn = std::this_thread::get_id();
    });
    // Idle means that the transfers are over, not that the callbacks have run; the next check
    // depends on that difference.
    ASSERT_TRUE(web::waitIdle(30s));
    EXPECT_FALSE(got.has_value()) << "the outcome must wait for the main loop's drain";
    mainLoop().drain();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(got->ok);
    EXPECT_EQ(got->httpStatus, 200);
    EXPECT_EQ(got->body, "<Root><IDs a=\"1\"/></Root>");
    EXPECT_TRUE(got->error.empty());
}

TEST_F(WebTest, BytesKeepEveryByte) {
    auto o = fetchBytes(url("/bytes"));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.body, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x00, 0x01, 0xff}));
}

TEST_F(WebTest, SuccessfulAnswers) {
    auto empty = fetchText(url("/empty"));
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.body.empty());

    auto redirected = fetchText(url("/to-text"));
    EXPECT_TRUE(redirected.ok);
    // The status is that of the final answer, not the 302 that led to it.
    EXPECT_EQ(redirected.httpStatus, 200);
    EXPECT_EQ(redirected.body, "<Root><IDs a=\"1\"/></Root>");
}

TEST_F(WebTest, FailuresEndWithAnErrorText) {
    // A port that was just free: nothing listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for any free one, and getsockname then tells which it was.
    // The socket is closed without ever listening, so a connection to that port should be refused.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int closedPort = ntohs(addr.sin_port);
    ::close(fd);

    // A status of 0 means that no HTTP answer arrived. When there was one, its code is kept, and
    // so is its body, as with "oops" for the 500.
    struct Case {
        std::string address;
        long status;
        std::string body;
    };
    const Case cases[] = {
        {url("/missing"), 404, ""},
        {url("/boom"), 500, "oops"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", 0, ""},
        {url("/to-file"), 302, ""},                 // a redirect away from http(s) is not followed
        {"file:///etc/hostname", 0, ""},            // nor is such an address fetched at all
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto o = fetchText(c.address);
        EXPECT_FALSE(o.ok);
        EXPECT_FALSE(o.error.empty());
        EXPECT_EQ(o.httpStatus, c.status);
        EXPECT_EQ(o.body, c.body);
    }
    EXPECT_EQ(fetchText(url("/missing")).error, "HTTP 404");
}

TEST_F(WebTest, ARequestThatNeverEndsTimesOut) {
    // Far below the ten seconds the handler may wait, so the limit ends the request first. The
    // error gives it in seconds: 300 ms becomes 0.3 s.
    web::setTimeLimit(300ms);
    auto o = fetchText(url("/slow"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "request timed out after 0.3 s");
    EXPECT_TRUE(o.body.empty());
}

TEST_F(WebTest, BodiesOverTheCapAreRefused) {
    // Both bodies are far larger than 1024 bytes. One announces its length and the other does not,
    // yet both must end with the same error and no partial body.
    web::setBodyCap(1024);
    for (const char* path : {"/big", "/big-chunked"}) {
        SCOPED_TRACE(path);
        auto o = fetchBytes(url(path));
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, "response body larger than 1024 bytes");
        EXPECT_TRUE(o.body.empty());
    }
    // The cap is inclusive: a body of 65536 bytes passes a cap of 65536.
    web::setBodyCap(64 * 1024);
    EXPECT_TRUE(fetchBytes(url("/big")).ok);  // exactly at the cap
}

TEST_F(WebTest, ManyRequestsAllComplete) {
    // A plain int is enough, because the callbacks run one after another in the drain on this
    // thread.
    int done = 0;
    for (int i = 0; i < 20; ++i)
        web::getText(url(i % 2 ? "/text" : "/missing"), [&done, i](web::TextOutcome o) {
            done++;
            EXPECT_EQ(o.ok, i % 2 == 1);
        });
    finish();
    EXPECT_EQ(done, 20);
    EXPECT_EQ(web::outstanding(), 0);
}

TEST_F(WebTest, ReachabilityFollowsTheSettingWhenItForcesOne) {
    const std::pair<const char*, web::Reachability> cases[] = {
        {"none", web::Reachability::NotReachable},
        {"carrier", web::Reachability::ReachableViaCarrierDataNetwork},
        {"local", web::Reachability::ReachableViaLocalAreaNetwork},
    };
    for (auto& [value, expected] : cases) {
        // The override replaces the one from the previous round and must show in the very next
        // reachability() call, with no reload.
        settings::setOverride({{"reachability", value}});
        EXPECT_EQ(web::reachability(), expected) << value;
    }
}

}  // namespace
}  // namespace ms::test
