// The elements of the character-cell kit: marks, labels beside them, rules and bars that fill their
// width, quote bars, and the mark slots of triggers.

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"

#include "kiv-base/theme/theme.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <memory>
#include <utility>
#include <variant>

namespace kiv_base::terminal {

namespace {

namespace setters = kiv_core::element::style::setters;
namespace decl = kiv_core::element::style::decl;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::events::Rect;
using kiv_core::element::reactive::computed;
using kiv_core::element::reactive::Signal;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

void number(StyleRefinement& r, StyleKey key, float value) { setters::number(r, key, Reactive<float>(value)); }

void points(StyleRefinement& r, StyleKey key, float value) {
    setters::length(r, key, Reactive<Length>(Length(Points(value))));
}

// Takes the room its row leaves and may shrink below its content's width.
void fill_row(StyleRefinement& r) {
    number(r, StyleKey::FlexGrow, 1);
    number(r, StyleKey::FlexShrink, 1);
    points(r, StyleKey::MinWidth, 0);
}

// Lies over its parent's first line, drawn but never hit.
void overlay(StyleRefinement& r, bool to_bottom) {
    r.absolute();
    points(r, StyleKey::Top, 0);
    points(r, StyleKey::Left, 0);
    points(r, to_bottom ? StyleKey::Bottom : StyleKey::Right, 0);
    r.pointer_events(PointerEvents::None);
}

void one_line(StyleRefinement& r) {
    number(r, StyleKey::NumberOfLines, 1);
    setters::keyword(r, StyleKey::TextOverflow, "clip");
}

// The listener that keeps `count` at what fits in the laid-out size, written only on a change.
template <class Fit>
auto counting(Signal<size_t> count, Fit fit) {
    return [count, fit](const Rect& bounds) {
        const size_t n = fit(bounds);
        if (n != count.get_untracked()) count.set(n);
    };
}

auto counting_cells(Signal<size_t> count) {
    return counting(count, [](const Rect& bounds) { return cells_in(bounds.size.width.value, cell_width()); });
}

// A view whose width is counted in cells, holding one space so that it is one line high.
View cell_counted(Signal<size_t> cells) { return View().on_layout(counting_cells(cells)).child(Text(" ")); }

// Appends in place: a builder's methods change the builder they are called on.
template <class Parent>
void append(Parent& parent, ElNode child) {
    std::move(parent).child(std::move(child));
}

}  // namespace

ElNode mark_view(MarkState state) {
    View row;
    row.flex_row();
    for (size_t i = 0; i < 3; ++i) {
        Text run([state, i] { return SharedString(state()[i].text); });
        run.text_color([state, i] { return tone_color(state()[i].tone); });
        run.style_with([state, i](StyleRefinement& r) {
            if (state()[i].tone == 1) r.font_weight(700);
        });
        append(row, std::move(run));
    }
    return std::move(row).child(Text(" "));
}

ElNode beside_mark(bool terminal, ElNode children) {
    if (!terminal) return children;
    View label;
    fill_row(label.node().style);
    return std::move(label).child(std::move(children));
}

ElNode after_lead(Reactive<SharedString> lead, ElNode content) {
    // A region (a conditional, say) places no style of its own: a box around it takes the room.
    if (std::holds_alternative<kiv_core::element::builder::kind::Region>(content.kind)) {
        View box;
        fill_row(box.node().style);
        content = std::move(box).child(std::move(content));
    } else {
        fill_row(content.style);
    }
    return View().flex_row().child(Text(std::move(lead))).child(std::move(content));
}

ElNode line_colored(RuleFn glyphs, std::optional<Reactive<AdaptiveColor>> color) {
    const auto cells = Signal<size_t>::new_(0);
    Text line([cells, glyphs = std::move(glyphs)] { return SharedString(glyphs(cells.get())); });
    overlay(line.node().style, false);
    one_line(line.node().style);
    if (color) line.text_color(std::move(*color));
    return cell_counted(cells).child(std::move(line));
}

ElNode rule_line() {
    return line_colored(&rule, Reactive<AdaptiveColor>(std::make_shared<std::function<AdaptiveColor()>>(
                                   [] { return theme::current()->border; })));
}

ElNode filled_line(RunsFn runs, std::array<ColorFn, 3> colors) {
    const auto cells = Signal<size_t>::new_(0);
    const auto split = computed([cells, runs = std::move(runs)] { return runs(cells.get()); });
    View bar;
    overlay(bar.node().style, false);
    bar.flex_row();
    setters::keyword(bar.node().style, StyleKey::Overflow, "hidden");
    for (size_t i = 0; i < 3; ++i) {
        Text run([split, i] {
            return split.with([i](const Runs& r) { return SharedString(i == 0 ? r.lead : i == 1 ? r.middle : r.tail); });
        });
        one_line(run.node().style);
        run.text_color([color = colors[i]] { return color(); });
        append(bar, std::move(run));
    }
    return cell_counted(cells).child(std::move(bar));
}

ElNode quote_bar() {
    const auto rows = Signal<size_t>::new_(0);
    View outer;
    number(outer.node().style, StyleKey::FlexGrow, 0);
    number(outer.node().style, StyleKey::FlexShrink, 0);
    setters::keyword(outer.node().style, StyleKey::Overflow, "hidden");
    Text bars([rows] { return SharedString(quote_rows(rows.get())); });
    overlay(bars.node().style, true);
    setters::keyword(bars.node().style, StyleKey::TextOverflow, "clip");
    bars.text_color(accent_color());
    return std::move(outer)
        .on_layout(counting(rows, [](const Rect& bounds) { return rows_in(bounds.size.height.value, line_height()); }))
        .child(Text(" "))
        .child(std::move(bars));
}

ElNode quoted(ElNode content) {
    View body;
    fill_row(body.node().style);
    return View().flex_row().gap(1).child(quote_bar()).child(std::move(body).child(std::move(content)));
}

ElNode mark_slot(ElNode element, SharedString glyph, Reactive<bool> active) {
    View slot(std::move(element));
    slot.node().style.push(decl::Group{MARK_SLOT_GROUP});
    number(slot.node().style, StyleKey::FlexShrink, 0);
    Text mark(std::move(glyph));
    mark.text_color([active] { return tone_color(active.get() ? 3 : 2); });
    return std::move(slot)
        .focusable(false)
        .w(3.0f * cell_width())
        .h(line_height())
        .flex_row()
        .justify_center()
        .items_center()
        .child(std::move(mark));
}

ElNode trigger_marks(ElNode region, Reactive<bool> active, std::function<void()> on_press) {
    View marks;
    marks.absolute();
    points(marks.node().style, StyleKey::Top, 0);
    points(marks.node().style, StyleKey::Right, 0);
    points(marks.node().style, StyleKey::Bottom, 0);
    return std::move(marks)
        .flex_row()
        .items_center()
        .child(std::move(region))
        .child(View()
                   .accessibility_elements_hidden(true)
                   .on_press([on_press = std::move(on_press)] { on_press(); })
                   .child(mark_slot(View(), SharedString(ARROW_GLYPH), std::move(active))));
}

}  // namespace kiv_base::terminal
