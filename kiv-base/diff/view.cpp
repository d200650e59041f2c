// The diff view's element tree: frame, scroller, bodies, sides, gutter and line rows, and the
// overlays drawn over them.

#include "kiv-base/diff/view.h"

#include "kiv-base/editor/view/geometry.h"
#include "kiv-base/kit/syntax/token.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/tokens.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/style/parse.h"
#include "kiv-core/style/value.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>

namespace kiv_base::diff::view {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
namespace ops = kiv_core::ops;
namespace responder = kiv_core::element::responder;
using builder::ElNode;
using builder::Text;
using builder::View;
using controller::Change;
using controller::RowCell;
using controller::StateCell;
using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;
using builder::PatchRef;
using parts::DiffViewPart;
using Style = kiv_core::element::builder::Style;

// The drawn text of one line is cut here, with a muted mark after it.
constexpr size_t DV_VIEW_DRAWN_BYTES = controller::DRAWN_BYTES;

AdaptiveColor dv_view_added() { return AdaptiveColor::rgb(0x16a34a, 0x4ade80); }
AdaptiveColor dv_view_removed() { return AdaptiveColor::rgb(0xdc2626, 0xf87171); }
AdaptiveColor dv_view_clear() { return AdaptiveColor::rgb(0xffffff, 0xffffff).opacity(0); }

Length dv_view_full() { return Length(DefiniteLength::fraction(1.0f)); }

std::optional<SharedString> dv_view_class(const parts::DiffViewClasses& classes, const std::vector<DiffViewPart>& list) {
    std::string out;
    bool any = false;
    for (const DiffViewPart p : list) {
        if (const auto& entry = classes.get(p)) {
            if (any) out += ' ';
            out += entry->view();
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return SharedString(std::move(out));
}

Style dv_view_style(const parts::DiffViewStyles& styles, const std::vector<DiffViewPart>& list) {
    Style out;
    for (const DiffViewPart p : list)
        if (const auto& entry = styles.get(p)) out = Style::then(out, *entry);
    return out;
}

// The parts of an element: one class binding and one inline style binding, read tracked.
template <class B>
B dv_view_parts(B el, const Dv& dv, std::vector<DiffViewPart> list) {
    auto classes = dv.props.classes;
    auto styles = dv.props.styles;
    auto classed = std::move(el).app_class([classes, list] { return dv_view_class(classes.get(), list); });
    return std::move(classed).inline_style([styles, list = std::move(list)] { return dv_view_style(styles.get(), list); });
}

// The background of a row's whole cell.
AdaptiveColor dv_view_tint(const Dv& dv, Change change) {
    switch (change) {
        case Change::Context: return dv_view_clear();
        case Change::Added: return dv.props.background.get() ? dv_view_added().opacity(0.12f) : dv_view_clear();
        case Change::Removed: return dv.props.background.get() ? dv_view_removed().opacity(0.12f) : dv_view_clear();
        case Change::Absent: return theme::current()->muted.opacity(0.5f);
    }
    return dv_view_clear();
}

// A row's cell for a side: the cell and, in one column, the old line's number beside it.
using ShownCell = std::optional<std::pair<RowCell, std::optional<uint32_t>>>;

reactive::Memo<ShownCell> dv_view_cell(const Dv& dv, RowEntry entry, Selector selector) {
    return reactive::computed([dv, entry, selector]() -> ShownCell {
        (void)dv.revision.get();
        (void)dv.highlight_revision.get();
        const uint64_t revision = dv.revision.get();
        const uint64_t highlight_revision = dv.highlight_revision.get();
        const size_t row = entry.get().row;
        const DiffInline mode = dv.props.inline_.get();
        auto& shown = dv.cells->shown_cells;
        if (shown.revision != revision || shown.highlight_revision != highlight_revision || shown.mode != mode) {
            shown.rows.clear();
            shown.revision = revision;
            shown.highlight_revision = highlight_revision;
            shown.mode = mode;
        }
        auto at = shown.rows.find(row);
        if (at == shown.rows.end()) {
            StateCell::Write st(*dv.state);
            at = shown.rows.emplace(row, st->cells(row, mode)).first;
        }
        const auto& cells = at->second;
        if (!cells) return std::nullopt;
        if (selector == DiffSide::Old) return std::pair(cells->first, std::nullopt);
        if (selector == DiffSide::New) return std::pair(cells->second, std::nullopt);
        const std::optional<uint32_t> old_number = cells->first.number;
        if (cells->second.change == Change::Absent) return std::pair(cells->first, old_number);
        return std::pair(cells->second, old_number);
    });
}

// An absolutely placed row of a column, at its slot's entry of `places` (its row's top and height),
// reporting hover. A hovered element whose slot takes another row hands the hover on to that row:
// the pointer has not moved, so no host event says so.
ElNode dv_view_place(const Dv& dv, RowEntry entry, Selector selector, review::HoverPart part, const RowPlaces& places) {
    const auto hovered = std::make_shared<std::optional<size_t>>();
    reactive::create_effect([dv, entry, selector, part, hovered] {
        const size_t row = entry.get().row;
        if (!*hovered || **hovered == row) return;
        reactive::untracked([&] {
            dv.hover_out(**hovered, part);
            *hovered = row;
            dv.hover_in(row, part, selector);
        });
    });
    ElNode el = View()
                    .absolute()
                    .left(Points(0))
                    .right(Points(0))
                    .on_mouse_enter([dv, entry, selector, part, hovered](const ops::MouseEvent&) {
                        const size_t row = entry.get_untracked().row;
                        *hovered = row;
                        dv.hover_in(row, part, selector);
                    })
                    .on_mouse_leave([dv, entry, part, hovered](const ops::MouseEvent&) {
                        const size_t row = hovered->value_or(entry.get_untracked().row);
                        hovered->reset();
                        dv.hover_out(row, part);
                    })
                    .into_element();
    builder::bind_inline_style_entry(el, places, entry.get_untracked().slot);
    return el;
}

// The tint laid over selected lines while the row is selected.
ElNode dv_view_selected(const Dv& dv, RowEntry entry, Selector selector) {
    const auto selected = reactive::computed([dv, entry, selector] {
        (void)dv.revision.get();
        return dv.row_selected(entry.get().row, selector);
    });
    return flow::dynamic(flow::render_fn([dv, selected]() -> std::vector<ElNode> {
        if (!selected.get()) return {};
        return reactive::untracked([&]() -> std::vector<ElNode> {
            auto tint = View()
                            .absolute()
                            .inset_0()
                            .pointer_events(kiv_core::props::PointerEvents::None)
                            .bg([] {
                                const auto theme = theme::current();
                                if (theme->tokens)
                                    if (const auto colour = theme->tokens->color("selection")) return *colour;
                                return theme->primary.opacity(0.22f);
                            });
            return {dv_view_parts(std::move(tint), dv, {DiffViewPart::LineSelected}).into_element()};
        });
    }));
}

// One span of a line's text, its text read from `text`.
template <class F>
ElNode dv_view_span(const Dv& dv, const controller::Span& span, Change change, F text) {
    Text run{std::move(text)};
    if (span.token) run.node().style = syntax::Token::style(*span.token);
    if (!span.inline_) return std::move(run).into_element();
    const bool removed = change == Change::Removed;
    run = std::move(run).bg([removed] { return (removed ? dv_view_removed() : dv_view_added()).opacity(0.3f); });
    return dv_view_parts(std::move(run), dv, {removed ? DiffViewPart::WordDeleted : DiffViewPart::WordAdded})
        .into_element();
}

// The spans cut to what is drawn of a line: at most 64 KiB, then a muted mark.
std::vector<controller::Span> dv_view_drawn(std::vector<controller::Span> spans, bool& cut) {
    size_t used = 0;
    cut = false;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (used + spans[i].text.size() <= DV_VIEW_DRAWN_BYTES) {
            used += spans[i].text.size();
            continue;
        }
        size_t keep = DV_VIEW_DRAWN_BYTES - used;
        while (keep > 0 && (uint8_t(spans[i].text[keep]) & 0xC0) == 0x80) --keep;
        spans[i].text.resize(keep);
        spans.resize(i + 1);
        cut = true;
        break;
    }
    return spans;
}

// The numbers a gutter row shows and the side a press on each selects.
std::vector<std::pair<std::optional<uint32_t>, DiffSide>> dv_view_numbers(
    const std::pair<RowCell, std::optional<uint32_t>>& shown, Selector selector) {
    const RowCell& c = shown.first;
    std::vector<std::pair<std::optional<uint32_t>, DiffSide>> list;
    if (selector) {
        list.emplace_back(c.number, *selector);
    } else if (c.change == Change::Added) {
        list.emplace_back(std::nullopt, DiffSide::Old);
        list.emplace_back(c.number, DiffSide::New);
    } else if (c.change == Change::Removed) {
        list.emplace_back(c.number, DiffSide::Old);
        list.emplace_back(std::nullopt, DiffSide::New);
    } else {
        list.emplace_back(shown.second, DiffSide::Old);
        list.emplace_back(c.number, DiffSide::New);
    }
    return list;
}

// What a gutter row is made of: its change and, per number shown, whether it has one and the side
// a press on it selects.
struct GutterShape {
    Change change = Change::Absent;
    std::vector<std::pair<bool, DiffSide>> numbers;
    bool operator==(const GutterShape&) const = default;
};

// What a line row shows: its change and its drawn text, cut into visual lines.
struct DrawnLine {
    Change change = Change::Absent;
    std::vector<std::vector<controller::Span>> visual;
    bool cut = false;
    bool wrapped = false;
    bool operator==(const DrawnLine&) const = default;
};

// The look of a run of a visual line: its place, its token (-1 for none) and whether it is an
// inline mark.
using RunLook = std::tuple<size_t, int, bool>;

// What a line row is made of: its change, its visual lines, whether its text is cut and whether
// lines wrap.
struct LineShape {
    Change change = Change::Absent;
    size_t lines = 0;
    bool cut = false;
    bool wrapped = false;
    bool operator==(const LineShape&) const = default;
};

// Whether a class or style the script gives may reach a row's text (it may change its font): the
// parts the text lies in and its word marks.
bool dv_view_text_styled(const Dv& dv) {
    constexpr std::array<DiffViewPart, 8> reaching = {DiffViewPart::Side,      DiffViewPart::Content,
                                                      DiffViewPart::Line,      DiffViewPart::LineAdded,
                                                      DiffViewPart::LineDeleted, DiffViewPart::Filler,
                                                      DiffViewPart::WordAdded, DiffViewPart::WordDeleted};
    const parts::DiffViewClasses classes = dv.props.classes.get();
    const parts::DiffViewStyles styles = dv.props.styles.get();
    return std::any_of(reaching.begin(), reaching.end(),
                       [&](DiffViewPart p) { return classes.get(p).has_value() || styles.get(p).has_value(); });
}

// The box of visual line `i` of a drawn line where its size is known without shaping it: none
// for a line but of printable ASCII (each character one advance of the monospaced font), for a
// font that is not monospaced or not drawn at the props' sizes, for text a part's class or style
// may reach, for the line cut with its mark after it, or under a text-size multiplier. Up to the
// device-pixel grid, as a measured text is.
std::optional<std::pair<float, float>> dv_view_text_box(const Dv& dv, const std::optional<DrawnLine>& d, size_t i,
                                                        bool last, float line_height, bool styled) {
    if (styled || !d || i >= d->visual.size() || (last && d->cut) || ambient::font_scale() != 1.0f) return std::nullopt;
    size_t columns = 0;
    for (const controller::Span& s : d->visual[i]) {
        for (const char c : s.text)
            if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) return std::nullopt;
        columns += s.text.size();
    }
    if (columns == 0) return std::pair(0.0f, 0.0f);
    float char_width = 0;
    {
        StateCell::Read st(*dv.state);
        if (!st->uniform_advance) return std::nullopt;
        char_width = st->char_width;
    }
    if (!(char_width > 0)) return std::nullopt;
    const float scale = std::max(ambient::pixel_ratio(), 1.0f);
    const auto up = [scale](float side) {
        float r = std::max(std::ceil(side * scale - 0.001f), 0.0f) / scale;
        if (r < side) r += 1.0f / scale;
        return r;
    };
    return std::pair(up(char_width * float(columns)), up(line_height));
}

}  // namespace

