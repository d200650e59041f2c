// The parts of a colour picker: the slider, the area, the field, the swatch, the eye dropper and
// the checkerboard behind translucent colours.

#include "kiv-base/color_picker/color_picker.h"
#include "kiv-base/color_picker/tui.h"
#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/color/js_value.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kiv_base::color_picker {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace responder = kiv_core::element::responder;
namespace setters = kiv_core::element::style::setters;
namespace decl = kiv_core::element::style::decl;
namespace host = kiv_core::element::host;
namespace ops = kiv_core::ops;
using kiv_core::element::builder::View;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::ColorPart;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::props::PointerEvents;
using kiv_core::style::Color;
using kiv_core::style::StyleKey;
using Key = keys::Entry<Nudge>;

constexpr float QUARTER_TURN = 1.5707963f;

// The area's keys: arrows step saturation and brightness, Shift and the page keys ten at a time.
constexpr Key AREA_KEYS[] = {
    {"right", true, {Nudge::Kind::X, 1}},        {"left", true, {Nudge::Kind::X, -1}},
    {"up", true, {Nudge::Kind::Y, 1}},           {"down", true, {Nudge::Kind::Y, -1}},
    {"shift+right", true, {Nudge::Kind::X, 10}}, {"shift+left", true, {Nudge::Kind::X, -10}},
    {"shift+up", true, {Nudge::Kind::Y, 10}},    {"shift+down", true, {Nudge::Kind::Y, -10}},
    {"pageup", true, {Nudge::Kind::Y, 10}},      {"pagedown", true, {Nudge::Kind::Y, -10}},
};

// The slider's keys, whatever its axis: up and right increase, Home and End go to the ends once.
constexpr Key SLIDER_KEYS[] = {
    {"right", true, {Nudge::Kind::X, 1}},        {"up", true, {Nudge::Kind::X, 1}},
    {"left", true, {Nudge::Kind::X, -1}},        {"down", true, {Nudge::Kind::X, -1}},
    {"shift+right", true, {Nudge::Kind::X, 10}}, {"shift+up", true, {Nudge::Kind::X, 10}},
    {"shift+left", true, {Nudge::Kind::X, -10}}, {"shift+down", true, {Nudge::Kind::X, -10}},
    {"pageup", true, {Nudge::Kind::X, 10}},      {"pagedown", true, {Nudge::Kind::X, -10}},
    {"home", false, {Nudge::Kind::Min, 0}},      {"end", false, {Nudge::Kind::Max, 0}},
};

void fill_parent(StyleRefinement& r) {
    setters::keyword(r, StyleKey::Position, "absolute");
    setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left}, Points(0));
}

void points(StyleRefinement& r, StyleKey key, float v) { setters::length(r, key, Length(Points(v))); }

void background(StyleRefinement& r, const Hsla& c) {
    setters::color(r, StyleKey::BackgroundColor, AdaptiveColor::same(c));
}

void linear_gradient(StyleRefinement& r, float angle, const Hsla& from, const Hsla& to) {
    r.push(decl::Gradient{0, {0, 0}, angle});
    r.push(decl::PartColor{ColorPart::From, AdaptiveColor::same(from)});
    r.push(decl::PartColor{ColorPart::To, AdaptiveColor::same(to)});
}

void actions(kiv_core::element::builder::ElNode& el) {
    host::set(el, ops::Prop(ops::prop::Accessibility{ops::AccessibilityProp(ops::accessibility_prop::Actions{
                      {ops::AccessibilityActionDef{SharedString("increment"), std::nullopt},
                       ops::AccessibilityActionDef{SharedString("decrement"), std::nullopt}}})}));
}

// Takes a touch that starts on the element unless `refused` says no, and keeps it once granted.
template <class Builder>
Builder claims(Builder view, std::function<bool()> refused) {
    responder::of(view.node()).keeps_touch = true;
    return std::move(view).claim_touches(responder::TouchClaim::deciding(
        [refused](const responder::ClaimRequest& request) { request.claim = !refused(); }));
}

