#pragma once
// PNG and JPEG files made in tests, so that each test shows what its file holds: chunks written by hand, still
// images of straight RGBA pixels and animated PNGs of several frames.

#include <cstdint>
#include <vector>

namespace kiv_platform_macos::testing::png {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint32_t v);
void put16(Bytes& out, uint16_t v);
// Appends a chunk with its length and checksum.
void chunk(Bytes& out, const char* type, const Bytes& data);

// Straight RGBA pixels of one colour.
struct Raw {
    uint32_t w = 0, h = 0;
    Bytes rgba;
};
Raw raw(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);

// The zlib stream of a PNG's RGBA rows (no filtering).
Bytes idat_of(const Raw& img);
Bytes ihdr_of(uint32_t w, uint32_t h);

struct ApngFrame {
    Raw image;
    uint32_t x = 0, y = 0;
    uint16_t num = 1, den = 10;
    uint8_t dispose = 0, blend = 0;
};

// An animated PNG of `w`×`h` whose first frame is also its default image.
Bytes apng_of(uint32_t w, uint32_t h, const std::vector<ApngFrame>& frames);

}  // namespace kiv_platform_macos::testing::png

namespace kiv_platform_macos::testing::jpeg {

// A JPEG of `w`×`h` (left half red, right half blue), with an EXIF orientation when given.
std::vector<uint8_t> jpeg_of(int w, int h, int orientation = 0);

}  // namespace kiv_platform_macos::testing::jpeg