float gutter_width_of(bool line_numbers, Selector selector, float number_width, float sign_width) {
    float numbers = 0;
    if (line_numbers) {
        const float k = selector ? 1.0f : 2.0f;
        numbers = (k + 1) * 8 + k * number_width;
    }
    return numbers + sign_width + 3;
}

RowsInView visible_rows(const Dv& dv) {
    return reactive::computed([dv] {
        (void)dv.revision.get();
        const auto [start, end] = dv.visible_rows();
        std::vector<uint32_t> list;
        list.reserve(end - start);
        for (size_t i = start; i < end; ++i) list.push_back(uint32_t(i));
        return list;
    });
}

namespace {

// Where an end of the rows cuts the window short, rows past its other end get slots of their own
// until the list holds `length`: scrolling away from that end then moves rows the view holds
// instead of making new ones, a row's first making costing many times its move.
void dv_view_pad_slots(editor::view::SlotList& slots, size_t start, size_t end, size_t count, size_t length) {
    length = std::min(length, count);
    if (slots.size() >= length || (start > 0 && end < count)) return;
    std::vector<size_t> held;
    held.reserve(slots.size());
    size_t next = 0;
    for (const editor::view::SlotEntry& e : slots) {
        held.push_back(e.row);
        next = std::max(next, e.slot + 1);
    }
    std::sort(held.begin(), held.end());
    const auto take = [&](size_t row) {
        if (!std::binary_search(held.begin(), held.end(), row)) slots.push_back({next++, row});
    };
    if (start == 0) {
        for (size_t row = end; row < count && slots.size() < length; ++row) take(row);
    } else {
        for (size_t row = start; row > 0 && slots.size() < length;) take(--row);
    }
    std::sort(slots.begin(), slots.end());
}

}  // namespace

