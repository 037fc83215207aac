#pragma once
// The game's diagnostic log: short fixed lines, information or error. Every line also goes to the
// shell's log file (with frame number and I/E) and can be captured by tests.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ms::log {

enum class Level { Info, Error };

struct Line {
    Level level;
    std::string text;
    long frame;  // frame count when the line was written
};

void info(std::string_view text);
void error(std::string_view text);

// Sinks receive every line; returns an id for removeSink.
int addSink(std::function<void(const Line&)> sink);
void removeSink(int id);

// Lines kept in memory since the last clear (tests read them).
const std::vector<Line>& lines();
void clear();
bool contains(std::string_view text);  // an exact line was written
int count(std::string_view text);

// Frame counter source; the loop sets it.
void setFrameSource(std::function<long()> source);
// Echo lines to stderr (the shell turns this on when no --log file is given).
void setEcho(bool on);

}  // namespace ms::log
