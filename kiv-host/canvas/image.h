#pragma once
// A bitmap in premultiplied ARGB32 (one 32-bit word per pixel, alpha in the high byte, native byte
// order), the format drawing and compositing work in. Images are shared immutably once made: drawing
// into one goes through a Canvas2D on an image nobody else holds (or on a `part_of` one, which its
// owner draws into while nothing reads the whole).

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace kiv_host::canvas {

class Image {
public:
    // A transparent image; sizes are clamped to at least 0. `scale` is pixels per point.
    Image(int width, int height, double scale = 1);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // An image of the width × height pixels of `whole` from (x, y) on (within it), over those
    // very pixels: drawing into it draws into them. `whole` outlives it. Empty, with no pixels,
    // for a part that is not within `whole`.
    static std::unique_ptr<Image> part_of(Image& whole, int x, int y, int width, int height);

    static tl::expected<std::shared_ptr<Image>, std::string> decode_png(std::span<const uint8_t> bytes);
    static tl::expected<std::shared_ptr<Image>, std::string> read_png(const std::string& path);
    tl::expected<std::vector<uint8_t>, std::string> encode_png() const;
    tl::expected<void, std::string> write_png(const std::string& path) const;

    int width() const { return m_width; }
    int height() const { return m_height; }
    double scale() const { return m_scale; }
    void set_scale(double scale) { m_scale = scale; }
    int stride() const;  // bytes per row
    uint32_t* row(int y);
    const uint32_t* row(int y) const;
    uint32_t pixel(int x, int y) const { return row(y)[x]; }
    void set_pixel(int x, int y, uint32_t argb) { row(y)[x] = argb; }
    // Clears every pixel to one premultiplied colour.
    void fill(uint32_t argb);
    std::shared_ptr<Image> copy() const;

    // The cairo surface behind the image (for the drawing code); call `mark_dirty` after writing pixels
    // directly and `flush` before reading them after cairo drew.
    cairo_surface_t* surface() const { return m_surface; }
    void flush() const;
    void mark_dirty();

private:
    explicit Image(cairo_surface_t* adopted, double scale);
    cairo_surface_t* m_surface = nullptr;
    int m_width = 0;
    int m_height = 0;
    double m_scale = 1;
};

using ImageRef = std::shared_ptr<const Image>;

// Premultiplies a straight RGBA colour (red in the high byte) into an ARGB32 pixel.
uint32_t premultiply_rgba(uint32_t rgba);
// The straight RGBA colour of a premultiplied pixel.
uint32_t unpremultiply_argb(uint32_t argb);

}  // namespace kiv_host::canvas
