#pragma once
// The file formats behind picture decoding. Each reader checks the declared size against the limits
// before it decodes, and stops an animation at the first frame it cannot read.

#include "kiv-host/canvas/image.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv_platform_macos::image::formats {

enum class Format : uint8_t { Unknown, Png, Jpeg, Gif, WebP };

Format sniff(std::span<const uint8_t> bytes);

struct Frame {
    std::shared_ptr<kiv_host::canvas::Image> image;
    std::optional<double> delay;  // seconds, as the file gives it
};

struct Header {
    uint32_t width = 0, height = 0;  // as stored
    uint8_t orientation = 1;         // EXIF orientation, 1..8
    uint32_t frames = 1;             // declared frame count (0 when unknown)
};

// What the format's header says; none when the header cannot be read.
std::optional<Header> probe(Format format, std::span<const uint8_t> bytes);

// Decodes up to `max_frames` frames, toward `longest` pixels on the longer side as it decodes: never
// below that, so the caller's shrink has the last word. A JPEG comes out turned upright by its EXIF
// orientation.
tl::expected<std::vector<Frame>, std::string> read(Format format, std::span<const uint8_t> bytes, uint32_t max_frames,
                                                   uint32_t longest);

// The size of a `width` × `height` picture whose longer side is `longest`, in proportion; the picture's
// own size when `longest` is 0 or not smaller than that side.
struct Size {
    uint32_t width = 0, height = 0;
};
Size fit_longest(uint32_t width, uint32_t height, uint32_t longest);

// Where pixel (x, y) of a w×h picture lands once it is turned upright for an EXIF orientation (5..8
// swap width and height).
struct Place {
    uint32_t x = 0, y = 0;
};
Place upright(uint8_t orientation, uint32_t w, uint32_t h, uint32_t x, uint32_t y);

// A picture that arrives a row (or, interlaced, part of a row) at a time, gathered into an image `step`
// times smaller each way and turned upright as it comes: each pixel is the mean of the premultiplied
// pixels it covers (fewer at the right and bottom edges), or, past a step of `SAMPLED`, of `SAMPLED` ×
// `SAMPLED` of them spread evenly over what it covers, so that the work on a huge source is the rows'
// own. Rows in order need one row of sums; rows in any order (`any_order`) keep sums for the whole small
// picture. Nothing as large as the source is ever held.
class Gather {
public:
    static constexpr uint32_t SAMPLED = 8;

    Gather(uint32_t width, uint32_t height, uint32_t step, uint8_t orientation, bool any_order);
    // False when the small picture could not be made.
    bool ready() const { return m_out != nullptr; }
    // Whether any pixel of source row y counts; the source columns that count (none: every one).
    bool wants_row(uint32_t y) const { return m_row_sampled.empty() || m_row_sampled[y]; }
    const std::vector<uint32_t>& sampled_columns() const { return m_sampled_x; }
    // Premultiplied ARGB32 pixels of source row y at columns x0, x0 + dx, … (only those that count
    // are read).
    void put(uint32_t y, const uint32_t* argb, uint32_t x0, uint32_t dx, uint32_t count);
    // The small picture, once every row was put.
    std::shared_ptr<kiv_host::canvas::Image> finish();

private:
    void emit(uint32_t row, const uint64_t* sums);
    // How many pixels of a block of `length` count.
    uint32_t counted(uint32_t length) const;

    uint32_t m_width, m_height, m_step;
    uint8_t m_orientation;
    bool m_any_order;
    uint32_t m_columns = 0, m_rows = 0;
    uint32_t m_current = 0;  // the small row being summed, in order
    std::vector<uint64_t> m_sums;
    std::vector<uint32_t> m_sampled_x;    // sampling: the source columns that count, in order
    std::vector<uint8_t> m_row_sampled;   // sampling: whether each source row counts
    std::shared_ptr<kiv_host::canvas::Image> m_out;
};

