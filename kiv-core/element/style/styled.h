#pragma once
// Utility-like style setters (`flex_row`, `px`, `bg`, `rotate`, `duration`, …) for everything that
// carries a style refinement: the element builders (each setter appends to the element's
// refinement and hands the builder back as a temporary) and the refinement itself (the closures of
// `hover`, `active`, `style_with` and `style_when` receive one, and chain on it in place). A setter
// whose argument is reactive appends its declaration now for a fixed value, or a bound entry that
// reads the value at every resolution for a closure, cell or prop.

#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kiv_core::style {
struct LineHeight;
}

namespace kiv_core::element::style {

class StyleRefinement;

using ::kiv_core::geometry::DefiniteLength;
using ::kiv_core::geometry::Length;
using ::kiv_core::geometry::Points;
using ::kiv_core::geometry::Radians;
using reactive::IntoReactive;
using reactive::Reactive;
using reactive::reactive_of;

// Transition property bits: 1 colours, 2 opacity, 4 transform, 8 shadow; 15 the usual set, 31 all.
namespace transition_bits {
inline constexpr uint8_t COLORS = 1;
inline constexpr uint8_t OPACITY = 2;
inline constexpr uint8_t TRANSFORM = 4;
inline constexpr uint8_t SHADOW = 8;
inline constexpr uint8_t DEFAULT = 15;
inline constexpr uint8_t ALL = 31;
}  // namespace transition_bits

// The transform parts a setter can add: translate in points (0, 1), the scale parts (2 to 4),
// rotate in degrees (5), translate as a fraction of the element's own size (11, 12).
namespace transform_part {
inline constexpr uint8_t TRANSLATE_X = 0;
inline constexpr uint8_t TRANSLATE_Y = 1;
inline constexpr uint8_t SCALE = 2;
inline constexpr uint8_t SCALE_X = 3;
inline constexpr uint8_t SCALE_Y = 4;
inline constexpr uint8_t ROTATE = 5;
inline constexpr uint8_t TRANSLATE_X_FRACTION = 11;
inline constexpr uint8_t TRANSLATE_Y_FRACTION = 12;
}  // namespace transform_part

using Fill = std::function<void(StyleRefinement&)>;

// What each setter appends, compiled once.
namespace setters {
using ::kiv_core::style::StyleKey;
// A length the key accepts; nothing for one it refuses.
void length(StyleRefinement& r, StyleKey key, Reactive<Length> value);
void lengths(StyleRefinement& r, std::initializer_list<StyleKey> keys, Points value);
// A number through the key's value grammar; nothing for one it refuses.
void number(StyleRefinement& r, StyleKey key, Reactive<float> value);
void opacity(StyleRefinement& r, Reactive<float> value);
void grid_line(StyleRefinement& r, StyleKey key, Reactive<int16_t> line);
// The key set to the keyword `word` (a keyword of the key's own grammar).
void keyword(StyleRefinement& r, StyleKey key, std::string_view word);
void line_height(StyleRefinement& r, Reactive<::kiv_core::style::LineHeight> value);
void font_family(StyleRefinement& r, Reactive<SharedString> family);
void pointer_events(StyleRefinement& r, Reactive<::kiv_core::props::PointerEvents> value);
void css(StyleRefinement& r, StyleKey key, Reactive<SharedString> text);
void color(StyleRefinement& r, StyleKey key, Reactive<AdaptiveColor> value);
// A transform part with its amount, static when fixed and nothing is bound yet, else bound.
void transform(StyleRefinement& r, uint8_t part, Reactive<float> amount);
void rotate(StyleRefinement& r, Reactive<Radians> angle);
void translate(StyleRefinement& r, bool y_axis, Reactive<DefiniteLength> length);
void transition(StyleRefinement& r, uint8_t bits);
void duration(StyleRefinement& r, float ms);
void group(StyleRefinement& r);
void style_with(StyleRefinement& r, std::function<void(StyleRefinement&)> fill);
void style_when(StyleRefinement& r, Reactive<bool> condition, const Fill& fill);
void in_group(StyleRefinement& r, std::string_view name, uint16_t states, const Fill& fill);
}  // namespace setters

// A colour source: an adaptive colour, or one colour for both appearances, in any reactive form.
template <typename A>
concept ColorSource = IntoReactive<A, AdaptiveColor> || IntoReactive<A, color::Rgba>;

template <ColorSource A>
Reactive<AdaptiveColor> colour_of(A&& source) {
    if constexpr (IntoReactive<A, AdaptiveColor>)
        return reactive_of<AdaptiveColor>(std::forward<A>(source));
    else
        return reactive_of<color::Rgba>(std::forward<A>(source)).map([](const color::Rgba& c) {
            return AdaptiveColor::from(c);
        });
}

// The refinement a setter writes: the element's own for a builder, or the refinement itself.
template <class Self>
StyleRefinement& refinement_of(Self& self) {
    if constexpr (requires { self.node(); })
        return self.node().style;
    else
        return self;
}

// A length in points as the setters take it: `Points(4)`, or a plain number of points (`gap(4)`).
struct PointsArg {
    Points value;
    constexpr PointsArg(Points p) : value(p) {}
    template <typename N>
    requires std::is_arithmetic_v<N>
    constexpr PointsArg(N n) : value(static_cast<float>(n)) {}
};

// A plain number where a length is taken: that many points.
template <typename N>
concept PlainPoints = std::is_arithmetic_v<N> && !IntoReactive<N, Length>;

// Each setter twice: on a temporary builder, returning it as a temporary, and on an lvalue (a
// refinement being filled), returning it by reference.
#define KIV_STYLED_SETTER(TEMPLATE, NAME, PARAMS, ...)                          \
    TEMPLATE Self&& NAME PARAMS&& {                                             \
        [[maybe_unused]] StyleRefinement& r = refinement_of(static_cast<Self&>(*this)); \
        __VA_ARGS__;                                                            \
        return static_cast<Self&&>(static_cast<Self&>(*this));                  \
    }                                                                           \
    TEMPLATE Self& NAME PARAMS& {                                               \
        [[maybe_unused]] StyleRefinement& r = refinement_of(static_cast<Self&>(*this)); \
        __VA_ARGS__;                                                            \
        return static_cast<Self&>(*this);                                       \
    }

#define KIV_LENGTH_SETTER(NAME, KEY)                                                                  \
    KIV_STYLED_SETTER(template <IntoReactive<Length> A>, NAME, (A && v),                              \
                      setters::length(r, ::kiv_core::style::StyleKey::KEY, reactive_of<Length>(std::forward<A>(v)))) \
    KIV_STYLED_SETTER(template <PlainPoints N>, NAME, (N v),                                          \
                      setters::length(r, ::kiv_core::style::StyleKey::KEY, Length(Points(static_cast<float>(v)))))
#define KIV_POINTS_SETTER(NAME, ...) \
    KIV_STYLED_SETTER(, NAME, (PointsArg v), setters::lengths(r, {__VA_ARGS__}, v.value))
#define KIV_KEYWORD_SETTER(NAME, KEY, WORD) \
    KIV_STYLED_SETTER(, NAME, (), setters::keyword(r, ::kiv_core::style::StyleKey::KEY, WORD))
#define KIV_COLOR_SETTER(NAME, KEY)                                              \
    KIV_STYLED_SETTER(template <ColorSource A>, NAME, (A && v),                 \
                      setters::color(r, ::kiv_core::style::StyleKey::KEY, colour_of(std::forward<A>(v))))
#define KIV_GRID_LINE_SETTER(NAME, KEY) \
    KIV_STYLED_SETTER(template <IntoReactive<int16_t> A>, NAME, (A && v), \
                      setters::grid_line(r, ::kiv_core::style::StyleKey::KEY, reactive_of<int16_t>(std::forward<A>(v))))

template <class Self>
struct Styled {
    // Sizes and offsets.
    KIV_LENGTH_SETTER(w, Width)
    KIV_LENGTH_SETTER(h, Height)
    KIV_LENGTH_SETTER(min_w, MinWidth)
    KIV_LENGTH_SETTER(min_h, MinHeight)
    KIV_LENGTH_SETTER(max_h, MaxHeight)
    KIV_LENGTH_SETTER(top, Top)
    KIV_LENGTH_SETTER(right, Right)
    KIV_LENGTH_SETTER(bottom, Bottom)
    KIV_LENGTH_SETTER(left, Left)
    KIV_POINTS_SETTER(inset, ::kiv_core::style::StyleKey::Top, ::kiv_core::style::StyleKey::Right,
                      ::kiv_core::style::StyleKey::Bottom, ::kiv_core::style::StyleKey::Left)
    KIV_STYLED_SETTER(, inset_0, (),
                      setters::lengths(r,
                                       {::kiv_core::style::StyleKey::Top, ::kiv_core::style::StyleKey::Right,
                                        ::kiv_core::style::StyleKey::Bottom, ::kiv_core::style::StyleKey::Left},
                                       Points(0.0f)))
    KIV_POINTS_SETTER(px, ::kiv_core::style::StyleKey::PaddingHorizontal)
    KIV_POINTS_SETTER(py, ::kiv_core::style::StyleKey::PaddingVertical)
    KIV_POINTS_SETTER(ps, ::kiv_core::style::StyleKey::PaddingStart)
    KIV_LENGTH_SETTER(pl, PaddingLeft)
    KIV_LENGTH_SETTER(mt, MarginTop)
    KIV_POINTS_SETTER(gap, ::kiv_core::style::StyleKey::Gap)
    KIV_LENGTH_SETTER(rounded, BorderRadius)
    KIV_LENGTH_SETTER(text_size, FontSize)

