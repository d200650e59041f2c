#include "kiv-base/color_picker/color_picker.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/color/js_value.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kiv_base::color_picker {

namespace {

namespace reactive = kiv_core::element::reactive;
using kiv_core::element::builder::View;
using kiv_core::style::Color;

// The channel value `v` clamped to the range, snapped to the step grid from the minimum and rounded
// to the shown decimals, halves away from zero each time.
double snapped(double v, const Spec& spec) {
    v = std::clamp(v, spec.min, spec.max);
    v = spec.min + spec.step * std::round((v - spec.min) / spec.step);
    v = std::min(v, spec.max);
    const double scale = std::pow(10.0, spec.decimals);
    return std::round(v * scale) / scale;
}

}  // namespace

// --- the picker context ---

Picker Picker::detached() {
    Picker p;
    p.model = Signal<Model>::new_(Model::from_hsla(Hsla{0, 0, 0, 1}, nullptr));
    p.history = reactive::stored(std::vector<Emitted>{});
    return p;
}

std::optional<Picker> Picker::nearest() { return reactive::use_context<Picker>(); }

Picker Picker::find(std::string_view part) {
    if (auto found = nearest()) return *found;
    kiv_core::log::warn(LOG_TARGET, "`{}` is outside a `ColorPicker`: its color goes nowhere", part);
    return detached();
}

void Picker::set(const Model& next) const {
    if (model.get_untracked() == next) return;
    model.set(next);
    emit(false);
}

void Picker::emit(bool end) const {
    if (!instance) return;
    const Model now = model.get_untracked();
    const ColorFormat form = format ? format->get_untracked() : ColorFormat::Hex;
    std::string text = now.format(form);
    const Emitted entry{now.packed(), Color::parse(text)};
    history.with([&](std::vector<Emitted>& list) {
        if (list.size() >= HISTORY_LIMIT) list.erase(list.begin(), list.begin() + (list.size() - HISTORY_LIMIT + 1));
        list.push_back(entry);
    });
    reactive::emit(*instance, std::make_unique<ColorPickerEvent>(end, now.to_hsla(), std::move(text)));
}

bool Picker::is_disabled() const { return disabled && disabled->get(); }
bool Picker::is_disabled_untracked() const { return disabled && disabled->get_untracked(); }

// --- the root ---

KIV_PROPS_DEFINE(ColorPickerProps, KIV_COLOR_PICKER_PROPS)

KIV_EVENTS_DEFINE(ColorPickerEvent, KIV_COLOR_PICKER_EVENTS)

ElNode ColorPicker::view(Props& props, uint32_t emitter) {
    const Hsla start = props.value.get_untracked().value_or(props.default_value.get_untracked());
    Picker picker;
    picker.instance = emitter;
    picker.disabled = props.disabled;
    picker.format = props.format;
    picker.model = Signal<Model>::new_(Model::from_hsla(start, nullptr));
    picker.history = reactive::stored(std::vector<Emitted>{});

    // A "value" that is one of the picker's own emissions coming back leaves the model alone; any
    // other replaces it (carrying over what a grey cannot express). No event either way.
    const Prop<std::optional<Hsla>> value = props.value;
    reactive::create_effect([picker, value] {
        const std::optional<Hsla> given = value.get();
        if (!given) return;
        const Color c = Color::from(*given);
        const bool echoed = picker.history.with([&](std::vector<Emitted>& list) {
            const auto hit = std::find_if(list.begin(), list.end(),
                                          [&](const Emitted& e) { return e.model == c || (e.text && *e.text == c); });
            if (hit == list.end()) {
                list.clear();
                return false;
            }
            list.erase(list.begin(), hit + 1);
            return true;
        });
        if (echoed) return;
        const Model now = picker.model.get_untracked();
        if (now.packed() != c) picker.model.set(Model::from_hsla(*given, &now));
    });

    reactive::provide_context(picker);
    return View().disabled(props.disabled).child(props.children);
}

// --- the slider controller ---

std::pair<ColorSpace, ColorChannel> SliderCtl::pair() const {
    const ColorSpace s = space.get();
    return {s, resolve_channel(s, channel.get())};
}

std::pair<ColorSpace, ColorChannel> SliderCtl::pair_untracked() const {
    const ColorSpace s = space.get_untracked();
    return {s, resolve_channel(s, channel.get_untracked())};
}

Spec SliderCtl::spec() const {
    const auto [s, c] = pair();
    return spec_of(s, c);
}

double SliderCtl::value() const {
    const auto [s, c] = pair();
    return picker.model.get().channel_value(s, c);
}

double SliderCtl::fraction() const {
    const double f = value() / spec().max;
    return std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
}

bool SliderCtl::disabled() const { return own_disabled.get() || picker.is_disabled(); }

double SliderCtl::length() const {
    const Bounds b = bounds.get_untracked();
    return axis == Axis::Horizontal ? double(b.size.width.value) : double(b.size.height.value);
}

void SliderCtl::set_at(double position) const {
    const double L = length();
    if (!(L > 0) || std::isnan(position)) return;
    const auto [s, c] = pair_untracked();
    const Spec sp = spec_of(s, c);
    const double f = std::clamp(position / L, 0.0, 1.0);
    const double v = snapped(sp.min + f * (sp.max - sp.min), sp);
    picker.set(picker.model.get_untracked().with_channel(s, c, v));
}

void SliderCtl::press_track(const kiv_core::element::responder::ResponderEvent& e) const {
    const Bounds b = bounds.get_untracked();
    const double x = e.location.x.value, y = e.location.y.value;
    const double x0 = b.origin.x.value, y0 = b.origin.y.value;
    const double w = b.size.width.value, h = b.size.height.value;
    double p = 0;
    if (axis == Axis::Horizontal)
        p = reversed.get_untracked() ? x0 + w - x : x - x0;
    else
        p = y0 + h - y;
    anchor.replace(p);
    set_at(p);
}

void SliderCtl::press_thumb() const {
    const double f = reactive::untracked([this] { return fraction(); });
    anchor.replace(f * length());
}

void SliderCtl::drag_by(const kiv_core::element::responder::ResponderEvent& e) const {
    const double dx = e.pan.translation.x.value, dy = e.pan.translation.y.value;
    double d = -dy;
    if (axis == Axis::Horizontal) d = reversed.get_untracked() ? -dx : dx;
    if (const std::optional<double> a = anchor.get()) set_at(*a + d);
}

void SliderCtl::end_drag() const {
    if (anchor.replace(std::nullopt)) picker.emit(true);
}

void SliderCtl::nudge(const Nudge& n) const {
    const bool off = reactive::untracked([this] { return disabled(); });
    if (off) return;
    const auto [s, c] = pair_untracked();
    const Spec sp = spec_of(s, c);
    const Model now = picker.model.get_untracked();
    double target = sp.min;
    switch (n.kind) {
        case Nudge::Kind::X:
        case Nudge::Kind::Y: target = now.channel_value(s, c) + n.amount * sp.step; break;
        case Nudge::Kind::Min: target = sp.min; break;
        case Nudge::Kind::Max: target = sp.max; break;
    }
    picker.set(now.with_channel(s, c, snapped(target, sp)));
    picker.emit(true);
}

// --- events of the swatch and the eye dropper ---

KIV_EVENTS_DEFINE(ColorSwatchEvent, KIV_COLOR_SWATCH_EVENTS)
KIV_EVENTS_DEFINE(ColorEyeDropperEvent, KIV_COLOR_EYE_DROPPER_EVENTS)

}  // namespace kiv_base::color_picker
