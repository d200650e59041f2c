#include "kiv-base/color_picker/tui.h"

#include "kiv-base/theme/theme.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/classes/style_types.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/inline_binder.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/color.h"
#include "kiv-core/style/patch.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kiv_base::color_picker {
// The area's nudge and keys, shared with the graphic area.
void area_nudge(const Picker& picker, const std::function<bool()>& is_disabled, const Nudge& n);
void bind_area_keys(const Picker& picker, std::function<bool()> is_disabled, Signal<bool> focused);
}  // namespace kiv_base::color_picker

namespace kiv_base::color_picker::tui {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace responder = kiv_core::element::responder;
namespace setters = kiv_core::element::style::setters;
namespace ops = kiv_core::ops;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::props::PointerEvents;
using kiv_core::style::Color;
using kiv_core::style::StyleKey;

// The size of one cell: the host's, else that of "0" in the default font.
std::pair<float, float> cell_of_host() {
    if (const auto cell = ambient::cell_size()) return {cell->width.value, cell->height.value};
    const auto m = ambient::text_metrics("", "0");
    return {m.width, m.ascent + m.descent};
}

struct Grid {
    size_t columns = 0;
    size_t rows = 0;
    bool operator==(const Grid&) const = default;
};

// The thumb's place as the cells of one row read it: its column when it stands in the row, with
// the grid's width and direction that place it.
struct RowMark {
    std::optional<size_t> thumb;
    size_t columns = 0;
    bool rtl = false;
    bool operator==(const RowMark&) const = default;
};

std::vector<size_t> indices(size_t n) {
    std::vector<size_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = i;
    return out;
}

double half_away(double x) { return std::round(x); }

using kiv_core::element::builder::PatchRef;

// A patch of one declaration: the background in `color`, packed as a lowered colour is.
PatchRef background_patch(Color color) {
    thread_local kiv_core::style::Style scratch;
    auto patch = std::make_shared<kiv_core::style::StylePatch>();
    (void)patch->push(scratch, kiv_core::style::StyleDecl::value_of(StyleKey::BackgroundColor,
                                                                    kiv_core::classes::color_value(color)));
    return patch;
}

kiv_core::element::builder::Style style_of(PatchRef patch) {
    kiv_core::element::builder::Style out;
    out.patch = std::move(patch);
    return out;
}

// The background patches of an area's cells by colour, among the colours asked for last: cells of
// one colour (the dark rows and the grey column hold many) share one patch, and a cell whose colour
// stays gets the very patch it shows, which applying it tells apart without comparing. One patch a
// slot, as many slots as the grid has cells up to 4,096: bounded whatever the colours.
class BackgroundPatches {
public:
    // Sizes the table for a grid of `cells` cells.
    void fit(size_t cells) {
        unsigned bits = MIN_BITS;
        while (bits < MAX_BITS && (size_t(1) << bits) < cells) ++bits;
        if (bits == m_bits && !m_slots.empty()) return;
        m_bits = bits;
        m_slots.assign(size_t(1) << bits, Slot{});
    }
    PatchRef of(const Hsla& hsla) {
        const Color color = Color::from(hsla);
        if (m_slots.empty()) fit(0);
        Slot& slot = m_slots[(color.value * 0x9E3779B1u) >> (32 - m_bits)];
        if (!slot.patch || slot.color != color.value) slot = Slot{color.value, background_patch(color)};
        return slot.patch;
    }

private:
    static constexpr unsigned MIN_BITS = 4, MAX_BITS = 12;
    struct Slot {
        uint32_t color = 0;
        PatchRef patch;
    };
    unsigned m_bits = MIN_BITS;
    std::vector<Slot> m_slots;
};

void actions(kiv_core::element::builder::ElNode& el) {
    kiv_core::element::host::set(
        el, ops::Prop(ops::prop::Accessibility{ops::AccessibilityProp(ops::accessibility_prop::Actions{
                {ops::AccessibilityActionDef{SharedString("increment"), std::nullopt},
                 ops::AccessibilityActionDef{SharedString("decrement"), std::nullopt}}})}));
}

template <class Builder>
Builder claims(Builder view, std::function<bool()> refused) {
    responder::of(view.node()).keeps_touch = true;
    return std::move(view).claim_touches(responder::TouchClaim::deciding(
        [refused](const responder::ClaimRequest& request) { request.claim = !refused(); }));
}

}  // namespace