Memo<bool> memo_of(Signal<bool> s) {
    return reactive::computed([s] { return s.get(); });
}

}  // namespace

// --- the area nudge, shared with the character-cell area ---

void area_nudge(const Picker& picker, const std::function<bool()>& is_disabled, const Nudge& n) {
    if (reactive::untracked([&] { return is_disabled(); })) return;
    const Model now = picker.model.get_untracked();
    auto [h, s, b] = now.hsb;
    if (n.kind == Nudge::Kind::X) s = std::round(s + n.amount);
    if (n.kind == Nudge::Kind::Y) b = std::round(b + n.amount);
    s = std::clamp(s, 0.0, 100.0);
    b = std::clamp(b, 0.0, 100.0);
    picker.set(now.with_triple(ColorSpace::Hsb, {h, s, b}));
    picker.emit(true);
}

void bind_area_keys(const Picker& picker, std::function<bool()> is_disabled, Signal<bool> focused) {
    keys::bind(memo_of(focused), kiv_core::keymap::When::NotEditing, true, std::span<const Key>(AREA_KEYS),
               [picker, is_disabled](const Nudge& n) { area_nudge(picker, is_disabled, n); });
}

// --- the checkerboard ---

std::vector<Square> checkerboard_squares(float width, float height, float side) {
    std::vector<Square> out;
    double d = std::isnan(side) ? 1.0 : std::max(double(side), 1.0);
    const auto count = [](double length, double d) -> double {
        const double q = std::ceil(length / d);
        return std::isfinite(q) && q > 0 ? q : 0;
    };
    double rows = count(height, d), columns = count(width, d);
    // A very fine board on a large canvas would be millions of fills: the squares grow instead.
    while (rows * columns > double(CHECKERBOARD_MOST)) {
        d *= 2;
        rows = count(height, d);
        columns = count(width, d);
    }
    out.reserve(size_t(rows * columns / 2 + 1));
    for (size_t i = 0; i < size_t(rows); ++i)
        for (size_t j = i % 2; j < size_t(columns); j += 2)
            out.push_back(Square{float(double(j) * d), float(double(i) * d), float(d)});
    return out;
}

ElNode checkerboard(Prop<std::optional<Hsla>> color, Prop<Points> side) {
    return kiv_core::element::flow::when([color] { return color.get().has_value(); },
                                         [color, side] {
                                             const auto size = Signal<kiv_core::geometry::Size<Points>>::new_({});
                                             auto paint = [color, side, size] {
                                                 host::Painter p;
                                                 const std::optional<Hsla> c = color.get();
                                                 if (!c) return p;
                                                 const auto s = size.get();
                                                 p = std::move(p).fill_style(host::CanvasPaint(*c));
                                                 namespace op = kiv_core::canvas::op;
                                                 using kiv_core::canvas::Num;
                                                 for (const Square& q : checkerboard_squares(
                                                          s.width.value, s.height.value, side.get().value))
                                                     p = std::move(p).op(op::FillRect{Num::of(q.x), Num::of(q.y),
                                                                                      Num::of(q.side),
                                                                                      Num::of(q.side)});
                                                 return p;
                                             };
                                             return host::CanvasView(paint)
                                                 .style_with(fill_parent)
                                                 .pointer_events(PointerEvents::None)
                                                 .on_layout([size](const kiv_core::element::events::Rect& b) {
                                                     size.set(b.size);
                                                 })
                                                 .into_element();
                                         })
        .into_element();
}

// --- the slider ---

KIV_PROPS_DEFINE(ColorSliderProps, KIV_COLOR_SLIDER_PROPS)

namespace {

// How many intervals the slider's gradient has for a resolved pair.
size_t intervals(ColorSpace space, ColorChannel channel) {
    if (channel == ColorChannel::Alpha) return 1;
    if (space == ColorSpace::Oklch) return 12;
    if (channel == ColorChannel::Hue) return 6;
    if (space == ColorSpace::Hsl && channel == ColorChannel::Lightness) return 2;
    return 1;
}

}  // namespace

