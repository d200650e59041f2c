// The clipboard's picture conversions: BMP and TIFF read become PNG, a written picture is offered as
// TIFF too, and the readers refuse what they cannot hold.

#include "kiv-platform-macos/system/clipboard.h"
#include "kiv-platform-macos/system/clipboard_images.h"
#include "kiv-platform-macos/system/commands.h"

#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/tests/shell_fixture.h"

namespace kiv_platform_macos::system {
namespace {

using kiv_core::ops::Command;
using kiv_core::ops::EventKind;
namespace cmd = kiv_core::ops::command;

// 3 × 2 pixels: red, green, blue / white, half-transparent grey, transparent.
RgbaPixels sample_pixels() {
    return {3, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 128, 128, 128, 128, 0, 0, 0, 0}};
}

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// A BMP of `p`: 24 bits bottom-up, or 32 bits with an alpha mask (a V4-sized header), top-down.
std::vector<uint8_t> make_bmp(const RgbaPixels& p, uint32_t bits) {
    const uint32_t header = bits == 32 ? 108 : 40;
    const uint32_t row = (p.width * bits + 31) / 32 * 4;
    std::vector<uint8_t> b = {'B', 'M'};
    put32(b, 14 + header + row * p.height);
    put32(b, 0);
    put32(b, 14 + header);
    put32(b, header);
    put32(b, p.width);
    put32(b, bits == 32 ? uint32_t(-int32_t(p.height)) : p.height);
    put16(b, 1);
    put16(b, bits);
    put32(b, bits == 32 ? 3 : 0);
    for (int i = 0; i < 5; ++i) put32(b, 0);
    if (bits == 32) {
        put32(b, 0x00ff0000);
        put32(b, 0x0000ff00);
        put32(b, 0x000000ff);
        put32(b, 0xff000000);
        b.resize(14 + header, 0);
    }
    for (uint32_t i = 0; i < p.height; ++i) {
        const uint32_t y = bits == 32 ? i : p.height - 1 - i;
        const size_t start = b.size();
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* px = p.rgba.data() + (size_t(y) * p.width + x) * 4;
            b.insert(b.end(), {px[2], px[1], px[0]});
            if (bits == 32) b.push_back(px[3]);
        }
        b.resize(start + row, 0);
    }
    return b;
}

// What a picture shows, as straight RGBA, opaque pixels exactly and others by their alpha.
RgbaPixels opaque_only(RgbaPixels p) {
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        if (p.rgba[i + 3] != 255) p.rgba[i] = p.rgba[i + 1] = p.rgba[i + 2] = 0;
    return p;
}
bool same_picture(const RgbaPixels& a, const RgbaPixels& b) {
    return a.width == b.width && a.height == b.height && opaque_only(a).rgba == opaque_only(b).rgba;
}

TEST(ClipboardImagesTest, BmpAndTiffPicturesAreReadAsWritten) {
    const RgbaPixels p = sample_pixels();
    auto tiff = read_tiff(write_tiff(p));
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->rgba, p.rgba) << "TIFF keeps straight alpha";
    auto bmp32 = read_bmp(make_bmp(p, 32));
    ASSERT_TRUE(bmp32);
    EXPECT_EQ(bmp32->rgba, p.rgba);
    auto bmp24 = read_bmp(make_bmp(p, 24));
    ASSERT_TRUE(bmp24);
    RgbaPixels opaque = p;
    for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
    EXPECT_EQ(bmp24->rgba, opaque.rgba);
}

TEST(ClipboardImagesTest, BmpAndTiffBecomePngAndAnyPictureBecomesTiff) {
    const RgbaPixels p = sample_pixels();
    for (const auto& source : {make_bmp(p, 32), write_tiff(p)}) {
        auto png = to_png(source);
        ASSERT_TRUE(png);
        EXPECT_EQ(sniff_image(*png), "image/png");
        auto back = decode_clipboard_image(*png);
        ASSERT_TRUE(back);
        EXPECT_TRUE(same_picture(*back, p));
    }
    auto png = write_png(p);
    ASSERT_TRUE(png);
    auto tiff = to_tiff(*png);
    ASSERT_TRUE(tiff);
    auto back = read_tiff(*tiff);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_picture(*back, p));
}