RowSlots row_slots(const Dv& dv) {
    const auto previous = std::make_shared<editor::view::SlotList>();
    return reactive::computed([dv, previous] {
        (void)dv.revision.get();
        const auto [start, end] = dv.visible_rows();
        size_t count = 0;
        {
            StateCell::Read st(*dv.state);
            count = st->rows.size();
        }
        editor::view::SlotList next = editor::view::next_slots(*previous, start, std::min(end, count), count);
        dv_view_pad_slots(next, start, std::min(end, count), count, dv.window_length());
        // The cells of rows the slots no longer show go.
        if (next != *previous) dv.cells->shown_cells.rows.clear();
        *previous = next;
        return next;
    });
}

namespace {

// A row's place: its top and its height.
PatchRef dv_view_place_patch(float top, float height) {
    std::vector<kiv_core::style::StyleDecl> decls;
    for (const auto& [key, value] : {std::pair(StyleKey::Top, top), std::pair(StyleKey::Height, height)})
        if (auto parsed = kiv_core::style::parse_value(key, kiv_core::style::StyleValue::num(value)))
            decls.push_back(kiv_core::style::StyleDecl::value_of(key, std::move(*parsed)));
    return Style::from_decls(decls).patch;
}

}  // namespace

RowPlaces row_places(const Dv& dv, RowSlots slots) {
    struct Kept {
        float top = 0;
        float height = 0;
        PatchRef patch;
    };
    // The patch each slot was given last: a slot whose row lies where the last one did keeps it,
    // and nothing is sent to its rows.
    const auto kept = std::make_shared<std::vector<Kept>>();
    const PatchRef outside = dv_view_place_patch(0, 0);
    return builder::InlineStyleTable::computed(
        [dv, slots, kept, outside] {
            const editor::view::SlotList list = slots.get();
            size_t count = 0;
            for (const SlotEntry& e : list) count = std::max(count, e.slot + 1);
            std::vector<PatchRef> out(count, outside);
            kept->resize(count);
            for (const SlotEntry& e : list) {
                const float top = dv.row_top(e.row), height = dv.row_height(e.row);
                Kept& k = (*kept)[e.slot];
                if (!k.patch || k.top != top || k.height != height) k = Kept{top, height, dv_view_place_patch(top, height)};
                out[e.slot] = k.patch;
            }
            return out;
        },
        outside);
}

std::function<float()> line_height(const Dv& dv) {
    return [dv] {
        (void)dv.revision.get();
        StateCell::Read st(*dv.state);
        return st->line_height;
    };
}

std::function<float()> number_width(const Dv& dv) {
    return [dv] {
        (void)dv.revision.get();
        StateCell::Read st(*dv.state);
        return st->number_width();
    };
}

std::function<float()> sign_width(const Dv& dv) {
    return [dv] {
        (void)dv.revision.get();
        if (dv.props.indicators.get() != DiffIndicators::Classic) return 0.0f;
        StateCell::Read st(*dv.state);
        return 2 * st->char_width;
    };
}

std::function<float()> gutter_width(std::function<float()> numbers, std::function<float()> signs, const Dv& dv,
                                    Selector selector) {
    return [numbers = std::move(numbers), signs = std::move(signs), dv, selector] {
        const bool shown = dv.props.line_numbers.get();
        return gutter_width_of(shown, selector, shown ? numbers() : 0.0f, signs());
    };
}