ElNode ColorSlider::view(Props& props, uint32_t) {
    const Axis axis = props.axis.get_untracked();
    const bool horizontal = axis == Axis::Horizontal;
    const SliderCtl ctl{Picker::find("ColorSlider"),
                        props.color_space,
                        props.channel,
                        props.disabled,
                        reactive::computed([horizontal] { return horizontal && ambient::layout_rtl(); }),
                        Signal<Bounds>::new_(Bounds{}),
                        reactive::stored(std::optional<double>()),
                        axis};

    const Prop<ColorSpace> space = props.color_space;
    const Prop<ColorChannel> channel = props.channel;
    reactive::create_effect([space, channel] {
        const ColorSpace s = space.get();
        const ColorChannel c = channel.get();
        if (c != ColorChannel::Alpha && resolve_channel(s, c) != c)
            kiv_core::log::warn(LOG_TARGET, "`ColorSlider`: {} has no {} channel", debug_name(s), debug_name(c));
    });

    const auto focused = Signal<bool>::new_(false);
    keys::bind(memo_of(focused), kiv_core::keymap::When::NotEditing, horizontal, std::span<const Key>(SLIDER_KEYS),
               [ctl](const Nudge& n) { ctl.nudge(n); });

    if (ambient::idiom() == kiv_core::platform::Idiom::Terminal)
        return tui::slider(ctl, focused, props.accessibility_label);

    const auto stops = reactive::computed([ctl] {
        const auto [s, c] = ctl.pair();
        const Model m = ctl.picker.model.get();
        const size_t n = intervals(s, c);
        std::vector<Color> out;
        out.reserve(n + 1);
        for (size_t j = 0; j <= n; ++j) out.push_back(Color::from(m.track(s, c, double(j) / double(n))));
        return out;
    });

    View gradient = View().style_with([horizontal](StyleRefinement& r) {
        fill_parent(r);
        setters::keyword(r, StyleKey::Direction, "ltr");
        setters::keyword(r, StyleKey::FlexDirection, horizontal ? "row" : "column");
    });
    const Memo<bool> reversed = ctl.reversed;
    for (size_t k = 0; k < 12; ++k) {
        gradient = std::move(gradient).child(View().style_with([k, stops, reversed, horizontal](StyleRefinement& r) {
            setters::number(r, StyleKey::FlexGrow, 1.0f);
            setters::number(r, StyleKey::FlexShrink, 1.0f);
            setters::length(r, StyleKey::FlexBasis, Length(Points(0.0f)));
            const std::vector<Color> list = stops.get();
            const size_t n = list.size() - 1;
            if (k >= n) {
                setters::keyword(r, StyleKey::Display, "none");
                return;
            }
            const auto at = [&](size_t i) { return Hsla::from(list[i]); };
            if (horizontal && !reversed.get())
                linear_gradient(r, QUARTER_TURN, at(k), at(k + 1));
            else if (horizontal)
                linear_gradient(r, 3 * QUARTER_TURN, at(n - 1 - k), at(n - k));
            else
                linear_gradient(r, 0, at(n - 1 - k), at(n - k));
        }));
    }

    View track = View()
                     .style_with([](StyleRefinement& r) { setters::keyword(r, StyleKey::Overflow, "hidden"); })
                     .pointer_events(PointerEvents::None)
                     .project_disabled(props.disabled)
                     .on_layout([ctl](const kiv_core::element::events::Rect& b) { ctl.bounds.set(b); })
                     .app_class(props.track_class)
                     .inline_style(props.track_style)
                     .child(checkerboard(props.checkerboard_color, props.checkerboard_size))
                     .child(std::move(gradient));

    const auto disabled = reactive::computed([ctl] { return ctl.disabled(); });
    const auto refused = [disabled] { return disabled.get_untracked(); };
    const Prop<bool> fill = props.fill_thumb;
    View thumb = claims(View()
                            .style_with([ctl, fill, horizontal](StyleRefinement& r) {
                                setters::keyword(r, StyleKey::Position, "absolute");
                                const Bounds b = ctl.bounds.get();
                                const float f = float(ctl.fraction());
                                const float x0 = b.origin.x.value, y0 = b.origin.y.value;
                                const float w = b.size.width.value, h = b.size.height.value;
                                if (horizontal) {
                                    const float p = ctl.reversed.get() ? 1 - f : f;
                                    points(r, StyleKey::Left, x0 + w * p);
                                    points(r, StyleKey::Top, y0 + h * 0.5f);
                                } else {
                                    points(r, StyleKey::Top, y0 + h * (1 - f));
                                    points(r, StyleKey::Left, x0 + w * 0.5f);
                                }
                                if (fill.get()) {
                                    const Model m = ctl.picker.model.get();
                                    const bool alpha = ctl.pair().second == ColorChannel::Alpha;
                                    background(r, Hsla::from(kiv_core::color::Rgba{
                                                      float(m.rgb[0]), float(m.rgb[1]), float(m.rgb[2]),
                                                      alpha ? float(m.alpha) : 1.0f}));
                                }
                            })
                            .translate_x(DefiniteLength::fraction(-0.5f))
                            .translate_y(DefiniteLength::fraction(-0.5f))
                            .disabled(disabled)
                            .role(ops::AccessibilityRole::Adjustable)
                            .optional_label(props.accessibility_label)
                            .accessibility_value([ctl] {
                                const Spec sp = ctl.spec();
                                const double v = ctl.value();
                                return std::optional<ops::AccessibilityValue>(ops::AccessibilityValue{
                                    0.0f, float(sp.max), float(v), SharedString(number(v, sp.decimals))});
                            })
                            .on_accessibility_action([ctl](const std::string& name) {
                                if (name == "increment") ctl.nudge(Nudge{Nudge::Kind::X, 1});
                                if (name == "decrement") ctl.nudge(Nudge{Nudge::Kind::X, -1});
                            })
                            .on_focus([focused] { focused.set(true); })
                            .on_blur([focused] { focused.set(false); })
                            .on_press([] {})
                            .on_responder_grant([ctl](const responder::ResponderEvent&) { ctl.press_thumb(); })
                            .on_responder_move([ctl](const responder::ResponderEvent& e) { ctl.drag_by(e); })
                            .on_responder_release([ctl](const responder::ResponderEvent&) { ctl.end_drag(); })
                            .on_responder_terminate([ctl](const responder::ResponderEvent&) { ctl.end_drag(); })
                            .app_class(props.thumb_class)
                            .inline_style(props.thumb_style),
                        refused);
    ElNode thumb_el = std::move(thumb).into_element();
    actions(thumb_el);

    return claims(View()
                      .disabled(disabled)
                      .on_responder_grant([ctl](const responder::ResponderEvent& e) { ctl.press_track(e); })
                      .on_responder_move([ctl](const responder::ResponderEvent& e) { ctl.drag_by(e); })
                      .on_responder_release([ctl](const responder::ResponderEvent&) { ctl.end_drag(); })
                      .on_responder_terminate([ctl](const responder::ResponderEvent&) { ctl.end_drag(); }),
                  refused)
        .child(std::move(track))
        .child(std::move(thumb_el));
}

