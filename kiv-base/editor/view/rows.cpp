// The editor's text rows: slots, the keyed list, the content height, row views and their runs.

#include "kiv-base/editor/view/rows.h"

#include "kiv-base/editor/view/geometry.h"
#include "kiv-base/editor/view/layers.h"
#include "kiv-base/editor/view/part.h"
#include "kiv-base/kit/syntax/token.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::editor::view {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
using builder::ElNode;
using builder::Text;
using builder::View;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;
using parts::EditorPart;

// The diagnostic part of a severity: error, warning, info, hint in their order.
EditorPart editor_rows_severity_part(data::EditorDiagnosticSeverity s) {
    return static_cast<EditorPart>(static_cast<uint8_t>(EditorPart::DiagnosticError) + static_cast<uint8_t>(s));
}

// The state's row height and row count, read under a shared borrow.
struct EditorRowsShape {
    float height = 20;
    uint64_t count = 0;
};
EditorRowsShape editor_rows_shape(const Ed& ed) {
    return ed.with_state([](const State& s) { return EditorRowsShape{s.font.line_height, s.display.row_count()}; });
}

// One run of a row.
// Whether UTF-8 text holds a character that ends a line where it stands, other than a line feed.
bool editor_rows_has_forced_break(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = uint8_t(text[i]);
        if (c == 0x0B || c == 0x0C || c == '\r') return true;
        if (c == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) == 0x85) return true;
        if (c == 0xE2 && i + 2 < text.size() && uint8_t(text[i + 1]) == 0x80 &&
            (uint8_t(text[i + 2]) == 0xA8 || uint8_t(text[i + 2]) == 0xA9))
            return true;
    }
    return false;
}

ElNode editor_rows_span(const Ed& ed, const State& state, const rows::Span& span) {
    Text run{SharedString(span.text)};
    ElNode& node = run.node();
    if (span.token) node.style = syntax::Token::style(*span.token);
    if (span.unnecessary)
        setters::color(node.style, StyleKey::Color,
                       builder::reactive_of<kiv_core::element::style::AdaptiveColor>([] { return theme::current()->muted_foreground; }));
    if (span.deprecated) setters::keyword(node.style, StyleKey::TextDecorationLine, "line-through");
    if (span.severity) {
        setters::keyword(node.style, StyleKey::TextDecorationLine, span.deprecated ? "line-through" : "underline");
        setters::keyword(node.style, StyleKey::TextDecorationStyle, "wavy");
        const auto severity = *span.severity;
        setters::color(node.style, StyleKey::TextDecorationColor,
                       builder::reactive_of<kiv_core::element::style::AdaptiveColor>(
                           [severity] { return severity_look(severity); }));
        setters::number(node.style, StyleKey::TextDecorationThickness, 1.0f);
    }
    std::vector<std::string> classes;
    std::vector<Style> styles;
    for (const uint64_t i : span.decorations) {
        if (i >= state.decorations.size()) continue;
        const data::EditorDecoration& d = state.decorations[size_t(i)];
        if (d.class_name) classes.emplace_back(d.class_name->view());
        if (d.style) styles.push_back(*d.style);
    }
    std::string joined;
    for (size_t i = 0; i < classes.size(); ++i) joined += (i ? " " : "") + classes[i];
    if (!span.unnecessary && !span.deprecated && !span.severity) {
        if (!classes.empty()) run = std::move(run).app_class(std::optional<SharedString>(SharedString(joined)));
        if (!styles.empty()) {
            Style merged;
            for (const Style& s : styles) merged = Style::then(merged, s);
            run = std::move(run).inline_style(merged);
        }
        return std::move(run).into_element();
    }
    std::vector<EditorPart> list;
    if (span.severity) list.push_back(editor_rows_severity_part(*span.severity));
    if (span.unnecessary) list.push_back(EditorPart::UnnecessaryText);
    if (span.deprecated) list.push_back(EditorPart::DeprecatedText);
    return tagged(std::move(run), ed.props.classes, ed.props.styles, std::move(list), SharedString(joined),
                  std::move(styles))
        .into_element();
}

// What one decoration gives the runs it covers.
struct EditorRowsLook {
    std::optional<SharedString> class_name;
    std::optional<Style> style;
    bool operator==(const EditorRowsLook&) const = default;
};

