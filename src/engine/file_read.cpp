/*
 * Reads a whole file into memory under a byte cap and accepts regular files only. The path is
 * opened once, and the type check, size check and reads all go through that descriptor, so they
 * concern the same file even if the path is replaced meanwhile. A refusal returns nullopt with its
 * reason, and ClosingFd closes the descriptor on every way out.
 */
#include "engine/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ms {

namespace {
struct ClosingFd {
    int fd;
    ~ClosingFd() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

std::string fileKindName(unsigned mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a special file";
}

std::optional<std::vector<std::uint8_t>> readRegularFile(const std::filesystem::path& path,
                                                         std::size_t maxBytes, std::string* error) {
    auto failed = [&](std::string why) -> std::optional<std::vector<std::uint8_t>> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Non-blocking open: a FIFO with no writer would otherwise hold the caller for good.
    ClosingFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (fd.fd < 0) return failed(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) return failed(std::string("cannot stat: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return failed(fileKindName(st.st_mode) + ", not a regular file");
    // Checked before the reservation below, so a huge file is refused without allocating for it.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return failed("larger than " + std::to_string(maxBytes) + " bytes (" + std::to_string(st.st_size) +
                      ")");
    std::vector<std::uint8_t> out;
    // The stat size is only a hint: the loop reads to end of file, so a file that shrank or
    // reports 0 yields what it really holds.
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.fd, buf, sizeof buf);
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

}  // namespace ms