// --- the area ---

KIV_PROPS_DEFINE(ColorAreaProps, KIV_COLOR_AREA_PROPS)

ElNode ColorArea::view(Props& props, uint32_t) {
    const Picker picker = Picker::find("ColorArea");
    const Prop<bool> own = props.disabled;
    const std::function<bool()> is_disabled = [picker, own] { return own.get() || picker.is_disabled(); };
    if (ambient::idiom() == kiv_core::platform::Idiom::Terminal)
        return tui::area(picker, is_disabled, props.accessibility_label);

    const auto size = reactive::stored(kiv_core::geometry::Size<Points>{});
    const auto drag_origin = reactive::stored(std::optional<std::array<double, 2>>());
    const auto focused = Signal<bool>::new_(false);
    const auto rtl = reactive::computed([] { return ambient::layout_rtl(); });
    const auto disabled = reactive::computed([is_disabled] { return is_disabled(); });
    bind_area_keys(picker, is_disabled, focused);

    const auto set_from_point = [picker, size, rtl](double x, double y) {
        const auto s = size.get();
        const double w = s.width.value, h = s.height.value;
        if (!(w > 0) || !(h > 0)) return;
        if (rtl.get_untracked()) x = w - x;
        const double fx = std::clamp(x / w, 0.0, 1.0), fy = std::clamp(1 - y / h, 0.0, 1.0);
        const Model now = picker.model.get_untracked();
        picker.set(now.with_triple(ColorSpace::Hsb, {now.hsb[0], std::round(fx * 100), std::round(fy * 100)}));
    };
    const auto end = [picker, drag_origin](const responder::ResponderEvent&) {
        if (drag_origin.replace(std::nullopt)) picker.emit(true);
    };

    View panel = View()
                     .style_with([picker](StyleRefinement& r) {
                         fill_parent(r);
                         setters::keyword(r, StyleKey::Overflow, "hidden");
                         background(r, picker.model.get().hue_color());
                     })
                     .pointer_events(PointerEvents::None)
                     .project_disabled(own)
                     .app_class(props.panel_class)
                     .inline_style(props.panel_style)
                     .child(View().style_with([rtl](StyleRefinement& r) {
                         fill_parent(r);
                         linear_gradient(r, rtl.get() ? 3 * QUARTER_TURN : QUARTER_TURN, Hsla{0, 0, 1, 1},
                                         Hsla{0, 0, 1, 0});
                     }))
                     .child(View().style_with([](StyleRefinement& r) {
                         fill_parent(r);
                         linear_gradient(r, 2 * QUARTER_TURN, Hsla{0, 0, 0, 0}, Hsla{0, 0, 0, 1});
                     }));

    const Prop<bool> fill = props.fill_thumb;
    View thumb = View()
                     .style_with([picker, rtl, fill](StyleRefinement& r) {
                         setters::keyword(r, StyleKey::Position, "absolute");
                         const Model m = picker.model.get();
                         const float s = float(m.hsb[1] / 100), b = float(m.hsb[2] / 100);
                         setters::length(r, StyleKey::Left,
                                         Length(DefiniteLength::fraction(rtl.get() ? 1 - s : s)));
                         setters::length(r, StyleKey::Top, Length(DefiniteLength::fraction(1 - b)));
                         if (fill.get())
                             background(r, Hsla::from(kiv_core::color::Rgba{float(m.rgb[0]), float(m.rgb[1]),
                                                                            float(m.rgb[2]), 1.0f}));
                     })
                     .translate_x(DefiniteLength::fraction(-0.5f))
                     .translate_y(DefiniteLength::fraction(-0.5f))
                     // No pointer events, so that every touch is the root's, in the root's
                     // coordinates. A view that takes no pointer events is no key stop either:
                     // the root takes the keyboard focus, and the thumb shows it.
                     .pointer_events(PointerEvents::None)
                     .disabled(disabled)
                     .project_focused(focused)
                     .role(ops::AccessibilityRole::Adjustable)
                     .optional_label(props.accessibility_label)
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
                     .app_class(props.thumb_class)
                     .inline_style(props.thumb_style);
    ElNode thumb_el = std::move(thumb).into_element();
    actions(thumb_el);

    return claims(View()
                      .disabled(disabled)
                      .focusable(true)
                      .on_focus([focused] { focused.set(true); })
                      .on_blur([focused] { focused.set(false); })
                      .on_layout([size](const kiv_core::element::events::Rect& b) { size.replace(b.size); })
                      .on_responder_grant([drag_origin, set_from_point](const responder::ResponderEvent& e) {
                          const double x = e.location.x.value, y = e.location.y.value;
                          drag_origin.replace(std::array<double, 2>{x, y});
                          set_from_point(x, y);
                      })
                      .on_responder_move([drag_origin, set_from_point](const responder::ResponderEvent& e) {
                          if (const auto o = drag_origin.get())
                              set_from_point((*o)[0] + e.pan.translation.x.value, (*o)[1] + e.pan.translation.y.value);
                      })
                      .on_responder_release(end)
                      .on_responder_terminate(end),
                  [disabled] { return disabled.get_untracked(); })
        .child(std::move(panel))
        .child(std::move(thumb_el));
}