size_t cells_fitting(float length, float cell, size_t most) {
    if (!(cell > 0)) return 0;
    const double n = std::floor(double(length) / double(cell) + 0.01);
    if (!(n > 0)) return 0;
    return size_t(std::min(n, double(most)));
}

namespace {

// One cell of the area: its size and its glyph, bound; `background` binds its inline style.
ElNode patched_color_cell(float width, float height, const std::function<void(View&)>& background,
                          std::function<SharedString()> glyph) {
    // The size is fixed and lowered once for every cell alike; the colour, which changes with the
    // picker's, is the cell's inline background, so that a new colour restyles the cell without
    // lowering a style of its own for each colour.
    View cell;
    StyleRefinement& r = cell.node().style;
    setters::length(r, StyleKey::Width, Length(Points(width)));
    setters::length(r, StyleKey::Height, Length(Points(height)));
    setters::number(r, StyleKey::FlexShrink, 0.0f);
    setters::keyword(r, StyleKey::Overflow, "hidden");
    background(cell);
    return std::move(cell)
        .role(ops::AccessibilityRole::Image)
        .child(Text([glyph] { return glyph(); }))
        .into_element();
}

}  // namespace

ElNode color_cell(float width, float height, std::function<Hsla()> color, std::function<SharedString()> glyph) {
    return patched_color_cell(
        width, height,
        [color = std::move(color)](View& cell) {
            cell = std::move(cell).inline_style([color] { return style_of(background_patch(Color::from(color()))); });
        },
        std::move(glyph));
}

// --- the area ---

