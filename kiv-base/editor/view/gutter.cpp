// The gutter: column widths, the container, keyed rows, line numbers, marks, fold markers, presses.

#include "kiv-base/editor/view/gutter.h"

#include "kiv-base/editor/view/geometry.h"
#include "kiv-base/editor/view/part.h"
#include "kiv-base/editor/view/rows.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/style/keys.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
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
using reactive::Memo;

struct GutterWidths {
    Memo<float> marks;
    Memo<float> numbers;
    Memo<float> fold;
};

float gutter_row_height(const Ed& ed) {
    return ed.with_state([](const State& s) { return s.font.line_height; });
}

// A gutter row's top inside the window box, relative to the window's first row as the text rows
// are: far down a long text, where 32-bit positions step by whole points, the rows keep their
// exact spacing.
Length gutter_window_top(const Ed& ed, uint64_t row, uint64_t first) {
    (void)ed.layout_rev.get();
    const double rel = static_cast<double>(row) - static_cast<double>(first);
    return Length(Points(static_cast<float>(rel * double(gutter_row_height(ed)))));
}

GutterWidths gutter_widths(const Ed& ed) {
    GutterWidths w;
    w.marks = reactive::computed([ed] {
        (void)ed.content_rev.get();
        const bool any = ed.with_state([](const State& s) {
            for (const auto& d : s.decorations)
                if (d.gutter) return true;
            return false;
        });
        return any ? used_gutter_decorations_width(ed.props.gutter_decorations_width.get().value) : 0.0f;
    });
    w.numbers = reactive::computed([ed] {
        if (!ed.props.line_numbers.get()) return 0.0f;
        (void)ed.layout_rev.get();
        const auto [css, lines] = ed.with_state([](const State& s) {
            return std::pair(s.font.css(), s.buffer.line_count());
        });
        const float digit = kiv_core::element::ambient::measure_text(css, std::string(64, '0')) / 64.0f;
        return number_column_width(true, digit, lines);
    });
    w.fold = reactive::computed([ed] {
        if (!ed.props.folding.get()) return 0.0f;
        (void)ed.layout_rev.get();
        return gutter_row_height(ed);
    });
    return w;
}

// The buffer line of a visual row, clamped to the last row.
uint64_t gutter_line_of(const Ed& ed, size_t row) {
    return ed.with_state([row](const State& s) {
        const uint64_t n = s.display.row_count();
        return n ? s.display.row(std::min<uint64_t>(row, n - 1)).line : 0;
    });
}

// The fold box's background: pressed, then hovered, then none.
kiv_core::element::style::AdaptiveColor gutter_fold_background(const FoldRows& rows, size_t row) {
    const auto fg = theme::current()->foreground;
    if (rows.pressed.get() == std::optional<size_t>(row)) return fg.opacity(0.14f);
    if (rows.hovered.get() == std::optional<size_t>(row)) return fg.opacity(0.08f);
    return fg.opacity(0.0f);
}

// The fold cell of a display row: an F × F view with the part `foldMarker`, holding the box and
// the chevron while the row has a fold state.
ElNode gutter_fold_cell(const Ed& ed, reactive::ReadSignal<SlotEntry> entry, Memo<rows::GutterRow> row,
                        Memo<float> fold_width, FoldRows fold_rows) {
    const Memo<rows::FoldMarker> marker = reactive::computed([row] { return row.get().fold; });
    return flow::dynamic(flow::render_fn([=]() -> std::vector<ElNode> {
        const float f = fold_width.get();
        const rows::FoldMarker m = marker.get();
        auto cell = View()
                        .w(Points(f))
                        .h(Points(f))
                        .items_center()
                        .justify_center()
                        // The pointer goes through to the hit area under the overlay, which writes the
                        // hovered and pressed rows this box shows (and folds on a press).
                        .pointer_events(kiv_core::props::PointerEvents::None);
        if (m != rows::FoldMarker::Absent) {
            const FoldMarkerSizes sizes = fold_marker_sizes(f);
            cell = std::move(cell).child(
                View()
                    .w(Points(sizes.box))
                    .h(Points(sizes.box))
                    .rounded(Points(3))
                    .items_center()
                    .justify_center()
                    .focusable(false)
                    .bg([fold_rows, entry] { return gutter_fold_background(fold_rows, size_t(entry.get().row)); })
                    .on_press([ed, entry] { ed.fold(gutter_line_of(ed, size_t(entry.get_untracked().row)), std::nullopt); })
                    .child(chevron(m == rows::FoldMarker::Collapsed, f)));
        }
        return {part(std::move(cell), ed.props.classes, ed.props.styles, EditorPart::FoldMarker).into_element()};
    }));
}