TEST(ClipboardImagesTest, WhatTheReadersCannotHoldIsRefusedBeforeAllocating) {
    struct Refusal {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const RgbaPixels p = sample_pixels();
    std::vector<uint8_t> huge_bmp = make_bmp(p, 24);
    huge_bmp[18] = 0x00, huge_bmp[19] = 0x40;  // 16384 wide
    huge_bmp[22] = 0x00, huge_bmp[23] = 0x40;  // 16384 high, with 26 bytes of pixels
    std::vector<uint8_t> huge_tiff = write_tiff(p);
    // The width and height entries come first in the directory.
    const size_t ifd = huge_tiff[4] | huge_tiff[5] << 8 | huge_tiff[6] << 16 | size_t(huge_tiff[7]) << 24;
    huge_tiff[ifd + 2 + 8] = 0x20, huge_tiff[ifd + 2 + 9] = 0x4e;       // 20000 wide
    huge_tiff[ifd + 2 + 12 + 8] = 0x20, huge_tiff[ifd + 2 + 12 + 9] = 0x4e;  // 20000 high
    std::vector<uint8_t> lzw_tiff = write_tiff(p);
    lzw_tiff[ifd + 2 + 3 * 12 + 8] = 5;  // compression 5, LZW
    std::vector<uint8_t> cut_bmp = make_bmp(p, 24);
    cut_bmp.resize(cut_bmp.size() - 4);
    const std::vector<Refusal> refusals = {
        {"a BMP whose size its pixels cannot fill", huge_bmp},
        {"a TIFF whose size the file cannot hold", huge_tiff},
        {"a compressed TIFF", lzw_tiff},
        {"a BMP cut short", cut_bmp},
        {"a header alone", {'I', 'I', 42, 0, 8, 0, 0, 0}},
        {"nothing", {}},
    };
    for (const auto& r : refusals) {
        EXPECT_FALSE(read_bmp(r.bytes)) << r.name;
        EXPECT_FALSE(read_tiff(r.bytes)) << r.name;
        EXPECT_FALSE(to_png(r.bytes)) << r.name;
    }
}

class ClipboardConversionTest : public testing::ShellTest {};

TEST_F(ClipboardConversionTest, AWrittenPictureIsOfferedAsTiffTooAndReadsComeAsPng) {
    const RgbaPixels p = sample_pixels();
    auto png = *write_png(p);
    set_clipboard_image(clipboard, "data:image/png;base64," + base64(png));
    EXPECT_EQ(clipboard.types(), (std::vector<std::string>{"image/png", "image/tiff"}));
    EXPECT_EQ(clipboard.read("image/png"), png);
    auto tiff = read_tiff(*clipboard.read("image/tiff"));
    ASSERT_TRUE(tiff);
    EXPECT_TRUE(same_picture(*tiff, p));
    const auto tiff_bytes = write_tiff(p);
    set_clipboard_image(clipboard, "data:image/tiff;base64," + base64(tiff_bytes));
    EXPECT_EQ(clipboard.types(), std::vector<std::string>{"image/tiff"});

    // The TIFF alone on the clipboard is answered as PNG.
    command(*shell, Command(cmd::ReadClipboardImage{3, false}));
    host.manual_background().run_all();
    host.loop().drain();
    auto answered = answers(EventKind::Clipboard);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].rfind("id=3 has=true uri=data:image/png;base64,", 0), 0u) << answered[0];
    EXPECT_NE(answered[0].find("width=3 height=2"), std::string::npos);

    // A pasted BMP becomes PNG; one that cannot be read stays as it is.
    clipboard.write({{"image/bmp", make_bmp(p, 24)}});
    auto paste = pasted(clipboard);
    ASSERT_EQ(paste.files.size(), 1u);
    EXPECT_EQ(paste.files[0].mime_type, "image/png");
    std::vector<uint8_t> broken = {'B', 'M', 1, 2, 3};
    clipboard.write({{"image/bmp", broken}});
    paste = pasted(clipboard);
    ASSERT_EQ(paste.files.size(), 1u);
    EXPECT_EQ(paste.files[0].bytes, broken);
}

}  // namespace
}  // namespace kiv_platform_macos::system