// --- the field ---

KIV_PROPS_DEFINE(ColorFieldProps, KIV_COLOR_FIELD_PROPS)

ElNode ColorField::view(Props& props, uint32_t) {
    const Picker picker = Picker::find("ColorField");
    const auto draft = Signal<std::optional<std::string>>::new_(std::nullopt);
    const Prop<std::optional<ColorChannel>> channel = props.channel;
    const Prop<ColorSpace> space = props.color_space;
    const Prop<ColorFormat> format = props.format;
    const Prop<bool> own = props.disabled;
    const auto disabled = reactive::computed([picker, own] { return own.get() || picker.is_disabled(); });

    const auto shown = [draft, picker, channel, space, format] {
        if (auto typed = draft.get()) return SharedString(std::move(*typed));
        const Model m = picker.model.get();
        const auto c = channel.get();
        if (!c) return SharedString(m.format(format.get()));
        const ColorSpace s = space.get();
        const ColorChannel r = resolve_channel(s, *c);
        return SharedString(number(m.channel_value(s, r), spec_of(s, r).decimals));
    };
    const auto typed = [draft, picker, channel, space](const std::string& text) {
        draft.set(text);
        const auto c = channel.get_untracked();
        if (!c) return;
        const ColorSpace s = space.get_untracked();
        std::string_view t = text;
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
            t.remove_suffix(1);
        // Not-a-number is dropped like any other text that is no number; infinity is clamped.
        const auto v = read_number(t, false);
        if (!v || std::isnan(*v)) return;
        picker.set(picker.model.get_untracked().with_channel(s, resolve_channel(s, *c), *v));
    };
    const auto commit = [draft, picker, channel] {
        const std::optional<std::string> text = draft.get_untracked();
        draft.set(std::nullopt);
        if (!text) return;
        if (!channel.get_untracked())
            if (const auto p = parse(*text)) picker.set(p->apply(picker.model.get_untracked()));
        picker.emit(true);
    };
    const Prop<std::optional<SharedString>> placeholder = props.placeholder;
    host::Input input = host::Input()
                            .value(shown)
                            .placeholder([placeholder] { return placeholder.get().value_or(SharedString()); })
                            .keyboard_type([channel] {
                                return channel.get() ? ops::KeyboardType::DecimalPad : ops::KeyboardType::Default;
                            })
                            .readonly(disabled)
                            .disabled(disabled)
                            .optional_label(props.accessibility_label)
                            .on_blur(commit)
                            .on_change(typed);
    ElNode el = std::move(input).into_element();
    host::set(el, ops::Prop(ops::prop::AutoCorrect{false}));
    host::set(el, ops::Prop(ops::prop::AutoCapitalize{ops::AutoCapitalize::None}));
    kiv_core::element::builder::listen<std::string>(
        el, kiv_core::ops::EventKind::SubmitEditing, [commit](const std::string&) { commit(); },
        kiv_core::element::events::text);
    return el;
}

