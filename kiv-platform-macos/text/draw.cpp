#include "kiv-platform-macos/text/draw.h"

#include "kiv-host/text/line.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/decor/outline.h"
#include "kiv-platform-macos/text/attributes.h"
#include "kiv-platform-macos/text/engine.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv_platform_macos::text {

namespace ct = kiv_core::text;
namespace ht = kiv_host::text;
namespace canvas = kiv_host::canvas;
using kiv_core::style::Color;
using kiv_host::geometry::Point;
using kiv_host::geometry::Rect;

namespace {

canvas::Color host_color(Color c) { return canvas::Color::rgba(c.value); }

// The main thread's own engine, for texts that came without a layout of ours: layouts made here
// never touch the engine thread's caches.
CoreTextEngine& drawing_engine() {
    static CoreTextEngine engine;
    return engine;
}

struct LaidHere {
    std::unique_ptr<ct::Prepared> prepared;
    ct::TextLayout layout;
};

bool selecting(const view::DrawnText& drawn) { return drawn.selection && drawn.selection->active; }

const ct::ResolvedTextStyle* style_of(const ct::AttributedText& text, uint32_t offset) {
    const ct::TextSpan* span = text.span_at(offset);
    return span ? &span->style : nullptr;
}

// The style the "…" of a truncated text takes: the last character's that is no attachment.
const ct::ResolvedTextStyle* ellipsis_style(const ct::AttributedText& text) {
    uint32_t length = text.len_utf16();
    uint32_t i = length > 0 ? length - 1 : 0;
    auto is_attachment = [&](uint32_t offset) {
        return std::any_of(text.attachments.begin(), text.attachments.end(),
                           [&](const ct::TextAttachment& a) { return a.offset == offset; });
    };
    while (i > 0 && is_attachment(i)) --i;
    return style_of(text, i);
}

// Calls `group(first, count, style)` for each stretch of a run's glyphs that shows one span; attachment
// runs give none, the truncation token one group in the ellipsis style.
template <class Group>
void glyph_groups(const ht::Run& run, const ct::AttributedText& text, const ct::ResolvedTextStyle* ellipsis,
                  Group&& group) {
    if (run.glyphs.empty()) return;
    if (run.attributes && run.attributes->delegate) return;
    const KivAttributes* kiv = kiv_attributes(run.attributes.get());
    if (run.token || (kiv && kiv->ellipsis)) {
        if (ellipsis) group(size_t(0), run.glyphs.size(), *ellipsis);
        return;
    }
    size_t first = 0;
    const ct::TextSpan* span = text.span_at(run.indices[0]);
    for (size_t g = 1; g <= run.glyphs.size(); ++g) {
        const ct::TextSpan* next = g < run.glyphs.size() ? text.span_at(run.indices[g]) : nullptr;
        if (g < run.glyphs.size() && next == span) continue;
        if (span) group(first, g - first, span->style);
        first = g;
        span = next;
    }
}

struct Segment {
    double left = 0;
    Color color;
    double right = 0;
};

struct Underline {
    double x, y, width, thickness;
};

// The underline the line's own underlined runs show, with the baseline at `baseline`.
std::vector<Underline> line_underlines(const ht::Line& line, double origin_x, double baseline) {
    std::vector<Underline> out;
    for (const ht::Run& run : line.runs()) {
        if (!run.attributes || !run.attributes->underline || !run.face) continue;
        const auto metrics = run.face->metrics(run.font_size);
        const double thickness = std::max(metrics.underline_thickness, 0.5);
        out.push_back({origin_x + run.x, baseline + metrics.underline_position - thickness / 2, run.width, thickness});
    }
    return out;
}

class Painter {
public:
    Painter(canvas::Canvas2D& c, const view::DrawnText& drawn, const LaidLines& laid, double box_height)
        : m_canvas(c), m_drawn(drawn), m_text(*drawn.text), m_laid(laid), m_box_height(box_height) {}

    double baseline(const LaidLine& line) const { return m_drawn.rect.y + m_box_height - line.y; }
    double left(const LaidLine& line) const { return m_drawn.rect.x + line.x; }

