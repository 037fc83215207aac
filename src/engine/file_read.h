#pragma once
// Bounded whole-file reads that never block: the one place the game opens a file it reads.
//
// Only a regular file is read. A FIFO with no writer, a device or a directory in place of a file is
// refused (a blocking open of a FIFO would hold the frame loop for good), as is a file over the cap.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ms {

// The whole file, or nothing with the reason in *error ("a directory, not a regular file", "larger than
// ...").
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::filesystem::path& path,
                                                         std::size_t maxBytes, std::string* error = nullptr);

// What a stat mode is, for refusals: "a directory", "a FIFO (named pipe)", "a device", "a socket", "a
// symbolic link".
std::string fileKindName(unsigned mode);

}  // namespace ms