// --- the swatch ---

KIV_PROPS_DEFINE(ColorSwatchProps, KIV_COLOR_SWATCH_PROPS)

ElNode ColorSwatch::view(Props& props, uint32_t emitter) {
    const std::optional<Picker> picker = Picker::nearest();
    const Prop<std::optional<Hsla>> color = props.color;
    const std::function<Hsla()> shown = [color, picker] {
        if (auto c = color.get()) return *c;
        if (picker) return picker->model.get().to_hsla();
        return Hsla{0, 0, 0, 1};
    };
    const Prop<std::optional<SharedString>> label = props.accessibility_label;
    const auto press = [color, picker, emitter] {
        const std::optional<Hsla> c = color.get_untracked();
        if (!c) return;
        if (picker && !picker->is_disabled_untracked()) {
            const Model now = picker->model.get_untracked();
            picker->set(Model::from_hsla(*c, &now));
            picker->emit(true);
        }
        reactive::emit(emitter, std::make_unique<ColorSwatchEvent>(ColorSwatchEvent::press(*c)));
    };
    View root = View()
                    .style_with([](StyleRefinement& r) { setters::keyword(r, StyleKey::Overflow, "hidden"); })
                    .disabled(props.disabled)
                    .accessible(true)
                    .label([label, shown] {
                        if (auto l = label.get()) return *l;
                        return SharedString(Model::from_hsla(shown(), nullptr).format(ColorFormat::Hex));
                    })
                    .accessibility_state([color, picker] {
                        ops::AccessibilityState s;
                        const auto c = color.get();
                        s.selected = c && picker && Color::from(*c) == picker->model.get().packed();
                        return s;
                    })
                    .selected_style(props.selected_style)
                    .focusable([color] { return color.get().has_value(); })
                    .on_press(press);
    if (ambient::idiom() == kiv_core::platform::Idiom::Terminal) {
        root = std::move(root)
                   .child(kiv_core::element::builder::Text(SharedString("    ")))
                   .child(tui::swatch_fill(shown));
    } else {
        root = std::move(root)
                   .child(checkerboard(props.checkerboard_color, props.checkerboard_size))
                   .child(View()
                              .style_with([shown](StyleRefinement& r) {
                                  fill_parent(r);
                                  background(r, shown());
                              })
                              .pointer_events(PointerEvents::None));
    }
    return std::move(root).child(props.children);
}

