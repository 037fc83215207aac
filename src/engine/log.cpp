/*
 * Stores log lines in one process-wide State and passes each new line to the registered sinks.
 * Both info and error go through write, which stamps the frame number, stores and trims under the
 * mutex, then calls the sinks once the lock is released. Sink registration and the settings change
 * the same State under that mutex.
 */
#include "engine/log.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace ms::log {
namespace {
struct State {
    std::mutex mutex;
    std::vector<Line> lines;
    std::map<int, std::function<void(const Line&)>> sinks;
    std::function<long()> frame;
    int nextId = 1;
    bool echo = false;
    std::size_t retention = kDefaultRetention;
};
State& state() {
    static State s;
    return s;
}
void write(Level level, std::string_view text) {
    auto& s = state();
    std::map<int, std::function<void(const Line&)>> sinks;
    Line line{level, std::string(text), 0};
    {
        std::lock_guard lock(s.mutex);
        // The frame source runs with the lock held, so it must not log or call back into this log:
        // the mutex is not recursive.
        line.frame = s.frame ? s.frame() : 0;
        s.lines.push_back(line);
        if (s.lines.size() > s.retention)
            s.lines.erase(s.lines.begin(), s.lines.begin() + static_cast<std::ptrdiff_t>(s.lines.size() - s.retention / 2));
        sinks = s.sinks;
        if (s.echo) std::fprintf(stderr, "[%ld] %c %s\n", line.frame, level == Level::Info ? 'I' : 'E', line.text.c_str());
    }
    // Works on a copy without the lock, so a sink may add or remove sinks without deadlock.
    for (auto& [id, sink] : sinks) sink(line);
}
}  // namespace

void info(std::string_view text) { write(Level::Info, text); }
void error(std::string_view text) { write(Level::Error, text); }

int addSink(std::function<void(const Line&)> sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    int id = s.nextId++;
    s.sinks[id] = std::move(sink);
    return id;
}
void removeSink(int id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(id);
}
const std::vector<Line>& lines() { return state().lines; }
void clear() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.lines.clear();
}
bool contains(std::string_view text) { return count(text) > 0; }
int count(std::string_view text) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    int n = 0;
    for (auto& l : s.lines) n += l.text == text;
    return n;
}
void setFrameSource(std::function<long()> source) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.frame = std::move(source);
}
void setRetention(std::size_t lines) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Zero is raised to one.
    s.retention = lines > 0 ? lines : 1;
    if (s.lines.size() > s.retention)
        s.lines.erase(s.lines.begin(), s.lines.begin() + static_cast<std::ptrdiff_t>(s.lines.size() - s.retention));
    s.lines.shrink_to_fit();
}
void setEcho(bool on) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.echo = on;
}

}  // namespace ms::log
