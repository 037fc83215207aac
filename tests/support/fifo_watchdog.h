#pragma once
// Hang checks around FIFOs: the call under test runs on a thread of its own; one stuck in a blocking open
// or read of the FIFO is released by opening the other end for a moment, so a regression fails the test
// instead of holding the whole suite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace ms::test {

inline void makeFifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// True when `fn` returned within `limit`; false when it had to be released from `fifo`.
inline bool returnsWithout(const std::filesystem::path& fifo, std::function<void()> fn,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // A writer released by our reader going away would otherwise end the process.
    std::signal(SIGPIPE, SIG_IGN);
    auto done = std::async(std::launch::async, std::move(fn));
    if (done.wait_for(limit) == std::future_status::ready) {
        done.get();
        return true;
    }
    for (int round = 0;
         round < 100 && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++round) {
        // Read-write: counts as both a reader and a writer, so an open on either side goes through; closing
        // it again gives a reader its end of file.
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (fd >= 0) {
            char sink[4096];
            while (::read(fd, sink, sizeof sink) > 0) {
            }
            ::close(fd);
        }
    }
    done.wait();
    return false;
}

}  // namespace ms::test