// The step by which a source whose longer side is `side` is gathered for a picture of `longest` pixels:
// the largest whole step that keeps at least that many (1 for the natural size).
uint32_t gather_step(uint32_t side, uint32_t longest);

// Where a screen of W×H source pixels is drawn at w×h (each no larger): every drawn pixel shows the
// source pixel under its centre, so an animation can be composed at the size it is kept at.
struct Grid {
    uint32_t W = 0, H = 0, w = 0, h = 0;
    std::vector<uint32_t> xs, ys;  // the source column of each drawn column, the source row of each drawn row
    static Grid of(uint32_t W, uint32_t H, uint32_t w, uint32_t h);
    bool identity() const { return w == W && h == H; }
    // The first drawn column (row) whose source column (row) is at or after `x` (`y`).
    uint32_t column_from(uint32_t x) const;
    uint32_t row_from(uint32_t y) const;
};

// The screen an animation of W×H is composed on when its frames are kept with `longest` pixels on the
// longer side (0: the natural size): the whole screen at the natural size, else a few times the kept
// size, or the kept size itself where that would not fit in the working limit.
Size working_screen(uint32_t W, uint32_t H, uint32_t longest);
// A copy of `image` at `size`: drawn smaller, or copied whole when it has that size already.
std::shared_ptr<kiv_host::canvas::Image> scaled(const kiv_host::canvas::Image& image, Size size);

// The bytes a picture of `frames` frames of w×h pixels is charged against the image memory budget.
uint64_t frames_cost(uint32_t w, uint32_t h, uint64_t frames);
// The image memory budget's refusal of a picture of `frames` frames of w×h pixels, or none when it fits.
std::optional<std::string> over_budget(uint32_t w, uint32_t h, uint64_t frames = 1);
// The image memory budget's refusal of a reader that needs `screens` whole screens of w×h pixels to
// compose an animation, beyond the working limit; none when they fit.
std::optional<std::string> screen_over_budget(uint32_t w, uint32_t h, uint32_t screens);
// The image memory budget in bytes.
uint64_t budget_limit();
// The most bytes a reader's working picture (an animation's screen) may hold beside the frames it keeps.
uint64_t working_limit();
// The EXIF orientation of a JPEG file (1 when it gives none or an invalid one).
uint8_t jpeg_orientation(std::span<const uint8_t> bytes);

// Packs straight RGBA bytes into a premultiplied image.
std::shared_ptr<kiv_host::canvas::Image> from_straight_rgba(const uint8_t* pixels, uint32_t width, uint32_t height,
                                                            size_t stride);

// The per-format readers.
tl::expected<std::vector<Frame>, std::string> read_png(std::span<const uint8_t> bytes, uint32_t max_frames,
                                                       uint32_t longest);
tl::expected<std::vector<Frame>, std::string> read_jpeg(std::span<const uint8_t> bytes, uint32_t longest);
tl::expected<std::vector<Frame>, std::string> read_gif(std::span<const uint8_t> bytes, uint32_t max_frames,
                                                       uint32_t longest);
tl::expected<std::vector<Frame>, std::string> read_webp(std::span<const uint8_t> bytes, uint32_t max_frames,
                                                        uint32_t longest);

std::optional<Header> probe_png(std::span<const uint8_t> bytes);
std::optional<Header> probe_jpeg(std::span<const uint8_t> bytes);
std::optional<Header> probe_gif(std::span<const uint8_t> bytes);
std::optional<Header> probe_webp(std::span<const uint8_t> bytes);

// Animation frames together may not hold more pixels than one image of the largest size allowed: the
// error for `frames` screens of width × height, or none. Checked before the screen is made, since a few
// bytes can declare many frames that each cost a whole screen.
std::optional<std::string> frames_too_large(uint64_t frames, uint32_t width, uint32_t height);

}  // namespace kiv_platform_macos::image::formats
