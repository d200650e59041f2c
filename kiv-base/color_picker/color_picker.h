#pragma once
// The colour picker: a root that holds the colour and the parts that edit it. `ColorPicker` keeps
// the colour as a `Model` signal and provides a `Picker` to what is built inside it; the area, the
// slider, the field, the swatch and the eye dropper keep no colour of their own, change it through
// `Picker::set` and close each interaction with `Picker::emit`. The root turns those into "change"
// and "changeEnd" for scripts, and recognises its own recent emissions when a script feeds them back
// as "value", so that what 8-bit colour text cannot carry survives the round trip.

#include "kiv-base/color_picker/model.h"
#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/style/color.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::element::responder {
struct ResponderEvent;
}

namespace kiv_base::color_picker {

using kiv_core::color::Hsla;
using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using kiv_core::geometry::Axis;
using kiv_core::geometry::Points;
using Bounds = kiv_core::geometry::Bounds<Points>;

// Warnings of the picker's parts go under this target.
inline constexpr std::string_view LOG_TARGET = "kiv_base::color_picker";
// How many emissions the picker remembers to recognise their echoes.
inline constexpr size_t HISTORY_LIMIT = 32;

// One emission the script may feed back: the packed colour of the emitted model and, when the
// emitted text was CSS, the colour that text reads as.
struct Emitted {
    kiv_core::style::Color model;
    std::optional<kiv_core::style::Color> text;
};

// What a part finds of its picker. A detached picker (outside every `ColorPicker`) has its own
// colour, no instance and no props, and emits nothing.
struct Picker {
    std::optional<uint32_t> instance;
    std::optional<Prop<bool>> disabled;
    std::optional<Prop<ColorFormat>> format;
    Signal<Model> model;
    Stored<std::vector<Emitted>> history;

    // The enclosing picker, or a detached one with a warning naming the part.
    static Picker find(std::string_view part);
    // The enclosing picker, if any; no warning.
    static std::optional<Picker> nearest();
    static Picker detached();

    // Writes the model when it differs and emits "change".
    void set(const Model& model) const;
    // "changeEnd" with `end`, else "change", for the current model.
    void emit(bool end) const;
    // The picker's "disabled" (false when detached), tracked or not.
    bool is_disabled() const;
    bool is_disabled_untracked() const;
};

// --- the root ---

#define KIV_COLOR_PICKER_PROPS(X)                                                           \
    X(value, value, "value", std::optional<Hsla>, std::nullopt, "string")                   \
    X(value, default_value, "defaultValue", Hsla, (Hsla{0, 0, 0, 1}), "string")             \
    X(value, format, "format", ColorFormat, ColorFormat::Hex, "")                          \
    X(value, disabled, "disabled", bool, false, "")                                         \
    X(children, children, "children")

struct ColorPickerProps {
    KIV_PROPS_RECORD(ColorPickerProps, KIV_COLOR_PICKER_PROPS)
};

// "change" and "changeEnd", with {value: "#rrggbbaa", formatted}.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_COLOR_PICKER_EVENTS(X)                                                                  \
    X(Change, changed, "change", "", "event", ((Hsla, color), (std::string, formatted)),            \
      (put, "value", color.to_js_text()), (put, "formatted", formatted))                            \
    X(ChangeEnd, change_ended, "changeEnd", "", "event", ((Hsla, color), (std::string, formatted)), \
      (put, "value", color.to_js_text()), (put, "formatted", formatted))

struct ColorPickerEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(ColorPickerEvent, KIV_COLOR_PICKER_EVENTS)
    bool end = false;
    Hsla color;
    std::string formatted;
    Kind kind = Kind::Change;

    ColorPickerEvent() = default;
    ColorPickerEvent(bool end_, Hsla color_, std::string formatted_)
        : end(end_),
          color(color_),
          formatted(std::move(formatted_)),
          kind(end_ ? Kind::ChangeEnd : Kind::Change) {}
};