ElNode gutter_row(const Dv& dv, RowEntry entry, Selector selector, const RowPlaces& places,
                  std::function<float()> line_h, std::function<float()> numbers, std::function<float()> signs) {
    const auto cell = dv_view_cell(dv, entry, selector);
    // What the row is made of: rebuilt only when that changes, not for every row the slot takes.
    const auto shape = reactive::computed([cell, selector]() -> std::optional<GutterShape> {
        const ShownCell shown = cell.get();
        if (!shown) return std::nullopt;
        GutterShape out{shown->first.change, {}};
        for (const auto& [number, press_side] : dv_view_numbers(*shown, selector))
            out.numbers.emplace_back(number.has_value(), press_side);
        return out;
    });
    const bool desktop = ambient::is_desktop();
    ElNode region = flow::dynamic(flow::render_fn([=]() -> std::vector<ElNode> {
        const std::optional<GutterShape> shown = shape.get();
        if (!shown) return {};
        return reactive::untracked([&]() -> std::vector<ElNode> {
            const Change change = shown->change;
            auto bar_row = View().absolute().left(Points(0)).right(Points(0)).top(Points(0))
                               .h([line_h] { return Length(Points(line_h())); })
                               .flex_row()
                               .items_center();
            ElNode bar = std::move(bar_row).into_element();
            std::vector<ElNode> texts;
            for (size_t k = 0; k < shown->numbers.size(); ++k) {
                const auto [numbered, press_side] = shown->numbers[k];
                Text t{[cell, selector, k] {
                    const ShownCell c = cell.get();
                    if (!c) return SharedString(std::string());
                    const auto list = dv_view_numbers(*c, selector);
                    const std::optional<uint32_t> number = k < list.size() ? list[k].first : std::nullopt;
                    return SharedString(number ? std::to_string(*number) : std::string());
                }};
                // Sized by its style (one line of the row's line height): a new number is drawn
                // in the same box without measuring it again.
                auto styled = std::move(t)
                                  .w([numbers] { return Length(Points(numbers())); })
                                  .h([line_h] { return Length(Points(line_h())); })
                                  .text_color([] { return theme::current()->muted_foreground; });
                setters::length(styled.node().style, StyleKey::MarginLeft, Length(Points(8)));
                setters::keyword(styled.node().style, StyleKey::TextAlign, "right");
                setters::number(styled.node().style, StyleKey::NumberOfLines, 1.0f);
                if (!desktop && numbered) {
                    const DiffSide s = press_side;
                    styled = std::move(styled).on_press(
                        [dv, entry, s](const ops::PressEvent&) { dv.number_press(entry.get_untracked().row, s); });
                }
                std::vector<DiffViewPart> ps{DiffViewPart::LineNumber};
                if (change == Change::Added) ps.push_back(DiffViewPart::LineNumberAdded);
                if (change == Change::Removed) ps.push_back(DiffViewPart::LineNumberDeleted);
                texts.push_back(dv_view_parts(std::move(styled), dv, std::move(ps)).into_element());
            }
            ElNode numbers_region = flow::dynamic(flow::render_fn([dv, texts]() -> std::vector<ElNode> {
                if (!dv.props.line_numbers.get()) return {};
                return texts;
            }));
            bar.children.push_back(std::move(numbers_region));
            bar.children.push_back(flow::dynamic(flow::render_fn([dv, change, signs]() -> std::vector<ElNode> {
                if (dv.props.indicators.get() != DiffIndicators::Classic) return {};
                return reactive::untracked([&]() -> std::vector<ElNode> {
                    const char* sign = change == Change::Added ? "+" : change == Change::Removed ? "\u2212" : "";
                    auto t = Text(SharedString(sign))
                                 .w([signs] { return Length(Points(signs())); })
                                 .text_color([change] {
                                     if (change == Change::Added) return dv_view_added();
                                     if (change == Change::Removed) return dv_view_removed();
                                     return theme::current()->muted_foreground;
                                 });
                    setters::length(t.node().style, StyleKey::MarginLeft, Length(Points(8)));
                    if (*sign == 0) return {std::move(t).into_element()};
                    return {dv_view_parts(std::move(t), dv,
                                          {change == Change::Added ? DiffViewPart::IndicatorAdded
                                                                   : DiffViewPart::IndicatorDeleted})
                                .into_element()};
                });
            })));
            ElNode tint = View().absolute().inset_0().bg([dv, change] { return dv_view_tint(dv, change); }).into_element();
            tint.children.push_back(std::move(bar));
            tint.children.push_back(flow::dynamic(flow::render_fn([dv, change]() -> std::vector<ElNode> {
                if (dv.props.indicators.get() != DiffIndicators::Bars) return {};
                if (change != Change::Added && change != Change::Removed) return {};
                return reactive::untracked([&]() -> std::vector<ElNode> {
                    const bool added = change == Change::Added;
                    auto v = View().absolute().right(Points(0)).top(Points(0)).bottom(Points(0)).w(Points(3))
                                 .bg(added ? dv_view_added() : dv_view_removed());
                    return {dv_view_parts(std::move(v), dv,
                                          {added ? DiffViewPart::IndicatorAdded : DiffViewPart::IndicatorDeleted})
                                .into_element()};
                });
            })));
            return {std::move(tint)};
        });
    }));
    ElNode placed = dv_view_place(dv, entry, selector, review::HoverPart::Gutter, places);
    placed.children.push_back(std::move(region));
    placed.children.push_back(dv_view_selected(dv, entry, selector));
    return placed;
}

ElNode line_row(const Dv& dv, RowEntry entry, Selector selector, const RowPlaces& places,
                std::function<float()> line_h) {
    const auto cell = dv_view_cell(dv, entry, selector);
    const auto drawn = reactive::computed([dv, cell]() -> std::optional<DrawnLine> {
        const ShownCell shown = cell.get();
        (void)dv.revision.get();
        if (!shown) return std::nullopt;
        DrawnLine out;
        out.change = shown->first.change;
        std::vector<controller::Span> spans = dv_view_drawn(shown->first.spans, out.cut);
        std::optional<uint32_t> columns;
        {
            StateCell::Read st(*dv.state);
            columns = st->wrap;
        }
        out.wrapped = columns.has_value();
        if (columns) {
            std::string text;
            for (const controller::Span& s : spans) text += s.text;
            out.visual = geometry::wrap_spans(std::move(spans), geometry::wrap_starts(text, *columns));
        } else {
            out.visual.push_back(std::move(spans));
        }
        return out;
    });
    // What the row is made of: rebuilt only when that changes; the runs of each visual line follow
    // the text the slot's row draws.
    const auto shape = reactive::computed([drawn]() -> std::optional<LineShape> {
        const std::optional<DrawnLine> d = drawn.get();
        if (!d) return std::nullopt;
        return LineShape{d->change, d->visual.size(), d->cut, d->wrapped};
    });
    const bool terminal = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    // Read once for the slot's rows, not for each row it takes.
    const auto styled = reactive::computed([dv] { return dv_view_text_styled(dv); });
    ElNode region = flow::dynamic(flow::render_fn([=]() -> std::vector<ElNode> {
        const std::optional<LineShape> shown = shape.get();
        if (!shown) return {};
        return reactive::untracked([&]() -> std::vector<ElNode> {
            const Change change = shown->change;
            std::vector<DiffViewPart> ps{DiffViewPart::Line};
            if (change == Change::Added) ps.push_back(DiffViewPart::LineAdded);
            if (change == Change::Removed) ps.push_back(DiffViewPart::LineDeleted);
            if (change == Change::Absent) ps.push_back(DiffViewPart::Filler);
            ElNode line = dv_view_parts(View().absolute().inset_0().bg([dv, change] { return dv_view_tint(dv, change); }),
                                        dv, std::move(ps))
                              .into_element();
            const bool wrapped = shown->wrapped;
            for (size_t i = 0; i < shown->lines; ++i) {
                auto t = Text().absolute().left(Points(8)).top([line_h, i] { return Length(Points(line_h() * float(i))); });
                if (change != Change::Absent) t = std::move(t).select_text();
                if (!wrapped) {
                    setters::number(t.node().style, StyleKey::NumberOfLines, 1.0f);
                    if (terminal) {
                        t = std::move(t).right(Points(8));
                        setters::keyword(t.node().style, StyleKey::TextOverflow, "ellipsis");
                    } else {
                        setters::keyword(t.node().style, StyleKey::TextOverflow, "clip");
                    }
                }
                const bool last = i + 1 == shown->lines;
                if (!terminal) {
                    // Sized by its style where the drawn text's size is known without shaping it:
                    // a new text in the slot is laid out in its box without measuring it first.
                    const auto box = reactive::computed([dv, drawn, i, last, line_h, styled] {
                        return dv_view_text_box(dv, drawn.get(), i, last, line_h(), styled.get());
                    });
                    t = std::move(t)
                            .w([box] { return box.get() ? Length(Points(box.get()->first)) : Length::automatic(); })
                            .h([box] { return box.get() ? Length(Points(box.get()->second)) : Length::automatic(); });
                }
                ElNode text = std::move(t).into_element();
                // A run is kept while the slot's rows have a run of its look at its place: only
                // its text changes.
                const auto looks = reactive::computed([drawn, i]() -> std::vector<RunLook> {
                    const std::optional<DrawnLine> d = drawn.get();
                    std::vector<RunLook> out;
                    if (!d || i >= d->visual.size()) return out;
                    out.reserve(d->visual[i].size());
                    for (size_t k = 0; k < d->visual[i].size(); ++k) {
                        const controller::Span& s = d->visual[i][k];
                        out.emplace_back(k, s.token ? int(*s.token) : -1, s.inline_);
                    }
                    return out;
                });
                text.children.push_back(flow::each(
                    looks, [](const RunLook& look) { return look; },
                    [dv, drawn, i, change](reactive::ReadSignal<RunLook> look, reactive::ReadSignal<size_t>) {
                        const RunLook at = look.get_untracked();
                        const size_t k = std::get<0>(at);
                        controller::Span span;
                        span.inline_ = std::get<2>(at);
                        if (std::get<1>(at) >= 0) span.token = syntax::Token(syntax::Token::Value(std::get<1>(at)));
                        return dv_view_span(dv, span, change, [drawn, i, k] {
                            const std::optional<DrawnLine> d = drawn.get();
                            if (!d || i >= d->visual.size() || k >= d->visual[i].size()) return SharedString(std::string());
                            return SharedString(d->visual[i][k].text);
                        });
                    }));
                text.children.push_back(flow::dynamic(flow::render_fn([drawn, last]() -> std::vector<ElNode> {
                    const std::optional<DrawnLine> d = drawn.get();
                    if (!d || !d->cut || !last) return {};
                    return {Text(SharedString("\u2026"))
                                .text_color([] { return theme::current()->muted_foreground; })
                                .into_element()};
                })));
                line.children.push_back(std::move(text));
            }
            return {std::move(line)};
        });
    }));
    ElNode placed = dv_view_place(dv, entry, selector, review::HoverPart::Line, places);
    placed.children.push_back(std::move(region));
    placed.children.push_back(dv_view_selected(dv, entry, selector));
    return placed;
}

