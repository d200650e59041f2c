#include "kiv-host/canvas/canvas.h"

#include "kiv-host/canvas/blur.h"
#include "kiv-host/canvas/coverage.h"
#include "kiv-host/canvas/text_faces.h"
#include "kiv-host/text/line.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace kiv_host::canvas {

namespace {

cairo_operator_t operator_of(Composite op) {
    static constexpr cairo_operator_t TABLE[COMPOSITE_COUNT] = {
        CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_IN,
        CAIRO_OPERATOR_OUT,         CAIRO_OPERATOR_ATOP,
        CAIRO_OPERATOR_DEST_OVER,   CAIRO_OPERATOR_DEST_IN,
        CAIRO_OPERATOR_DEST_OUT,    CAIRO_OPERATOR_DEST_ATOP,
        CAIRO_OPERATOR_ADD,         CAIRO_OPERATOR_SOURCE,
        CAIRO_OPERATOR_XOR,         CAIRO_OPERATOR_MULTIPLY,
        CAIRO_OPERATOR_SCREEN,      CAIRO_OPERATOR_OVERLAY,
        CAIRO_OPERATOR_DARKEN,      CAIRO_OPERATOR_LIGHTEN,
        CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,
        CAIRO_OPERATOR_HARD_LIGHT,  CAIRO_OPERATOR_SOFT_LIGHT,
        CAIRO_OPERATOR_DIFFERENCE,  CAIRO_OPERATOR_EXCLUSION,
        CAIRO_OPERATOR_HSL_HUE,     CAIRO_OPERATOR_HSL_SATURATION,
        CAIRO_OPERATOR_HSL_COLOR,   CAIRO_OPERATOR_HSL_LUMINOSITY,
    };
    return TABLE[size_t(op)];
}

cairo_line_cap_t cap_of(LineCap cap) {
    return cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT;
}
cairo_line_join_t join_of(LineJoin join) {
    return join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER;
}

// Solid paints by colour for one thread's canvases. cairo makes a paint of its own for every colour
// it is handed, through a pool all threads share; a chart of many canvases in a few colours takes
// them from here instead. A paint is the colour alone, so any of that colour paints the same.
class SolidPaints {
public:
    SolidPaints() = default;
    SolidPaints(const SolidPaints&) = delete;
    SolidPaints& operator=(const SolidPaints&) = delete;
    ~SolidPaints() {
        for (Slot& s : m_slots)
            if (s.pattern) cairo_pattern_destroy(std::exchange(s.pattern, nullptr));
        gone = true;
    }
    // Set once a thread's paints are destroyed: a canvas drawn on that thread after (from another
    // object's destructor) sets its colours through cairo itself.
    static inline thread_local bool gone = false;

