#pragma once
// The game's diagnostic log: short fixed lines, information or error. Every line also goes to the
// shell's log file (with frame number and I/E) and can be captured by tests.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ms {
class Component;
}

namespace ms::log {

enum class Level { Info, Error };

struct Line {
    Level level;
    std::string text;
    long frame;            // frame count when the line was written
    std::string speaker;   // who wrote it: "Type" or "Type@Object"; empty outside any component
};

// "[frame] I Speaker: text" (or "[frame] I text" without a speaker), as the log file and stderr show it.
std::string format(const Line& line);

// The engine names the component whose hook, operation or routine runs; lines written meanwhile on that
// thread carry it as their speaker. Scopes nest; the innermost names the speaker.
class Speaking {
public:
    explicit Speaking(const Component* c);
    ~Speaking();
    Speaking(const Speaking&) = delete;
    Speaking& operator=(const Speaking&) = delete;
};
// A component going away is nobody's speaker any more (a scene torn down inside a hook).
void forgetSpeaker(const Component* c);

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