ElNode side(const Dv& dv, Selector selector, RowSlots slots, RowPlaces places) {
    const auto line_h = line_height(dv);
    const auto numbers = number_width(dv);
    const auto signs = sign_width(dv);
    const auto gutter_w = gutter_width(numbers, signs, dv, selector);
    const bool desktop = ambient::is_desktop();

    // The side a press at gutter position x selects on, and whether the other side may answer.
    const auto press_side = [dv, selector, numbers](float x) -> std::pair<DiffSide, bool> {
        if (selector) return {*selector, false};
        if (!dv.props.line_numbers.get_untracked()) return {DiffSide::New, true};
        const float nw = reactive::untracked([&] { return numbers(); });
        return {x < nw + 12 ? DiffSide::Old : DiffSide::New, true};
    };
    auto gutter = View()
                      .w([gutter_w] { return Length(Points(gutter_w())); })
                      .bg([] { return theme::current()->background; })
                      .test_id(selector == DiffSide::Old   ? "diff-gutter-old"
                               : selector == DiffSide::New ? "diff-gutter-new"
                                                           : "diff-gutter");
    setters::number(gutter.node().style, StyleKey::FlexGrow, 0.0f);
    setters::number(gutter.node().style, StyleKey::FlexShrink, 0.0f);
    setters::keyword(gutter.node().style, StyleKey::Position, "relative");
    if (desktop) {
        gutter = std::move(gutter).on_press_down([dv, press_side](const ops::PressEvent& e) {
            const auto [s, other] = press_side(e.position.x.value);
            dv.line_press(s, other, e.modifiers.shift, true, e.position.y.value, e.page_position.y.value);
        });
    } else {
        gutter = std::move(gutter).on_press([dv, press_side](const ops::PressEvent& e) {
            const auto [s, other] = press_side(e.position.x.value);
            dv.line_press(s, other, false, false, e.position.y.value, e.page_position.y.value);
        });
    }
    gutter = std::move(gutter)
                 .on_responder_move([dv](const responder::ResponderEvent& e) { dv.line_drag_to(float(e.page.y.value)); })
                 .on_responder_release([dv](const responder::ResponderEvent&) { dv.line_release(true); })
                 .on_responder_terminate([dv](const responder::ResponderEvent&) { *dv.drag = std::nullopt; });
    responder::of(gutter.node()).keeps_touch = desktop;
    gutter = std::move(gutter).claim_touches(
        responder::TouchClaim::deciding([desktop](const responder::ClaimRequest& request) { request.claim = desktop; }));
    gutter = dv_view_parts(std::move(gutter), dv, {DiffViewPart::Gutter});
    ElNode gutter_el = std::move(gutter).into_element();
    gutter_el.children.push_back(flow::each(
        slots, [](const SlotEntry& e) { return e.slot; },
        [dv, selector, places, line_h, numbers, signs](RowEntry entry, reactive::ReadSignal<size_t>) {
            return gutter_row(dv, entry, selector, places, line_h, numbers, signs);
        }));

    auto column = View()
                      .min_w(dv_view_full())
                      .h([dv] { return Length(Points(dv.rows_height())); })
                      .test_id(selector == DiffSide::Old   ? "diff-content-old"
                               : selector == DiffSide::New ? "diff-content-new"
                                                           : "diff-content");
    setters::keyword(column.node().style, StyleKey::Position, "relative");
    setters::style_with(column.node().style, [dv](kiv_core::element::style::StyleRefinement& r) {
        (void)dv.revision.get();
        if (dv.props.soft_wrap.get() || ambient::idiom() == kiv_core::platform::Idiom::Terminal) {
            setters::length(r, StyleKey::Width, dv_view_full());
            return;
        }
        StateCell::Read st(*dv.state);
        const float w = st->char_width;
        // Widths count what is drawn: a line is cut at its drawn length.
        const auto drawn = [](uint32_t widest) { return float(std::min<size_t>(widest, DV_VIEW_DRAWN_BYTES + 1)); };
        const float width = std::max(w * (drawn(st->old.widest) + 2), w * (drawn(st->new_.widest) + 2)) + 16;
        setters::length(r, StyleKey::Width, Length(Points(width)));
    });
    column = dv_view_parts(std::move(column), dv, {DiffViewPart::Content});
    ElNode column_el = std::move(column).into_element();
    column_el.children.push_back(flow::each(
        slots, [](const SlotEntry& e) { return e.slot; },
        [dv, selector, places, line_h](RowEntry entry, reactive::ReadSignal<size_t>) {
            return line_row(dv, entry, selector, places, line_h);
        }));

    auto scroll = kiv_core::element::host::Scroll().horizontal();
    if (selector) {
        const bool old_side = *selector == DiffSide::Old;
        scroll = std::move(scroll).listen_scroll(
            ops::EventKind::Scroll,
            builder::Listener<kiv_core::element::events::ScrollEvent>::of_event(
                [dv, old_side](const kiv_core::element::events::ScrollEvent& e) {
                    {
                        StateCell::Read st(*dv.state);
                        if (!st->split) return;
                    }
                    const float x = e.offset.x.value;
                    if (std::fabs(x - *dv.scroll_x) < 0.5f) return;
                    *dv.scroll_x = x;
                    (void)(old_side ? dv.new_scroller : dv.old_scroller).scroll_to(x, 0, false);
                }));
    }
    if (selector != DiffSide::Old) {
        scroll = std::move(scroll).on_layout(
            [dv](const kiv_core::element::events::Rect& b) { dv.text_box_laid_out(b.size.width.value); });
    }
    ElNode scroll_el = std::move(scroll).child(std::move(column_el)).into_element();
    setters::number(scroll_el.style, StyleKey::FlexGrow, 1.0f);
    setters::number(scroll_el.style, StyleKey::FlexShrink, 1.0f);
    setters::length(scroll_el.style, StyleKey::FlexBasis, Length(Points(0)));
    if (selector) {
        const auto& ref = *selector == DiffSide::Old ? dv.old_scroller : dv.new_scroller;
        bind_ref(scroll_el, ref);
    }

    auto container = View().flex_row().min_w(Points(0));
    setters::number(container.node().style, StyleKey::FlexGrow, 1.0f);
    setters::number(container.node().style, StyleKey::FlexShrink, 1.0f);
    setters::length(container.node().style, StyleKey::FlexBasis, Length(Points(0)));
    setters::keyword(container.node().style, StyleKey::Overflow, "hidden");
    if (selector == DiffSide::Old) {
        setters::number(container.node().style, StyleKey::BorderRightWidth, 1.0f);
        container = std::move(container).border_color([] { return theme::current()->border; });
    }
    ElNode side_el = dv_view_parts(std::move(container), dv, {DiffViewPart::Side}).into_element();
    side_el.children.push_back(std::move(gutter_el));
    side_el.children.push_back(std::move(scroll_el));
    return side_el;
}