struct ColorPicker {
    using Props = ColorPickerProps;
    using Event = ColorPickerEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::color_picker::ColorPicker";
    static ElNode view(Props& props, uint32_t emitter);
};

// --- keyboard steps ---

// Which way a key moves a control: along its first axis, along the area's vertical axis, or to an
// end of the range; `amount` counts steps (not read for the ends).
struct Nudge {
    enum class Kind : uint8_t { X, Y, Min, Max };
    Kind kind = Kind::X;
    double amount = 0;
    bool operator==(const Nudge&) const = default;
};

// --- the slider controller ---

// The controller behind a colour slider: the picker's colour mapped to a position along a track of
// one channel and back. Copies share their signals and props.
struct SliderCtl {
    Picker picker;
    Prop<ColorSpace> space;
    Prop<ColorChannel> channel;
    Prop<bool> own_disabled;
    Memo<bool> reversed;
    Signal<Bounds> bounds;
    Stored<std::optional<double>> anchor;
    Axis axis = Axis::Horizontal;

    // Tracked reads.
    std::pair<ColorSpace, ColorChannel> pair() const;
    Spec spec() const;
    double value() const;
    double fraction() const;
    bool disabled() const;

    // Handlers (untracked reads).
    void set_at(double position) const;
    void press_track(const kiv_core::element::responder::ResponderEvent& e) const;
    void press_thumb() const;
    void drag_by(const kiv_core::element::responder::ResponderEvent& e) const;
    void end_drag() const;
    void nudge(const Nudge& n) const;

    double length() const;
    std::pair<ColorSpace, ColorChannel> pair_untracked() const;
};

// --- the parts ---

#define KIV_COLOR_SLIDER_PROPS(X)                                                                    \
    X(value, color_space, "colorSpace", ColorSpace, ColorSpace::Hsb, "")                             \
    X(value, channel, "channel", ColorChannel, ColorChannel::Hue, "")                                \
    X(value, axis, "axis", Axis, Axis::Horizontal, "")                                               \
    X(value, disabled, "disabled", bool, false, "")                                                  \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, track_class, "trackClass", std::optional<SharedString>, std::nullopt, "")               \
    X(value, track_style, "trackStyle", Style, Style{}, "")                                          \
    X(value, thumb_class, "thumbClass", std::optional<SharedString>, std::nullopt, "")               \
    X(value, thumb_style, "thumbStyle", Style, Style{}, "")                                          \
    X(value, fill_thumb, "fillThumb", bool, false, "")                                               \
    X(value, checkerboard_color, "checkerboardColor", std::optional<Hsla>, std::nullopt, "string")   \
    X(value, checkerboard_size, "checkerboardSize", Points, Points(4), "")

struct ColorSliderProps {
    KIV_PROPS_RECORD(ColorSliderProps, KIV_COLOR_SLIDER_PROPS)
};

struct ColorSlider {
    using Props = ColorSliderProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::color_picker::ColorSlider";
    static ElNode view(Props& props, uint32_t emitter);
};

#define KIV_COLOR_AREA_PROPS(X)                                                                      \
    X(value, disabled, "disabled", bool, false, "")                                                  \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, panel_class, "panelClass", std::optional<SharedString>, std::nullopt, "")               \
    X(value, panel_style, "panelStyle", Style, Style{}, "")                                          \
    X(value, thumb_class, "thumbClass", std::optional<SharedString>, std::nullopt, "")               \
    X(value, thumb_style, "thumbStyle", Style, Style{}, "")                                          \
    X(value, fill_thumb, "fillThumb", bool, false, "")

struct ColorAreaProps {
    KIV_PROPS_RECORD(ColorAreaProps, KIV_COLOR_AREA_PROPS)
};

struct ColorArea {
    using Props = ColorAreaProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::color_picker::ColorArea";
    static ElNode view(Props& props, uint32_t emitter);
};