    void backgrounds();
    void highlight(const CoreTextLayout& layout);
    void glyphs(const LaidLine& line, const ct::ResolvedTextStyle* ellipsis);
    void decorations(const LaidLine& line, const ct::ResolvedTextStyle* ellipsis);

private:
    canvas::Canvas2D& m_canvas;
    const view::DrawnText& m_drawn;
    const ct::AttributedText& m_text;
    const LaidLines& m_laid;
    double m_box_height;
};

void Painter::backgrounds() {
    for (const LaidLine& line : m_laid.lines) {
        if (!line.line) continue;
        std::vector<LinePiece> pieces;
        for (const ht::Run& run : line.line->runs()) {
            if (run.glyphs.empty()) continue;
            bool attachment = run.attributes && run.attributes->delegate;
            LinePiece piece;
            piece.x = float(line.x + run.xs[0]);
            piece.width = float(run.width);
            piece.ascent = attachment ? 0.0f : float(run.ascent);
            piece.descent = attachment ? 0.0f : float(run.descent);
            piece.background = m_text.background_at(run.start);
            pieces.push_back(piece);
        }
        std::stable_sort(pieces.begin(), pieces.end(), [](const LinePiece& a, const LinePiece& b) {
            return std::strong_order(a.x, b.x) < 0;
        });
        const double full = line.line->width(), trailing = line.line->trailing_whitespace_width();
        const double lo = m_text.rtl ? line.x + trailing : line.x;
        const double hi = m_text.rtl ? line.x + full : line.x + full - trailing;
        const double base = baseline(line);
        for (const BackgroundBox& box : join(pieces)) {
            const double l = std::max<double>(box.left, lo), r = std::min<double>(box.right, hi);
            const double width = r - l, height = double(box.ascent) + double(box.descent);
            if (!(width > 0) || !(height > 0)) continue;
            const double radius = std::max(std::min({double(box.background.radius), width * 0.5, height * 0.5}), 0.0);
            kiv_core::style::CornerRadii radii;
            radii.radii = {float(radius), float(radius), float(radius), float(radius)};
            m_canvas.set_fill_color(host_color(box.background.color));
            m_canvas.fill_path(decor::rounded({m_drawn.rect.x + l, base - box.ascent, width, height}, radii));
        }
    }
}

void Painter::highlight(const CoreTextLayout& layout) {
    std::optional<std::pair<uint32_t, uint32_t>> range;
    if (selecting(m_drawn))
        range = std::pair{m_drawn.selection->start, m_drawn.selection->end};
    else if (m_drawn.area)
        range = m_drawn.area;
    if (!range) return;
    m_canvas.set_fill_color(host_color(highlight_color(m_text)));
    std::vector<RangeRect> rects;
    for (auto [s, e] : m_text.visible_ranges(range->first, range->second)) layout.range_rects(s, e, rects);
    for (const RangeRect& r : rects)
        m_canvas.fill_rect({m_drawn.rect.x + r.x, m_drawn.rect.y + r.y, double(r.width), double(r.height)});
}

void Painter::glyphs(const LaidLine& line, const ct::ResolvedTextStyle* ellipsis) {
    const Point origin{left(line), baseline(line)};
    std::vector<Segment> segments;
    std::optional<Color> fill;
    for (const ht::Run& run : line.line->runs()) {
        const bool underlined = run.attributes && run.attributes->underline;
        glyph_groups(run, m_text, ellipsis, [&](size_t first, size_t count, const ct::ResolvedTextStyle& style) {
            if (style.hidden) return;
            if (underlined) {
                double lo = INFINITY, hi = -INFINITY;
                for (size_t g = first; g < first + count; ++g) {
                    lo = std::min(lo, run.xs[g]);
                    hi = std::max(hi, run.xs[g] + run.advances[g]);
                }
                segments.push_back({lo + line.x, style.decoration_color.value_or(style.color), hi + line.x});
            }
            if (style.color.a() == 0) return;
            if (fill != style.color) {
                m_canvas.set_fill_color(host_color(style.color));
                fill = style.color;
            }
            m_canvas.draw_glyphs(run, first, count, origin);
        });
    }
    // Underlines, each in its span's colour: one clip per colour over the line's underlines.
    if (segments.empty()) return;
    const auto underlines = line_underlines(*line.line, origin.x, origin.y);
    for (size_t i = 0; i < segments.size(); ++i) {
        const Color colour = segments[i].color;
        if (colour.a() == 0) continue;
        if (std::any_of(segments.begin(), segments.begin() + i, [&](const Segment& s) { return s.color == colour; }))
            continue;
        canvas::Path clip;
        for (const Segment& s : segments)
            if (s.color == colour)
                clip.add_rect({m_drawn.rect.x + s.left, origin.y - 10000, s.right - s.left, 20000});
        m_canvas.save();
        m_canvas.clip(clip);
        m_canvas.set_fill_color(host_color(colour));
        for (const Underline& u : underlines) m_canvas.fill_rect({u.x, u.y, u.width, u.thickness});
        m_canvas.restore();
    }
}

void Painter::decorations(const LaidLine& line, const ct::ResolvedTextStyle* ellipsis) {
    const double bottom = m_drawn.rect.y + m_box_height;
    for (const ht::Run& run : line.line->runs()) {
        const KivAttributes* kiv = kiv_attributes(run.attributes.get());
        if (!kiv || !(kiv->strikethrough_color || kiv->underline_color)) continue;
        if (!run.attributes->font) continue;
        const ht::FontMetrics metrics = run.attributes->font->metrics();
        int style = 0;
        double thickness = 0, offset = NAN;
        if (kiv->decoration) std::tie(style, thickness, offset) = *kiv->decoration;
        if (!(thickness > 0)) thickness = std::max(metrics.underline_thickness, 1.0);
        glyph_groups(run, m_text, ellipsis, [&](size_t first, size_t count, const ct::ResolvedTextStyle& span) {
            if (span.hidden) return;
            double lo = INFINITY, width = 0;
            for (size_t g = first; g < first + count; ++g) {
                lo = std::min(lo, run.xs[g]);
                width += run.advances[g];
            }
            const double x = m_drawn.rect.x + line.x + lo;
            const Color colour = span.decoration_color.value_or(span.color);
            // Positions are worked out upwards from the box's bottom, as the lines' baselines are.
            if (kiv->strikethrough_color && span.line_through) {
                const double up = line.y + metrics.x_height * 0.5;
                stroke_decoration(m_canvas, colour, style, x, bottom - up, width, thickness);
            }
            if (kiv->underline_color && span.underline) {
                const double up = std::isnan(offset) ? line.y - metrics.underline_position
                                                     : line.y - (offset + thickness * 0.5);
                stroke_decoration(m_canvas, colour, style, x, bottom - up, width, thickness);
            }
        });
    }
}

}  // namespace

