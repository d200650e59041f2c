#include "kiv-core/ops/decode.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "kiv-core/css/color.h"
#include "kiv-core/js/animation.h"
#include "kiv-core/js/host/script_input.h"
#include "kiv-core/js/host/values.h"
#include "kiv-core/log/quote.h"
#include "kiv-core/style/color.h"

namespace kiv_core::ops {

namespace {

using element::JsKind;
using element::JsOwned;
using js::host::ScriptInput;
namespace host_values = js::host_values;

// A field of an object; a missing field, a failing read or a non-object gives undefined.
JsOwned field(JsIn object, std::string_view name) {
    if (auto f = object.field(name)) return std::move(*f);
    return object.host.own(object.host.undefined());
}

bool is_object(JsIn v) { return v.kind() == JsKind::Object; }

// Value forms ----------------------------------------------------------------------------------

bool flag(JsIn v) { return v.as_bool() == true; }
bool flag_true(JsIn v) { return v.as_bool() != false; }
std::optional<bool> opt_flag(JsIn v) { return v.as_bool(); }
float number(JsIn v, float fallback) {
    auto n = v.as_number();
    return n ? static_cast<float>(*n) : fallback;
}
std::optional<float> opt_number(JsIn v) {
    auto n = v.as_number();
    if (!n) return std::nullopt;
    return static_cast<float>(*n);
}
uint32_t count_of(double d) {
    if (std::isnan(d) || d <= 0) return 0;
    if (d >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(d);
}
uint32_t count(JsIn v, uint32_t fallback) {
    auto n = v.as_number();
    return n ? count_of(*n) : fallback;
}
std::optional<uint32_t> opt_count(JsIn v) {
    auto n = v.as_number();
    if (!n) return std::nullopt;
    return count_of(*n);
}
std::string text(JsIn v) { return v.as_string().value_or(std::string()); }
std::optional<std::string> opt_text(JsIn v) {
    auto s = v.as_string();
    if (!s || s->empty()) return std::nullopt;
    return s;
}
SharedString shared_text(JsIn v) {
    auto s = v.as_string();
    if (!s || s->empty()) return SharedString();
    return SharedString(*s);
}
std::optional<SharedString> opt_shared(JsIn v) {
    auto s = opt_text(v);
    if (!s) return std::nullopt;
    return SharedString(*s);
}
template <class T>
T keyword(JsIn v, T fallback) {
    if (auto s = v.as_string())
        if (auto k = parse_keyword<T>(*s)) return *k;
    return fallback;
}
template <class T>
std::optional<T> opt_keyword(JsIn v) {
    if (auto s = v.as_string()) return parse_keyword<T>(*s);
    return std::nullopt;
}
float clamp_min0(float f) { return std::isnan(f) ? f : std::max(f, 0.0f); }
std::optional<float> opt_clamp_min0(std::optional<float> f) {
    if (!f) return f;
    return clamp_min0(*f);
}

// An animated value reference: an object with a numeric "__av" (the node id) and, optionally,
// "__gen" (its generation).
std::optional<AnimatedRef> animated(JsIn v) {
    if (!is_object(v)) return std::nullopt;
    auto id = field(v, "__av");
    auto n = id.in().as_number();
    if (!n) return std::nullopt;
    auto gen = field(v, "__gen");
    return AnimatedRef{count_of(*n), count_of(gen.in().as_number().value_or(0))};
}

EdgeValues edges(JsIn v) {
    if (!is_object(v)) return {};
    return EdgeValues{number(field(v, "top").in(), 0), number(field(v, "right").in(), 0),
                      number(field(v, "bottom").in(), 0), number(field(v, "left").in(), 0)};
}

// Truthiness by script rules.
bool truthy(JsIn v) {
    switch (v.kind()) {
    case JsKind::Undefined:
    case JsKind::Null: return false;
    case JsKind::Bool: return v.as_bool() == true;
    case JsKind::Number: {
        double n = v.as_number().value_or(0);
        return n != 0 && !std::isnan(n);
    }
    case JsKind::String: return !v.as_string().value_or("").empty();
    default: return true;
    }
}

Decoding<Prop> P(Prop p) { return Decoding<Prop>(std::move(p)); }

// Structured values ----------------------------------------------------------------------------

ListContentStyle content_style(JsIn v) {
    if (!is_object(v)) return {};
    auto get = [&](std::string_view name) { return opt_number(field(v, name).in()); };
    auto first = [](std::initializer_list<std::optional<float>> chain) {
        for (auto& c : chain)
            if (c) return *c;
        return 0.0f;
    };
    auto padding = get("padding"), horizontal = get("paddingHorizontal"), vertical = get("paddingVertical");
    auto gap = get("gap");
    return ListContentStyle{first({get("paddingTop"), vertical, padding}),
                            first({get("paddingRight"), horizontal, padding}),
                            first({get("paddingBottom"), vertical, padding}),
                            first({get("paddingLeft"), horizontal, padding}),
                            first({get("rowGap"), gap}),
                            first({get("columnGap"), gap})};
}

ListSlot slot(JsIn v) {
    if (auto n = v.as_number()) return ListSlot{ListSlot::Kind::Item, count_of(*n)};
    if (auto s = v.as_string()) {
        if (*s == "header") return ListSlot{ListSlot::Kind::Header, 0};
        if (*s == "footer") return ListSlot{ListSlot::Kind::Footer, 0};
        return ListSlot{ListSlot::Kind::None, 0};
    }
    return ListSlot{ListSlot::Kind::Item, 0};
}

ListSplice splice(JsIn v) {
    uint32_t parts[3] = {0, 0, 0};
    auto len = v.array_len();
    if (len && *len) {
        for (size_t i = 0; i < std::min<size_t>(**len, 3); ++i) {
            if (auto item = v.index(i)) parts[i] = count(item->in(), 0);
        }
    }
    return ListSplice{parts[0], parts[1], parts[2]};
}

template <class F>
void each_element(JsIn v, F&& f) {
    auto len = v.array_len();
    if (!len || !*len) return;
    for (size_t i = 0; i < **len; ++i)
        if (auto item = v.index(i)) f(item->in());
}

std::vector<uint32_t> indices(JsIn v) {
    std::vector<uint32_t> out;
    each_element(v, [&](JsIn e) {
        if (auto n = e.as_number(); n && *n >= 0) out.push_back(count_of(*n));
    });
    return out;
}

std::vector<float> numbers(JsIn v) {
    std::vector<float> out;
    each_element(v, [&](JsIn e) {
        if (auto n = e.as_number()) out.push_back(static_cast<float>(*n));
    });
    return out;
}

std::vector<std::string> class_list(JsIn v) {
    std::vector<std::string> out;
    if (!is_object(v)) return out;
    auto keys = v.keys();
    if (!keys) return out;
    for (auto& key : *keys)
        if (truthy(field(v, key).in())) out.push_back(key);
    return out;
}

uint8_t orientations(JsIn v) {
    uint8_t bits = 0;
    each_element(v, [&](JsIn e) {
        auto s = e.as_string();
        if (!s) return;
        if (*s == "portrait")
            bits |= 1;
        else if (*s == "portrait-upside-down")
            bits |= 2;
        else if (*s == "landscape-left")
            bits |= 4;
        else if (*s == "landscape-right")
            bits |= 8;
        else if (*s == "landscape")
            bits |= 12;
    });
    return bits;
}

std::optional<OverlayAnchor> overlay_anchor(JsIn v) {
    // An element wins whatever else the object holds; then a point; then a rectangle.
    if (auto node = v.host.node(v.raw)) return OverlayAnchor{1, *node, {}};
    if (!is_object(v)) return std::nullopt;
    auto x = field(v, "x").in().as_number(), y = field(v, "y").in().as_number();
    if (x && y) return OverlayAnchor{2, 0, {float(*x), float(*y), 0, 0}};
    auto origin = field(v, "origin");
    auto size = field(v, "size");
    if (is_object(origin.in()) && is_object(size.in())) {
        auto ox = field(origin.in(), "x").in().as_number(), oy = field(origin.in(), "y").in().as_number();
        auto w = field(size.in(), "width").in().as_number(), h = field(size.in(), "height").in().as_number();
        if (ox && oy && w && h)
            return OverlayAnchor{3, 0, {float(*ox), float(*oy), *w > 0 ? float(*w) : 0.0f, *h > 0 ? float(*h) : 0.0f}};
    }
    return std::nullopt;
}

// The window edge or corner a view resizes, by its camelCase name: "top" 0, "bottom" 1, "left" 2,
// "right" 3, "topLeft" 4, "topRight" 5, "bottomLeft" 6, "bottomRight" 7; anything else, a number
// or a kebab-case name among them, is no edge.
std::optional<uint8_t> resize_edge(JsIn v) {
    static constexpr std::string_view names[] = {"top",     "bottom",   "left",       "right",
                                                 "topLeft", "topRight", "bottomLeft", "bottomRight"};
    auto s = v.as_string();
    if (!s) return std::nullopt;
    for (uint8_t i = 0; i < std::size(names); ++i)
        if (*s == names[i]) return i;
    return std::nullopt;
}

using Handler = std::function<Decoding<Prop>(JsIn, HostCx&)>;

// The names of step 1 that do not look at the family mask.
const std::unordered_map<std::string_view, Handler>& main_names() {
    static const std::unordered_map<std::string_view, Handler> names = {
        {"component", [](JsIn v, HostCx&) { return P(prop::Component{shared_text(v)}); }},
        {"componentSlot", [](JsIn v, HostCx&) { return P(prop::ComponentSlot{shared_text(v)}); }},
        {"componentRender", [](JsIn v, HostCx&) { return P(prop::ComponentRender{shared_text(v)}); }},
        {"source", [](JsIn v, HostCx&) { return P(prop::Source{opt_shared(v)}); }},
        {"uniforms", [](JsIn v, HostCx& cx) {
             return P(prop::Uniforms{host_values::uniforms(ScriptInput(v), cx.warnings)});
         }},
        {"progress", [](JsIn v, HostCx&) {
             // Anything but a number or an animated value is no progress: zero.
             return P(prop::Progress{host_values::progress(ScriptInput(v)).value_or(ShaderProgress::constant(0))});
         }},
        {"maxSampleOffset", [](JsIn v, HostCx&) { return P(prop::MaxSampleOffset{number(v, 0)}); }},
        {"duration", [](JsIn v, HostCx&) { return P(prop::Duration{opt_number(v)}); }},
        {"fallback", [](JsIn v, HostCx&) {
             return P(prop::Fallback{keyword(v, TransitionFallback::Fade)});
         }},
        {"transitionShader", [](JsIn v, HostCx& cx) {
             return P(prop::TransitionShader{host_values::nav_shader(ScriptInput(v), cx.warnings)});
         }},
        {"horizontal", [](JsIn v, HostCx&) { return P(prop::Horizontal{flag(v)}); }},
        {"scrollbar", [](JsIn v, HostCx&) {
             if (v.as_bool() == false) return P(prop::Scrollbar{{ScrollbarSetting::Kind::Hidden, {}}});
             if (is_object(v)) {
                 // Options are kept as JSON, bounded in depth and size.
                 const element::Json whole = v.to_json().value_or(nullptr);
                 return P(prop::Scrollbar{{ScrollbarSetting::Kind::Custom,
                                           JsonValue{js::host_values::json_of(js::host::JsonInput{&whole})}}});
             }
             return P(prop::Scrollbar{{}});
         }},
        {"refreshing", [](JsIn v, HostCx&) { return P(prop::Refreshing{flag(v)}); }},
        {"count", [](JsIn v, HostCx&) { return P(prop::Count{count(v, 0)}); }},
        {"estimatedItemSize", [](JsIn v, HostCx&) { return P(prop::EstimatedItemSize{number(v, 50)}); }},
        {"slot", [](JsIn v, HostCx&) { return P(prop::Slot{slot(v)}); }},
        {"numColumns", [](JsIn v, HostCx&) { return P(prop::NumColumns{std::max(count(v, 1), 1u)}); }},
        {"splice", [](JsIn v, HostCx&) { return P(prop::Splice{splice(v)}); }},
        {"inverted", [](JsIn v, HostCx&) { return P(prop::Inverted{flag(v)}); }},
        {"maintainVisibleContentPosition", [](JsIn v, HostCx&) {
             std::optional<float> threshold;
             if (is_object(v)) threshold = opt_clamp_min0(opt_number(field(v, "autoscrollToBottomThreshold").in()));
             return P(prop::MaintainVisibleContentPosition{threshold});
         }},
        {"alignment", [](JsIn v, HostCx&) { return P(prop::Alignment{keyword(v, ListAlignment::Top)}); }},
        {"stickyHeaderIndices", [](JsIn v, HostCx&) { return P(prop::StickyHeaderIndices{indices(v)}); }},
        {"stickyHeaderOffset", [](JsIn v, HostCx&) -> Decoding<Prop> {
             if (auto n = v.as_number()) return P(prop::StickyHeaderOffset{static_cast<float>(*n)});
             if (auto a = animated(v)) return P(prop::StickyHeaderOffsetValue{a});
             return InvalidValue{};
         }},
        {"viewport", [](JsIn v, HostCx&) { return P(prop::Viewport{keyword(v, ListViewport::Own)}); }},
        {"contentStyle", [](JsIn v, HostCx&) { return P(prop::ContentStyle{content_style(v)}); }},
        {"viewabilityConfig", [](JsIn v, HostCx&) {
             return P(prop::ViewabilityConfig{decode_viewability(v)});
         }},
        {"loadMoreThreshold", [](JsIn v, HostCx&) { return P(prop::LoadMoreThreshold{number(v, 1)}); }},
        {"loadMoreAtStartThreshold", [](JsIn v, HostCx&) {
             return P(prop::LoadMoreAtStartThreshold{number(v, 1)});
         }},
        {"cellIndex", [](JsIn v, HostCx&) { return P(prop::CellIndex{count(v, 0)}); }},
        {"scrollValue", [](JsIn v, HostCx&) { return P(prop::ScrollValue{animated(v)}); }},
        {"pullValue", [](JsIn v, HostCx&) { return P(prop::PullValue{animated(v)}); }},
        // scrolling
        {"pagingEnabled", [](JsIn v, HostCx&) { return P(prop::Scroll{scroll_prop::PagingEnabled{flag(v)}}); }},
        {"snapToInterval", [](JsIn v, HostCx&) {
             return P(prop::Scroll{scroll_prop::SnapToInterval{number(v, 0)}});
         }},
        {"snapToAlignment", [](JsIn v, HostCx&) {
             return P(prop::Scroll{scroll_prop::SnapToAlignment{keyword(v, SnapAlignment::Start)}});
         }},
        {"decelerationRate", [](JsIn v, HostCx&) {
             float rate = 0;
             if (auto s = v.as_string()) rate = *s == "normal" ? 0.998f : *s == "fast" ? 0.99f : 0.0f;
             else if (auto n = v.as_number()) rate = static_cast<float>(*n);
             return P(prop::Scroll{scroll_prop::DecelerationRate{rate}});
         }},
        {"bounces", [](JsIn v, HostCx&) { return P(prop::Scroll{scroll_prop::Bounces{flag_true(v)}}); }},
        {"contentInset", [](JsIn v, HostCx&) { return P(prop::Scroll{scroll_prop::ContentInset{edges(v)}}); }},
        {"contentOffset", [](JsIn v, HostCx&) {
             ContentOffsetValue offset;
             if (is_object(v)) offset = {number(field(v, "x").in(), 0), number(field(v, "y").in(), 0)};
             return P(prop::Scroll{scroll_prop::ContentOffset{offset}});
         }},
        {"keyboardShouldPersistTaps", [](JsIn v, HostCx&) {
             KeyboardPersistTaps taps = KeyboardPersistTaps::Never;
             if (v.as_bool() == true) taps = KeyboardPersistTaps::Always;
             else taps = keyword(v, KeyboardPersistTaps::Never);
             return P(prop::Scroll{scroll_prop::KeyboardShouldPersistTaps{taps}});
         }},
        {"scrollEventThrottle", [](JsIn v, HostCx&) {
             return P(prop::Scroll{scroll_prop::ScrollEventThrottle{number(v, 0)}});
         }},
        {"disableIntervalMomentum", [](JsIn v, HostCx&) {
             return P(prop::Scroll{scroll_prop::DisableIntervalMomentum{flag(v)}});
         }},
        {"minimumZoomScale", [](JsIn v, HostCx&) {
             return P(prop::Scroll{scroll_prop::MinimumZoomScale{number(v, 1)}});
         }},
        {"maximumZoomScale", [](JsIn v, HostCx&) {
             return P(prop::Scroll{scroll_prop::MaximumZoomScale{number(v, 1)}});
         }},
        {"zoomScale", [](JsIn v, HostCx&) { return P(prop::Scroll{scroll_prop::ZoomScale{number(v, 1)}}); }},
        {"bouncesZoom", [](JsIn v, HostCx&) { return P(prop::Scroll{scroll_prop::BouncesZoom{flag_true(v)}}); }},
        {"zoomable", [](JsIn v, HostCx&) { return P(prop::Scroll{scroll_prop::Zoomable{flag_true(v)}}); }},
        {"centerContent", [](JsIn v, HostCx&) { return P(prop::Scroll{scroll_prop::CenterContent{flag(v)}}); }},
        {"refreshIndicator", [](JsIn v, HostCx&) {
             std::optional<float> height;
             if (is_object(v)) height = opt_clamp_min0(opt_number(field(v, "height").in()));
             return P(prop::Scroll{scroll_prop::RefreshIndicator{height}});
         }},
        {"snapToOffsets", [](JsIn v, HostCx&) { return P(prop::Scroll{scroll_prop::SnapToOffsets{numbers(v)}}); }},
        // text input
        {"defaultValue", [](JsIn v, HostCx&) { return P(prop::DefaultValue{text(v)}); }},
        {"masked", [](JsIn v, HostCx&) { return P(prop::Masked{flag(v)}); }},
        {"keyboardType", [](JsIn v, HostCx&) {
             return P(prop::KeyboardType{keyword(v, KeyboardType::Default)});
         }},
        {"keyboardAppearance", [](JsIn v, HostCx&) {
             return P(prop::KeyboardAppearance{keyword(v, KeyboardAppearance::Default)});
         }},
        {"returnKeyType", [](JsIn v, HostCx&) {
             return P(prop::ReturnKeyType{keyword(v, ReturnKeyType::Default)});
         }},
        {"autoCapitalize", [](JsIn v, HostCx&) {
             return P(prop::AutoCapitalize{keyword(v, AutoCapitalize::Sentences)});
         }},
        {"autoCorrect", [](JsIn v, HostCx&) { return P(prop::AutoCorrect{flag_true(v)}); }},
        {"multiline", [](JsIn v, HostCx&) { return P(prop::Multiline{flag(v)}); }},
        {"maxLength", [](JsIn v, HostCx&) { return P(prop::MaxLength{opt_count(v)}); }},
        {"readonly", [](JsIn v, HostCx&) { return P(prop::Readonly{flag(v)}); }},
        {"submitBehavior", [](JsIn v, HostCx&) {
             return P(prop::SubmitBehavior{opt_keyword<SubmitBehavior>(v)});
         }},
        {"pasteBehavior", [](JsIn v, HostCx&) {
             return P(prop::PasteBehavior{keyword(v, PasteBehavior::Insert)});
         }},
        {"autoFocus", [](JsIn v, HostCx&) { return P(prop::AutoFocus{flag(v)}); }},
        {"caret", [](JsIn v, HostCx&) { return P(prop::Caret{flag_true(v)}); }},
        {"inputAccessoryViewID", [](JsIn v, HostCx&) { return P(prop::InputAccessoryViewId{opt_text(v)}); }},
        {"autoComplete", [](JsIn v, HostCx& cx) { return P(prop::AutoComplete{decode_auto_fill(v, cx)}); }},
        {"textContentType", [](JsIn v, HostCx& cx) { return P(prop::AutoComplete{decode_auto_fill(v, cx)}); }},
        {"selectedRange", [](JsIn v, HostCx&) -> Decoding<Prop> {
             if (!is_object(v)) return InvalidValue{};
             auto start = field(v, "start").in().as_number();
             if (!start) return InvalidValue{};
             auto end = field(v, "end").in().as_number();
             return P(prop::SelectedRange{TextRange{count_of(*start), count_of(end.value_or(*start))}});
         }},
        {"keyboardDismissMode", [](JsIn v, HostCx&) {
             return P(prop::KeyboardDismissMode{keyword(v, KeyboardDismissMode::None)});
         }},
        // text
        {"allowFontScaling", [](JsIn v, HostCx&) { return P(prop::AllowFontScaling{flag_true(v)}); }},
        {"maxFontSizeMultiplier", [](JsIn v, HostCx&) {
             return P(prop::MaxFontSizeMultiplier{clamp_min0(number(v, 0))});
         }},
        {"adjustsFontSizeToFit", [](JsIn v, HostCx&) { return P(prop::AdjustsFontSizeToFit{flag(v)}); }},
        {"minimumFontScale", [](JsIn v, HostCx&) {
             float f = number(v, 0);
             return P(prop::MinimumFontScale{std::isnan(f) ? f : std::clamp(f, 0.0f, 1.0f)});
         }},
        // gestures
        {"pan", [](JsIn v, HostCx&) {
             PanValues pan;
             if (is_object(v)) pan = {animated(field(v, "x").in()), animated(field(v, "y").in())};
             return P(prop::Pan{pan});
         }},
        {"hitSlop", [](JsIn v, HostCx&) {
             if (auto n = v.as_number()) {
                 float f = static_cast<float>(*n);
                 return P(prop::HitSlop{EdgeValues{f, f, f, f}});
             }
             return P(prop::HitSlop{edges(v)});
         }},
        {"panActivation", [](JsIn v, HostCx&) { return P(prop::PanActivation{decode_pan_activation(v)}); }},
        {"delayLongPress", [](JsIn v, HostCx&) {
             return P(prop::DelayLongPress{opt_clamp_min0(opt_number(v))});
         }},
        {"ripple", [](JsIn v, HostCx&) { return P(prop::Ripple{decode_ripple(v)}); }},
        {"tooltip", [](JsIn v, HostCx&) {
             TooltipValue t;
             if (auto node = v.host.node(v.raw)) t = TooltipValue{1, *node, 0};
             return P(prop::Tooltip{t});
         }},
        {"focusable", [](JsIn v, HostCx&) { return P(prop::Focusable{opt_flag(v)}); }},
        {"pinch", [](JsIn v, HostCx&) {
             return P(prop::Pinch{is_object(v) ? animated(field(v, "scale").in()) : std::nullopt});
         }},
        {"rotation", [](JsIn v, HostCx&) {
             return P(prop::Rotation{is_object(v) ? animated(field(v, "angle").in()) : std::nullopt});
         }},
        // window
        {"windowDrag", [](JsIn v, HostCx&) { return P(prop::WindowDrag{opt_flag(v)}); }},
        {"windowControl", [](JsIn v, HostCx&) {
             return P(prop::WindowControl{opt_keyword<WindowControl>(v)});
         }},
        {"windowResize", [](JsIn v, HostCx&) { return P(prop::WindowResize{resize_edge(v)}); }},
        // appearance, classes and themes
        {"nativeID", [](JsIn v, HostCx&) { return P(prop::NativeId{opt_text(v)}); }},
        {"layoutDirectionRtl", [](JsIn v, HostCx&) { return P(prop::LayoutDirectionRtl{flag(v)}); }},
        {"appearance", [](JsIn v, HostCx&) { return P(prop::Appearance{keyword(v, Appearance::System)}); }},
        {"class", [](JsIn v, HostCx&) { return P(prop::Class{text(v)}); }},
        {"classList", [](JsIn v, HostCx&) { return P(prop::ClassList{class_list(v)}); }},
        {"classTheme", [](JsIn v, HostCx&) -> Decoding<Prop> {
             if (auto s = v.as_string()) return P(prop::ClassTheme{*s});
             return InvalidValue{};
         }},
        {"uiTheme", [](JsIn v, HostCx&) -> Decoding<Prop> {
             if (auto s = v.as_string()) return P(prop::UiTheme{*s});
             return InvalidValue{};
         }},
        {"elevation", [](JsIn v, HostCx&) { return P(prop::Elevation{number(v, 0)}); }},
        {"backdropMaterial", [](JsIn v, HostCx&) {
             return P(prop::BackdropMaterial{
                 decode_backdrop_material(v).value_or(effects::BackdropMaterial::UltraThin)});
         }},
        {"backdrop", [](JsIn v, HostCx&) { return P(prop::Backdrop{decode_macos_backdrop(v)}); }},
        {"testID", [](JsIn v, HostCx&) { return P(prop::TestId{opt_shared(v)}); }},
        {"element", [](JsIn v, HostCx&) { return P(prop::Element{opt_keyword<WebElement>(v)}); }},
        {"headerSlot", [](JsIn v, HostCx&) { return P(prop::HeaderSlot{keyword(v, HeaderSlot::Left)}); }},
    };
    return names;
}

// Step 4: screen, modal and overlay names.
std::optional<Decoding<Prop>> screen_modal_overlay(std::string_view name, JsIn v) {
    auto screen = [](ScreenProp p) { return P(prop::Screen{std::move(p)}); };
    auto modal = [](ModalProp p) { return P(prop::Modal{std::move(p)}); };
    auto overlay = [](OverlayProp p) { return P(prop::Overlay{std::move(p)}); };
    if (name == "title") return screen(screen_prop::Title{opt_shared(v)});
    if (name == "headerVisible") return screen(screen_prop::HeaderVisible{flag_true(v)});
    if (name == "hidesBottomBarWhenPushed") return screen(screen_prop::HidesBottomBarWhenPushed{flag(v)});
    if (name == "headerLargeTitle") return screen(screen_prop::HeaderLargeTitle{flag(v)});
    if (name == "headerTransparent") return screen(screen_prop::HeaderTransparent{flag(v)});
    if (name == "headerBackTitle") return screen(screen_prop::HeaderBackTitle{opt_shared(v)});
    if (name == "headerRightSystemItem")
        return screen(screen_prop::HeaderRightSystemItem{opt_keyword<HeaderSystemItem>(v)});
    if (name == "headerLeftSystemItem")
        return screen(screen_prop::HeaderLeftSystemItem{opt_keyword<HeaderSystemItem>(v)});
    if (name == "headerRightSymbol") return screen(screen_prop::HeaderRightSymbol{opt_shared(v)});
    if (name == "headerLeftSymbol") return screen(screen_prop::HeaderLeftSymbol{opt_shared(v)});
    if (name == "headerBackVisible") return screen(screen_prop::HeaderBackVisible{flag_true(v)});
    if (name == "popOnSwipe") return screen(screen_prop::PopOnSwipe{flag_true(v)});
    if (name == "popOnBack") return screen(screen_prop::PopOnBack{flag_true(v)});
    if (name == "animation") return screen(screen_prop::Animation{keyword(v, ScreenAnimation::Default)});
    if (name == "statusBar") return screen(screen_prop::StatusBar{decode_status_bar_setting(v)});
    if (name == "presentation")
        return modal(modal_prop::Presentation{keyword(v, ModalPresentation::FullScreen)});
    if (name == "statusBarTranslucent") return modal(modal_prop::StatusBarTranslucent{flag(v)});
    if (name == "supportedOrientations") return modal(modal_prop::SupportedOrientations{orientations(v)});
    if (name == "closeOnEscape") return modal(modal_prop::CloseOnEscape{flag_true(v)});
    if (name == "closeOnBackdropPress") return modal(modal_prop::CloseOnBackdropPress{flag_true(v)});
    if (name == "closeOnSwipe") return modal(modal_prop::CloseOnSwipe{flag_true(v)});
    if (name == "anchor") {
        auto anchor = overlay_anchor(v);
        if (!anchor) return Decoding<Prop>(InvalidValue{});
        return overlay(overlay_prop::Anchor{anchor});
    }
    if (name == "placement") return overlay(overlay_prop::Placement{keyword(v, Placement::Bottom)});
    if (name == "align") return overlay(overlay_prop::Align{keyword(v, Align::Center)});
    if (name == "offset") return overlay(overlay_prop::Offset{number(v, 0)});
    if (name == "margin") return overlay(overlay_prop::Margin{number(v, 0)});
    return std::nullopt;
}

template <class T, class U>
Decoding<T> map_decoding(Decoding<U> inner, std::function<T(U)> wrap) {
    if (auto* u = std::get_if<U>(&inner)) return wrap(std::move(*u));
    if (std::holds_alternative<NotAProp>(inner)) return NotAProp{};
    return InvalidValue{};
}

}  // namespace

uint32_t family_mask(Tag tag) {
    auto bits = [](std::initializer_list<int> families) {
        uint32_t m = 0;
        for (int f : families) m |= 1u << f;
        return m;
    };
    switch (tag) {
    case Tag::View: return bits({0, 13});
    case Tag::Text: return bits({0, 1});
    case Tag::Image: return bits({0, 2});
    case Tag::Scroll: return bits({0, 3, 4});
    case Tag::List: return bits({0, 3, 5});
    case Tag::Input: return bits({0, 6});
    case Tag::Screen: return bits({0, 7});
    case Tag::Modal: return bits({0, 8});
    case Tag::InputAccessory: return bits({0, 11});
    case Tag::WebView: return bits({0, 9});
    case Tag::Video: return bits({0, 10});
    case Tag::Shader: return bits({0, 13, 14});
    case Tag::ShaderEffect: return bits({0, 13, 14, 15});
    case Tag::ShaderTransition: return bits({0, 13, 14, 16});
    case Tag::ScreenEffect: return bits({0, 14, 15});
    case Tag::ScreenTransition: return bits({0, 14, 16});
    default: return bits({0});
    }
}

HostCx HostCx::for_element(Tag tag) { return HostCx{family_mask(tag), {}}; }

Decoding<Prop> decode_prop(std::string_view name, JsIn v, HostCx& cx) {
    // Step 1: the main names, with the names that look at the family mask.
    if (name == "src" && cx.admits(2)) {
        auto source = decode_image_source(v);
        return P(prop::Src{std::move(source)});
    }
    if (name == "value") {
        if (cx.families == 0 || cx.admits(16)) return P(prop::TransitionKey{host_values::transition_key(ScriptInput(v))});
        if (cx.admits(6)) return P(prop::Value{text(v)});
        return NotAProp{};
    }
    if (name == "paused" && (cx.families == 0 || cx.admits(14))) return P(prop::Paused{flag(v)});
    if (name == "placeholder" && (cx.families == 0 || cx.admits(6))) return P(prop::Placeholder{text(v)});
    if (name == "selectable") {
        if (cx.admits(13)) return P(prop::Selectable{flag(v)});
        return NotAProp{};
    }
    const auto& names = main_names();
    if (auto it = names.find(name); it != names.end()) return it->second(v, cx);
    // Step 2: image names.
    auto image = [](ImageProp p) { return P(prop::Image{std::move(p)}); };
    if (name == "placeholder" && cx.admits(2)) {
        auto source = decode_image_source(v);
        if (!source) return InvalidValue{};
        return image(image_prop::Placeholder{std::move(source)});
    }
    if (name == "blurRadius") return image(image_prop::BlurRadius{number(v, 0)});
    if (name == "fadeDuration") return image(image_prop::FadeDuration{opt_clamp_min0(opt_number(v))});
    if (name == "svgCurrentColor") return image(image_prop::SvgCurrentColor{flag(v)});
    // Step 3: accessibility.
    auto access = decode_accessibility_prop(name, v, cx);
    if (auto* a = std::get_if<AccessibilityProp>(&access)) return P(prop::Accessibility{std::move(*a)});
    if (std::holds_alternative<InvalidValue>(access)) return InvalidValue{};
    // Step 4: screen, modal and overlay.
    if (auto d = screen_modal_overlay(name, v)) return std::move(*d);
    // Step 5: web view and video.
    auto native = decode_native_prop(name, v, cx);
    if (auto* n = std::get_if<NativeProp>(&native)) return P(prop::Native{std::move(*n)});
    if (std::holds_alternative<InvalidValue>(native)) return InvalidValue{};
    return NotAProp{};
}

Decoding<AccessibilityProp> decode_accessibility_prop(std::string_view name, JsIn v, HostCx& cx) {
    using AP = AccessibilityProp;
    if (name == "accessible") return AP(accessibility_prop::Accessible{opt_flag(v)});
    if (name == "accessibilityLabel") return AP(accessibility_prop::Label{opt_shared(v)});
    if (name == "accessibilityHint") return AP(accessibility_prop::Hint{opt_shared(v)});
    if (name == "accessibilityDescription") return AP(accessibility_prop::Description{opt_shared(v)});
    if (name == "role") {
        AccessibilityRole role = AccessibilityRole::None;
        if (auto s = v.as_string()) {
            if (auto r = parse_keyword<AccessibilityRole>(*s))
                role = *r;
            else
                cx.warnings.push_back(fmt::format("unknown role `{}`", *s));
        }
        return AP(accessibility_prop::Role{role});
    }
    if (name == "accessibilityState") return AP(accessibility_prop::State{decode_accessibility_state(v)});
    if (name == "accessibilityValue") return AP(accessibility_prop::Value{decode_accessibility_value(v)});
    if (name == "accessibilityElementsHidden") return AP(accessibility_prop::ElementsHidden{flag(v)});
    if (name == "importantForAccessibility") {
        ImportantForAccessibility importance;
        auto s = v.as_string().value_or("");
        if (s == "no")
            importance = {0, false};
        else if (s == "yes")
            importance = {1, false};
        else if (s == "no-hide-descendants")
            importance = {0, true};
        return AP(accessibility_prop::ImportantForAccessibility{importance});
    }
    if (name == "accessibilityLiveRegion")
        return AP(accessibility_prop::LiveRegion{keyword(v, LiveRegion::None)});
    if (name == "accessibilityActions")
        return AP(accessibility_prop::Actions{decode_accessibility_actions(v)});
    if (name == "accessibilityLevel") {
        std::optional<uint32_t> level;
        if (auto n = v.as_number(); n && std::trunc(*n) == *n && *n >= 1 && *n <= 4294967295.0)
            level = static_cast<uint32_t>(*n);
        return AP(accessibility_prop::Level{level});
    }
    return NotAProp{};
}

Decoding<NativeProp> decode_native_prop(std::string_view name, JsIn v, HostCx& cx) {
    using NP = NativeProp;
    if (name == "src") {
        if (cx.families == 0 || cx.admits(9) || cx.admits(10)) return NP(native_prop::Src{opt_shared(v)});
        return NotAProp{};
    }
    if (name == "paused") {
        if (cx.families == 0 || cx.admits(10)) return NP(native_prop::Paused{flag(v)});
        return NotAProp{};
    }
    if (name == "disabled") return NP(native_prop::Disabled{flag(v)});
    if (name == "html") return NP(native_prop::Html{opt_shared(v)});
    if (name == "baseUrl") return NP(native_prop::BaseUrl{opt_shared(v)});
    if (name == "injectedJavaScript") return NP(native_prop::InjectedJavaScript{opt_shared(v)});
    if (name == "injectedJavaScriptBeforeContentLoaded")
        return NP(native_prop::InjectedJavaScriptBeforeContentLoaded{opt_shared(v)});
    if (name == "userAgent") return NP(native_prop::UserAgent{opt_shared(v)});
    if (name == "scrollable") return NP(native_prop::Scrollable{flag_true(v)});
    if (name == "javaScriptEnabled") return NP(native_prop::JavaScriptEnabled{flag_true(v)});
    if (name == "allowsBackForwardNavigationGestures")
        return NP(native_prop::AllowsBackForwardNavigationGestures{flag(v)});
    if (name == "incognito") return NP(native_prop::Incognito{flag(v)});
    if (name == "urlSchemes") {
        // Scheme names as given: only lower-case names match a scheme the application serves.
        std::vector<SharedString> schemes;
        each_element(v, [&](JsIn e) {
            if (auto s = e.as_string()) schemes.emplace_back(*s);
        });
        return NP(native_prop::UrlSchemes{std::move(schemes)});
    }
    if (name == "muted") return NP(native_prop::Muted{flag(v)});
    if (name == "volume") return NP(native_prop::Volume{number(v, 1)});
    if (name == "rate") return NP(native_prop::Rate{number(v, 1)});
    if (name == "repeat") return NP(native_prop::Repeat{flag(v)});
    if (name == "controls") return NP(native_prop::Controls{flag(v)});
    if (name == "progressUpdateInterval") return NP(native_prop::ProgressUpdateInterval{number(v, 250)});
    if (name == "audioSession") return NP(native_prop::AudioSession{keyword(v, AudioSession::Default)});
    return NotAProp{};
}

namespace {
// A group's names are the names `decode_prop` turns into that group.
template <class Group, class Wrapper>
Decoding<Group> unwrap_group(std::string_view name, JsIn v, HostCx& cx) {
    auto decoded = decode_prop(name, v, cx);
    if (std::holds_alternative<InvalidValue>(decoded)) return InvalidValue{};
    if (auto* p = std::get_if<Prop>(&decoded))
        if (auto* g = get_if<Wrapper>(p)) return std::move(g->value);
    return NotAProp{};
}
}  // namespace

Decoding<ScrollProp> decode_scroll_prop(std::string_view name, JsIn v, HostCx& cx) {
    return unwrap_group<ScrollProp, prop::Scroll>(name, v, cx);
}
Decoding<ImageProp> decode_image_prop(std::string_view name, JsIn v, HostCx& cx) {
    return unwrap_group<ImageProp, prop::Image>(name, v, cx);
}
Decoding<ScreenProp> decode_screen_prop(std::string_view name, JsIn v, HostCx& cx) {
    return unwrap_group<ScreenProp, prop::Screen>(name, v, cx);
}
Decoding<ModalProp> decode_modal_prop(std::string_view name, JsIn v, HostCx& cx) {
    return unwrap_group<ModalProp, prop::Modal>(name, v, cx);
}
Decoding<OverlayProp> decode_overlay_prop(std::string_view name, JsIn v, HostCx& cx) {
    return unwrap_group<OverlayProp, prop::Overlay>(name, v, cx);
}

template <>
Decoding<Prop> decode_host_prop<Prop>(std::string_view name, JsIn v, HostCx& cx) {
    return decode_prop(name, v, cx);
}
template <>
Decoding<ScrollProp> decode_host_prop<ScrollProp>(std::string_view name, JsIn v, HostCx& cx) {
    return decode_scroll_prop(name, v, cx);
}
template <>
Decoding<ImageProp> decode_host_prop<ImageProp>(std::string_view name, JsIn v, HostCx& cx) {
    return decode_image_prop(name, v, cx);
}
template <>
Decoding<AccessibilityProp> decode_host_prop<AccessibilityProp>(std::string_view name, JsIn v, HostCx& cx) {
    return decode_accessibility_prop(name, v, cx);
}
template <>
Decoding<ScreenProp> decode_host_prop<ScreenProp>(std::string_view name, JsIn v, HostCx& cx) {
    return decode_screen_prop(name, v, cx);
}
template <>
Decoding<ModalProp> decode_host_prop<ModalProp>(std::string_view name, JsIn v, HostCx& cx) {
    return decode_modal_prop(name, v, cx);
}
template <>
Decoding<OverlayProp> decode_host_prop<OverlayProp>(std::string_view name, JsIn v, HostCx& cx) {
    return decode_overlay_prop(name, v, cx);
}
template <>
Decoding<NativeProp> decode_host_prop<NativeProp>(std::string_view name, JsIn v, HostCx& cx) {
    return decode_native_prop(name, v, cx);
}

static_assert(HostProps<Prop> && HostProps<ScrollProp> && HostProps<ImageProp> &&
              HostProps<AccessibilityProp> && HostProps<ScreenProp> && HostProps<ModalProp> &&
              HostProps<OverlayProp> && HostProps<NativeProp>);

std::optional<Prop> state_class_prop(std::string_view name, std::string classes) {
    if (name == "headerClass") return Prop(prop::HeaderClass{std::move(classes)});
    if (name == "contentClass") return Prop(prop::ListContentClass{std::move(classes)});
    return std::nullopt;
}

std::optional<Prop> decode_custom_prop(std::string_view name, JsIn v) {
    if (name.empty() || name.front() != '$') return std::nullopt;
    SharedString stored(name.substr(1));
    if (is_object(v) && field(v, "__av").in().as_number()) {
        return Prop(prop::ComponentNumber{NamedAnimated{std::move(stored), animated(v)}});
    }
    std::optional<JsonValue> json;
    if (v.kind() != JsKind::Undefined) {
        // A value with no JSON form (a function, a cycle) reaches the component as null rather than
        // as no value, so that the prop still counts as given.
        json = JsonValue{v.to_json().value_or(element::Json())};
    }
    return Prop(prop::ComponentProp{NamedValue{std::move(stored), std::move(json)}});
}

std::optional<Prop> state_style_prop(std::string_view name, StyleDecls decls) {
    if (name == "activeStyle") return Prop(prop::ActiveStyle{std::move(decls)});
    if (name == "hoverStyle") return Prop(prop::HoverStyle{std::move(decls)});
    if (name == "focusStyle") return Prop(prop::FocusStyle{std::move(decls)});
    if (name == "disabledStyle") return Prop(prop::DisabledStyle{std::move(decls)});
    if (name == "selectedStyle") return Prop(prop::SelectedStyle{std::move(decls)});
    if (name == "checkedStyle") return Prop(prop::CheckedStyle{std::move(decls)});
    if (name == "indeterminateStyle") return Prop(prop::IndeterminateStyle{std::move(decls)});
    if (name == "expandedStyle") return Prop(prop::ExpandedStyle{std::move(decls)});
    if (name == "pressedStyle") return Prop(prop::PressedStyle{std::move(decls)});
    if (name == "focusWithinStyle") return Prop(prop::FocusWithinStyle{std::move(decls)});
    if (name == "focusVisibleStyle") return Prop(prop::FocusVisibleStyle{std::move(decls)});
    if (name == "headerStyle") return Prop(prop::HeaderStyle{std::move(decls)});
    return std::nullopt;
}

// Value decoders ----------------------------------------------------------------------------------

std::optional<ImageSource> decode_image_source(JsIn v) {
    if (auto s = v.as_string()) {
        if (s->empty()) return std::nullopt;
        return ImageSource{SharedString(*s), std::nullopt, std::nullopt, {}};
    }
    if (!is_object(v)) return std::nullopt;
    auto url = field(v, "url").in().as_string();
    if (!url || url->empty()) return std::nullopt;
    ImageSource source{SharedString(*url), std::nullopt, std::nullopt, {}};
    auto size = field(v, "size");
    if (is_object(size.in())) {
        auto w = field(size.in(), "width").in().as_number();
        auto h = field(size.in(), "height").in().as_number();
        if (w && h) {
            source.size = geometry::Size<geometry::Points>{geometry::Points(static_cast<float>(*w)),
                                                           geometry::Points(static_cast<float>(*h))};
        }
    }
    // Only the first eight entries are read: there are five ratios, and a script's huge array must
    // not cost a read per element.
    auto scales = field(v, "scales");
    JsIn list = scales.in();
    if (auto len = list.array_len(); len && *len) {
        for (size_t i = 0; i < std::min<size_t>(**len, 8); ++i)
            if (auto item = list.index(i))
                if (auto n = item->in().as_number()) source.scales.add(*n);
    }
    return source;
}

std::optional<StatusBarSetting> decode_status_bar_setting(JsIn v) {
    if (!is_object(v)) return std::nullopt;
    StatusBarSetting s;
    s.style = opt_keyword<StatusBarStyle>(field(v, "foreground").in());
    s.hidden = field(v, "hidden").in().as_bool();
    s.animated = field(v, "animated").in().as_bool();
    return s;
}

Viewability decode_viewability(JsIn v) {
    if (!is_object(v)) return {};
    return Viewability{opt_number(field(v, "viewAreaCoverageThreshold").in()),
                       opt_number(field(v, "itemVisibleThreshold").in())};
}

std::optional<ScrollAlignment> reveal_alignment(JsIn options, std::string_view name,
                                                ScrollAlignment fallback) {
    auto f = field(options, name);
    if (f.in().is_nullish()) return fallback;
    auto s = f.in().as_string();
    if (!s) return std::nullopt;
    return parse_keyword<ScrollAlignment>(*s);
}

std::optional<RevealOptions> decode_reveal_options(JsIn v) {
    if (v.is_nullish()) return RevealOptions{};
    if (!is_object(v)) return std::nullopt;
    auto vertical = reveal_alignment(v, "vertical", ScrollAlignment::Start);
    auto horizontal = reveal_alignment(v, "horizontal", ScrollAlignment::Nearest);
    if (!vertical || !horizontal) return std::nullopt;
    return RevealOptions{*vertical, *horizontal, field(v, "animated").in().as_bool() != false};
}

LayoutAnimation decode_layout_animation(JsIn v) {
    LayoutAnimation out;
    if (!is_object(v)) return out;
    float duration = number(field(v, "duration").in(), 300);
    auto entry = [&](std::string_view key) -> std::optional<LayoutTransition> {
        auto f = field(v, key);
        JsIn e = f.in();
        if (!is_object(e)) return std::nullopt;
        LayoutTransition t;
        float damping = number(field(e, "springDamping").in(), 0.7f);
        damping = std::isnan(damping) ? damping : std::clamp(damping, 0.01f, 1.0f);
        // Names match exactly; a missing or unknown one is the first of its table.
        const auto named = [&](std::string_view key, auto& table) -> const auto& {
            const auto name = field(e, key).in().as_string();
            for (const auto& entry : table)
                if (name && entry.name == *name) return entry;
            return table[0];
        };
        t.curve = named("type", js::animation::LAYOUT_TYPES).make(damping);
        t.property = named("property", js::animation::LAYOUT_PROPERTIES).property;
        t.duration_ms = number(field(e, "duration").in(), duration);
        t.delay_ms = number(field(e, "delay").in(), 0);
        return t;
    };
    out.create = entry("create");
    out.update = entry("update");
    out.remove = entry("delete");
    return out;
}

AccessibilityState decode_accessibility_state(JsIn v) {
    AccessibilityState s;
    if (!is_object(v)) return s;
    s.disabled = flag(field(v, "disabled").in());
    s.selected = flag(field(v, "selected").in());
    s.busy = flag(field(v, "busy").in());
    s.has_popup = flag(field(v, "hasPopup").in());
    s.invalid = flag(field(v, "invalid").in());
    s.expanded = field(v, "expanded").in().as_bool();
    auto tri = [&](std::string_view key) -> std::optional<uint8_t> {
        auto f = field(v, key);
        if (auto b = f.in().as_bool()) return *b ? 1 : 0;
        if (f.in().as_string() == std::optional<std::string>("mixed")) return 2;
        return std::nullopt;
    };
    s.checked = tri("checked");
    s.pressed = tri("pressed");
    auto current = field(v, "current");
    if (current.in().as_bool() == true) {
        s.current = 0;
    } else if (auto text = current.in().as_string()) {
        static constexpr std::string_view names[] = {"true", "page", "step", "location", "date", "time"};
        for (uint8_t i = 0; i < std::size(names); ++i)
            if (*text == names[i]) s.current = i;
    }
    return s;
}

std::optional<AccessibilityValue> decode_accessibility_value(JsIn v) {
    if (!is_object(v)) return std::nullopt;
    return AccessibilityValue{opt_number(field(v, "min").in()), opt_number(field(v, "max").in()),
                              opt_number(field(v, "now").in()), opt_shared(field(v, "text").in())};
}

std::vector<AccessibilityActionDef> decode_accessibility_actions(JsIn v) {
    std::vector<AccessibilityActionDef> out;
    each_element(v, [&](JsIn e) {
        if (!is_object(e)) return;
        auto name = opt_shared(field(e, "name").in());
        if (!name) return;
        out.push_back({*name, opt_shared(field(e, "label").in())});
    });
    return out;
}

std::optional<Ripple> decode_ripple(JsIn v) {
    if (!is_object(v)) return std::nullopt;
    Ripple r;
    if (auto text = field(v, "color").in().as_string())
        if (auto c = css::color(*text)) r.color = c->value;
    r.borderless = flag(field(v, "borderless").in());
    r.radius = opt_number(field(v, "radius").in());
    r.foreground = flag(field(v, "foreground").in());
    return r;
}

std::optional<PanActivation> decode_pan_activation(JsIn v) {
    if (!is_object(v)) return std::nullopt;
    return PanActivation{opt_number(field(v, "activeOffsetX").in()),
                         opt_number(field(v, "activeOffsetY").in()), opt_number(field(v, "failOffsetX").in()),
                         opt_number(field(v, "failOffsetY").in())};
}

AutoFill decode_auto_fill(JsIn v, HostCx& cx) {
    auto s = v.as_string();
    if (!s) return AutoFill::Unspecified;
    if (auto a = parse_keyword<AutoFill>(*s)) return *a;
    cx.warnings.push_back(
        fmt::format("{} is not a supported autoComplete / textContentType value", debug_quote(*s)));
    return AutoFill::Unspecified;
}

std::optional<effects::BackdropMaterial> decode_backdrop_material(JsIn v) {
    auto s = v.as_string();
    if (!s) return std::nullopt;
    return effects::parse_backdrop_material(*s);
}

std::optional<effects::MacOsBackdrop> decode_macos_backdrop(JsIn v) {
    if (!is_object(v)) return std::nullopt;
    effects::MacOsBackdrop backdrop;
    auto text = [&](std::string_view name) { return field(v, name).in().as_string(); };
    if (auto s = text("material"))
        if (auto m = effects::parse_macos_material(*s)) backdrop.material = *m;
    if (auto s = text("blending"))
        if (auto b = effects::parse_macos_blending(*s)) backdrop.blending = *b;
    if (auto s = text("state"))
        if (auto st = effects::parse_macos_state(*s)) backdrop.state = *st;
    return backdrop;
}

namespace {
// An absolute URL as far as a load needs to know: a scheme (a letter, then letters, digits, "+", "-"
// or "."), a colon, and no spaces or control characters anywhere, so a relative path or a text
// with a line break never reaches the web view.
bool is_absolute_url(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(text[0])) return false;
    for (char c : text.substr(1, colon - 1))
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}
}  // namespace

tl::expected<WebLoad, std::string> decode_web_load(JsIn v) {
    if (!is_object(v)) return tl::make_unexpected(std::string("expected { src, headers? }"));
    auto src = field(v, "src").in().as_string();
    if (!src || !is_absolute_url(*src)) return tl::make_unexpected(std::string("`src` must be a URL"));
    std::vector<std::pair<std::string, std::string>> headers;
    auto given = field(v, "headers");
    JsIn h = given.in();
    if (!h.is_nullish()) {
        if (!is_object(h)) return tl::make_unexpected(std::string("expected { src, headers? }"));
        auto keys = h.keys();
        if (!keys) return tl::make_unexpected(std::string("expected { src, headers? }"));
        for (auto& key : *keys) {
            auto value = field(h, key).in().as_string();
            if (!value) return tl::make_unexpected(std::string("header values must be strings"));
            headers.emplace_back(std::move(key), std::move(*value));
        }
    }
    auto load = WebLoad::make(std::move(*src), std::move(headers));
    if (!load) {
        return tl::make_unexpected(
            std::string("a header name must be an HTTP token and its value have no CR, LF or NUL"));
    }
    return std::move(*load);
}

tl::expected<WebInput, std::string> decode_web_input(JsIn v) {
    auto fail = [](element::PropError e) { return tl::make_unexpected(std::move(e).into_message()); };
    if (!is_object(v)) return fail(v.expected("a web input object { type, … }"));
    auto type_field = field(v, "type");
    auto type = type_field.in().as_string();
    if (type == std::optional<std::string>("click")) {
        auto x = field(v, "x"), y = field(v, "y");
        auto xn = x.in().as_number(), yn = y.in().as_number();
        if (!xn) return fail(x.in().expected("a number").at_field("x"));
        if (!yn) return fail(y.in().expected("a number").at_field("y"));
        return WebInput{WebInput::Click{static_cast<float>(*xn), static_cast<float>(*yn)}};
    }
    if (type == std::optional<std::string>("text")) {
        auto text = field(v, "text");
        auto s = text.in().as_string();
        if (!s) return fail(text.in().expected("a string").at_field("text"));
        return WebInput{WebInput::Text{std::move(*s)}};
    }
    if (type == std::optional<std::string>("key")) {
        auto key = field(v, "key");
        auto s = key.in().as_string();
        std::optional<WebKey> k = s ? parse_keyword<WebKey>(*s) : std::nullopt;
        if (!k)
            return fail(
                key.in().expected(R"(one of "Enter" | "Tab" | "Escape" | "Backspace")").at_field("key"));
        return WebInput{WebInput::Key{*k}};
    }
    return fail(type_field.in().expected(R"(one of "click" | "text" | "key")").at_field("type"));
}

}  // namespace kiv_core::ops