ElNode separators(const Dv& dv, RowsInView rows) {
    using Item = std::pair<uint32_t, DiffSeparator>;
    const auto shown = reactive::computed([dv, rows] {
        (void)dv.revision.get();
        const std::vector<uint32_t> list = rows.get();
        std::vector<Item> out;
        StateCell::Read st(*dv.state);
        for (const uint32_t r : list)
            if (r < st->rows.size())
                if (const auto* sep = std::get_if<layout::SeparatorRow>(&st->rows[r])) out.emplace_back(r, sep->value());
        return out;
    });
    const auto line_h = line_height(dv);
    return flow::each(
        shown,
        [](const Item& item) {
            const DiffSeparator& v = item.second;
            return fmt::format("{}:{}:{}:{}:{}:{}", item.first, v.gap, v.lines, v.first, v.last,
                               v.header ? v.header->view() : std::string_view("\x1f"));
        },
        [dv, line_h](reactive::ReadSignal<Item> entry, reactive::ReadSignal<size_t>) -> ElNode {
            const auto [row, value] = entry.get_untracked();
            const auto render = reactive::untracked([&] { return dv.props.render_separator.get(); });
            auto frame = View()
                             .absolute()
                             .left(Points(0))
                             .right(Points(0))
                             .top([dv, row] { return Length(Points(dv.row_top(row))); })
                             .h([line_h] { return Length(Points(line_h())); });
            if (render) {
                ElNode el = std::move(frame).into_element();
                ElNode content = render->render(Rendered<DiffSeparator>(value), SharedString(fmt::format("gap:{}", value.gap)));
                setters::number(content.style, StyleKey::FlexGrow, 1.0f);
                setters::number(content.style, StyleKey::FlexShrink, 1.0f);
                setters::length(content.style, StyleKey::FlexBasis, Length(Points(0)));
                el.children.push_back(std::move(content));
                return el;
            }
            const std::string label =
                value.header ? std::string(value.header->view()) : fmt::format("\u22ef {}", value.lines);
            auto bar = std::move(frame)
                           .flex_row()
                           .items_center()
                           .px(Points(8))
                           .bg([] { return theme::current()->muted; })
                           .text_color([] { return theme::current()->muted_foreground; })
                           .test_id(fmt::format("diff-separator-{}", value.gap));
            if (!value.header) {
                const uint32_t gap = value.gap;
                // The press removes this row: the call runs on copies, not on the listener's own captures.
                bar = std::move(bar).on_press([dv, gap](const ops::PressEvent&) {
                    const Dv held = dv;
                    held.expand(gap, DiffExpand::All, 0);
                });
            }
            ElNode el = dv_view_parts(std::move(bar), dv, {DiffViewPart::Separator}).into_element();
            el.children.push_back(Text(SharedString(label)).into_element());
            return el;
        });
}

ElNode annotations(const Dv& dv, RowsInView) {
    using Item = std::pair<DiffAnnotation, bool>;
    const auto shown = reactive::computed([dv] {
        (void)dv.revision.get();
        std::vector<Item> out;
        if (!dv.props.render_annotation.get()) return out;
        const bool split = dv.props.layout.get() == DiffLayout::Split;
        StateCell::Read st(*dv.state);
        const size_t n = std::min(st->annotations.size(), st->placed.size());
        for (size_t i = 0; i < n; ++i)
            if (st->placed[i]) out.emplace_back(st->annotations[i], split);
        return out;
    });
    return flow::each(
        shown,
        [](const Item& item) {
            return fmt::format("{}:{}:{}:{}", item.first.id.view(), int(item.first.side), item.first.line, item.second);
        },
        [dv](reactive::ReadSignal<Item> entry, reactive::ReadSignal<size_t>) -> ElNode {
            const auto [annotation, split] = entry.get_untracked();
            const std::string id(annotation.id.view());
            auto frame = View().absolute().top([dv, id] { return Length(Points(dv.annotation_top(id).value_or(0))); });
            if (!split) {
                frame = std::move(frame).left(Points(0)).right(Points(0));
            } else {
                frame = std::move(frame).w(Length(DefiniteLength::fraction(0.5f)));
                if (annotation.side == DiffSide::New) frame = std::move(frame).left(Length(DefiniteLength::fraction(0.5f)));
                else frame = std::move(frame).left(Points(0));
            }
            frame = std::move(frame).on_layout(
                [dv, id](const kiv_core::element::events::Rect& b) { dv.annotation_laid_out(id, b.size.height.value); });
            ElNode el = dv_view_parts(std::move(frame), dv, {DiffViewPart::Annotation}).into_element();
            if (const auto render = reactive::untracked([&] { return dv.props.render_annotation.get(); }))
                el.children.push_back(render->render(Rendered<DiffAnnotation>(annotation),
                                                     SharedString(fmt::format("annotation:{}", id))));
            return el;
        });
}