    cairo_pattern_t* get(const Color& c) {
        const std::array<uint64_t, 4> bits{std::bit_cast<uint64_t>(c.r), std::bit_cast<uint64_t>(c.g),
                                           std::bit_cast<uint64_t>(c.b), std::bit_cast<uint64_t>(c.a)};
        uint64_t h = 0;
        for (uint64_t b : bits) h = (h ^ b) * 0x9e3779b97f4a7c15ull;
        Slot& slot = m_slots[(h >> 32) % m_slots.size()];
        if (slot.pattern && slot.bits == bits) return slot.pattern;
        cairo_pattern_t* made = cairo_pattern_create_rgba(c.r, c.g, c.b, c.a);
        // One cairo could not make is its error paint, which puts the context in error as it would.
        if (cairo_pattern_status(made) != CAIRO_STATUS_SUCCESS) return made;
        if (slot.pattern) cairo_pattern_destroy(slot.pattern);
        slot = {bits, made};
        return made;
    }

private:
    struct Slot {
        std::array<uint64_t, 4> bits{};
        cairo_pattern_t* pattern = nullptr;
    };
    std::array<Slot, 32> m_slots;
};

SolidPaints& solid_paints() {
    thread_local SolidPaints paints;
    return paints;
}

cairo_matrix_t to_cairo(const geometry::Affine& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
geometry::Affine from_cairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

void add_stops(cairo_pattern_t* p, const std::vector<GradientStop>& stops) {
    for (const auto& s : stops) {
        cairo_pattern_add_color_stop_rgba(p, std::clamp(s.offset, 0.0, 1.0), s.color.r, s.color.g, s.color.b,
                                          s.color.a);
    }
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
}

// The colour of a gradient at t, interpolated in premultiplied form; stops are sorted by offset.
uint32_t gradient_at(const std::vector<GradientStop>& stops, double t) {
    if (stops.empty()) return 0;
    auto pre = [](const Color& c, double* out) {
        out[0] = c.a;
        out[1] = c.r * c.a;
        out[2] = c.g * c.a;
        out[3] = c.b * c.a;
    };
    double v[4];
    if (t <= stops.front().offset) {
        pre(stops.front().color, v);
    } else if (t >= stops.back().offset) {
        pre(stops.back().color, v);
    } else {
        size_t i = 1;
        while (i < stops.size() && stops[i].offset < t) ++i;
        const auto& a = stops[i - 1];
        const auto& b = stops[i];
        const double span = b.offset - a.offset;
        const double f = span > 0 ? (t - a.offset) / span : 1;
        double va[4], vb[4];
        pre(a.color, va);
        pre(b.color, vb);
        for (int k = 0; k < 4; ++k) v[k] = va[k] + (vb[k] - va[k]) * f;
    }
    auto byte = [](double x) { return uint32_t(std::clamp(std::lround(x * 255), 0L, 255L)); };
    return (byte(v[0]) << 24) | (byte(v[1]) << 16) | (byte(v[2]) << 8) | byte(v[3]);
}

}  // namespace

Composite composite_of(BlendMode mode) {
    switch (mode) {
    case BlendMode::Normal: return Composite::SourceOver;
    case BlendMode::PlusLighter: return Composite::Lighter;
    case BlendMode::PlusDarker: return Composite::SourceOver;  // drawn by `plus_darker`, see Canvas2D
    default: return Composite(uint8_t(Composite::Multiply) + uint8_t(mode) - uint8_t(BlendMode::Multiply));
    }
}

void load_path(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const auto& c : path.commands()) {
        switch (c.verb) {
        case Path::Verb::Move: cairo_move_to(cr, c.p[0].x, c.p[0].y); break;
        case Path::Verb::Line: cairo_line_to(cr, c.p[0].x, c.p[0].y); break;
        case Path::Verb::Cubic:
            cairo_curve_to(cr, c.p[0].x, c.p[0].y, c.p[1].x, c.p[1].y, c.p[2].x, c.p[2].y);
            break;
        case Path::Verb::Close: cairo_close_path(cr); break;
        }
    }
}

void plus_darker(const uint32_t* src, int src_stride, uint32_t* dst, int dst_stride, int w, int h) {
    for (int y = 0; y < h; ++y) {
        const uint32_t* s = src + size_t(y) * (src_stride / 4);
        uint32_t* d = dst + size_t(y) * (dst_stride / 4);
        for (int x = 0; x < w; ++x) {
            const uint32_t sp = s[x];
            const int sa = int(sp >> 24);
            if (sa == 0) continue;
            const uint32_t dp = d[x];
            const int da = int(dp >> 24);
            const int ra = sa + da - (sa * da + 127) / 255;
            uint32_t out = uint32_t(ra) << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                const int sc = int((sp >> shift) & 255), dc = int((dp >> shift) & 255);
                // Darkness is what a channel lacks of its alpha; the two darknesses add.
                const int c = std::max(0, ra - ((sa - sc) + (da - dc)));
                out |= uint32_t(std::min(c, ra)) << shift;
            }
            d[x] = out;
        }
    }
}

Canvas2D::Canvas2D(Image& target) : Canvas2D(target, {0, 0}) {}

Canvas2D::Canvas2D(Image& target, geometry::Point origin)
    : m_target(target), m_cr(cairo_create(target.surface())), m_origin(origin) {
    if (origin.x != 0 || origin.y != 0) cairo_translate(m_cr, -origin.x, -origin.y);
    cairo_scale(m_cr, target.scale(), target.scale());
    m_state.line_width = cairo_get_line_width(m_cr);
    m_state.miter_limit = cairo_get_miter_limit(m_cr);
    m_stack.reserve(8);
}

