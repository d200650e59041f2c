#include "kiv-base/slider/grid.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/slider/slider.h"
#include "kiv-base/slider/thumbs.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/color/color.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::slider {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;

// The filled run and the focused thumb: hsl(217°, 91%, 60%) in both appearances.
AdaptiveColor slider_lit_color() {
    const kiv_core::color::Hsla c{217.0f / 360.0f, 0.91f, 0.6f, 1.0f};
    return AdaptiveColor{c, c};
}

AdaptiveColor slider_muted_color() { return theme::current()->muted_foreground; }
AdaptiveColor slider_foreground_color() { return theme::current()->foreground; }

void slider_each_glyph(std::string_view text, const std::function<void(std::string_view)>& f) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        n = std::min(n, text.size() - i);
        f(text.substr(i, n));
        i += n;
    }
}

std::string slider_reversed(std::string_view text) {
    std::vector<std::string_view> glyphs;
    slider_each_glyph(text, [&](std::string_view g) { glyphs.push_back(g); });
    std::string out;
    out.reserve(text.size());
    for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it) out += *it;
    return out;
}

ElNode slider_run_text(std::function<std::string()> part, bool horizontal, std::function<AdaptiveColor()> color) {
    Text text([part = std::move(part), horizontal] { return SharedString(axis_glyphs(part(), horizontal)); });
    auto& r = text.node().style;
    setters::keyword(r, StyleKey::TextOverflow, "clip");
    setters::color(r, StyleKey::Color, reactive::reactive_of<AdaptiveColor>(std::move(color)));
    if (horizontal) setters::number(r, StyleKey::NumberOfLines, 1.0f);
    return std::move(text).into_element();
}

}  // namespace

size_t cell_of(double fraction, size_t cells) {
    if (cells == 0) return 0;
    float f = std::isnan(fraction) ? 0.0f : std::clamp(float(fraction), 0.0f, 1.0f);
    const float at = std::round(f * float(cells - 1));
    return std::min(size_t(std::max(at, 0.0f)), cells - 1);
}

std::string axis_glyphs(std::string_view text, bool horizontal) {
    if (horizontal) return std::string(text);
    std::string out;
    bool first = true;
    slider_each_glyph(text, [&](std::string_view g) {
        if (!first) out += '\n';
        first = false;
        out += g == FILLED_H ? FILLED_V : EMPTY_V;
    });
    return out;
}

Grid Grid::make() {
    Grid grid;
    grid.cell_width = terminal::cell_width();
    if (auto cell = kiv_core::element::ambient::cell_size())
        grid.cell_height = cell->height.value;
    else
        grid.cell_height = terminal::line_height();
    grid.cells = Signal<size_t>::new_(0);
    return grid;
}

size_t Grid::count(float length, bool horizontal) const {
    const float cell = horizontal ? cell_width : cell_height;
    if (!(cell > 0)) return 0;
    return size_t(std::max(std::floor(length / cell + 0.01f), 0.0f));
}

std::string Grid::track(const Ctl& ctl) const {
    const size_t n = cells.get();
    if (n == 0) return {};
    const size_t hi = cell_of(ctl.fraction(Thumb::End), n);
    const size_t lo = ctl.shown().is_range() ? cell_of(ctl.fraction(Thumb::Start), n) : 0;
    std::string text = terminal::slider_track(n, lo, hi);
    if (!ctl.horizontal || ctl.rtl.get()) text = slider_reversed(text);
    return text;
}

std::pair<float, float> Grid::thumb_at(const Ctl& ctl, Thumb thumb) const {
    const size_t n = cells.get();
    const size_t pos = cell_of(ctl.fraction(thumb), n);
    const size_t flipped = n > pos + 1 ? n - 1 - pos : 0;
    if (ctl.horizontal) return {cell_width * float(ctl.rtl.get() ? flipped : pos), 0.0f};
    return {0.0f, cell_height * float(flipped)};
}

