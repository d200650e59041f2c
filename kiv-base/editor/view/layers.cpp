// The editor's layers around the text rows.

#include "kiv-base/editor/view/layers.h"

#include "kiv-base/editor/view/part.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/platform/os.h"
#include "kiv-core/style/keys.h"

#include <cmath>
#include <utility>
#include <vector>

namespace kiv_base::editor::view {

namespace {

namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using builder::ElNode;
using builder::Text;
using builder::View;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;
using parts::EditorPart;
using Window = std::pair<uint64_t, uint64_t>;

float editor_layers_row_height(const State& s) { return s.font.line_height; }

// A rectangle of the text as a view placed relative to the overlay's origin.
View editor_layers_rect(const rows::Rect& r, const Origin& o, double row_height) {
    return rect(from_origin(r.x, o.x), from_origin(r.y, origin_y(o, row_height)), static_cast<float>(r.width),
                static_cast<float>(r.height));
}

// A layer region: `body` runs whenever what it reads changes and yields the layer's views.
template <class F>
ElNode editor_layer(F body) {
    return flow::dynamic(flow::render_fn([body = std::move(body)]() -> std::vector<ElNode> { return body(); }));
}

AdaptiveColor editor_layers_selection_colour() {
    const auto theme = theme::current();
    if (theme->tokens)
        if (auto token = theme->tokens->color("selection")) return *token;
    return theme->primary.opacity(0.22f);
}

}  // namespace

reactive::Memo<Origin> origin(const Ed& ed) {
    return reactive::computed([ed] {
        Origin o;
        o.row = ed.visible_rows().first;
        if (!ed.props.soft_wrap.get()) {
            const double left = ed.scroll_left.get();
            if (left > 0 && std::isfinite(left)) o.x = std::floor(left / ORIGIN_X_STEP) * ORIGIN_X_STEP;
        }
        return o;
    });
}

double origin_y(const Origin& o, double row_height) { return static_cast<double>(o.row) * row_height; }

float from_origin(double at, double origin) { return static_cast<float>(at - origin); }

AdaptiveColor severity_look(data::EditorDiagnosticSeverity severity) {
    switch (severity) {
        case data::EditorDiagnosticSeverity::Error: return theme::current()->destructive;
        case data::EditorDiagnosticSeverity::Warning: return AdaptiveColor::rgb(0xD97706, 0xFBBF24);
        case data::EditorDiagnosticSeverity::Info: return AdaptiveColor::rgb(0x2563EB, 0x60A5FA);
        case data::EditorDiagnosticSeverity::Hint: break;
    }
    return theme::current()->muted_foreground;
}

ElNode active_lines(const Ed& ed) {
    return editor_layer([ed] {
        std::vector<ElNode> out;
        (void)ed.layout_rev.get();
        (void)ed.view_rev.get();
        if (!ed.props.active_line.get()) return out;
        const Window w = ed.visible_rows();
        const auto [rows, h] = ed.with_state([&](const State& s) {
            return std::pair(s.active_rows(w.first, w.second), editor_layers_row_height(s));
        });
        for (const uint64_t r : rows) {
            // Far down a long text a float top steps by whole points and more: the highlight lies
            // in a box at the float nearest its row's top, moved back by what that float misses, so
            // that it meets the overlay's row (placed exactly against the scroll offset) exactly.
            const double top = double(r) * double(h);
            const float near = static_cast<float>(top);
            out.push_back(View()
                              .absolute()
                              .left(Points(0))
                              .right(Points(0))
                              .top(Points(near))
                              .h(Points(h))
                              .pointer_events(kiv_core::props::PointerEvents::None)
                              .child(part(View()
                                              .absolute()
                                              .left(Points(0))
                                              .right(Points(0))
                                              .top(Points(static_cast<float>(top - double(near))))
                                              .h(Points(h))
                                              .pointer_events(kiv_core::props::PointerEvents::None)
                                              .bg([] { return theme::current()->muted.opacity(0.6f); }),
                                          ed.props.classes, ed.props.styles, EditorPart::ActiveLine))
                              .into_element());
        }
        return out;
    });
}

ElNode indent_guides(const Ed& ed, OriginMemo origin) {
    return editor_layer([ed, origin] {
        std::vector<ElNode> out;
        (void)ed.layout_rev.get();
        if (!ed.props.indent_guides.get()) return out;
        const Window w = ed.visible_rows();
        const auto [guides, h] = ed.with_state([&](const State& s) {
            return std::pair(s.indent_guides(w.first, w.second), editor_layers_row_height(s));
        });
        const Origin o = origin.get();
        for (const rows::Guide& g : guides) {
            const double span = g.end > g.first ? double(g.end - g.first) : 0.0;
            const double top = double(g.first) * h;
            out.push_back(part(rect(from_origin(g.x, o.x), from_origin(top, origin_y(o, h)), 1, static_cast<float>(span * h))
                                   .bg([] { return theme::current()->border; }),
                               ed.props.classes, ed.props.styles, EditorPart::IndentGuide)
                              .into_element());
        }
        return out;
    });
}

ElNode match_rects(const Ed& ed, OriginMemo origin) {
    return editor_layer([ed, origin] {
        std::vector<ElNode> out;
        (void)ed.layout_rev.get();
        (void)ed.content_rev.get();
        (void)ed.view_rev.get();
        const Window w = ed.visible_rows();
        const auto [matches, h] = ed.with_state([&](const State& s) {
            return std::pair(s.match_rects(w.first, w.second), editor_layers_row_height(s));
        });
        const Origin o = origin.get();
        for (const auto& [r, current] : matches) {
            const float alpha = current ? 0.55f : 0.25f;
            auto box = editor_layers_rect(r, o, h).bg([alpha] {
                return AdaptiveColor::rgb(0xFBBF24, 0xD97706).opacity(alpha);
            });
            std::vector<EditorPart> list{EditorPart::SearchMatch};
            if (current) list.push_back(EditorPart::CurrentSearchMatch);
            out.push_back(parts(std::move(box), ed.props.classes, ed.props.styles, std::move(list)).into_element());
        }
        return out;
    });
}

ElNode selection_rects(const Ed& ed, OriginMemo origin) {
    return editor_layer([ed, origin] {
        std::vector<ElNode> out;
        (void)ed.layout_rev.get();
        (void)ed.view_rev.get();
        const Window w = ed.visible_rows();
        const auto [rects, h] = ed.with_state([&](const State& s) {
            return std::pair(s.selection_rects(w.first, w.second), editor_layers_row_height(s));
        });
        const Origin o = origin.get();
        for (const rows::Rect& r : rects)
            out.push_back(part(editor_layers_rect(r, o, h).bg([] { return editor_layers_selection_colour(); }),
                               ed.props.classes, ed.props.styles, EditorPart::Selection)
                              .into_element());
        return out;
    });
}

ElNode bracket_rects(const Ed& ed, OriginMemo origin) {
    return editor_layer([ed, origin] {
        std::vector<ElNode> out;
        (void)ed.layout_rev.get();
        (void)ed.view_rev.get();
        if (!ed.focused.get()) return out;
        const Window w = ed.visible_rows();
        const auto [rects, h] = ed.with_state([&](const State& s) {
            return std::pair(s.bracket_rects(w.first, w.second), editor_layers_row_height(s));
        });
        const Origin o = origin.get();
        for (const rows::Rect& r : rects)
            out.push_back(part(editor_layers_rect(r, o, h)
                                   .border(Points(1))
                                   .border_color([] { return theme::current()->muted_foreground.opacity(0.6f); }),
                               ed.props.classes, ed.props.styles, EditorPart::MatchingBracket)
                              .into_element());
        return out;
    });
}

ElNode whitespace_marks(const Ed& ed, OriginMemo origin) {
    return editor_layer([ed, origin] {
        std::vector<ElNode> out;
        (void)ed.layout_rev.get();
        if (!ed.props.show_whitespaces.get()) return out;
        const Window w = ed.visible_rows();
        const auto [marks, h] = ed.with_state([&](const State& s) {
            return std::pair(s.whitespace_marks(w.first, w.second), editor_layers_row_height(s));
        });
        const Origin o = origin.get();
        for (const rows::Glyphs& g : marks) {
            Text text = Text(SharedString(g.text))
                            .absolute()
                            .left(Points(from_origin(g.rect.x, o.x)))
                            .top(Points(from_origin(g.rect.y, origin_y(o, h))))
                            .w(Points(static_cast<float>(g.rect.width)))
                            .h(Points(static_cast<float>(g.rect.height)))
                            .pointer_events(kiv_core::props::PointerEvents::None)
                            .text_color([] { return theme::current()->muted_foreground.opacity(0.6f); });
            setters::number(text.node().style, StyleKey::NumberOfLines, 1.0f);
            setters::keyword(text.node().style, StyleKey::Overflow, "hidden");
            out.push_back(part(std::move(text), ed.props.classes, ed.props.styles, EditorPart::Whitespace).into_element());
        }
        return out;
    });
}

ElNode diagnostic_marks(const Ed& ed, OriginMemo origin) {
    return editor_layer([ed, origin] {
        std::vector<ElNode> out;
        (void)ed.layout_rev.get();
        (void)ed.content_rev.get();
        const Window w = ed.visible_rows();
        const auto [rects, h] = ed.with_state([&](const State& s) {
            return std::pair(s.diagnostic_rects(w.first, w.second), editor_layers_row_height(s));
        });
        const Origin o = origin.get();
        for (const auto& [r, severity] : rects) {
            const auto sev = severity;
            const auto p = static_cast<EditorPart>(static_cast<uint8_t>(EditorPart::DiagnosticError) +
                                                   static_cast<uint8_t>(sev));
            const rows::Rect line{r.x, r.y + r.height - 1, r.width, 1};
            out.push_back(part(editor_layers_rect(line, o, h).bg([sev] { return severity_look(sev); }),
                               ed.props.classes, ed.props.styles, p)
                              .into_element());
        }
        return out;
    });
}

ElNode carets(const Ed& ed, OriginMemo origin) {
    const bool cell = kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    return editor_layer([ed, cell, origin] {
        std::vector<ElNode> out;
        (void)ed.layout_rev.get();
        (void)ed.view_rev.get();
        if (cell) return out;
        const Window w = ed.visible_rows();
        const auto [points, h, composing] = ed.with_state([&](const State& s) {
            return std::tuple(s.caret_points(w.first, w.second), editor_layers_row_height(s), s.marked.has_value());
        });
        if (composing) return out;
        const Origin o = origin.get();
        for (const rows::Point& p : points)
            out.push_back(part(editor_layers_rect({p.x - 1, p.y, 2, h}, o, h)
                                   .bg([] { return theme::current()->foreground; })
                                   .opacity([ed] { return ed.focused.get() && ed.caret_on.get() ? 1.0f : 0.0f; }),
                               ed.props.classes, ed.props.styles, EditorPart::Caret)
                              .into_element());
        return out;
    });
}

ElNode rulers(const Ed& ed, OriginMemo origin) {
    return editor_layer([ed, origin] {
        std::vector<ElNode> out;
        (void)ed.layout_rev.get();
        const std::vector<uint32_t> columns = ed.props.rulers.get();
        if (columns.empty()) return out;
        const std::string css = ed.with_state([](const State& s) { return s.font.css(); });
        const float space = kiv_core::element::ambient::measure_text(css, " ");
        out.reserve(columns.size());
        const double x0 = origin.get().x;
        for (const uint32_t c : columns)
            out.push_back(part(View()
                                   .absolute()
                                   .top(Points(0))
                                   .bottom(Points(0))
                                   .left(Points(from_origin(double(c) * double(space), x0)))
                                   .w(Points(1))
                                   .pointer_events(kiv_core::props::PointerEvents::None)
                                   .bg([] { return theme::current()->border; }),
                               ed.props.classes, ed.props.styles, EditorPart::Ruler)
                              .into_element());
        return out;
    });
}

}  // namespace kiv_base::editor::view