ElNode area(Picker picker, std::function<bool()> is_disabled, Prop<std::optional<SharedString>> label) {
    const auto [cw, ch] = cell_of_host();
    const auto grid = Signal<Grid>::new_(Grid{});
    const auto focused = Signal<bool>::new_(false);
    const auto rtl = reactive::computed([] { return ambient::layout_rtl(); });
    const auto drag_origin = reactive::stored(std::optional<std::array<double, 2>>());
    const auto thumb = reactive::computed([grid, picker] {
        const Grid g = grid.get();
        const Model m = picker.model.get();
        const double last_c = g.columns ? double(g.columns - 1) : 0, last_r = g.rows ? double(g.rows - 1) : 0;
        const double c = std::max(0.0, half_away(m.hsb[1] / 100 * last_c));
        const double r = std::max(0.0, half_away((1 - m.hsb[2] / 100) * last_r));
        return std::pair<size_t, size_t>(size_t(c), size_t(r));
    });
    bind_area_keys(picker, is_disabled, focused);

    const auto mirrored = [](size_t c, size_t columns, bool rtl_now) -> size_t {
        if (!rtl_now) return c;
        return columns > c ? columns - 1 - c : 0;
    };
    const auto set_from_cell = [picker, grid, rtl, cw = cw, ch = ch, mirrored](double x, double y) {
        const Grid g = grid.get_untracked();
        if (!g.columns || !g.rows) return;
        size_t c = 0, r = 0;
        if (cw > 0) c = size_t(std::clamp(std::floor(x / cw), 0.0, double(g.columns - 1)));
        c = mirrored(c, g.columns, rtl.get_untracked());
        if (ch > 0) r = size_t(std::clamp(std::floor(y / ch), 0.0, double(g.rows - 1)));
        const double s = g.columns >= 2 ? half_away(double(c) / double(g.columns - 1) * 100) : 50;
        const double b = g.rows >= 2 ? half_away((1 - double(r) / double(g.rows - 1)) * 100) : 50;
        const Model now = picker.model.get_untracked();
        picker.set(now.with_triple(ColorSpace::Hsb, {now.hsb[0], s, b}));
    };
    const auto end = [picker, drag_origin](const responder::ResponderEvent&) {
        if (drag_origin.replace(std::nullopt)) picker.emit(true);
    };

    // Every cell's background in one pass, row by row, whenever the grid, the direction or the
    // picker's colour changes: cell (r, c) follows entry r × AREA_COLUMNS_MOST + c of one table, so
    // that a cell keeps its entry while columns come and go, and a cell outside the grid (going
    // away with it) shows black meanwhile. Cells of one colour share its patch, and a new colour
    // wakes nothing per cell: the table sends the patches that changed.
    const auto patches = std::make_shared<BackgroundPatches>();
    const PatchRef black = patches->of(Hsla{0, 0, 0, 1});
    const auto backgrounds = kiv_core::element::builder::InlineStyleTable::computed(
        [grid, rtl, picker, mirrored, patches, black] {
            const Grid g = grid.get();
            const bool rtl_now = rtl.get();
            const Model model = picker.model.get();
            patches->fit(g.columns * g.rows);
            std::vector<PatchRef> out;
            out.reserve(g.rows * AREA_COLUMNS_MOST);
            for (size_t r = 0; r < g.rows; ++r) {
                const double b = g.rows > 1 ? (1 - double(r) / double(g.rows - 1)) * 100 : 50;
                for (size_t c = 0; c < g.columns; ++c) {
                    const size_t m = mirrored(c, g.columns, rtl_now);
                    const double s = g.columns > 1 ? double(m) / double(g.columns - 1) * 100 : 50;
                    const Triple rgb = rgb_of(ColorSpace::Hsb, {model.hsb[0], s, b});
                    out.push_back(patches->of(
                        Hsla::from(kiv_core::color::Rgba{float(rgb[0]), float(rgb[1]), float(rgb[2]), 1})));
                }
                if (r + 1 < g.rows) out.resize((r + 1) * AREA_COLUMNS_MOST, black);
            }
            return out;
        },
        black);
    const auto rows = reactive::computed([grid] { return indices(grid.get().rows); });
    const auto columns = reactive::computed([grid] { return indices(grid.get().columns); });
    // Where the thumb stands as one row sees it: a row's cells read their row's mark, which is set
    // only when the thumb comes into the row, leaves it or moves along it, so that a new colour
    // that leaves the thumb where it was wakes none of the glyphs.
    const auto mark_of = [grid, rtl, thumb](size_t r) {
        const auto [tc, tr] = thumb.get();
        return RowMark{tr == r ? std::optional<size_t>(tc) : std::nullopt, grid.get().columns, rtl.get()};
    };
    ElNode cells = kiv_core::element::flow::each(
        rows, [](const size_t& i) { return i; },
        [=, cw = cw, ch = ch](reactive::ReadSignal<size_t> row, reactive::ReadSignal<size_t>) {
            const size_t r = row.get_untracked();
            const auto mark = Signal<RowMark>::new_(reactive::untracked([&] { return mark_of(r); }));
            reactive::create_effect([mark, mark_of, r] { mark.set(mark_of(r)); });
            return View()
                .flex_row()
                .child(kiv_core::element::flow::each(
                    columns, [](const size_t& i) { return i; },
                    [=](reactive::ReadSignal<size_t> column, reactive::ReadSignal<size_t>) {
                        const size_t c = column.get_untracked();
                        const auto background = [&](View& cell) {
                            kiv_core::element::builder::bind_inline_style_entry(cell.node(), backgrounds,
                                                                                r * AREA_COLUMNS_MOST + c);
                        };
                        auto glyph = [=] {
                            const RowMark m = mark.get();
                            const bool here = m.thumb && mirrored(c, m.columns, m.rtl) == *m.thumb;
                            return SharedString::from_static(here ? AREA_THUMB : " ");
                        };
                        return patched_color_cell(cw, ch, background, glyph);
                    }));
        });

    View grid_view = View()
                         .style_with([](StyleRefinement& r) {
                             setters::keyword(r, StyleKey::Position, "absolute");
                             setters::length(r, StyleKey::Top, Length(Points(0)));
                             setters::length(r, StyleKey::Left, Length(Points(0)));
                             setters::keyword(r, StyleKey::Direction, "ltr");
                         })
                         .pointer_events(PointerEvents::None)
                         .accessibility_elements_hidden(true)
                         .child(std::move(cells));

    const auto disabled = reactive::computed([is_disabled] { return is_disabled(); });
    // The grid is positioned over the root and gives it no size: the root fills what holds it.
    View root = claims(View()
                           .style_with([](StyleRefinement& r) {
                               setters::length(r, StyleKey::Width,
                                               Length(kiv_core::geometry::DefiniteLength::fraction(1)));
                               setters::length(r, StyleKey::Height,
                                               Length(kiv_core::geometry::DefiniteLength::fraction(1)));
                           })
                           .disabled(disabled)
                           .accessible(true)
                           .role(ops::AccessibilityRole::Adjustable)
                           .optional_label(label)
                           .accessibility_value([picker] {
                               const Model m = picker.model.get();
                               return std::optional<ops::AccessibilityValue>(ops::AccessibilityValue{
                                   0.0f, 100.0f, float(m.hsb[2]), SharedString(m.format(ColorFormat::Hex))});
                           })
                           .on_accessibility_action([picker, is_disabled](const std::string& name) {
                               if (name == "increment") area_nudge(picker, is_disabled, Nudge{Nudge::Kind::Y, 1});
                               if (name == "decrement") area_nudge(picker, is_disabled, Nudge{Nudge::Kind::Y, -1});
                           })
                           .on_press([] {})
                           .on_focus([focused] { focused.set(true); })
                           .on_blur([focused] { focused.set(false); })
                           .on_layout([grid, cw = cw, ch = ch](const kiv_core::element::events::Rect& b) {
                               const Grid g{cells_fitting(b.size.width.value, cw, AREA_COLUMNS_MOST),
                                            cells_fitting(b.size.height.value, ch, AREA_ROWS_MOST)};
                               if (grid.get_untracked() != g) grid.set(g);
                           })
                           .on_responder_grant([drag_origin, set_from_cell](const responder::ResponderEvent& e) {
                               const double x = e.location.x.value, y = e.location.y.value;
                               drag_origin.replace(std::array<double, 2>{x, y});
                               set_from_cell(x, y);
                           })
                           .on_responder_move([drag_origin, set_from_cell](const responder::ResponderEvent& e) {
                               if (const auto o = drag_origin.get())
                                   set_from_cell((*o)[0] + e.pan.translation.x.value,
                                                 (*o)[1] + e.pan.translation.y.value);
                           })
                           .on_responder_release(end)
                           .on_responder_terminate(end),
                       [disabled] { return disabled.get_untracked(); });
    ElNode el = std::move(root).child(std::move(grid_view)).into_element();
    actions(el);
    return el;
}

