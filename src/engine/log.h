#pragma once
// The game's diagnostic log: short fixed lines, information or error. Every line also goes to the
// shell's log file (with frame number and I/E) and can be captured by tests.
#include <cstddef>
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

// Lines kept in memory since the last clear (tests read them): the most recent ones, at most the
// retention (kDefaultRetention unless set; the shell, whose lines go to a file, keeps far fewer).
const std::vector<Line>& lines();
inline constexpr std::size_t kDefaultRetention = 100000;
void setRetention(std::size_t lines);
void clear();
bool contains(std::string_view text);  // an exact line was written
int count(std::string_view text);

// Frame counter source; the loop sets it.
void setFrameSource(std::function<long()> source);
// Echo lines to stderr (the shell turns this on when no --log file is given).
void setEcho(bool on);

}  // namespace ms::log
