/*
 * Converts between PNG or JPEG bytes and RGBA pixels in memory through stb. Decoding checks the
 * signature, then the dimensions in the header, and only then decodes the pixels, so an oversized
 * image is refused before its pixel buffer exists. Encoding checks that the dimensions and the
 * buffer agree before stb reads from it.
 */
#include "io/image.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// The implementations come from the system's libstb; only the declarations are included here.
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace ms::image {
namespace {

bool isPng(std::span<const std::uint8_t> d) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return d.size() >= 8 && std::memcmp(d.data(), sig, 8) == 0;
}

bool isJpeg(std::span<const std::uint8_t> d) {
    return d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

std::optional<Image> failWith(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
}

}  // namespace

std::optional<Image> decode(std::span<const std::uint8_t> data, std::string* error, std::size_t maxPixels) {
    if (!isPng(data) && !isJpeg(data)) return failWith(error, "not PNG or JPEG data");
    // stb takes the length as an int, so larger data would not survive the cast below.
    if (data.size() > static_cast<std::size_t>(INT_MAX)) return failWith(error, "image data too large");
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int len = static_cast<int>(data.size());

    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, len, &w, &h, &channels) || w <= 0 || h <= 0)
        return failWith(error, std::string("unreadable image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "?"));
    // Widened before multiplying: 65536 x 65536 does not fit in an int.
    if (static_cast<std::size_t>(w) * static_cast<std::size_t>(h) > maxPixels)
        return failWith(error, "image of " + std::to_string(w) + "x" + std::to_string(h) + " exceeds the pixel limit");

    // The final 4 makes stb expand any source to RGBA; `channels` receives the file's own count
    // and is not used for sizing.
    stbi_uc* pixels = stbi_load_from_memory(bytes, len, &w, &h, &channels, 4);
    if (!pixels)
        return failWith(error, std::string("undecodable image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "?"));
    Image img;
    img.w = w;
    img.h = h;
    img.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return img;
}

std::vector<std::uint8_t> encodePng(const Image& img) {
    std::vector<std::uint8_t> out;
    // The width limit keeps the row stride, `img.w * 4`, within an int.
    if (img.w <= 0 || img.h <= 0 || img.w > INT_MAX / 4) return out;
    if (img.rgba.size() != static_cast<std::size_t>(img.w) * static_cast<std::size_t>(img.h) * 4) return out;
    // Appends each chunk, so the result is right however many calls stb makes.
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        auto* p = static_cast<const std::uint8_t*>(data);
        v->insert(v->end(), p, p + size);
    };
    // Clearing on failure keeps a partial PNG from reaching the caller.
    if (!stbi_write_png_to_func(sink, &out, img.w, img.h, 4, img.rgba.data(), img.w * 4)) out.clear();
    return out;
}

}  // namespace ms::image
