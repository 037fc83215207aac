/*
 * Pins matching threads of the process to single cores on Linux, by reading thread names from
 * /proc and setting each one's affinity; elsewhere it does nothing and reports 0.
 */
#include "shell/media/raster_threads.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <vector>
#endif

namespace ms::shell {

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
int spreadRasterThreads(const std::string& prefix, std::string& what) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // This is the calling thread's mask: if that is already pinned to one core, nothing gets
    // placed.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cores.push_back(c);
    if (cores.size() < 2) return 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return 0;
    int placed = 0;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which parse as 0.
        if (tid <= 0 || *end) continue;
        std::string name;
        std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
        // A thread that has ended leaves the name empty and drops out here, as does a bare prefix
        // without a number.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string index = name.substr(prefix.size());
        if (index.find_first_not_of("0123456789") != std::string::npos) continue;
        // With cores {2, 5}, thread 3 takes 3 % 2 = 1, core 5.
        const int core = cores[std::strtoul(index.c_str(), nullptr, 10) % cores.size()];
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        if (sched_setaffinity(static_cast<pid_t>(tid), sizeof one, &one) != 0) continue;
        // Appends to what the caller passed in; earlier text stays.
        what += (what.empty() ? "" : ", ") + name + " on core " + std::to_string(core);
        ++placed;
    }
    closedir(dir);
    return placed;
}
#else
int spreadRasterThreads(const std::string&, std::string&) { return 0; }
#endif

}  // namespace ms::shell
