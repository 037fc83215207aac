/*
 * Keeps the log in one process-wide State behind a mutex and hands each new line to the registered
 * sinks. The speaker comes from a per-thread stack that Speaking scopes push and pop, so it is
 * read without the lock. A line is stamped with its frame, stored, trimmed and echoed under the
 * mutex, and only then passed to the sinks.
 */
#include "engine/log.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "engine/object.h"

namespace ms::log {
namespace {

// The speakers of the hooks under way on this thread, innermost last. Deeper nesting than this is
// counted but not named.
struct Speakers {
    static constexpr int kDepth = 32;
    const Component* stack[kDepth] = {};
    int depth = 0;
};
thread_local Speakers t_speakers;

std::string speakerName() {
    const Speakers& s = t_speakers;
    // Past kDepth the last stored scope stands in: at depth 40 the index is min(40, 32) - 1 = 31.
    // A null slot yields no name rather than falling back to the next scope out.
    const int top = std::min(s.depth, Speakers::kDepth) - 1;
    if (top < 0 || !s.stack[top]) return {};
    const Component& c = *s.stack[top];
    std::string type = c.typeName();
    if (type.empty()) return {};
    const std::string& object = c.object().name();
    if (!object.empty() && object != type) type += "@" + object;
    return type;
}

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
    Line line{level, std::string(text), 0, speakerName()};
    {
        std::lock_guard lock(s.mutex);
        // The frame source runs with the mutex held, so it must not log or call back into this
        // log.
        line.frame = s.frame ? s.frame() : 0;
        s.lines.push_back(line);
        if (s.lines.size() > s.retention)
            s.lines.erase(s.lines.begin(), s.lines.begin() + static_cast<std::ptrdiff_t>(s.lines.size() - s.retention / 2));
        // Copied so that the sinks run unlocked and may themselves add or remove sinks without
        // deadlock.
        sinks = s.sinks;
        if (s.echo) std::fprintf(stderr, "%s\n", format(line).c_str());
    }
    for (auto& [id, sink] : sinks) sink(line);
}
}  // namespace

std::string format(const Line& l) {
    std::string out = "[" + std::to_string(l.frame) + "] " + (l.level == Level::Info ? "I " : "E ");
    if (!l.speaker.empty()) out += l.speaker + ": ";
    return out + l.text;
}

Speaking::Speaking(const Component* c) {
    Speakers& s = t_speakers;
    if (s.depth < Speakers::kDepth) s.stack[s.depth] = c;
    // Counted even when not stored, to stay paired with the destructor's decrement.
    ++s.depth;
}
Speaking::~Speaking() {
    Speakers& s = t_speakers;
    --s.depth;
    if (s.depth < Speakers::kDepth) s.stack[s.depth] = nullptr;
}
void forgetSpeaker(const Component* c) {
    Speakers& s = t_speakers;
    // Slots are blanked, not removed, so the depth still matches the open scopes. Only the calling
    // thread's stack is searched.
    for (int i = 0; i < std::min(s.depth, Speakers::kDepth); ++i)
        if (s.stack[i] == c) s.stack[i] = nullptr;
}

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
