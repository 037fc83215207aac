/*
 * Finds the data folder, reads files in it whole, and replaces them so that a crash leaves the old
 * content or the new. A name from outside is first checked to be one plain component and then
 * joined to the folder, which is settled on first use and remembered behind a mutex. An atomic
 * write goes through a temporary file beside the target, then a sync, a close, a rename and a sync
 * of the folder; that order is what makes it crash-proof. Temporary names follow one pattern, so
 * leftovers of interrupted writes can be recognised and removed. Appending writes straight to the
 * target and has no such guarantee.
 */
#include "io/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include "engine/file_read.h"

namespace ms {
namespace fs = std::filesystem;

namespace {

// An empty `chosen` means the default has yet to be worked out; dataDir() fills it in on its next
// call.
struct DataDirState {
    std::mutex mutex;
    std::optional<fs::path> chosen;
};
// A function-local static is built on first use, under the language's own lock, so calls made
// during start-up of other globals work too.
DataDirState& dataDirState() {
    static DataDirState s;
    return s;
}

struct WriteFault {
    std::mutex mutex;
    std::optional<std::size_t> afterBytes;
    std::function<void()> action;
};
WriteFault& writeFault() {
    static WriteFault f;
    return f;
}

// Tries $HOME, then the user database, then the current folder. An empty $HOME counts as unset.
// The returned path copies pw_dir, which points into `buf` and would dangle once this function
// ends.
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

// Sole owner of a descriptor. Copying is deleted because two owners would close the same number
// twice.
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
        int fd = fd_;
        // Cleared before closing, so the destructor does not close again a number that another
        // thread may have been given meanwhile.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// write() may take only part of the data: if 4096 of 10000 bytes go out, the loop continues with
// the remaining 5904. A signal before any byte was written just repeats the call. On failure errno
// is left for the caller's message.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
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
        // The fault is copied and the lock released before the action runs, so the action may
        // itself call setWriteFault without deadlocking.
        auto& f = writeFault();
        std::lock_guard lock(f.mutex);
        afterBytes = f.afterBytes;
        action = f.action;
    }
    if (!afterBytes) return writeAll(fd, bytes.data(), bytes.size());
    // A limit beyond the content is cut to its size: with a limit of 10 and 4 bytes, all 4 are
    // written and the write still fails.
    std::size_t part = std::min(*afterBytes, bytes.size());
    if (!writeAll(fd, bytes.data(), part)) return false;
    if (action) action();
    return false;
}

// Best effort: the rename has already taken place when this runs, so a failure here is not
// reported.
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
    // The default is kept once computed, so later changes to the environment have no effect until
    // setDataDir() is given an empty path.
    if (!s.chosen) s.chosen = defaultDataDir();
    std::error_code ec;
    // An error is dropped here; the path is returned anyway and the caller's own file operation
    // then fails with a reason.
    fs::create_directories(*s.chosen, ec);
    return *s.chosen;
}

std::optional<fs::path> dataFile(std::string_view name) {
    // A NUL is refused because the system calls would end the name there. The test comes before
    // dataDir(), so a refused name does not create the folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    return dataDir() / fs::path(std::string(name));
}

std::optional<std::vector<std::uint8_t>> readFile(const fs::path& path, std::size_t maxBytes, std::string* error) {
    return readRegularFile(path, maxBytes, error);
}