#define KIV_COLOR_FIELD_PROPS(X)                                                                     \
    X(value, channel, "channel", std::optional<ColorChannel>, std::nullopt, "")                      \
    X(value, color_space, "colorSpace", ColorSpace, ColorSpace::Hsb, "")                             \
    X(value, format, "format", ColorFormat, ColorFormat::Hex, "")                                    \
    X(value, disabled, "disabled", bool, false, "")                                                  \
    X(value, placeholder, "placeholder", std::optional<SharedString>, std::nullopt, "")              \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "")

struct ColorFieldProps {
    KIV_PROPS_RECORD(ColorFieldProps, KIV_COLOR_FIELD_PROPS)
};

struct ColorField {
    using Props = ColorFieldProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::color_picker::ColorField";
    static ElNode view(Props& props, uint32_t emitter);
};

#define KIV_COLOR_SWATCH_PROPS(X)                                                                    \
    X(value, color, "color", std::optional<Hsla>, std::nullopt, "string")                            \
    X(value, disabled, "disabled", bool, false, "")                                                  \
    X(value, selected_style, "selectedStyle", Style, Style{}, "")                                    \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, checkerboard_color, "checkerboardColor", std::optional<Hsla>, std::nullopt, "string")   \
    X(value, checkerboard_size, "checkerboardSize", Points, Points(4), "")                           \
    X(children, children, "children")

struct ColorSwatchProps {
    KIV_PROPS_RECORD(ColorSwatchProps, KIV_COLOR_SWATCH_PROPS)
};

// "press" of a swatch: {color: "#rrggbbaa"}.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_COLOR_SWATCH_EVENTS(X) \
    X(Press, press, "press", "", "event", ((Hsla, color)), (put, "color", color.to_js_text()))

struct ColorSwatchEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(ColorSwatchEvent, KIV_COLOR_SWATCH_EVENTS)
    Kind kind = Kind::Press;
    Hsla color;
};

struct ColorSwatch {
    using Props = ColorSwatchProps;
    using Event = ColorSwatchEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::color_picker::ColorSwatch";
    static ElNode view(Props& props, uint32_t emitter);
};

#define KIV_COLOR_EYE_DROPPER_PROPS(X)                                                               \
    X(value, disabled, "disabled", bool, false, "")                                                  \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(children, children, "children")

struct ColorEyeDropperProps {
    KIV_PROPS_RECORD(ColorEyeDropperProps, KIV_COLOR_EYE_DROPPER_PROPS)
};

// "pick" of the eye dropper: {color: "#rrggbbaa"}.
#define KIV_COLOR_EYE_DROPPER_EVENTS(X) \
    X(Pick, pick, "pick", "", "event", ((Hsla, color)), (put, "color", color.to_js_text()))

struct ColorEyeDropperEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(ColorEyeDropperEvent, KIV_COLOR_EYE_DROPPER_EVENTS)
    Kind kind = Kind::Pick;
    Hsla color;
};

struct ColorEyeDropper {
    using Props = ColorEyeDropperProps;
    using Event = ColorEyeDropperEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::color_picker::ColorEyeDropper";
    static ElNode view(Props& props, uint32_t emitter);
};

// --- shared pieces ---

// The backdrop of alternate squares of `color` with side `side` (at least 1 point), present while
// the colour is given. Above `CHECKERBOARD_MOST` squares the side grows until they fit.
inline constexpr size_t CHECKERBOARD_MOST = 65536;
ElNode checkerboard(Prop<std::optional<Hsla>> color, Prop<Points> side);
// The squares a canvas of `width` × `height` fills: (x, y, side) of each, row by row.
struct Square {
    float x = 0;
    float y = 0;
    float side = 0;
    bool operator==(const Square&) const = default;
};
std::vector<Square> checkerboard_squares(float width, float height, float side);

}  // namespace kiv_base::color_picker