// A row longer than this many bytes (a minified file's one line, a 10 MB log line) is never drawn
// whole: its text would be shaped and kept as one run of megabytes. It draws only the stretch under
// the horizontal view widened by half a view width on either side (the view plus one view width),
// placed at the x where that stretch begins in the row. The stretch moves in steps of half a view
// width, so a horizontal scroll inside it rebuilds nothing. Shorter rows are drawn whole and never
// follow the horizontal scroll.
constexpr uint64_t LONG_ROW_BYTES = 64 * 1024;

// The stretch of a long row that is drawn: bytes from..to, whose text begins at x in the row's
// box. Not windowed: the whole row is drawn at its wrap indent.
struct RowWindow {
    bool windowed = false;
    uint64_t from = 0;
    uint64_t to = 0;
    double x = 0;
    bool operator==(const RowWindow&) const = default;
};

RowWindow editor_rows_window(const Ed& ed, uint64_t row) {
    const bool long_row = ed.with_state([row](const State& s) {
        if (row >= s.display.row_count()) return false;
        const display::Row r = s.display.row(row);
        return r.end > r.start && r.end - r.start > LONG_ROW_BYTES;
    });
    if (!long_row) return {};
    const double left = std::max(double(ed.scroll_left.get()), 0.0);
    double width = ed.wrap_width.get();
    if (!(width > 0)) width = ed.viewport.get().width.value;
    if (!(width > 0) || !std::isfinite(width)) width = 1024;
    const double step = width / 2;
    const double anchor = std::floor(left / step) * step;
    const double xa = std::max(anchor - step, 0.0);
    const double xb = anchor + width + step;
    return ed.with_state([&](const State& s) {
        RowWindow w;
        w.windowed = true;
        // Passed as they are: the display map takes x at its own precision.
        w.from = s.display.offset_at(s.buffer, row, xa);
        w.to = std::max(w.from, s.display.offset_at(s.buffer, row, xb));
        w.x = s.display.x_in_row(s.buffer.rope(), row, w.from);
        return w;
    });
}

// The buffer line of a visual row, the row clamped to the last.
uint64_t editor_rows_line_of(const State& s, uint64_t row) {
    const uint64_t count = s.display.row_count();
    return count ? s.display.row(std::min(row, count - 1)).line : 0;
}

}  // namespace

reactive::Memo<SlotList> visible_rows(const Ed& ed) {
    const auto previous = std::make_shared<SlotList>();
    return reactive::computed([ed, previous] {
        (void)ed.layout_rev.get();
        const auto [start, end] = ed.visible_rows();
        const uint64_t count = ed.with_state([](const State& s) { return s.display.row_count(); });
        SlotList next = next_slots(*previous, size_t(start), size_t(std::min<uint64_t>(end, count)), size_t(count));
        *previous = next;
        return next;
    });
}

ElNode rows(const Ed& ed, reactive::Memo<SlotList> slots, OriginMemo origin) {
    // Rows are placed relative to the overlay's origin, the first wanted row, whose top is the box's:
    // far down a long text, where 32-bit positions step by whole points, every row keeps its exact
    // place.
    auto list = flow::each(
        slots, [](const SlotEntry& e) { return e.slot; },
        [ed, origin](reactive::ReadSignal<SlotEntry> entry, reactive::ReadSignal<size_t>) {
            return row_view(ed, entry, origin);
        });
    const reactive::Memo<uint64_t> first = reactive::computed([origin] { return origin.get().row; });
    return View()
        .absolute()
        .left(Points(0))
        .right(Points(0))
        .top(Points(0))
        // As high as the wanted rows, so that a press on a row in view (a folded row's placeholder)
        // lands inside the box that holds it.
        .h([ed, first] {
            (void)ed.layout_rev.get();
            const uint64_t end = ed.visible_rows().second;
            const uint64_t n = end > first.get() ? end - first.get() : 0;
            return Length(Points(static_cast<float>(double(n) * double(editor_rows_shape(ed).height))));
        })
        .pointer_events(kiv_core::props::PointerEvents::BoxNone)
        .child(std::move(list))
        .into_element();
}