std::vector<BackgroundBox> join(const std::vector<LinePiece>& pieces) {
    std::vector<BackgroundBox> boxes;
    bool open = false;
    for (const LinePiece& piece : pieces) {
        if (!piece.background) {
            open = false;
            continue;
        }
        if (open && boxes.back().background == *piece.background) {
            BackgroundBox& box = boxes.back();
            box.right = std::max(box.right, piece.x + piece.width);
            box.ascent = std::max(box.ascent, piece.ascent);
            box.descent = std::max(box.descent, piece.descent);
            continue;
        }
        boxes.push_back({*piece.background, piece.x, piece.x + piece.width, piece.ascent, piece.descent});
        open = true;
    }
    return boxes;
}

Color highlight_color(const ct::AttributedText& text) {
    Color base = text.selection_color.value_or(Color::rgba(0, 122, 255, 255));
    auto alpha = uint8_t(std::lround(base.a() * 0.3));
    return Color::rgba(base.r(), base.g(), base.b(), alpha);
}

std::pair<double, int> wave_shape(double width, double thickness) {
    const double period = std::max(4 * thickness, 4.0);
    const int n = std::max(int(std::ceil(width / period * 8)), 2);
    return {period, n};
}

void stroke_decoration(canvas::Canvas2D& c, Color color, int style, double x, double y, double width, double t) {
    c.save();
    c.set_stroke_color(host_color(color));
    c.set_line_width(t);
    canvas::Path path;
    auto line_at = [&](double at) {
        path.move_to({x, at});
        path.line_to({x + width, at});
    };
    switch (style) {
    case 1:
        line_at(y + t);
        line_at(y - t);
        break;
    case 2:
        c.set_dash({0, 2 * t});
        c.set_line_cap(canvas::LineCap::Round);
        line_at(y);
        break;
    case 3:
        c.set_dash({3 * t, 2 * t});
        line_at(y);
        break;
    case 4: {
        auto [period, n] = wave_shape(width, t);
        path.move_to({x, y});
        for (int k = 1; k <= n; ++k) {
            const double dx = width * k / n;
            // The wave rises first, as seen on screen.
            path.line_to({x + dx, y - 1.5 * t * std::sin(2 * std::numbers::pi * dx / period)});
        }
        break;
    }
    default: line_at(y); break;
    }
    c.stroke_path(path);
    c.restore();
}

namespace {

// Whether drawing can use the engine's own layout; otherwise it lays the text out here.
bool engine_laid(const ct::TextLayout& layout) { return layout && core_text_layout(layout); }

bool same_content(const std::shared_ptr<const ct::AttributedText>& a, const std::shared_ptr<const ct::AttributedText>& b) {
    return a == b || (a && b && a->rendering_eq(*b));
}

}  // namespace

const CoreTextLayout* drawn_layout(const view::DrawnText& drawn) {
    if (engine_laid(drawn.layout)) return core_text_layout(drawn.layout);
    if (!drawn.text) return nullptr;
    // A text engine of another kind laid the text out for measuring only: its lines cannot be drawn,
    // so the text is laid out here once, at its frame, with the same engine code layout uses.
    auto* cached = static_cast<const LaidHere*>(drawn.laid.get());
    if (!cached) {
        auto laid = std::make_shared<LaidHere>();
        auto& engine = drawing_engine();
        laid->prepared = engine.prepare_aligned(drawn.text, {});
        if (!laid->prepared) return nullptr;
        laid->layout = engine.layout(*laid->prepared, drawn.rect.width, drawn.rect.height);
        cached = laid.get();
        const_cast<view::DrawnText&>(drawn).laid = std::move(laid);
    }
    return cached->layout ? core_text_layout(cached->layout) : nullptr;
}