ElNode add_controls(const Dv& dv, RowsInView) {
    struct Item {
        review::AddControl control;
        bool split = false;
        bool operator==(const Item&) const = default;
    };
    const auto shown = reactive::computed([dv] {
        const bool split = dv.props.layout.get() == DiffLayout::Split;
        std::vector<Item> out;
        for (const review::AddControl& c : dv.add_controls()) out.push_back({c, split});
        return out;
    });
    const auto numbers = number_width(dv);
    const auto signs = sign_width(dv);
    return flow::each(
        shown,
        [](const Item& item) {
            return fmt::format("{}:{}:{}:{}:{}:{}", item.control.key, item.control.row, int(item.control.side),
                               item.control.range.start, item.control.range.end, item.split);
        },
        [dv, numbers, signs](reactive::ReadSignal<Item> entry, reactive::ReadSignal<size_t>) -> ElNode {
            const Item item = entry.get_untracked();
            const uint32_t row = item.control.row;
            const DiffSide side = item.control.side;
            const Selector selector = item.split ? Selector(side) : std::nullopt;
            const auto width = gutter_width(numbers, signs, dv, selector);
            const auto line_h = line_height(dv);
            auto frame = View()
                             .absolute()
                             .top([dv, row] { return Length(Points(dv.row_top(row))); })
                             .h([line_h] { return Length(Points(line_h())); })
                             .w([width] { return Length(Points(width())); })
                             .flex_row()
                             .items_center()
                             .pointer_events(kiv_core::props::PointerEvents::BoxNone)
                             .on_mouse_enter([dv, row, side](const ops::MouseEvent&) {
                                 dv.hover_in(row, review::HoverPart::AddControl, side);
                             })
                             .on_mouse_leave([dv, row](const ops::MouseEvent&) { dv.hover_out(row, review::HoverPart::AddControl); });
            setters::keyword(frame.node().style, StyleKey::JustifyContent, "flex-end");
            if (item.split && side == DiffSide::New) frame = std::move(frame).left(Length(DefiniteLength::fraction(0.5f)));
            else frame = std::move(frame).left(Points(0));
            ElNode el = dv_view_parts(std::move(frame), dv, {DiffViewPart::AddAnnotation}).into_element();
            if (const auto render = reactive::untracked([&] { return dv.props.render_add_annotation.get(); }))
                el.children.push_back(
                    render->render(Rendered<DiffLineRange>(item.control.range), SharedString(std::string(item.control.key))));
            return el;
        });
}

ElNode hunk_actions(const Dv& dv, RowsInView rows) {
    using Item = std::pair<uint32_t, DiffHunk>;
    const auto shown = reactive::computed([dv, rows] {
        (void)dv.revision.get();
        std::vector<Item> out;
        if (!dv.props.render_hunk_actions.get()) return out;
        const std::vector<DiffHunk> hunks = reactive::untracked([&] { return dv.hunks(); });
        const std::vector<uint32_t> list = rows.get();
        StateCell::Read st(*dv.state);
        const auto hunk_of = [&](size_t r) -> std::optional<uint32_t> {
            if (r >= st->rows.size()) return std::nullopt;
            const auto* line = std::get_if<layout::LineRow>(&st->rows[r]);
            return line ? line->hunk : std::nullopt;
        };
        for (const uint32_t r : list) {
            const auto hunk = hunk_of(r);
            if (!hunk) continue;
            const std::optional<size_t> neighbour =
                st->hunk_action_rows ? std::optional<size_t>(r + 1) : (r > 0 ? std::optional<size_t>(r - 1) : std::nullopt);
            if (neighbour && hunk_of(*neighbour) == hunk) continue;
            if (*hunk >= hunks.size()) continue;
            out.emplace_back(r, hunks[*hunk]);
        }
        return out;
    });
    const auto line_h = line_height(dv);
    return flow::each(
        shown,
        [](const Item& item) {
            const DiffHunk& h = item.second;
            return fmt::format("{}:{}:{}:{}:{}:{}:{}", item.first, h.index, h.old_start, h.old_lines, h.new_start,
                               h.new_lines, h.file);
        },
        [dv, line_h](reactive::ReadSignal<Item> entry, reactive::ReadSignal<size_t>) -> ElNode {
            const auto [row, hunk] = entry.get_untracked();
            auto frame = View().absolute().right(Points(8)).top([dv, row, line_h] {
                bool below = false;
                {
                    StateCell::Read st(*dv.state);
                    below = st->hunk_action_rows;
                }
                return Length(Points(below ? dv.row_top(row + 1) - line_h() : dv.row_top(row)));
            });
            ElNode el = dv_view_parts(std::move(frame), dv, {DiffViewPart::HunkActions}).into_element();
            if (const auto render = reactive::untracked([&] { return dv.props.render_hunk_actions.get(); }))
                el.children.push_back(render->render(Rendered<DiffHunk>(hunk), SharedString(fmt::format("hunk:{}", hunk.index))));
            return el;
        });
}