float rows_height(const Ed& ed) {
    (void)ed.layout_rev.get();
    const EditorRowsShape shape = editor_rows_shape(ed);
    const bool sized = ed.props.min_rows.get().has_value() || ed.props.max_rows.get().has_value();
    const auto beyond = ed.props.scroll_beyond_last_line.get();
    const float viewport = ed.viewport.get().height.value;
    const float extra = scroll_beyond_height(static_cast<BeyondKind>(beyond.kind), beyond.rows, sized, viewport,
                                             shape.height);
    return content_height(size_t(shape.count), shape.height, extra);
}

ElNode row_view(const Ed& ed, reactive::ReadSignal<SlotEntry> entry, OriginMemo origin) {
    // Only a long row reads the horizontal scroll (see LONG_ROW_BYTES).
    const reactive::Memo<RowWindow> window = reactive::computed([ed, entry] {
        (void)ed.layout_rev.get();
        (void)ed.content_rev.get();
        return editor_rows_window(ed, entry.get().row);
    });
    // The highlighting tokens over the drawn stretch. Every landed highlight slice reads them again,
    // but the row's runs are made again only when they differ: a slice that changed other lines
    // (or gave these lines the tokens they had) leaves the row as it is.
    const reactive::Memo<syntax::TokenSpans> tokens = reactive::computed([ed, entry, window] {
        (void)ed.layout_rev.get();
        (void)ed.highlight_rev.get();
        (void)ed.content_rev.get();
        const uint64_t row = entry.get().row;
        const RowWindow w = window.get();
        return ed.with_state([row, w](const State& s) {
            return w.windowed ? s.row_tokens(row, w.from, w.to) : s.row_tokens(row, 0, UINT64_MAX);
        });
    });
    const reactive::Memo<rows::RowContent> content = reactive::computed([ed, entry, window, tokens] {
        (void)ed.layout_rev.get();
        (void)ed.content_rev.get();
        (void)tokens.get();
        const uint64_t row = entry.get().row;
        const RowWindow w = window.get();
        return ed.with_state([row, w](const State& s) {
            return w.windowed ? s.row_content(row, w.from, w.to) : s.row_content(row);
        });
    });
    // The top relative to the window's first row (a leftover row far from the window may be far
    // above or below it). A memo: as the window moves, a slot's row moves with it and its top
    // mostly stays.
    const reactive::Memo<Length> top = reactive::computed([ed, entry, origin] {
        (void)ed.layout_rev.get();
        const double h = editor_rows_shape(ed).height;
        const double rel = static_cast<double>(entry.get().row) - static_cast<double>(origin.get().row);
        return Length(Points(static_cast<float>(rel * h)));
    });
    const auto height = [ed] {
        (void)ed.layout_rev.get();
        return Length(Points(editor_rows_shape(ed).height));
    };
    // What a row shows besides its runs is kept as memos: a row taking another line of the same
    // look (the common case as the window moves) sends the engine nothing but its new runs and top.
    const reactive::Memo<Length> left = reactive::computed([ed, entry, window, origin] {
        (void)ed.layout_rev.get();
        const RowWindow w = window.get();
        const double x0 = origin.get().x;
        if (w.windowed) return Length(Points(from_origin(w.x, x0)));
        const uint64_t row = entry.get().row;
        return Length(Points(from_origin(ed.with_state([row](const State& s) {
            return row < s.display.row_count() ? double(s.display.row(row).indent) : 0.0;
        }), x0)));
    });
    const reactive::Memo<bool> folded = reactive::computed([content] {
        return content.with([](const rows::RowContent& c) { return c.folded; });
    });
    const reactive::Memo<std::vector<uint64_t>> line_decorations = reactive::computed([content] {
        return content.with([](const rows::RowContent& c) { return c.line_decorations; });
    });
    // The line class and style read the decorations again on every content revision: a decoration
    // may change its line class or style while the row keeps the same decorations.
    const reactive::Memo<std::optional<SharedString>> line_class = reactive::computed([ed, line_decorations] {
        (void)ed.content_rev.get();
        std::string extra;
        line_decorations.with([&](const std::vector<uint64_t>& list) {
            ed.with_state([&](const State& s) {
                for (const uint64_t i : list) {
                    if (i >= s.decorations.size()) continue;
                    if (const auto& lc = s.decorations[size_t(i)].line_class) {
                        if (!extra.empty()) extra += ' ';
                        extra += lc->view();
                    }
                }
            });
        });
        return parts_class(ed.props.classes.get(), {EditorPart::Line}, extra);
    });
    const reactive::Memo<Style> line_style = reactive::computed([ed, line_decorations] {
        (void)ed.content_rev.get();
        std::vector<Style> extra;
        line_decorations.with([&](const std::vector<uint64_t>& list) {
            ed.with_state([&](const State& s) {
                for (const uint64_t i : list) {
                    if (i >= s.decorations.size()) continue;
                    if (const auto& ls = s.decorations[size_t(i)].line_style) extra.push_back(*ls);
                }
            });
        });
        return parts_style(ed.props.styles.get(), {EditorPart::Line}, extra);
    });
    // The class and style of each decoration over the row's runs, in run order: a decoration may
    // change its look while the row keeps the same runs and decorations, and then the runs are made
    // again. A row without decorations keeps an empty list.
    const reactive::Memo<std::vector<EditorRowsLook>> looks = reactive::computed([ed, content] {
        (void)ed.content_rev.get();
        std::vector<EditorRowsLook> out;
        content.with([&](const rows::RowContent& c) {
            ed.with_state([&](const State& s) {
                for (const rows::Span& span : c.spans)
                    for (const uint64_t i : span.decorations)
                        if (i < s.decorations.size())
                            out.push_back({s.decorations[size_t(i)].class_name, s.decorations[size_t(i)].style});
            });
        });
        return out;
    });
    const auto spans = [ed, content, looks]() -> std::vector<ElNode> {
        (void)looks.get();
        std::vector<ElNode> out;
        const bool folded_row = content.with([&](const rows::RowContent& c) {
            ed.with_state([&](const State& s) {
                out.reserve(c.spans.size() + 1);
                for (const rows::Span& span : c.spans) out.push_back(editor_rows_span(ed, s, span));
            });
            return c.folded;
        });
        if (folded_row) {
            out.push_back(part(Text(SharedString(" \u22ef "))
                                   .test_id("editor-fold-placeholder")
                                   .text_color([] { return theme::current()->muted_foreground; })
                                   .focusable(false),
                               ed.props.classes, ed.props.styles, EditorPart::FoldPlaceholder)
                              .into_element());
        }
        return out;
    };
    // A folded row's text takes presses (its runs are drawn as one line, so the press is the row
    // text's): it unfolds the fold at the row's line.
    Text text = Text()
                    .absolute()
                    .top(Points(0))
                    .left(left)
                    .focusable(false)
                    .on_press([ed, entry, folded](const kiv_core::ops::PressEvent&) {
                        if (!folded.get_untracked()) return;
                        const uint64_t row = entry.get_untracked().row;
                        const uint64_t line = ed.with_state([row](const State& s) { return editor_rows_line_of(s, row); });
                        ed.fold(line, false);
                    })
                    .pointer_events([folded] {
                        return folded.get() ? kiv_core::props::PointerEvents::Auto : kiv_core::props::PointerEvents::None;
                    });
    // One line that never wraps: measured once at its own width, without the break analysis that
    // a wrapping text's narrowest width takes. A row's text has no line feeds, but may hold the
    // other forced breaks (a vertical tab, a form feed, U+0085, U+2028, U+2029): such a row is held
    // to one line by a line limit instead, so that it never draws over the rows below it.
    const reactive::Memo<SharedString> one_line = reactive::computed([content] {
        const bool breaks = content.with([](const rows::RowContent& c) {
            return std::any_of(c.spans.begin(), c.spans.end(),
                               [](const rows::Span& span) { return editor_rows_has_forced_break(span.text); });
        });
        return SharedString(breaks ? "line-clamp-1" : "whitespace-nowrap");
    });
    text = std::move(text).app_class(one_line).child(flow::dynamic(flow::render_fn(spans)));
    return View()
        .test_id("editor-row")
        .absolute()
        .left(Points(0))
        .right(Points(0))
        .top(top)
        .h(height)
        .pointer_events(kiv_core::props::PointerEvents::BoxNone)
        .app_class(line_class)
        .inline_style(line_style)
        .child(std::move(text))
        .into_element();
}

}  // namespace kiv_base::editor::view
