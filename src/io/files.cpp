/*
 * Resolves one process-wide data folder and reads or replaces whole files through POSIX calls.
 * Reads check the opened descriptor before taking any data and enforce the size cap again as bytes
 * arrive. Writes go through a hidden temporary file beside the target, which a rename then puts in
 * place; removeStaleTempFiles finds leftovers by that same name pattern, so the two must change
 * together. The folder choice and the write fault are function-local statics, each behind its own
 * mutex.
 */
#include "io/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace ms {
namespace fs = std::filesystem;

namespace {

// An empty `chosen` means the default has not been worked out yet. dataDir() stores it on first
// use, so later changes to the environment have no effect until setDataDir is called.
struct DataDirState {
    std::mutex mutex;
    std::optional<fs::path> chosen;
};
DataDirState& dataDirState() {
    static DataDirState s;
    return s;
}

// An empty `afterBytes` means no fault. Zero is an active fault that stops before the first byte.
struct WriteFault {
    std::mutex mutex;
    std::optional<std::size_t> afterBytes;
    std::function<void()> action;
};
WriteFault& writeFault() {
    static WriteFault f;
    return f;
}

// An unset or empty HOME falls through to the password database, then to the working directory.
// `pw_dir` points into `buf`, so it has to be copied into the returned path before `buf` goes
// away.
fs::path homeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return fs::current_path();
}

fs::path defaultDataDir() {
    // XDG: a relative $XDG_DATA_HOME is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return fs::path(xdg) / "mechshift";
    return homeDir() / ".local" / "share" / "mechshift";
}