// A display-mode row: marks, the line number and the fold cell.
ElNode gutter_row(const Ed& ed, reactive::ReadSignal<SlotEntry> entry, const GutterWidths& widths, FoldRows fold_rows,
                  Memo<uint64_t> first) {
    // Nothing a gutter row shows comes from highlighting: a landed slice does not read it again.
    const Memo<rows::GutterRow> row = reactive::computed([ed, entry] {
        (void)ed.layout_rev.get();
        (void)ed.view_rev.get();
        (void)ed.content_rev.get();
        const uint64_t r = entry.get().row;
        return ed.with_state_mut([r](State& s) {
            if (r >= s.display.row_count()) return rows::GutterRow{};
            return s.gutter_row(r);
        });
    });
    const Memo<std::vector<rows::GutterMark>> marks = reactive::computed([ed, entry] {
        (void)ed.layout_rev.get();
        (void)ed.content_rev.get();
        const uint64_t r = entry.get().row;
        return ed.with_state([r](const State& s) {
            return r < s.display.row_count() ? s.gutter_marks(r) : std::vector<rows::GutterMark>{};
        });
    });
    const Memo<float> marks_width = widths.marks;
    const Memo<float> numbers_width = widths.numbers;
    auto marks_list = flow::each(
        marks, [](const rows::GutterMark& m) { return std::pair(m.decoration, uint8_t(m.place)); },
        [ed, marks_width](reactive::ReadSignal<rows::GutterMark> mark, reactive::ReadSignal<size_t>) {
            const rows::GutterMark m = mark.get_untracked();
            auto v = View()
                         .absolute()
                         .left(Points(0))
                         .w([marks_width] { return Length(Points(marks_width.get())); })
                         .bg([] { return theme::current()->foreground; })
                         .pointer_events(kiv_core::props::PointerEvents::None);
            switch (m.place) {
                case rows::GutterPlace::Row: v = std::move(v).top(Points(0)).bottom(Points(0)); break;
                case rows::GutterPlace::Top: v = std::move(v).top(Points(-1)).h(Points(2)); break;
                case rows::GutterPlace::Bottom: v = std::move(v).bottom(Points(-1)).h(Points(2)); break;
            }
            const uint64_t index = m.decoration;
            const auto klass = [ed, index]() -> std::optional<SharedString> {
                (void)ed.content_rev.get();
                return ed.with_state([index](const State& s) -> std::optional<SharedString> {
                    if (index >= s.decorations.size() || !s.decorations[size_t(index)].gutter) return std::nullopt;
                    return s.decorations[size_t(index)].gutter->class_name;
                });
            };
            const auto style = [ed, index]() -> Style {
                (void)ed.content_rev.get();
                return ed.with_state([index](const State& s) -> Style {
                    if (index >= s.decorations.size() || !s.decorations[size_t(index)].gutter) return Style();
                    return s.decorations[size_t(index)].gutter->style.value_or(Style());
                });
            };
            return std::move(v).app_class(klass).inline_style(style);
        });
    const Memo<bool> active = reactive::computed([row] { return row.get().active; });
    auto number = flow::dynamic(flow::render_fn([=]() -> std::vector<ElNode> {
        if (!ed.props.line_numbers.get()) return {};
        const bool on = active.get();
        const float width = numbers_width.get();
        Text text = Text([row] {
                        const auto n = row.get().number;
                        return SharedString(n ? std::to_string(*n) : std::string());
                    })
                        .test_id("editor-number")
                        .w(Points(width))
                        .text_color([on] {
                            const auto theme = theme::current();
                            return on ? theme->foreground : theme->muted_foreground;
                        })
                        .focusable(false)
                        .on_press([ed, entry] { ed.line_number_press(entry.get_untracked().row); });
        setters::keyword(text.node().style, StyleKey::TextAlign, "right");
        std::vector<EditorPart> list{EditorPart::LineNumber};
        if (on) list.push_back(EditorPart::ActiveLineNumber);
        return {parts(std::move(text), ed.props.classes, ed.props.styles, std::move(list)).into_element()};
    }));
    auto fold = flow::dynamic(flow::render_fn([=]() -> std::vector<ElNode> {
        if (!ed.props.folding.get()) return {};
        return reactive::untracked(
            [&]() -> std::vector<ElNode> { return {gutter_fold_cell(ed, entry, row, widths.fold, fold_rows)}; });
    }));
    // A memo: as the window moves, a slot's row moves with it and its top mostly stays.
    const Memo<Length> top = reactive::computed([ed, entry, first] { return gutter_window_top(ed, entry.get().row, first.get()); });
    return View()
        .absolute()
        .pointer_events(kiv_core::props::PointerEvents::BoxNone)
        .left(Points(0))
        .right(Points(0))
        .top(top)
        .h([ed] {
            (void)ed.layout_rev.get();
            return Length(Points(gutter_row_height(ed)));
        })
        .flex_row()
        .items_center()
        .pl([marks_width] { return Length(Points(marks_width.get())); })
        .child(std::move(marks_list))
        .child(std::move(number))
        .child(std::move(fold))
        .into_element();
}