// --- the slider ---

ElNode thumb_mark(float width, float height) {
    namespace state = kiv_core::classes::state;
    using kiv_core::element::style::in_group;
    // While the slider's root (the nearest group) holds focus: the accent behind the theme's
    // background colour, bold.
    Text glyph = in_group(Text(SharedString::from_static(SLIDER_THUMB)), "", state::FOCUS_WITHIN,
                          [](StyleRefinement& r) {
                              setters::color(r, StyleKey::Color, reactive::reactive_of<AdaptiveColor>([] {
                                                 return theme::current()->background;
                                             }));
                              setters::number(r, StyleKey::FontWeight, 700.0f);
                          });
    View mark = in_group(View().style_with([width, height](StyleRefinement& r) {
                             setters::length(r, StyleKey::Width, Length(Points(width)));
                             setters::length(r, StyleKey::Height, Length(Points(height)));
                         }),
                         "", state::FOCUS_WITHIN, [](StyleRefinement& r) {
                             setters::color(r, StyleKey::BackgroundColor,
                                            AdaptiveColor::same(Hsla{217.0f / 360.0f, 0.91f, 0.6f, 1.0f}));
                         });
    return std::move(mark).child(std::move(glyph)).into_element();
}

ElNode slider(SliderCtl ctl, Signal<bool> focused, Prop<std::optional<SharedString>> label) {
    const auto [cw, ch] = cell_of_host();
    const auto count = Signal<size_t>::new_(0);
    const auto colors = reactive::computed([ctl, count] {
        const size_t n = count.get();
        const auto [s, c] = ctl.pair();
        const Model m = ctl.picker.model.get();
        std::vector<Color> out;
        out.reserve(n);
        for (size_t i = 0; i < n; ++i)
            out.push_back(Color::from(m.track(s, c, n < 2 ? 0.5 : double(i) / double(n - 1))));
        return out;
    });
    const auto thumb_index = reactive::computed([ctl, count] {
        float f = float(ctl.fraction());
        if (std::isnan(f)) f = 0;
        f = std::clamp(f, 0.0f, 1.0f);
        const size_t n = count.get();
        const size_t m = n ? n - 1 : 0;
        return std::min(size_t(std::round(double(f) * double(m))), m);
    });
    const auto slot = [ctl, count](size_t i) {
        const size_t n = count.get();
        if (!ctl.reversed.get()) return i;
        return n > i ? n - 1 - i : size_t(0);
    };
    const auto cells = reactive::computed([count] { return indices(count.get()); });
    ElNode row = kiv_core::element::flow::each(
        cells, [](const size_t& i) { return i; },
        [=, cw = cw, ch = ch](reactive::ReadSignal<size_t> index, reactive::ReadSignal<size_t>) {
            const size_t i = index.get_untracked();
            return View()
                .style_with([=](StyleRefinement& r) {
                    setters::length(r, StyleKey::Width, Length(Points(cw)));
                    setters::length(r, StyleKey::Height, Length(Points(ch)));
                    setters::number(r, StyleKey::FlexShrink, 0.0f);
                    setters::keyword(r, StyleKey::Overflow, "hidden");
                    const std::vector<Color> list = colors.get();
                    const size_t k = slot(i);
                    const Hsla c = k < list.size() ? Hsla::from(list[k]) : Hsla{0, 0, 0, 1};
                    setters::color(r, StyleKey::BackgroundColor, AdaptiveColor::same(c));
                })
                .role(ops::AccessibilityRole::Image)
                .child(kiv_core::element::flow::when([=] { return slot(i) == thumb_index.get(); },
                                                     [cw, ch] { return thumb_mark(cw, ch); })
                           .otherwise([] { return Text(SharedString::from_static(" ")).into_element(); })
                           .into_element());
        });

    View track = View()
                     .style_with([](StyleRefinement& r) {
                         setters::number(r, StyleKey::FlexGrow, 1.0f);
                         setters::length(r, StyleKey::MinWidth, Length(Points(0)));
                     })
                     .pointer_events(PointerEvents::None)
                     .accessibility_elements_hidden(true)
                     .on_layout([ctl, count, cw = cw](const kiv_core::element::events::Rect& b) {
                         ctl.bounds.set(b);
                         const size_t n = cells_fitting(b.size.width.value, cw, SLIDER_CELLS_MOST);
                         if (count.get_untracked() != n) count.set(n);
                     })
                     .child(Text(SharedString::from_static(" ")))
                     .child(View()
                                .style_with([](StyleRefinement& r) {
                                    setters::keyword(r, StyleKey::Position, "absolute");
                                    setters::lengths(r, {StyleKey::Top, StyleKey::Left, StyleKey::Right}, Points(0));
                                    setters::keyword(r, StyleKey::FlexDirection, "row");
                                    setters::keyword(r, StyleKey::Direction, "ltr");
                                    setters::keyword(r, StyleKey::Overflow, "hidden");
                                })
                                .child(std::move(row)));

    const auto disabled = reactive::computed([ctl] { return ctl.disabled(); });
    View root = claims(View()
                           .flex_row()
                           .group()
                           .disabled(disabled)
                           .accessible(true)
                           .role(ops::AccessibilityRole::Adjustable)
                           .optional_label(label)
                           .accessibility_value([ctl] {
                               const Spec sp = ctl.spec();
                               const double v = ctl.value();
                               return std::optional<ops::AccessibilityValue>(ops::AccessibilityValue{
                                   float(sp.min), float(sp.max), float(v), SharedString(number(v, sp.decimals))});
                           })
                           .on_accessibility_action([ctl](const std::string& name) {
                               if (name == "increment") ctl.nudge(Nudge{Nudge::Kind::X, 1});
                               if (name == "decrement") ctl.nudge(Nudge{Nudge::Kind::X, -1});
                           })
                           .on_press([] {})
                           .on_focus([focused] { focused.set(true); })
                           .on_blur([focused] { focused.set(false); })
                           .on_responder_grant([ctl](const responder::ResponderEvent& e) { ctl.press_track(e); })
                           .on_responder_move([ctl](const responder::ResponderEvent& e) { ctl.drag_by(e); })
                           .on_responder_release([ctl](const responder::ResponderEvent&) { ctl.end_drag(); })
                           .on_responder_terminate([ctl](const responder::ResponderEvent&) { ctl.end_drag(); }),
                       [disabled] { return disabled.get_untracked(); });
    ElNode el = std::move(root).child(std::move(track)).into_element();
    actions(el);
    return el;
}

ElNode swatch_fill(std::function<Hsla()> color) {
    return View()
        .style_with([color](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left}, Points(0));
            setters::color(r, StyleKey::BackgroundColor, AdaptiveColor::same(color()));
        })
        .pointer_events(PointerEvents::None)
        .role(ops::AccessibilityRole::Image)
        .accessibility_elements_hidden(true)
        .into_element();
}

}  // namespace kiv_base::color_picker::tui