ElNode file_headers(const Dv& dv, RowsInView rows) {
    using Item = std::pair<uint32_t, DiffFile>;
    const auto shown = reactive::computed([dv, rows] {
        (void)dv.revision.get();
        const std::vector<uint32_t> list = rows.get();
        std::vector<Item> out;
        StateCell::Read st(*dv.state);
        for (const uint32_t r : list) {
            if (r >= st->rows.size()) continue;
            const auto* header = std::get_if<layout::FileHeaderRow>(&st->rows[r]);
            if (!header) continue;
            if (auto file = st->files.file(header->file)) out.emplace_back(r, std::move(*file));
        }
        return out;
    });
    const auto line_h = line_height(dv);
    return flow::each(
        shown,
        [](const Item& item) {
            // Every field of the file is in the key; the path's length sets it apart from the old path.
            const DiffFile& f = item.second;
            return fmt::format("{}:{}:{}:{}:{}:{}:{}:{}:{}:{}:{}:{}{}", item.first, f.index, int(f.status), f.added,
                               f.deleted, f.hunks, f.first_hunk, f.binary, f.collapsed, f.old_path.has_value(),
                               f.path.view().size(), f.path.view(),
                               f.old_path ? f.old_path->view() : std::string_view());
        },
        [dv, line_h](reactive::ReadSignal<Item> entry, reactive::ReadSignal<size_t>) -> ElNode {
            const auto [row, file] = entry.get_untracked();
            auto frame = View()
                             .absolute()
                             .left(Points(0))
                             .right(Points(0))
                             .top([dv, row] { return Length(Points(dv.row_top(row))); })
                             .h([line_h] { return Length(Points(line_h())); });
            if (const auto render = reactive::untracked([&] { return dv.props.render_file_header.get(); })) {
                ElNode el = std::move(frame).into_element();
                ElNode content =
                    render->render(Rendered<DiffFile>(file), SharedString(fmt::format("file:{}", file.path.view())));
                setters::number(content.style, StyleKey::FlexGrow, 1.0f);
                setters::number(content.style, StyleKey::FlexShrink, 1.0f);
                setters::length(content.style, StyleKey::FlexBasis, Length(Points(0)));
                el.children.push_back(std::move(content));
                return el;
            }
            const std::string path(file.path.view());
            auto bar = std::move(frame)
                           .flex_row()
                           .items_center()
                           .px(Points(8))
                           .bg([] { return theme::current()->secondary; })
                           .text_color([] { return theme::current()->secondary_foreground; })
                           .border_color([] { return theme::current()->border; })
                           .test_id(fmt::format("diff-file-{}", file.index))
                           .on_press([dv, path](const ops::PressEvent&) {
                               // The press replaces this bar: the call runs on copies.
                               const Dv held = dv;
                               const std::string file_path = path;
                               held.set_file_collapsed(file_path, std::nullopt);
                           });
            setters::number(bar.node().style, StyleKey::BorderBottomWidth, 1.0f);
            ElNode el = dv_view_parts(std::move(bar), dv, {DiffViewPart::FileHeader}).into_element();
            el.children.push_back(Text(SharedString(file.collapsed ? "\u25b8" : "\u25be"))
                                      .text_color([] { return theme::current()->muted_foreground; })
                                      .into_element());
            const std::string title =
                file.old_path ? fmt::format("{} \u2192 {}", file.old_path->view(), path) : path;
            auto title_text = Text(SharedString(title));
            setters::number(title_text.node().style, StyleKey::NumberOfLines, 1.0f);
            setters::number(title_text.node().style, StyleKey::FlexGrow, 1.0f);
            setters::number(title_text.node().style, StyleKey::FlexShrink, 1.0f);
            setters::length(title_text.node().style, StyleKey::FlexBasis, Length(Points(0)));
            setters::length(title_text.node().style, StyleKey::MarginLeft, Length(Points(8)));
            setters::number(title_text.node().style, StyleKey::FontWeight, 500.0f);
            el.children.push_back(std::move(title_text).into_element());
            auto added = Text(SharedString(fmt::format("+{}", file.added))).text_color(dv_view_added());
            setters::length(added.node().style, StyleKey::MarginLeft, Length(Points(8)));
            el.children.push_back(std::move(added).into_element());
            auto deleted = Text(SharedString(fmt::format("\u2212{}", file.deleted))).text_color(dv_view_removed());
            setters::length(deleted.node().style, StyleKey::MarginLeft, Length(Points(8)));
            el.children.push_back(std::move(deleted).into_element());
            return el;
        });
}

ElNode render(Dv dv) {
    const RowsInView rows = visible_rows(dv);
    const RowSlots slots = row_slots(dv);
    const RowPlaces places = row_places(dv, slots);
    auto frame = View()
                     .text_color([] { return theme::current()->foreground; })
                     // The sizes the font is drawn at, which the rows are laid out with.
                     .text_size([dv] {
                         return Length(Points(editor::view::used_font_size(positive_or(dv.props.font_size.get(), 13))));
                     })
                     .line_height([dv] {
                         float h = editor::view::used_line_height(positive_or(dv.props.line_height.get(), 20));
                         if (ambient::idiom() == kiv_core::platform::Idiom::Terminal) {
                             // One character cell of the drawn font: the line height the rows are
                             // laid out with, which the font effect keeps.
                             h = line_height(dv)();
                         }
                         return kiv_core::style::LineHeight{kiv_core::style::LineHeight::Points, h};
                     })
                     .font_family([dv] {
                         if (auto f = dv.props.font_family.get()) return *f;
                         if (auto mono = theme::current()->font_mono) return *mono;
                         return SharedString("monospace");
                     })
                     .test_id("diff-view");
    setters::keyword(frame.node().style, StyleKey::Position, "relative");
    setters::keyword(frame.node().style, StyleKey::Overflow, "hidden");

    auto content = View().h([dv] { return Length(Points(dv.rows_height())); });
    setters::keyword(content.node().style, StyleKey::Position, "relative");
    ElNode content_el = std::move(content).into_element();
    content_el.children.push_back(
        flow::when([dv] { return dv.props.layout.get() == DiffLayout::Split; },
                   [dv, slots, places] {
                       ElNode body = View().absolute().inset_0().flex_row().into_element();
                       body.children.push_back(side(dv, DiffSide::Old, slots, places));
                       body.children.push_back(side(dv, DiffSide::New, slots, places));
                       return body;
                   })
            .otherwise([dv, slots, places] {
                ElNode body = View().absolute().inset_0().flex_row().into_element();
                body.children.push_back(side(dv, std::nullopt, slots, places));
                return body;
            })
            .into_element());
    content_el.children.push_back(separators(dv, rows));
    content_el.children.push_back(file_headers(dv, rows));
    content_el.children.push_back(hunk_actions(dv, rows));
    content_el.children.push_back(annotations(dv, rows));
    content_el.children.push_back(add_controls(dv, rows));

    ElNode scroll = kiv_core::element::host::Scroll()
                        .absolute()
                        .inset_0()
                        .test_id("diff-scroller")
                        .listen_scroll(ops::EventKind::Scroll,
                                       builder::Listener<kiv_core::element::events::ScrollEvent>::of_event(
                                           [dv](const kiv_core::element::events::ScrollEvent& e) {
                                               const float y = e.offset.y.value;
                                               dv.scroll_y.set(y);
                                               dv.viewport.set(e.size);
                                               dv.request_highlight();
                                               auto& current = *dv.current_hunk;
                                               if (!current) return;
                                               if (!current->follows(y, dv.viewport.get_untracked().height.value))
                                                   current.reset();
                                           }))
                        .on_layout([dv](const kiv_core::element::events::Rect& b) { dv.viewport.set(b.size); })
                        .child(std::move(content_el))
                        .into_element();
    bind_ref(scroll, dv.scroller);
    ElNode frame_el = std::move(frame).into_element();
    frame_el.children.push_back(std::move(scroll));
    return frame_el;
}

}  // namespace kiv_base::diff::view
