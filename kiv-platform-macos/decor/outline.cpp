#include "kiv-platform-macos/decor/outline.h"

namespace kiv_platform_macos::decor {

namespace {

namespace canvas = kiv_host::canvas;

class PathWriter final : public kiv_core::shape::PathSink {
public:
    explicit PathWriter(canvas::Path& path) : m_path(path) {}
    void move_to(float x, float y) override { m_path.move_to({x, y}); }
    void line_to(float x, float y) override { m_path.line_to({x, y}); }
    void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
        m_path.cubic_to({c1x, c1y}, {c2x, c2y}, {x, y});
    }
    void close() override { m_path.close(); }

private:
    canvas::Path& m_path;
};

kiv_core::shape::Rect shape_rect(const kiv_host::geometry::Rect& r) {
    return {float(r.x), float(r.y), float(r.width), float(r.height)};
}

kiv_core::shape::EllipticRadii circular(const kiv_core::style::CornerRadii& radii) {
    kiv_core::shape::EllipticRadii out;
    for (int i = 0; i < 4; ++i) out[i] = {radii.radii[i], radii.radii[i]};
    return out;
}

}  // namespace

void add_outline(canvas::Path& path, const kiv_host::geometry::Rect& rect, const kiv_core::shape::EllipticRadii& radii,
                 bool smooth, bool reversed) {
    PathWriter writer(path);
    kiv_core::shape::rounded_rect(shape_rect(rect), radii, smooth, reversed, writer);
}

void add_rounded(canvas::Path& path, const kiv_host::geometry::Rect& rect, const kiv_core::style::CornerRadii& radii,
                 bool reversed) {
    add_outline(path, rect, circular(radii), radii.curve != 0, reversed);
}

canvas::Path rounded(const kiv_host::geometry::Rect& rect, const kiv_core::style::CornerRadii& radii) {
    canvas::Path path;
    add_rounded(path, rect, radii, false);
    return path;
}

}  // namespace kiv_platform_macos::decor