ElNode grid_view(SliderProps& props, const Ctl& ctl, Memo<bool> dragging) {
    const Grid grid = Grid::make();
    const bool horizontal = ctl.horizontal;
    const Ctl c = ctl;

    const auto runs = reactive::computed([grid, c] { return terminal::split_run(grid.track(c), EMPTY_H); });

    View overlay = View().style_with([horizontal](auto& r) {
        setters::keyword(r, StyleKey::Position, "absolute");
        setters::length(r, StyleKey::Top, reactive::Reactive<Length>(Length(Points(0))));
        setters::length(r, StyleKey::Left, reactive::Reactive<Length>(Length(Points(0))));
        setters::length(r, horizontal ? StyleKey::Right : StyleKey::Bottom, reactive::Reactive<Length>(Length(Points(0))));
        setters::keyword(r, StyleKey::FlexDirection, horizontal ? "row" : "column");
        setters::keyword(r, StyleKey::Overflow, "hidden");
        setters::pointer_events(r, kiv_core::props::PointerEvents::None);
    });
    overlay = std::move(overlay)
                  .child(slider_run_text([runs] { return runs.get().lead; }, horizontal, slider_muted_color))
                  .child(slider_run_text([runs] { return runs.get().middle; }, horizontal, slider_lit_color))
                  .child(slider_run_text([runs] { return runs.get().tail; }, horizontal, slider_muted_color));

    const Prop<bool> disabled = props.disabled;
    auto thumb_view = [grid, c, disabled, dragging](SliderProps& p, Thumb thumb) {
        const Signal<std::optional<Thumb>> active = c.active;
        Text glyph(SharedString::from_static(THUMB_GLYPH));
        setters::color(glyph.node().style, StyleKey::Color,
                       reactive::reactive_of<AdaptiveColor>([active, disabled, thumb] {
                           return active.get() == thumb && !disabled.get() ? slider_lit_color() : slider_foreground_color();
                       }));
        View view;
        auto& r = view.node().style;
        setters::keyword(r, StyleKey::Position, "absolute");
        setters::length(r, StyleKey::Left, reactive::reactive_of<Length>([grid, c, thumb] {
                            return Length(Points(grid.thumb_at(c, thumb).first));
                        }));
        setters::length(r, StyleKey::Top, reactive::reactive_of<Length>([grid, c, thumb] {
                            return Length(Points(grid.thumb_at(c, thumb).second));
                        }));
        return wire_thumb(std::move(view).child(std::move(glyph)), c, thumb, p, dragging).into_element();
    };

    auto* held = &props;
    const auto is_range = [c] { return c.shown().is_range(); };
    View line = View()
                    .style_with([horizontal](auto& r) {
                        setters::pointer_events(r, kiv_core::props::PointerEvents::BoxNone);
                        if (!horizontal) setters::number(r, StyleKey::FlexGrow, 1.0f);
                    })
                    .on_layout([grid, c, horizontal](const kiv_core::element::events::Rect& b) {
                        c.bounds.replace(TrackBounds{b.origin.x.value, b.origin.y.value, b.size.width.value,
                                                     b.size.height.value});
                        const size_t n = grid.count(horizontal ? b.size.width.value : b.size.height.value, horizontal);
                        if (grid.cells.get_untracked() != n) grid.cells.set(n);
                    })
                    .child(Text(" "))
                    .child(std::move(overlay))
                    .child(kiv_core::element::flow::when(is_range, [thumb_view, held] {
                        return thumb_view(*held, Thumb::Start);
                    }))
                    .child(thumb_view(props, Thumb::End));

    View surface = wire_track(View().style_with([horizontal](auto& r) {
                                  if (!horizontal) setters::number(r, StyleKey::FlexGrow, 1.0f);
                              }),
                              ctl)
                       .child(std::move(line));

    return View()
        .disabled(props.disabled)
        .child(std::move(surface))
        .child(kiv_core::element::prop::into_element(props.children))
        .into_element();
}

}  // namespace kiv_base::slider
