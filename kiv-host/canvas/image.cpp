#include "kiv-host/canvas/image.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace kiv_host::canvas {

Image::Image(int width, int height, double scale)
    : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 0), std::max(height, 0))),
      m_scale(scale > 0 ? scale : 1) {
    // A size cairo cannot allocate gives its error surface, which has no pixels: the image is empty
    // rather than pointing past memory it does not have.
    if (cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS) {
        m_width = cairo_image_surface_get_width(m_surface);
        m_height = cairo_image_surface_get_height(m_surface);
    }
}

Image::Image(cairo_surface_t* adopted, double scale)
    : m_surface(adopted),
      m_width(cairo_image_surface_get_width(adopted)),
      m_height(cairo_image_surface_get_height(adopted)),
      m_scale(scale) {}

Image::~Image() { cairo_surface_destroy(m_surface); }

std::unique_ptr<Image> Image::part_of(Image& whole, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > whole.width() - width || y > whole.height() - height)
        return std::make_unique<Image>(0, 0, whole.scale());
    whole.flush();
    unsigned char* at = reinterpret_cast<unsigned char*>(whole.row(y) + x);
    return std::unique_ptr<Image>(new Image(
        cairo_image_surface_create_for_data(at, CAIRO_FORMAT_ARGB32, width, height, whole.stride()), whole.scale()));
}

namespace {
struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t write_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// cairo hands back PNGs of other formats (RGB24, A8); everything here works in ARGB32.
cairo_surface_t* as_argb32(cairo_surface_t* s) {
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return s;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}
}  // namespace

tl::expected<std::shared_ptr<Image>, std::string> Image::decode_png(std::span<const uint8_t> bytes) {
    Reader reader{bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_bytes, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return tl::unexpected("not a readable PNG: " + why);
    }
    return std::shared_ptr<Image>(new Image(as_argb32(s), 1));
}

tl::expected<std::shared_ptr<Image>, std::string> Image::read_png(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return tl::unexpected("cannot read the PNG \"" + path + "\": " + why);
    }
    return std::shared_ptr<Image>(new Image(as_argb32(s), 1));
}

tl::expected<std::vector<uint8_t>, std::string> Image::encode_png() const {
    std::vector<uint8_t> out;
    flush();
    if (m_width == 0 || m_height == 0) return tl::unexpected(std::string("an empty image has no PNG form"));
    auto status = cairo_surface_write_to_png_stream(m_surface, write_bytes, &out);
    if (status != CAIRO_STATUS_SUCCESS) return tl::unexpected(std::string(cairo_status_to_string(status)));
    return out;
}

tl::expected<void, std::string> Image::write_png(const std::string& path) const {
    flush();
    if (m_width == 0 || m_height == 0) return tl::unexpected(std::string("an empty image has no PNG form"));
    auto status = cairo_surface_write_to_png(m_surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        return tl::unexpected("cannot write \"" + path + "\": " + cairo_status_to_string(status));
    }
    return {};
}

int Image::stride() const { return cairo_image_surface_get_stride(m_surface); }

uint32_t* Image::row(int y) {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(m_surface) + size_t(y) * stride());
}

const uint32_t* Image::row(int y) const {
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(m_surface) + size_t(y) * stride());
}

void Image::fill(uint32_t argb) {
    flush();
    for (int y = 0; y < m_height; ++y) std::fill_n(row(y), m_width, argb);
    mark_dirty();
}

std::shared_ptr<Image> Image::copy() const {
    auto out = std::make_shared<Image>(m_width, m_height, m_scale);
    flush();
    for (int y = 0; y < m_height; ++y) std::memcpy(out->row(y), row(y), size_t(m_width) * 4);
    out->mark_dirty();
    return out;
}

void Image::flush() const { cairo_surface_flush(m_surface); }
void Image::mark_dirty() { cairo_surface_mark_dirty(m_surface); }

uint32_t premultiply_rgba(uint32_t rgba) {
    const uint32_t r = rgba >> 24, g = (rgba >> 16) & 255, b = (rgba >> 8) & 255, a = rgba & 255;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

uint32_t unpremultiply_argb(uint32_t argb) {
    const uint32_t a = argb >> 24;
    if (a == 0) return 0;
    if (a == 255) return argb << 8 | a;
    auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return (un((argb >> 16) & 255) << 24) | (un((argb >> 8) & 255) << 16) | (un(argb & 255) << 8) | a;
}

}  // namespace kiv_host::canvas