    // Numbers.
    KIV_STYLED_SETTER(template <IntoReactive<float> A>, opacity, (A && v),
                      setters::opacity(r, reactive_of<float>(std::forward<A>(v))))
    KIV_STYLED_SETTER(, border, (Points v),
                      setters::number(r, ::kiv_core::style::StyleKey::BorderWidth, Reactive<float>(v.value)))
    KIV_STYLED_SETTER(, border_l, (Points v),
                      setters::number(r, ::kiv_core::style::StyleKey::BorderLeftWidth, Reactive<float>(v.value)))
    KIV_STYLED_SETTER(, font_weight, (uint16_t weight),
                      setters::number(r, ::kiv_core::style::StyleKey::FontWeight, Reactive<float>(float(weight))))
    KIV_STYLED_SETTER(, flex_none, (),
                      setters::number(r, ::kiv_core::style::StyleKey::FlexGrow, Reactive<float>(0.0f));
                      setters::number(r, ::kiv_core::style::StyleKey::FlexShrink, Reactive<float>(0.0f)))
    KIV_STYLED_SETTER(template <IntoReactive<float> A>, aspect_ratio, (A && v),
                      setters::number(r, ::kiv_core::style::StyleKey::AspectRatio, reactive_of<float>(std::forward<A>(v))))
    KIV_GRID_LINE_SETTER(col_start, GridColumnStart)
    KIV_GRID_LINE_SETTER(col_end, GridColumnEnd)
    KIV_GRID_LINE_SETTER(row_start, GridRowStart)
    KIV_GRID_LINE_SETTER(row_end, GridRowEnd)