Canvas2D::~Canvas2D() {
    cairo_destroy(m_cr);
    m_target.flush();
}

void Canvas2D::save() { m_stack.push_back({m_state, Saved::Not}); }

void Canvas2D::own() {
    if (m_stack.empty() || m_stack.back().saved != Saved::Not) return;
    cairo_save(m_cr);
    m_stack.back().saved = Saved::Cairo;
}

void Canvas2D::restore() {
    // An unbalanced restore is ignored, as canvases do; nor does one close a transparency layer.
    if (m_stack.empty() || m_stack.back().saved == Saved::Group || m_stack.back().saved == Saved::Stroke) return;
    pop_level();
}

void Canvas2D::pop_level() {
    const Level& level = m_stack.back();
    if (level.saved == Saved::Cairo) cairo_restore(m_cr);
    const State& s = level.state;
    if (cairo_get_line_width(m_cr) != s.line_width) cairo_set_line_width(m_cr, s.line_width);
    if (cairo_get_miter_limit(m_cr) != s.miter_limit) cairo_set_miter_limit(m_cr, s.miter_limit);
    if (cairo_get_line_cap(m_cr) != cap_of(s.line_cap)) cairo_set_line_cap(m_cr, cap_of(s.line_cap));
    if (cairo_get_line_join(m_cr) != join_of(s.line_join)) cairo_set_line_join(m_cr, join_of(s.line_join));
    m_state = s;
    m_stack.pop_back();
}

void Canvas2D::translate(double x, double y) {
    own();
    cairo_translate(m_cr, x, y);
}
void Canvas2D::scale(double sx, double sy) {
    if (sx == 0 || sy == 0) return;  // a singular matrix would put cairo in an error state
    own();
    cairo_scale(m_cr, sx, sy);
}
void Canvas2D::rotate(double r) {
    own();
    cairo_rotate(m_cr, r);
}
void Canvas2D::concat(const geometry::Affine& t) {
    if (t.a * t.d - t.b * t.c == 0) return;
    // The identity leaves every entry of a (finite) matrix as it is.
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0) return;
    own();
    cairo_matrix_t m = to_cairo(t);
    cairo_transform(m_cr, &m);
}
void Canvas2D::set_transform(const geometry::Affine& t) {
    if (t.a * t.d - t.b * t.c == 0) return;
    own();
    cairo_matrix_t m = to_cairo(geometry::Affine::translation(-m_origin.x, -m_origin.y)
                                    .after(geometry::Affine::scaling(m_target.scale(), m_target.scale()))
                                    .after(t));
    cairo_set_matrix(m_cr, &m);
}
geometry::Affine Canvas2D::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    const double s = m_target.scale();
    return geometry::Affine::scaling(1 / s, 1 / s)
        .after(geometry::Affine::translation(m_origin.x, m_origin.y))
        .after(from_cairo(m));
}

