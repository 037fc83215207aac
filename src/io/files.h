#pragma once
// The persistent data folder and whole-file I/O in it.
//
// Whole-file writes go through writeFileAtomic: the bytes land in a temporary file beside the target, are
// flushed to disk, and replace the target with one rename. A crash or a failed write at any point leaves
// either the old file or the new one, never a mix.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ms {

// Uses `path` as the data folder from now on (the shell's --data-dir, tests); an empty path goes back to
// the default. The folder is created on first use.
void setDataDir(const std::filesystem::path& path);
// The data folder: the one set above, else $XDG_DATA_HOME/mechshift, else ~/.local/share/mechshift.
// Created (with its parents) when missing.
std::filesystem::path dataDir();
// dataDir()/name when `name` is one plain file name (no separator, not "." or "..", no NUL, not empty);
// nothing otherwise. Use this for names that come from outside (downloads, documents).
std::optional<std::filesystem::path> dataFile(std::string_view name);

// Reads larger than this fail unless the caller allows more.
constexpr std::size_t kDefaultReadCap = 64u << 20;  // 64 MiB

// The whole file, or nothing when it is missing, unreadable, not a regular file (a FIFO or device is never
// opened for a blocking read) or larger than `maxBytes`; then *error, when given, says which.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes = kDefaultReadCap,
                                                  std::string* error = nullptr);
std::optional<std::string> readText(const std::filesystem::path& path, std::size_t maxBytes = kDefaultReadCap,
                                    std::string* error = nullptr);

// True when something (a file of any kind, a link) is at `path`.
bool pathPresent(const std::filesystem::path& path);

// Moves a file that could not be read out of the way, to "<name>.unreadable-<UTC time>" beside it (with a
// counter when that name is taken), so the data is kept for a look later. The new path, or nothing when
// the move failed.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& path);

// Removes the temporary files of interrupted atomic writes (".<name>.tmp-XXXXXX", the pattern
// writeFileAtomic uses) directly in `dir`; nothing else is touched. Returns how many were removed. Call
// it at start-up, before anything writes.
int removeStaleTempFiles(const std::filesystem::path& dir);

// Replaces the file at `path` with `bytes` (temporary file in the same folder, write, fsync, rename, fsync
// of the folder); a link at `path` is replaced, never written through. Returns false on any failure, with
// the reason in *error when given; then the old file, if any, is untouched and no temporary file is left.
bool writeFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::string* error = nullptr);
bool writeFileAtomic(const std::filesystem::path& path, std::string_view text, std::string* error = nullptr);

// Appends `text` to the regular file at `path` (created when missing) and syncs it. Refused, with the reason
// in *error, when `path` is a symbolic link (never followed), a FIFO, a device or a folder: the open neither
// follows a final link nor waits for a FIFO's reader.
bool appendFile(const std::filesystem::path& path, std::string_view text, std::string* error = nullptr);

// dataDir()/name as a folder of its own, created when missing; nothing (with the reason) when `name` is not
// one plain name or something else stands there: a symbolic link (which would lead writes outside the data
// folder) or a file.
std::optional<std::filesystem::path> dataSubdir(std::string_view name, std::string* error = nullptr);

// True when `path` itself is a symbolic link (dangling or not).
bool isSymlink(const std::filesystem::path& path);

bool fileExists(const std::filesystem::path& path);  // a regular file is there
bool removeFile(const std::filesystem::path& path);  // true when a file was removed

// Test hook: every following atomic write stops after `afterBytes` bytes of its temporary file, runs
// `action` there (a test may end the process in it to act out a crash mid-write) and then fails as an
// I/O error would. Pass nothing to turn it off.
void setWriteFault(std::optional<std::size_t> afterBytes, std::function<void()> action = {});

}  // namespace ms
