// A software rasteriser's workers, found by name among the process's threads, each on a core of its own.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/media/raster_threads.h"

namespace ms::shell {
namespace {

// Checks that spreadRasterThreads pins threads by name, using live threads that report their own
// affinity. Each NamedThread names itself, then keeps rereading its mask and publishes the core
// once the mask holds exactly one. The test lists the allowed cores, starts four such threads,
// makes the call and compares what they publish with that list.
struct NamedThread {
    std::atomic<bool> stop{false};
    // Stays -2 until a single-core mask is seen; real core numbers start at 0.
    std::atomic<int> core{-2};
    std::thread t;
    // Returns only once the thread has named itself, so a search by name can find it.
    explicit NamedThread(const std::string& name) {
        t = std::thread([this, name] {
            pthread_setname_np(pthread_self(), name.c_str());
            named = true;
            while (!stop) {
                cpu_set_t set;
                CPU_ZERO(&set);
                if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1)
                    for (int c = 0; c < CPU_SETSIZE; ++c)
                        if (CPU_ISSET(c, &set)) core = c;
                std::this_thread::yield();
            }
        });
        while (!named) std::this_thread::yield();
    }
    ~NamedThread() {
        stop = true;
        t.join();
    }
    // Initialised before the thread starts, since t is assigned only in the constructor's body.
    std::atomic<bool> named{false};
};

TEST(RasterThreads, EachWorkerGetsItsOwnCoreAndOthersAreLeftAlone) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cores.push_back(c);
    NamedThread a("rastpin-0"), b("rastpin-1"), other("rastpin-x"), unrelated("someone-0");
    std::string where;
    const int placed = spreadRasterThreads("rastpin-", where);
    if (cores.size() < 2) {
        EXPECT_EQ(placed, 0) << "one core: nothing to spread";
        return;
    }
    EXPECT_EQ(placed, 2) << where;
    // Gives the thread 2000 sleeps of 1 ms to see its new mask, then returns -2 if it never did.
    auto settled = [](NamedThread& t) {
        for (int i = 0; i < 2000 && t.core < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return t.core.load();
    };
    // With cores 2 and 5 allowed, rastpin-0 must report 2 and rastpin-1 must report 5.
    EXPECT_EQ(settled(a), cores[0]);
    EXPECT_EQ(settled(b), cores[1]);
    EXPECT_NE(where.find("rastpin-1 on core " + std::to_string(cores[1])), std::string::npos) << where;
    // Not a worker's name: untouched, still free to run anywhere.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(other.core, -2);
    EXPECT_EQ(unrelated.core, -2);
}

}  // namespace
}  // namespace ms::shell
