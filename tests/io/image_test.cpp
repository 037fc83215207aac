/*
 * Tests the encoding of RGBA pixels to PNG and the decoding of PNG and JPEG back to RGBA at four
 * bytes a pixel. gradient() makes pictures for the encoder under test, and stbEncode() makes
 * inputs in layouts that this encoder does not write. Besides the conversions, the tests pin down
 * the pixel cap and the refusal of damaged data, foreign formats and images whose size and pixels
 * disagree.
 */
#include "io/image.h"

#include <gtest/gtest.h>

// Only to make JPEG and one-channel PNG inputs; the product encodes RGBA PNG alone.
#include <stb/stb_image_write.h>

namespace ms::test {
namespace {

using image::Image;

// Each channel has its own formula, so swapped axes or channels change the bytes: pixel (10, 2) is
// 70, 10, 12, 245. Alpha varies too, which exposes a codec that drops it.
Image gradient(int w, int h) {
    Image img{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.rgba.insert(img.rgba.end(), {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                                             static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(255 - x)});
    return img;
}

std::vector<std::uint8_t> stbEncode(bool jpeg, int w, int h, int comp, const std::vector<std::uint8_t>& px) {
    std::vector<std::uint8_t> out;
    // stb may deliver the output in several pieces, so the sink appends. It captures nothing
    // because the library takes a plain function pointer; the vector travels as ctx.
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    };
    if (jpeg)
        stbi_write_jpg_to_func(sink, &out, w, h, comp, px.data(), 95);
    else
        stbi_write_png_to_func(sink, &out, w, h, comp, px.data(), w * comp);
    return out;
}

TEST(ImageTest, PngRoundTripIsExact) {
    Image img = gradient(33, 17);
    auto png = image::encodePng(img);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[0], 0x89);
    EXPECT_EQ(png[1], 'P');
    auto back = image::decode(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w, 33);
    EXPECT_EQ(back->h, 17);
    EXPECT_EQ(back->rgba, img.rgba);
}

TEST(ImageTest, OtherPngLayoutsAndJpegBecomeRgba) {
    std::vector<std::uint8_t> grey(4 * 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 20);
    auto fromGrey = image::decode(stbEncode(false, 4, 3, 1, grey));
    ASSERT_TRUE(fromGrey);
    // The 12 grey bytes become 12 pixels of four bytes, 48 in all.
    ASSERT_EQ(fromGrey->rgba.size(), 4u * 3 * 4);
    EXPECT_EQ(fromGrey->rgba[4 * 5 + 0], 100);  // pixel 5: grey 100 in every colour channel
    EXPECT_EQ(fromGrey->rgba[4 * 5 + 2], 100);
    EXPECT_EQ(fromGrey->rgba[4 * 5 + 3], 255);  // opaque

    std::vector<std::uint8_t> red(16 * 16 * 3);
    // Sets the first of every three bytes, leaving green and blue at 0.
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 250;
    auto jpeg = stbEncode(true, 16, 16, 3, red);
    ASSERT_EQ(jpeg[0], 0xFF);
    auto fromJpeg = image::decode(jpeg);
    ASSERT_TRUE(fromJpeg);
    EXPECT_EQ(fromJpeg->w, 16);
    EXPECT_EQ(fromJpeg->h, 16);
    // JPEG is lossy, so colours may be off by 8. It stores no alpha, which must come out as
    // exactly 255.
    EXPECT_NEAR(fromJpeg->rgba[0], 250, 8);
    EXPECT_NEAR(fromJpeg->rgba[1], 0, 8);
    EXPECT_EQ(fromJpeg->rgba[3], 255);
}

TEST(ImageTest, PixelCapRefusesBeforeDecoding) {
    auto png = image::encodePng(gradient(100, 50));
    std::string error;
    // The picture has 100 * 50 = 5000 pixels: a cap of 4999 refuses it and 5000 lets it pass, so
    // the cap itself is still allowed.
    EXPECT_FALSE(image::decode(png, &error, 4999));
    EXPECT_NE(error.find("100x50"), std::string::npos);
    EXPECT_TRUE(image::decode(png, nullptr, 5000));
}

TEST(ImageTest, BadDataIsRefused) {
    auto png = image::encodePng(gradient(8, 8));
    std::vector<std::uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
    std::vector<std::uint8_t> corrupt = png;
    // Leaves the signature and header chunk, 33 bytes together, and the closing 12-byte chunk
    // intact. The size can still be read, and only what lies between is broken.
    for (size_t i = 40; i < corrupt.size() - 12; ++i) corrupt[i] ^= 0x5a;
    const std::vector<std::uint8_t> bad[] = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // BMP: decodable by the library, but not ours
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0},  // GIF likewise
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},     // a signature and nothing else
        truncated,
        corrupt,
    };
    for (const auto& data : bad) {
        std::string error;
        EXPECT_FALSE(image::decode(data, &error)) << data.size();
        EXPECT_FALSE(error.empty());
    }
}

TEST(ImageTest, InconsistentImagesDoNotEncode) {
    EXPECT_TRUE(image::encodePng(Image{}).empty());
    // 2 * 2 pixels need 16 bytes, so 15 is one short. The negative width below is refused although
    // its pixel list is empty.
    EXPECT_TRUE(image::encodePng(Image{2, 2, std::vector<std::uint8_t>(15)}).empty());
    EXPECT_TRUE(image::encodePng(Image{-2, 2, {}}).empty());
}

}  // namespace
}  // namespace ms::test