const ct::TextLayout* drawn_handle(const view::DrawnText& drawn) {
    if (engine_laid(drawn.layout)) return &drawn.layout;
    if (!drawn_layout(drawn)) return nullptr;
    return &static_cast<const LaidHere*>(drawn.laid.get())->layout;
}

void set(view::KivView& view, std::shared_ptr<const ct::AttributedText> text, ct::TextLayout layout,
         kiv_core::mount::FrameRect frame, kiv_core::mount::ResourceLoader loader) {
    auto& state = view.state();
    view::Boxed<view::DrawnText> old = std::move(state.text);
    state.text.reset();
    view::DrawnText next;
    const bool same_bytes = old && old->text && text && (old->text == text || old->text->text == text->text);
    if (old && same_bytes) next.area = old->area;
    const bool selectable = text && text->selectable.value_or(false);
    if (selectable) {
        if (old && old->selection) {
            next.selection = old->selection;
            if (!same_bytes) next.selection->active = false;
        } else {
            next.selection = view::TextSelection{};
        }
    }
    if (old) {
        next.overflows = old->overflows;
        next.redraw_on_resize = old->redraw_on_resize;
        // A layout made here stays good while it is for the same text in the same box.
        if (!engine_laid(layout) && !engine_laid(old->layout) && same_content(old->text, text) && old->rect == frame)
            next.laid = std::move(old->laid);
    }
    next.text = std::move(text);
    next.layout = std::move(layout);
    next.rect = frame;
    next.loader = std::move(loader);
    state.text = std::move(next);
    old.reset();
    view.restyle();
}

bool draws_the_same(const view::KivView& view, const std::shared_ptr<const ct::AttributedText>& text,
                    const ct::TextLayout& layout, kiv_core::mount::FrameRect frame) {
    const auto& drawn = view.state().text;
    if (!drawn) return false;
    if (drawn->area || selecting(*drawn)) return false;
    if (engine_laid(layout) || engine_laid(drawn->layout)) {
        // The engine's layout decides the lines: the same objects draw the same, whatever the width.
        return drawn->text == text && drawn->layout == layout && drawn->rect.x == frame.x &&
               drawn->rect.y == frame.y && drawn->rect.height == frame.height;
    }
    // Laid out here: the same content in the same box draws the same.
    return same_content(drawn->text, text) && drawn->rect == frame;
}

void draw(canvas::Canvas2D& c, view::ViewState& state, float layer_width, float layer_height) {
    if (!state.text || !state.text->text) return;
    view::DrawnText& drawn = *state.text;
    const CoreTextLayout* layout = drawn_layout(drawn);
    if (!layout) return;
    drawn.overflows = drawn.rect.x + drawn.rect.width > layer_width || drawn.rect.y + drawn.rect.height > layer_height;
    const ct::AttributedText& text = *drawn.text;
    const LaidLines& laid = layout->laid();
    // Baselines are measured upwards from the bottom of the text's box.
    Painter painter(c, drawn, laid, drawn.rect.height);

    c.save();
    if (text.has_backgrounds()) painter.backgrounds();
    painter.highlight(*layout);

    if (text.shadow) {
        const auto& s = *text.shadow;
        c.set_shadow({{s.offset_x, s.offset_y}, s.blur, host_color(s.color)});
    }
    // An animated text colour, or a running colour transition, paints the text the way a tint does.
    std::optional<Color> tint = state.style->tint_color;
    const view::ViewExtras& extras = state.extras();
    if (extras.transition && extras.transition->text_color) tint = extras.transition->text_color;
    if (extras.animated->text) tint = extras.animated->text;
    if (tint) c.begin_group();
    const ct::ResolvedTextStyle* ellipsis = ellipsis_style(text);
    for (const LaidLine& line : laid.lines) {
        if (!line.line) continue;
        painter.glyphs(line, ellipsis);
        if (laid.decorated) painter.decorations(line, ellipsis);
    }
    if (tint) {
        // Every painted pixel of the text takes the tint colour.
        c.set_shadow({});
        c.set_composite(canvas::Composite::SourceIn);
        c.set_fill_color(host_color(*tint));
        c.fill_rect(c.clip_bounds());
        c.end_group();
    }
    c.restore();
}

}  // namespace kiv_platform_macos::text