    // Keywords and values.
    KIV_KEYWORD_SETTER(flex_row, FlexDirection, "row")
    KIV_KEYWORD_SETTER(flex_col, FlexDirection, "column")
    KIV_KEYWORD_SETTER(items_center, AlignItems, "center")
    KIV_KEYWORD_SETTER(justify_center, JustifyContent, "center")
    KIV_KEYWORD_SETTER(absolute, Position, "absolute")
    KIV_KEYWORD_SETTER(align_middle, VerticalAlign, "middle")
    KIV_KEYWORD_SETTER(select_text, UserSelect, "text")
    KIV_STYLED_SETTER(template <IntoReactive<::kiv_core::style::LineHeight> A>, line_height, (A && v),
                      setters::line_height(r, reactive_of<::kiv_core::style::LineHeight>(std::forward<A>(v))))
    KIV_STYLED_SETTER(, line_height, (Points v), setters::length(r, ::kiv_core::style::StyleKey::LineHeight, Length(v)))
    KIV_STYLED_SETTER(template <IntoReactive<::kiv_core::props::PointerEvents> A>, pointer_events, (A && v),
                      setters::pointer_events(r, reactive_of<::kiv_core::props::PointerEvents>(std::forward<A>(v))))
    KIV_STYLED_SETTER(template <IntoReactive<SharedString> A>, font_family, (A && v),
                      setters::font_family(r, reactive_of<SharedString>(std::forward<A>(v))))
    KIV_STYLED_SETTER(template <IntoReactive<SharedString> A>, grid_template_columns, (A && v),
                      setters::css(r, ::kiv_core::style::StyleKey::GridTemplateColumns,
                                   reactive_of<SharedString>(std::forward<A>(v))))
    KIV_STYLED_SETTER(template <IntoReactive<SharedString> A>, grid_template_rows, (A && v),
                      setters::css(r, ::kiv_core::style::StyleKey::GridTemplateRows,
                                   reactive_of<SharedString>(std::forward<A>(v))))