// --- the eye dropper ---

KIV_PROPS_DEFINE(ColorEyeDropperProps, KIV_COLOR_EYE_DROPPER_PROPS)

namespace {

ambient::Async<ambient::Unit> sample_screen(std::optional<Picker> picker, Signal<bool> sampling, uint32_t emitter) {
    const std::optional<Hsla> picked = co_await ambient::pick_screen_color();
    sampling.set(false);
    if (!picked) co_return;
    if (picker && !picker->is_disabled_untracked()) {
        const Model now = picker->model.get_untracked();
        picker->set(Model::from_hsla(*picked, &now));
        picker->emit(true);
    }
    reactive::emit(emitter, std::make_unique<ColorEyeDropperEvent>(ColorEyeDropperEvent::pick(*picked)));
    co_return;
}

}  // namespace

ElNode ColorEyeDropper::view(Props& props, uint32_t emitter) {
    const std::optional<Picker> picker = Picker::nearest();
    const Prop<bool> own = props.disabled;
    const auto rule = [own, picker] {
        return own.get() || !ambient::can_pick_screen_color() || (picker && picker->is_disabled());
    };
    const auto sampling = Signal<bool>::new_(false);
    const auto press = [rule, sampling, picker, emitter] {
        if (reactive::untracked(rule)) return;
        if (sampling.get_untracked()) return;
        sampling.set(true);
        ambient::spawn<ambient::Unit>(sample_screen(picker, sampling, emitter));
    };
    return View()
        .disabled(rule)
        .accessible(true)
        .optional_label(props.accessibility_label)
        .on_press(press)
        .child(props.children);
}

}  // namespace kiv_base::color_picker