// Sole owner of a descriptor; a negative value owns nothing. Copying is deleted because a second
// owner would close the same number again, possibly after it had been reused for another file.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now so a failing close (delayed write errors) can be seen.
    bool close() {
        // Cleared before closing, so the destructor does not close the number again even when this
        // close reports an error.
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may accept only part of the data: if 60 of 100 bytes are taken, the next round
        // starts 60 bytes further with 40 left.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the temporary file's content, honouring the test fault.
bool writeContent(int fd, std::span<const std::uint8_t> bytes) {
    std::optional<std::size_t> afterBytes;
    std::function<void()> action;
    {
        // The fault is copied out so that the lock is released before `action` runs; an action
        // that calls setWriteFault would otherwise deadlock.
        auto& f = writeFault();
        std::lock_guard lock(f.mutex);
        afterBytes = f.afterBytes;
        action = f.action;
    }
    if (!afterBytes) return writeAll(fd, bytes.data(), bytes.size());
    // With a fault at 10 bytes and only 4 to write, all 4 are written and the call still fails.
    std::size_t part = std::min(*afterBytes, bytes.size());
    if (!writeAll(fd, bytes.data(), part)) return false;
    if (action) action();
    return false;
}

// Best effort: a failure here is not reported, because by then the rename has already taken
// effect.
void syncDir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void setDataDir(const fs::path& path) {
    auto& s = dataDirState();
    std::lock_guard lock(s.mutex);
    if (path.empty())
        s.chosen.reset();
    else
        s.chosen = path;
}

fs::path dataDir() {
    auto& s = dataDirState();
    std::lock_guard lock(s.mutex);
    if (!s.chosen) s.chosen = defaultDataDir();
    std::error_code ec;
    // A creation error is dropped and the path returned anyway, so a missing folder shows up when
    // a file in it is opened.
    fs::create_directories(*s.chosen, ec);
    return *s.chosen;
}

// The separator check matters for the join below: appending an absolute path with `/` would
// discard the data folder altogether.
std::optional<fs::path> dataFile(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    return dataDir() / fs::path(std::string(name));
}

std::optional<std::vector<std::uint8_t>> readFile(const fs::path& path, std::size_t maxBytes, std::string* error) {
    auto failed = [&](std::string why) -> std::optional<std::vector<std::uint8_t>> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Non-blocking open: a FIFO with no writer would otherwise hold the frame loop for good.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return failed(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    // Checks the open descriptor rather than the path, so the file examined is the one read even
    // if the name is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return failed(std::string("cannot stat: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return failed("not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return failed("larger than " + std::to_string(maxBytes) + " bytes (" + std::to_string(st.st_size) + ")");
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return failed(std::string("read error: ") + std::strerror(errno));
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes)
            return failed("larger than " + std::to_string(maxBytes) + " bytes");
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

std::optional<std::string> readText(const fs::path& path, std::size_t maxBytes, std::string* error) {
    auto bytes = readFile(path, maxBytes, error);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// lstat does not follow links, so a dangling link counts as present. keepAside relies on this,
// since rename would replace such a link.
bool pathPresent(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<fs::path> keepAside(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = path.filename().string() + ".unreadable-" + stamp;
    // The first try has no counter, then "-1" up to "-999" follow; when all 1000 names are taken
    // the file stays where it is.
    for (int i = 0; i < 1000; ++i) {
        const fs::path target = path.parent_path() / (i == 0 ? base : base + "-" + std::to_string(i));
        if (pathPresent(target)) continue;
        // link + unlink would refuse to overwrite, but not every file system has hard links; the name was
        // just checked, and only this process writes in the data folder.
        if (::rename(path.c_str(), target.c_str()) != 0) return std::nullopt;
        syncDir(path.parent_path().empty() ? fs::path(".") : path.parent_path());
        return target;
    }
    return std::nullopt;
}

namespace {
// ".<name>.tmp-" followed by the six characters mkostemp puts in.
bool isOwnTempName(const std::string& n) {
    constexpr std::string_view tag = ".tmp-";
    // The shortest match has 13 characters, as in ".a.tmp-Ab12Cd", where the tag starts at index
    // 2. Checking the size first keeps the subtractions below from wrapping around.
    if (n.size() < 1 + 1 + tag.size() + 6 || n[0] != '.') return false;
    const std::size_t at = n.size() - 6 - tag.size();
    if (n.compare(at, tag.size(), tag) != 0) return false;
    for (std::size_t i = n.size() - 6; i < n.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(n[i]);
        if (!std::isalnum(c)) return false;
    }
    return at > 1;  // a target name of one character at least
}
}  // namespace

int removeStaleTempFiles(const fs::path& dir) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isOwnTempName(name)) continue;
        std::error_code tec;
        // is_regular_file follows links, so a link to a regular file needs the second test to be
        // left alone.
        if (!it->is_regular_file(tec) || it->is_symlink(tec)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

bool writeFileAtomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    if (path.filename().empty()) return false;
    fs::path dir = path.parent_path();
    // The temporary file must share the target's folder, because rename cannot move a file between
    // file systems.
    if (dir.empty()) dir = ".";
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp-XXXXXX";
    std::string tmpl = (dir / name).string();
    // mkostemp replaces the X's inside `tmpl`, which from here on holds the real name for the
    // rename or unlink. It creates the file with owner-only access, and the target takes on that
    // mode.
    Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.get() < 0) return false;
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on incomplete content.
    bool ok = writeContent(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    // close() stands first so that it runs even when the write has failed.
    ok = fd.close() && ok;
    if (!ok || ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // The rename is only durable once the folder entry is on disk.
    syncDir(dir);
    return true;
}

bool writeFileAtomic(const fs::path& path, std::string_view text) {
    return writeFileAtomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    // Follows links, unlike pathPresent; an error while looking counts as no file.
    return fs::is_regular_file(path, ec);
}

bool removeFile(const fs::path& path) {
    return ::unlink(path.c_str()) == 0;
}

void setWriteFault(std::optional<std::size_t> afterBytes, std::function<void()> action) {
    auto& f = writeFault();
    std::lock_guard lock(f.mutex);
    f.afterBytes = afterBytes;
    f.action = std::move(action);
}

}  // namespace ms