std::optional<std::string> readText(const fs::path& path, std::size_t maxBytes, std::string* error) {
    auto bytes = readFile(path, maxBytes, error);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool pathPresent(const fs::path& path) {
    struct stat st {};
    // lstat looks at the link itself, so a dangling link counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<fs::path> keepAside(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = path.filename().string() + ".unreadable-" + stamp;
    // The stamp has one-second resolution, so files set aside within the same second get "-1",
    // "-2" and so on, up to "-999". A failed rename ends the search at once.
    for (int i = 0; i < 1000; ++i) {
        const fs::path target = path.parent_path() / (i == 0 ? base : base + "-" + std::to_string(i));
        if (pathPresent(target)) continue;
        // link + unlink would refuse to overwrite, but not every file system has hard links; the name was
        // just checked, and only this process writes in the data folder.
        if (::rename(path.c_str(), target.c_str()) != 0) return std::nullopt;
        // A bare file name has an empty parent, which cannot be opened; "." stands for it.
        syncDir(path.parent_path().empty() ? fs::path(".") : path.parent_path());
        return target;
    }
    return std::nullopt;
}

namespace {
// ".<name>.tmp-" followed by the six characters mkostemp puts in.
bool isOwnTempName(const std::string& n) {
    constexpr std::string_view tag = ".tmp-";
    if (n.size() < 1 + 1 + tag.size() + 6 || n[0] != '.') return false;
    // For ".a.tmp-Xy12Z9", 13 characters long and the shortest accepted, `at` is 13 - 6 - 5 = 2,
    // where the tag must start. Counting from the end lets the target name contain dots or the tag
    // itself.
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
    // A folder that cannot be opened sets `ec`, so the loop does not run and the result is 0.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isOwnTempName(name)) continue;
        std::error_code tec;
        // is_regular_file follows links, hence the separate test that keeps links out.
        if (!it->is_regular_file(tec) || it->is_symlink(tec)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

bool writeFileAtomic(const fs::path& path, std::span<const std::uint8_t> bytes, std::string* error) {
    auto failed = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (path.filename().empty()) return failed("no file name");
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp-XXXXXX";
    // mkostemp writes the chosen characters into this string, so it must be mutable and afterwards
    // holds the real name for the rename or unlink. It sits in the target's folder because a
    // rename cannot cross file systems.
    std::string tmpl = (dir / name).string();
    // mkostemp creates with O_EXCL: a link planted under the temporary name is never followed.
    Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.get() < 0) return failed("cannot create a file in " + dir.string() + ": " + std::strerror(errno));
    std::string why;
    // A test fault fails without a system error; with errno cleared first, the reason then reads
    // "stopped" rather than some stale error.
    errno = 0;
    if (!writeContent(fd.get(), bytes))
        why = std::string("write failed: ") + (errno ? std::strerror(errno) : "stopped");
    else if (::fsync(fd.get()) != 0)
        why = std::string("sync failed: ") + std::strerror(errno);
    // The close runs even after a failed write or sync, but the first reason is the one kept.
    if (!fd.close() && why.empty()) why = std::string("close failed: ") + std::strerror(errno);
    // The rename replaces a link at `path` itself rather than writing through it.
    if (why.empty() && ::rename(tmpl.c_str(), path.c_str()) != 0)
        why = std::string("cannot replace the file: ") + std::strerror(errno);
    if (!why.empty()) {
        ::unlink(tmpl.c_str());
        return failed(std::move(why));
    }
    // The rename is only durable once the folder entry is on disk.
    syncDir(dir);
    return true;
}

bool writeFileAtomic(const fs::path& path, std::string_view text, std::string* error) {
    return writeFileAtomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                           error);
}

namespace {
const char* const kLinkRefused =
    "a symbolic link, not followed so that nothing is written outside the data folder";
}  // namespace

// Text goes directly onto the end of the file, so a failure midway can leave part of it there.
bool appendFile(const fs::path& path, std::string_view text, std::string* error) {
    auto failed = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    // No final link followed, no wait on a FIFO, no terminal taken over.
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                 0644));
    if (fd.get() < 0) {
        if (errno == ELOOP) return failed(kLinkRefused);
        // A non-blocking open for writing gives ENXIO when a FIFO has no reader. One that has a
        // reader opens, and the S_ISREG test below turns it away.
        if (errno == ENXIO) return failed("a FIFO (named pipe), not a regular file");
        return failed(std::string("cannot open: ") + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(std::string("cannot stat: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return failed(fileKindName(st.st_mode) + ", not a regular file");
    if (!writeAll(fd.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
        return failed(std::string("write failed: ") + std::strerror(errno));
    if (::fsync(fd.get()) != 0) return failed(std::string("sync failed: ") + std::strerror(errno));
    if (!fd.close()) return failed(std::string("close failed: ") + std::strerror(errno));
    return true;
}

std::optional<fs::path> dataSubdir(std::string_view name, std::string* error) {
    auto failed = [&](std::string why) -> std::optional<fs::path> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // EEXIST from the mkdir that follows is not yet success, since anything may hold the name; the
    // lstat result decides.
    auto path = dataFile(name);
    if (!path) return failed("not a plain folder name");
    // mkdir never follows a link at the name; lstat then tells a planted link from a folder.
    if (::mkdir(path->c_str(), 0755) != 0 && errno != EEXIST)
        return failed("cannot create " + path->string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0)
        return failed("cannot stat " + path->string() + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return failed(path->string() + " is " + kLinkRefused);
    if (!S_ISDIR(st.st_mode))
        return failed(path->string() + " is " + fileKindName(st.st_mode) + ", not a folder");
    return path;
}

bool isSymlink(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    // This follows links, unlike pathPresent: a link to a regular file counts, a dangling one does
    // not.
    return fs::is_regular_file(path, ec);
}

bool removeFile(const fs::path& path) {
    // Removes a link itself, not what it points to.
    return ::unlink(path.c_str()) == 0;
}

// Stays in force until changed. Each atomic write copies the setting when it starts on its
// content, so a change affects later writes, not one under way; appendFile does not consult it.
void setWriteFault(std::optional<std::size_t> afterBytes, std::function<void()> action) {
    auto& f = writeFault();
    std::lock_guard lock(f.mutex);
    f.afterBytes = afterBytes;
    f.action = std::move(action);
}

}  // namespace ms
