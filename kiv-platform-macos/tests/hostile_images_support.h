#pragma once
// Hostile picture files made at test time, and the process's peak resident memory: shared by the
// hostile-image tests and their benchmark. Each file is a few bytes or kilobytes that declare a huge
// picture, a long animation or a turned JPEG.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv_platform_macos::testing::hostile {

using Bytes = std::vector<uint8_t>;

// A JPEG of 16×16 pixels whose frame header declares w×h (its data ends long before), with an EXIF
// orientation when given.
Bytes jpeg_declaring(uint32_t w, uint32_t h, int orientation);
// A 1-bit grey PNG of side × side black pixels, plain or interlaced.
Bytes png_one_bit(uint32_t side, bool interlaced);
// An 8-bit RGBA PNG of side × side clear pixels.
Bytes png_rgba(uint32_t side);
// An 8-bit palette PNG of side × side pixels of one colour, plain or interlaced.
Bytes png_palette(uint32_t side, bool interlaced);
// A PNG whose header alone declares w×h.
Bytes png_header_only(uint32_t w, uint32_t h);
// A GIF screen of w×h with `frames` frames of 1×1 pixels at its origin, in turn red and blue.
Bytes gif_tiny_frames(uint32_t w, uint32_t h, int frames);
// A GIF of `frames` frames each covering its side×side screen in one colour, red and blue in turn: a few
// kilobytes a frame, each a million pixels to decode.
Bytes gif_whole_frames(uint32_t side, int frames);
// A lossless WebP still whose header declares w×h (at most 16384 each), its data cut short.
Bytes webp_declaring(uint32_t w, uint32_t h);
// An animated WebP of a w×h canvas whose `frames` frames are 1×1 pixels at its origin.
Bytes webp_animated(uint32_t w, uint32_t h, int frames);

// What a case's runs give, by name: an error starting with the text, or "" for a picture.
inline const std::string BUDGET = "(budget)";        // the image memory budget's refusal of width × height
inline const std::string TOO_LARGE = "(too large)";  // the size limits' refusal

struct HostileCase {
    std::string name;
    Bytes bytes;
    size_t most_bytes;       // the file is no larger
    uint32_t width, height;  // the natural size, turned upright
    std::string natural_error, thumbnail_error;
    size_t natural_frames, thumbnail_frames;
};

// The table: JPEGs, PNGs (plain, interlaced, 1-bit, palette), GIFs and WebPs.
const std::vector<HostileCase>& cases();

// Hostile SVG documents: a couple of hundred bytes of blur as wide as the raster, elements and opacity
// groups by the hundred thousand, and tens of thousands of opacity groups over a large raster.
struct HostileSvg {
    std::string name;
    Bytes bytes;
    uint32_t longest;  // the raster asked for; 0: the natural size
};
const std::vector<HostileSvg>& svg_cases();

// Runs `work` on a thread of its own, so that the SVG helper it starts is its own too, and returns that
// helper's peak resident memory (its kernel high-water mark) in bytes as the work left it; 0 when the
// thread had no helper by then (none started, or it was stopped).
uint64_t svg_helper_peak(const std::function<void()>& work);
// The SVG helpers this process runs now (the loader's threads' among them): their peaks set back to
// what each holds, and the highest peak among them in bytes (0 with none).
void reset_svg_helper_peaks();
uint64_t svg_helpers_peak();

// The process's peak resident memory is set back to what it holds now, once freed memory went back to
// the system.
void reset_peak();
// Whether reset_peak works here.
bool peak_resettable();
// A size field of /proc/self/status ("VmRSS:", "VmHWM:") in bytes.
uint64_t status_bytes(const char* field);

}  // namespace kiv_platform_macos::testing::hostile
