#pragma once
// Images in memory: decoding PNG and JPEG data, encoding PNG.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ms::image {

// 8-bit RGBA, rows top to bottom, w * h * 4 bytes.
struct Image {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes are refused above this many pixels before any pixel memory is taken (16 Mpx = 64 MiB RGBA).
constexpr std::size_t kDefaultMaxPixels = std::size_t{1} << 24;

// PNG or JPEG (told by the data's signature, not by any name) into RGBA. Anything else, damaged data, or
// more than `maxPixels` pixels gives nothing, with the reason in *error when given.
std::optional<Image> decode(std::span<const std::uint8_t> data, std::string* error = nullptr,
                            std::size_t maxPixels = kDefaultMaxPixels);

// The PNG encoding of `img`; empty when the image is empty or inconsistent (rgba.size() != w * h * 4).
std::vector<std::uint8_t> encodePng(const Image& img);

}  // namespace ms::image
