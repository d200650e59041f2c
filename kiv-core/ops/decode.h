#pragma once
// Decoding node properties from script values: a property name and a value become a `Prop`, or
// "not a prop" (the name is no node property for this node), or an invalid value (the name is a
// property but the value cannot be used: the node keeps its previous value). A value of the wrong
// form mostly gives the property's default instead of failing; decoders add warnings to the
// decoding context rather than failing.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "kiv-core/effects/keywords.h"
#include "kiv-core/element/js.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/ops/tag.h"

namespace kiv_core::ops {

using element::JsIn;

// The decoding context of node properties: the warnings raised and the family mask of the node's
// tag (0, from a context made without a tag, admits every family).
struct HostCx {
    uint32_t families = 0;
    std::vector<std::string> warnings;

    static HostCx for_element(Tag tag);
    static HostCx any() { return HostCx{}; }
    bool admits(int family) const { return families == 0 || (families >> family & 1u) != 0; }
};

uint32_t family_mask(Tag tag);

struct NotAProp {
    bool operator==(const NotAProp&) const = default;
};
struct InvalidValue {
    bool operator==(const InvalidValue&) const = default;
};

template <class T>
using Decoding = std::variant<T, NotAProp, InvalidValue>;

// Decodes a node property by its script name.
Decoding<Prop> decode_prop(std::string_view name, JsIn value, HostCx& cx);
Decoding<AccessibilityProp> decode_accessibility_prop(std::string_view name, JsIn value, HostCx& cx);
Decoding<NativeProp> decode_native_prop(std::string_view name, JsIn value, HostCx& cx);

// The group decoders: the group's names only (others are not a prop of the group), with the same
// value forms, masks and invalid values as through `decode_prop`.
Decoding<ScrollProp> decode_scroll_prop(std::string_view name, JsIn value, HostCx& cx);
Decoding<ImageProp> decode_image_prop(std::string_view name, JsIn value, HostCx& cx);
Decoding<ScreenProp> decode_screen_prop(std::string_view name, JsIn value, HostCx& cx);
Decoding<ModalProp> decode_modal_prop(std::string_view name, JsIn value, HostCx& cx);
Decoding<OverlayProp> decode_overlay_prop(std::string_view name, JsIn value, HostCx& cx);

// Every property union decodes by script name, resets and tells whether two values set the same
// property; generic code (the builder's property lists, host elements) goes through this one entry.
template <class T>
Decoding<T> decode_host_prop(std::string_view name, JsIn value, HostCx& cx);
template <>
Decoding<Prop> decode_host_prop<Prop>(std::string_view name, JsIn value, HostCx& cx);
template <>
Decoding<ScrollProp> decode_host_prop<ScrollProp>(std::string_view name, JsIn value, HostCx& cx);
template <>
Decoding<ImageProp> decode_host_prop<ImageProp>(std::string_view name, JsIn value, HostCx& cx);
template <>
Decoding<AccessibilityProp> decode_host_prop<AccessibilityProp>(std::string_view name, JsIn value,
                                                                HostCx& cx);
template <>
Decoding<ScreenProp> decode_host_prop<ScreenProp>(std::string_view name, JsIn value, HostCx& cx);
template <>
Decoding<ModalProp> decode_host_prop<ModalProp>(std::string_view name, JsIn value, HostCx& cx);
template <>
Decoding<OverlayProp> decode_host_prop<OverlayProp>(std::string_view name, JsIn value, HostCx& cx);
template <>
Decoding<NativeProp> decode_host_prop<NativeProp>(std::string_view name, JsIn value, HostCx& cx);

template <class T>
concept HostProps = requires(const T& prop, std::string_view name, JsIn value, HostCx& cx) {
    { prop.reset() } -> std::same_as<std::optional<T>>;
    { prop.same_kind(prop) } -> std::same_as<bool>;
    { decode_host_prop<T>(name, value, cx) } -> std::same_as<Decoding<T>>;
};

// The state-style and class constructors the script runtime picks by name: "activeStyle" …
// "focusVisibleStyle" and "headerStyle" take declarations, "headerClass" and "contentClass" a class
// string; none for any other name.
std::optional<Prop> state_style_prop(std::string_view name, StyleDecls decls);
std::optional<Prop> state_class_prop(std::string_view name, std::string classes);

// A "$" prop of a hosted component, which the native-op protocol makes without `decode_prop`: none
// when `name` does not start with "$". An object with a numeric "__av" gives `ComponentNumber` (the
// animated value); any other value `ComponentProp` with the value as JSON (undefined: no value).
// The stored name drops the "$".
std::optional<Prop> decode_custom_prop(std::string_view name, JsIn value);

// Value decoders of single node value types.
std::optional<ImageSource> decode_image_source(JsIn value);
std::optional<StatusBarSetting> decode_status_bar_setting(JsIn value);
Viewability decode_viewability(JsIn value);
// One alignment field of reveal options: absent, null or undefined give the fallback; one of
// "start", "center", "end", "nearest" its alignment; anything else is invalid (none).
std::optional<ScrollAlignment> reveal_alignment(JsIn options, std::string_view name,
                                                ScrollAlignment fallback);
// Invalid for a value of another form or an alignment that is no keyword.
std::optional<RevealOptions> decode_reveal_options(JsIn value);
// The "layoutAnimation" script form.
LayoutAnimation decode_layout_animation(JsIn value);
AccessibilityState decode_accessibility_state(JsIn value);
std::optional<AccessibilityValue> decode_accessibility_value(JsIn value);
std::vector<AccessibilityActionDef> decode_accessibility_actions(JsIn value);
std::optional<Ripple> decode_ripple(JsIn value);
std::optional<PanActivation> decode_pan_activation(JsIn value);
// The auto-fill kind of a name: value 0 with the warning "{} is not a supported autoComplete /
// textContentType value" for a string that is no accepted name; value 0 silently for a non-string.
AutoFill decode_auto_fill(JsIn value, HostCx& cx);
// The backdrop keywords: a string naming a material ("ultraThin" … "chrome"); none otherwise.
std::optional<effects::BackdropMaterial> decode_backdrop_material(JsIn value);
// A macOS backdrop from an object's "material", "blending" and "state" (each missing or unknown
// entry takes its default: popover, within the window, active); none for a non-object.
std::optional<effects::MacOsBackdrop> decode_macos_backdrop(JsIn value);

// The web view load form { src, headers? }: "src" a URL string, "headers" an object of string
// values, in key order. The errors are the texts a script sees.
tl::expected<WebLoad, std::string> decode_web_load(JsIn value);
// The web view input forms { type: "click", x, y }, { type: "text", text } and { type: "key", key }
// with a key of "Enter", "Tab", "Escape" or "Backspace".
tl::expected<WebInput, std::string> decode_web_input(JsIn value);

}  // namespace kiv_core::ops