// A hit-layer entry: the transparent fold hit area of a row with a fold marker.
ElNode gutter_fold_hit(const Ed& ed, reactive::ReadSignal<SlotEntry> entry, const GutterWidths& widths,
                       FoldRows fold_rows, Memo<uint64_t> first) {
    const Memo<bool> marked = reactive::computed([ed, entry] {
        (void)ed.layout_rev.get();
        (void)ed.view_rev.get();
        (void)ed.content_rev.get();
        const uint64_t r = entry.get().row;
        if (!ed.props.folding.get()) return false;
        return ed.with_state_mut([r](State& s) { return s.fold_marker(r) != rows::FoldMarker::Absent; });
    });
    const Memo<float> marks_width = widths.marks;
    const Memo<float> numbers_width = widths.numbers;
    const Memo<float> fold_width = widths.fold;
    // A keyed entry always holds one node, so that the list can keep it while it scrolls; rows
    // without a marker hold an empty one that takes no pointer input.
    auto hit = flow::dynamic(flow::render_fn([=]() -> std::vector<ElNode> {
        if (!marked.get()) return {};
        auto area = View()
                        .test_id("editor-fold-hit")
                        .absolute()
                        .left([ed, marks_width, numbers_width] {
                            return Length(Points(marks_width.get() +
                                                 (ed.props.line_numbers.get() ? numbers_width.get() : 0.0f)));
                        })
                        .top([ed, entry, first] { return gutter_window_top(ed, entry.get().row, first.get()); })
                        .w([fold_width] { return Length(Points(fold_width.get())); })
                        .h([ed] {
                            (void)ed.layout_rev.get();
                            return Length(Points(gutter_row_height(ed)));
                        })
                        .focusable(false)
                        .on_mouse_enter([fold_rows, entry](const kiv_core::ops::MouseEvent&) {
                            fold_rows.hovered.set(size_t(entry.get_untracked().row));
                        })
                        .on_mouse_leave([fold_rows, entry](const kiv_core::ops::MouseEvent&) {
                            if (fold_rows.hovered.get_untracked() == std::optional<size_t>(entry.get_untracked().row))
                                fold_rows.hovered.set(std::nullopt);
                        })
                        .on_press_down([fold_rows, entry](const kiv_core::ops::PressEvent&) {
                            fold_rows.pressed.set(size_t(entry.get_untracked().row));
                        })
                        .on(kiv_core::ops::EventKind::PressUp,
                            [fold_rows](const kiv_core::ops::EventPayload&) { fold_rows.pressed.set(std::nullopt); })
                        .on_press([ed, entry](const kiv_core::ops::PressEvent&) {
                            ed.fold(gutter_line_of(ed, size_t(entry.get_untracked().row)), std::nullopt);
                        });
        setters::keyword(area.node().style, StyleKey::Cursor, "pointer");
        return {std::move(area).into_element()};
    }));
    return View().absolute().inset_0().pointer_events(kiv_core::props::PointerEvents::BoxNone).child(std::move(hit)).into_element();
}

}  // namespace