    // Colours: an adaptive colour (light and dark), or one colour for both appearances.
    KIV_COLOR_SETTER(bg, BackgroundColor)
    KIV_COLOR_SETTER(text_color, Color)
    KIV_COLOR_SETTER(border_color, BorderColor)
    KIV_COLOR_SETTER(text_decoration_color, TextDecorationColor)

    // Transform parts.
    KIV_STYLED_SETTER(template <IntoReactive<Radians> A>, rotate, (A && v),
                      setters::rotate(r, reactive_of<Radians>(std::forward<A>(v))))
    KIV_STYLED_SETTER(template <IntoReactive<DefiniteLength> A>, translate_x, (A && v),
                      setters::translate(r, false, reactive_of<DefiniteLength>(std::forward<A>(v))))
    KIV_STYLED_SETTER(, translate_x, (PointsArg v),
                      setters::translate(r, false, Reactive<DefiniteLength>(DefiniteLength::points(v.value.value))))
    KIV_STYLED_SETTER(template <IntoReactive<DefiniteLength> A>, translate_y, (A && v),
                      setters::translate(r, true, reactive_of<DefiniteLength>(std::forward<A>(v))))
    KIV_STYLED_SETTER(, translate_y, (PointsArg v),
                      setters::translate(r, true, Reactive<DefiniteLength>(DefiniteLength::points(v.value.value))))

    // Transitions and groups.
    KIV_STYLED_SETTER(, duration, (float ms), setters::duration(r, ms))
    // Marks the element as the group whose states drive its descendants' group styles.
    KIV_STYLED_SETTER(, group, (), setters::group(r))

    // A bound entry running `fill` at every resolution: what it reads is tracked.
    KIV_STYLED_SETTER(, style_with, (std::function<void(StyleRefinement&)> fill), setters::style_with(r, std::move(fill)))
    // `fill` runs once, now; its entries apply at every resolution where the condition holds.
    KIV_STYLED_SETTER(template <IntoReactive<bool> A>, style_when, (A && condition, const Fill& fill),
                      setters::style_when(r, reactive_of<bool>(std::forward<A>(condition)), fill))
};

#undef KIV_LENGTH_SETTER
#undef KIV_POINTS_SETTER
#undef KIV_KEYWORD_SETTER
#undef KIV_COLOR_SETTER
#undef KIV_GRID_LINE_SETTER
#undef KIV_STYLED_SETTER

// The free setters, taking the builder first and returning it.
template <class B>
    requires requires(B& b) { b.node(); }
B transition(B&& builder, uint8_t bits) {
    setters::transition(builder.node().style, bits);
    return std::forward<B>(builder);
}

// Entries that apply while the named group ancestor is in all of `states`; `fill` runs once, now.
template <class B>
    requires requires(B& b) { b.node(); }
B in_group(B&& builder, std::string_view name, uint16_t states, const Fill& fill) {
    setters::in_group(builder.node().style, name, states, fill);
    return std::forward<B>(builder);
}

// One transform part with its amount (fixed, or read at every resolution).
template <class B, IntoReactive<float> A>
    requires requires(B& b) { b.node(); }
B transform_with(B&& builder, A&& amount, uint8_t part) {
    setters::transform(builder.node().style, part, reactive_of<float>(std::forward<A>(amount)));
    return std::forward<B>(builder);
}

}  // namespace kiv_core::element::style