void Canvas2D::set_fill_color(Color c) { m_state.fill = c; }
void Canvas2D::set_stroke_color(Color c) { m_state.stroke = c; }
void Canvas2D::set_line_width(double w) {
    if (!(w > 0 && std::isfinite(w))) return;
    m_state.line_width = w;
    cairo_set_line_width(m_cr, w);
}
void Canvas2D::set_line_cap(LineCap cap) {
    m_state.line_cap = cap;
    cairo_set_line_cap(m_cr, cap_of(cap));
}
void Canvas2D::set_line_join(LineJoin join) {
    m_state.line_join = join;
    cairo_set_line_join(m_cr, join_of(join));
}
void Canvas2D::set_miter_limit(double limit) {
    if (!(limit > 0)) return;
    m_state.miter_limit = limit;
    cairo_set_miter_limit(m_cr, limit);
}
void Canvas2D::set_dash(std::vector<double> lengths, double phase) {
    for (double l : lengths) {
        if (!(l >= 0) || !std::isfinite(l)) return;  // a bad list leaves the dashes as they were
    }
    if (lengths.size() % 2 == 1) lengths.insert(lengths.end(), lengths.begin(), lengths.end());
    bool all_zero = std::all_of(lengths.begin(), lengths.end(), [](double l) { return l == 0; });
    if (all_zero) lengths.clear();
    own();
    cairo_set_dash(m_cr, lengths.data(), int(lengths.size()), phase);
}
void Canvas2D::set_alpha(double alpha) {
    if (alpha >= 0 && alpha <= 1) m_state.alpha = alpha;
}
void Canvas2D::set_composite(Composite op) {
    m_state.composite = op;
    m_state.plus_darker = false;
}
void Canvas2D::set_blend_mode(BlendMode mode) {
    set_composite(composite_of(mode));
    m_state.plus_darker = mode == BlendMode::PlusDarker;
}
void Canvas2D::set_shadow(const Shadow& shadow) { m_state.shadow = shadow; }
void Canvas2D::set_antialias(bool on) {
    own();
    cairo_set_antialias(m_cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Canvas2D::set_source(const Color& c) {
    if (SolidPaints::gone)
        cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
    else
        cairo_set_source(m_cr, solid_paints().get(c));
}

bool Canvas2D::ink_of(const Path& path, bool stroke, double out[4]) const {
    // Only a group put down over what is there ("source-over", or "source-atop", which keeps what
    // lies under no ink as well) can be cut to its ink: anything else (a shadow, another operator)
    // also reaches or changes pixels away from it.
    if (m_state.shadow.visible() || m_state.plus_darker ||
        (m_state.composite != Composite::SourceOver && m_state.composite != Composite::SourceAtop))
        return false;
    const geometry::Rect b = path.bounds();
    double pad = 0;
    if (stroke) {
        // Past its control points a stroke reaches half its width, further at square caps and
        // miter joins.
        const double half = cairo_get_line_width(m_cr) / 2;
        pad = half * std::max(2.0, cairo_get_line_join(m_cr) == CAIRO_LINE_JOIN_MITER ? cairo_get_miter_limit(m_cr) : 0.0);
    }
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    using geometry::Point;
    for (const Point corner : {Point{b.x - pad, b.y - pad}, Point{b.x + b.width + pad, b.y - pad},
                               Point{b.x - pad, b.y + b.height + pad},
                               Point{b.x + b.width + pad, b.y + b.height + pad}}) {
        double x = corner.x, y = corner.y;
        cairo_user_to_device(m_cr, &x, &y);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    // Whole device pixels, one more each way for the edge's antialiasing; far or non-finite
    // corners keep the whole clip.
    constexpr double FAR = 1 << 24;
    if (!(x0 > -FAR && y0 > -FAR && x1 < FAR && y1 < FAR)) return false;
    out[0] = std::floor(x0) - 1, out[1] = std::floor(y0) - 1;
    out[2] = std::ceil(x1) + 1, out[3] = std::ceil(y1) + 1;
    return true;
}

template <class Draw>
void Canvas2D::composited(Draw&& draw, const double* ink) {
    const bool shadow = m_state.shadow.visible();
    // "copy" leaves only what it draws inside the clip, also where its shape does not reach; cairo's
    // SOURCE stops at the shape, so the clip is cleared first and the drawing goes down over it.
    const bool copy = m_state.composite == Composite::Copy && !m_state.plus_darker;
    if (!shadow && !m_state.plus_darker && m_state.alpha == 1 && !copy) {
        cairo_set_operator(m_cr, operator_of(m_state.composite));
        draw();
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        return;
    }
    // Draw into a group first, then put the group down with shadow, alpha and operator. A group
    // cut to whole device pixels around its ink holds the same pixels there and nothing else.
    if (ink) {
        cairo_save(m_cr);
        cairo_matrix_t user;
        cairo_get_matrix(m_cr, &user);
        cairo_identity_matrix(m_cr);
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, ink[0], ink[1], ink[2] - ink[0], ink[3] - ink[1]);
        cairo_clip(m_cr);
        cairo_set_matrix(m_cr, &user);
    }
    cairo_push_group(m_cr);
    draw();
    cairo_pattern_t* group = cairo_pop_group(m_cr);
    const Composite composite = m_state.composite;
    if (copy) {
        cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(m_cr);
        m_state.composite = Composite::SourceOver;
    }
    if (shadow) {
        m_cast_shadow = true;
        paint_shadow(group);
    }
    if (m_state.plus_darker) {
        paint_plus_darker(group);
    } else {
        cairo_set_operator(m_cr, operator_of(m_state.composite));
        cairo_set_source(m_cr, group);
        cairo_paint_with_alpha(m_cr, m_state.alpha);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    }
    m_state.composite = composite;
    cairo_pattern_destroy(group);
    if (ink) cairo_restore(m_cr);
}

void Canvas2D::paint_shadow(cairo_pattern_t* group) {
    cairo_surface_t* s = nullptr;
    if (cairo_pattern_get_surface(group, &s) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_flush(s);
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(s, &dx, &dy);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    // Shadow offset and blur are in points, following the image's scale but not the canvas transform.
    const double k = m_target.scale();
    const double sigma = m_state.shadow.blur * k / 2;
    const int pad = int(std::ceil(sigma * 3));
    Image shade(w + 2 * pad, h + 2 * pad);
    {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
        const int stride = cairo_image_surface_get_stride(s) / 4;
        const Color c = m_state.shadow.color;
        for (int y = 0; y < h; ++y) {
            uint32_t* out = shade.row(y + pad) + pad;
            for (int x = 0; x < w; ++x) out[x] = src[size_t(y) * stride + x] & 0xff000000u;
        }
        blur_pixels(shade.row(0), shade.width(), shade.height(), shade.stride(), sigma);
        const double ca = c.a * m_state.alpha;
        for (int y = 0; y < shade.height(); ++y) {
            uint32_t* row = shade.row(y);
            for (int x = 0; x < shade.width(); ++x) {
                const double a = (row[x] >> 24) / 255.0 * ca;
                auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
                row[x] = (byte(a) << 24) | (byte(c.r * a) << 16) | (byte(c.g * a) << 8) | byte(c.b * a);
            }
        }
        shade.mark_dirty();
    }
    cairo_save(m_cr);
    cairo_identity_matrix(m_cr);
    cairo_set_operator(m_cr, operator_of(m_state.composite));
    cairo_set_source_surface(m_cr, shade.surface(), -dx - pad + m_state.shadow.offset.x * k,
                             -dy - pad + m_state.shadow.offset.y * k);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

void Canvas2D::paint_plus_darker(cairo_pattern_t* group) {
    paint_group(m_cr, group, BlendMode::PlusDarker, m_state.alpha);
}

int cairo_operator_of(Composite op) { return int(operator_of(op)); }

void paint_group(cairo_t* cr, cairo_pattern_t* group, BlendMode mode, double alpha) {
    if (mode != BlendMode::PlusDarker) {
        cairo_save(cr);
        cairo_set_operator(cr, operator_of(composite_of(mode)));
        cairo_set_source(cr, group);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
        return;
    }
    cairo_surface_t* s = nullptr;
    if (cairo_pattern_get_surface(group, &s) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
    cairo_surface_flush(s);
    cairo_surface_flush(target);
    double gdx = 0, gdy = 0, tdx = 0, tdy = 0;
    cairo_surface_get_device_offset(s, &gdx, &gdy);
    cairo_surface_get_device_offset(target, &tdx, &tdy);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    // Group pixel (i, j) lies at device (i - gdx, j - gdy), which is target pixel (that + tdx, + tdy).
    const int x0 = int(std::lround(tdx - gdx)), y0 = int(std::lround(tdy - gdy));
    const int left = std::max(0, x0), top = std::max(0, y0);
    const int right = std::min(tw, x0 + w), bottom = std::min(th, y0 + h);
    if (right <= left || bottom <= top) return;
    // The clip of the context bounds what may change, as for every other mode.
    double cx0, cy0, cx1, cy1;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(cr);
    const int cl = std::max(left, int(std::floor(cx0 + tdx))), ct = std::max(top, int(std::floor(cy0 + tdy)));
    const int cr_ = std::min(right, int(std::ceil(cx1 + tdx))),
              cb = std::min(bottom, int(std::ceil(cy1 + tdy)));
    if (cr_ <= cl || cb <= ct) return;
    Image faded(cr_ - cl, cb - ct);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = ct; y < cb; ++y) {
        const uint32_t* in = reinterpret_cast<const uint32_t*>(data + size_t(y - y0) * stride) + (cl - x0);
        uint32_t* out = faded.row(y - ct);
        for (int x = 0; x < cr_ - cl; ++x) {
            uint32_t p = in[x];
            if (alpha < 1) {
                uint32_t q = 0;
                for (int sh = 0; sh < 32; sh += 8)
                    q |= uint32_t(std::lround(((p >> sh) & 255) * alpha)) << sh;
                p = q;
            }
            out[x] = p;
        }
    }
    uint8_t* tdata = cairo_image_surface_get_data(target);
    const int tstride = cairo_image_surface_get_stride(target);
    plus_darker(faded.row(0), faded.stride(), reinterpret_cast<uint32_t*>(tdata + size_t(ct) * tstride) + cl,
                tstride, cr_ - cl, cb - ct);
    cairo_surface_mark_dirty(target);
}

void Canvas2D::fill_path(const Path& path, FillRule rule) {
    double ink[4];
    const bool cut = m_state.alpha != 1 && ink_of(path, false, ink);
    composited(
        [&] {
            // A fill in one colour goes through our own coverage where that is exact for it, put
            // down plainly or into the layer that carries alpha, composite and shadow alike.
            if (rule == FillRule::NonZero && fill_by_coverage(m_cr, path, m_state.fill)) return;
            load_path(m_cr, path);
            cairo_set_fill_rule(m_cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                : CAIRO_FILL_RULE_WINDING);
            set_source(m_state.fill);
            cairo_fill(m_cr);
        },
        cut ? ink : nullptr);
}

void Canvas2D::stroke_path(const Path& path) {
    double ink[4];
    const bool cut = m_state.alpha != 1 && ink_of(path, true, ink);
    composited(
        [&] {
            load_path(m_cr, path);
            set_source(m_state.stroke);
            cairo_stroke(m_cr);
        },
        cut ? ink : nullptr);
}

void Canvas2D::fill_rect(const geometry::Rect& r) { fill_path(Path::rect(r)); }
void Canvas2D::stroke_rect(const geometry::Rect& r) { stroke_path(Path::rect(r)); }

void Canvas2D::clear_rect(const geometry::Rect& r) {
    cairo_save(m_cr);
    load_path(m_cr, Path::rect(r));
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void Canvas2D::paint() {
    composited([&] {
        set_source(m_state.fill);
        cairo_paint(m_cr);
    });
}

void Canvas2D::clip(const Path& path, FillRule rule) {
    own();
    load_path(m_cr, path);
    cairo_set_fill_rule(m_cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_cr);
}

void Canvas2D::clip_rect(const geometry::Rect& r) {
    // A rectangle over the whole target clips nothing, whatever clip is in effect. Cairo would still
    // keep a clip for it, which every save after copies through a pool all its threads share.
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    if (m.xy == 0 && m.yx == 0 && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
        std::isfinite(r.height)) {
        const double ax = m.xx * r.x + m.x0, bx = m.xx * (r.x + r.width) + m.x0;
        const double ay = m.yy * r.y + m.y0, by = m.yy * (r.y + r.height) + m.y0;
        // Within a millionth of a pixel: cairo takes paths to 1/256 of one.
        constexpr double NEAR = 1e-6;
        if (std::min(ax, bx) <= NEAR && std::min(ay, by) <= NEAR && std::max(ax, bx) >= m_target.width() - NEAR &&
            std::max(ay, by) >= m_target.height() - NEAR)
            return;
    }
    clip(Path::rect(r));
}

geometry::Rect Canvas2D::clip_bounds() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

void Canvas2D::fill_linear_gradient(geometry::Point a, geometry::Point b,
                                    const std::vector<GradientStop>& stops) {
    cairo_pattern_t* p = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
    add_stops(p, stops);
    composited([&] {
        cairo_set_source(m_cr, p);
        cairo_paint(m_cr);
    });
    cairo_pattern_destroy(p);
}

void Canvas2D::fill_radial_gradient(geometry::Point c0, double r0, geometry::Point c1, double r1,
                                    const std::vector<GradientStop>& stops) {
    cairo_pattern_t* p =
        cairo_pattern_create_radial(c0.x, c0.y, std::max(0.0, r0), c1.x, c1.y, std::max(0.0, r1));
    add_stops(p, stops);
    composited([&] {
        cairo_set_source(m_cr, p);
        cairo_paint(m_cr);
    });
    cairo_pattern_destroy(p);
}

void Canvas2D::fill_conic_gradient(geometry::Point center, double start,
                                   const std::vector<GradientStop>& given) {
    // cairo has no sweep gradient: colour each device pixel of the clip by its angle in canvas space.
    auto stops = given;
    std::stable_sort(stops.begin(), stops.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
    double x0, y0, x1, y1;
    cairo_save(m_cr);
    cairo_identity_matrix(m_cr);
    cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
    cairo_restore(m_cr);
    const int left = std::max(0, int(std::floor(x0))), top = std::max(0, int(std::floor(y0)));
    const int right = std::min(m_target.width(), int(std::ceil(x1)));
    const int bottom = std::min(m_target.height(), int(std::ceil(y1)));
    if (right <= left || bottom <= top) return;
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
    Image sweep(right - left, bottom - top);
    for (int y = top; y < bottom; ++y) {
        uint32_t* row = sweep.row(y - top);
        for (int x = left; x < right; ++x) {
            double ux = x + 0.5, uy = y + 0.5;
            cairo_matrix_transform_point(&m, &ux, &uy);
            double turn = (std::atan2(uy - center.y, ux - center.x) - start) / (2 * M_PI);
            turn -= std::floor(turn);
            row[x - left] = gradient_at(stops, turn);
        }
    }
    sweep.mark_dirty();
    composited([&] {
        cairo_save(m_cr);
        cairo_identity_matrix(m_cr);
        cairo_set_source_surface(m_cr, sweep.surface(), left, top);
        cairo_paint(m_cr);
        cairo_restore(m_cr);
    });
}

void Canvas2D::draw_image(const Image& image, const geometry::Rect& dest, bool smooth) {
    draw_image(image, geometry::Rect{0, 0, double(image.width()), double(image.height())}, dest, smooth);
}

void Canvas2D::draw_image(const Image& image, const geometry::Rect& src, const geometry::Rect& dest,
                          bool smooth) {
    if (src.empty() || dest.empty()) return;
    image.flush();
    composited([&] {
        cairo_save(m_cr);
        load_path(m_cr, Path::rect(dest));
        cairo_clip(m_cr);
        cairo_translate(m_cr, dest.x, dest.y);
        cairo_scale(m_cr, dest.width / src.width, dest.height / src.height);
        cairo_set_source_surface(m_cr, image.surface(), -src.x, -src.y);
        cairo_pattern_set_filter(cairo_get_source(m_cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
        cairo_paint(m_cr);
        cairo_restore(m_cr);
    });
}

void Canvas2D::draw_line(const text::Line& line, geometry::Point origin, Color color) {
    composited([&] {
        set_source(color);
        std::vector<cairo_glyph_t> glyphs;
        for (const auto& run : line.runs()) {
            if (!run.face || run.glyphs.empty()) continue;
            cairo_font_face_t* face = cairo_face_for(run.face);
            if (!face) continue;
            cairo_set_font_face(m_cr, face);
            cairo_set_font_size(m_cr, run.font_size);
            cairo_set_font_options(m_cr, text_font_options());
            glyphs.resize(run.glyphs.size());
            for (size_t i = 0; i < run.glyphs.size(); ++i) {
                glyphs[i] = {run.glyphs[i], origin.x + run.xs[i], origin.y - run.ys[i]};
            }
            cairo_show_glyphs(m_cr, glyphs.data(), int(glyphs.size()));
            if (run.attributes && run.attributes->underline) {
                const auto metrics = run.face->metrics(run.font_size);
                const double thickness = std::max(metrics.underline_thickness, 0.5);
                cairo_rectangle(m_cr, origin.x + run.x, origin.y + metrics.underline_position - thickness / 2,
                                run.width, thickness);
                cairo_fill(m_cr);
            }
        }
    });
}

void Canvas2D::draw_glyphs(const text::Run& run, size_t first, size_t count, geometry::Point origin) {
    if (!run.face || first >= run.glyphs.size()) return;
    count = std::min(count, run.glyphs.size() - first);
    if (count == 0) return;
    cairo_font_face_t* face = cairo_face_for(run.face);
    if (!face) return;
    composited([&] {
        set_source(m_state.fill);
        cairo_set_font_face(m_cr, face);
        cairo_set_font_size(m_cr, run.font_size);
        cairo_set_font_options(m_cr, text_font_options());
        std::vector<cairo_glyph_t> glyphs(count);
        for (size_t i = 0; i < count; ++i) {
            size_t k = first + i;
            glyphs[i] = {run.glyphs[k], origin.x + run.xs[k], origin.y - run.ys[k]};
        }
        cairo_show_glyphs(m_cr, glyphs.data(), int(glyphs.size()));
    });
}

void Canvas2D::stroke_through(const Path& path, const std::function<void()>& draw) {
    m_stack.push_back({m_state, Saved::Stroke});
    cairo_push_group(m_cr);
    m_state.alpha = 1;
    m_state.composite = Composite::SourceOver;
    m_state.plus_darker = false;
    m_state.shadow = {};
    draw();
    while (m_stack.back().saved != Saved::Stroke) pop_level();
    // The popped pattern is tied to the transform in force now, the one the path is given in.
    cairo_pattern_t* group = cairo_pop_group(m_cr);
    pop_level();
    composited([&] {
        load_path(m_cr, path);
        cairo_set_source(m_cr, group);
        cairo_stroke(m_cr);
    });
    cairo_pattern_destroy(group);
}

Path glyph_path(const text::Line& line, geometry::Point origin) {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    std::vector<cairo_glyph_t> glyphs;
    for (const auto& run : line.runs()) {
        if (!run.face || run.glyphs.empty()) continue;
        cairo_font_face_t* face = cairo_face_for(run.face);
        if (!face) continue;
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, run.font_size);
        cairo_set_font_options(cr, text_font_options());
        glyphs.resize(run.glyphs.size());
        for (size_t i = 0; i < run.glyphs.size(); ++i)
            glyphs[i] = {run.glyphs[i], origin.x + run.xs[i], origin.y - run.ys[i]};
        cairo_glyph_path(cr, glyphs.data(), int(glyphs.size()));
    }
    Path out;
    cairo_path_t* path = cairo_copy_path(cr);
    for (int i = 0; path && i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO: out.move_to({d[1].point.x, d[1].point.y}); break;
        case CAIRO_PATH_LINE_TO: out.line_to({d[1].point.x, d[1].point.y}); break;
        case CAIRO_PATH_CURVE_TO:
            out.cubic_to({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y}, {d[3].point.x, d[3].point.y});
            break;
        case CAIRO_PATH_CLOSE_PATH: out.close(); break;
        }
    }
    cairo_path_destroy(path);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return out;
}

void Canvas2D::begin_group() {
    m_groups.push_back(m_state);
    m_stack.push_back({m_state, Saved::Group});
    cairo_push_group(m_cr);
    // Inside the layer everything draws plainly; the layer itself carries alpha, composite and shadow.
    m_state.alpha = 1;
    m_state.composite = Composite::SourceOver;
    m_state.plus_darker = false;
    m_state.shadow = {};
}

void Canvas2D::end_group() {
    if (m_groups.empty()) return;
    // A layer opened before a stroke's drawing began stays open through it.
    for (auto it = m_stack.rbegin(); it != m_stack.rend() && it->saved != Saved::Group; ++it)
        if (it->saved == Saved::Stroke) return;
    // Saves left open inside the layer close with it.
    while (m_stack.back().saved != Saved::Group) pop_level();
    cairo_pattern_t* group = cairo_pop_group(m_cr);
    pop_level();
    State inner = m_state;
    m_state = m_groups.back();
    m_groups.pop_back();
    composited([&] {
        cairo_set_source(m_cr, group);
        cairo_paint(m_cr);
    });
    m_state = inner;
    cairo_pattern_destroy(group);
}

}  // namespace kiv_host::canvas