ElNode chevron(bool folded, float size) {
    const FoldMarkerSizes sizes = fold_marker_sizes(size);
    auto v = View()
                 .w(Points(sizes.chevron))
                 .h(Points(sizes.chevron))
                 .border_color([] { return theme::current()->muted_foreground; });
    setters::number(v.node().style, StyleKey::BorderRightWidth, 1.5f);
    setters::number(v.node().style, StyleKey::BorderBottomWidth, 1.5f);
    const float quarter = static_cast<float>(std::numbers::pi / 4.0);
    if (folded)
        return std::move(v).rotate(kiv_core::geometry::Radians(-quarter)).translate_x(Points(-sizes.shift)).into_element();
    return std::move(v).rotate(kiv_core::geometry::Radians(quarter)).translate_y(Points(-sizes.shift)).into_element();
}

ElNode gutter(const Ed& ed, bool display, FoldRows fold_rows) {
    const GutterWidths widths = gutter_widths(ed);
    const Memo<SlotList> slots = visible_rows(ed);
    const Memo<bool> shown = reactive::computed([ed, widths] {
        return gutter_shown(ed.props.line_numbers.get(), ed.props.folding.get(), widths.marks.get());
    });
    return flow::dynamic(flow::render_fn([=]() -> std::vector<ElNode> {
        if (!shown.get()) return {};
        // Only the show condition reruns the region: what the gutter's pieces read is theirs.
        return reactive::untracked([&]() -> std::vector<ElNode> {
        const Memo<uint64_t> first = reactive::computed([ed] { return ed.visible_rows().first; });
        auto list = flow::each(
            slots, [](const SlotEntry& e) { return e.slot; },
            [=](reactive::ReadSignal<SlotEntry> entry, reactive::ReadSignal<size_t>) {
                return display ? gutter_row(ed, entry, widths, fold_rows, first)
                               : gutter_fold_hit(ed, entry, widths, fold_rows, first);
            });
        // The window box at its first row's own top; the rows inside it are placed relative to it.
        // The overlay's gutter lies at the overlay's origin, which is that row's top already.
        auto window = View()
                          .absolute()
                          .left(Points(0))
                          .right(Points(0))
                          .top([ed, first, display] {
                              if (display) return Length(Points(0));
                              (void)ed.layout_rev.get();
                              return Length(Points(static_cast<float>(double(first.get()) * double(gutter_row_height(ed)))));
                          })
                          // As high as the wanted rows, so that a press on a fold cell in view
                          // lands inside the box that holds it.
                          .h([ed, first] {
                              (void)ed.layout_rev.get();
                              const uint64_t end = ed.visible_rows().second;
                              const uint64_t n = end > first.get() ? end - first.get() : 0;
                              return Length(Points(static_cast<float>(double(n) * double(gutter_row_height(ed)))));
                          })
                          .pointer_events(kiv_core::props::PointerEvents::BoxNone)
                          .child(std::move(list));
        auto column = View()
                          .mt([ed] { return Length(Points(ed.top_inset.get())); })
                          .w([widths] {
                              return Length(Points(widths.marks.get() + widths.numbers.get() + widths.fold.get()));
                          })
                          .h([ed] { return Length(Points(rows_height(ed))); });
        setters::keyword(column.node().style, StyleKey::Position, "relative");
        if (display) column = std::move(column).pointer_events(kiv_core::props::PointerEvents::BoxNone);
        if (!display) {
            column = std::move(column).focusable(false).on_press([ed, widths](const kiv_core::ops::PressEvent& e) {
                const float h = reactive::untracked([&] { return gutter_row_height(ed); });
                const size_t count = size_t(ed.with_state([](const State& s) { return s.display.row_count(); }));
                const auto row = line_number_hit(e.position.x.value, e.position.y.value, widths.marks.get_untracked(),
                                                 widths.numbers.get_untracked(),
                                                 ed.props.line_numbers.get_untracked(), h, count);
                if (row) ed.line_number_press(*row);
            });
        }
        column = std::move(column).child(std::move(window).into_element());
        auto outer = View().flex_none().pl(Points(12));
        if (display) outer = std::move(outer).pointer_events(kiv_core::props::PointerEvents::BoxNone);
        setters::length(outer.node().style, StyleKey::PaddingRight, Length(Points(4)));
        return {part(std::move(outer).child(std::move(column)), ed.props.classes, ed.props.styles, EditorPart::Gutter)
                    .into_element()};
        });
    }));
}

}  // namespace kiv_base::editor::view
