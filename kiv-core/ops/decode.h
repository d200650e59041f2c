#pragma once
// Decoding node properties from script values: a property name and a value become a `Prop`, or
// "not a prop" (the name is no node property for this node), or an invalid value (the name is a
// property but the value cannot be used: the node keeps its previous value). A value of the wrong
// form mostly gives the property's default instead of failing; decoders add warnings to the
// decoding context rather than failing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// The state-style and class constructors the script runtime picks by name.
std::optional<Prop> state_style_prop(std::string_view name, StyleDecls decls);

// Value decoders of single node value types.
std::optional<ImageSource> decode_image_source(JsIn value);
std::optional<StatusBarSetting> decode_status_bar_setting(JsIn value);
Viewability decode_viewability(JsIn value);
// One alignment field of reveal options: absent, null or undefined give the fallback; one of
// "start", "center", "end", "nearest" its alignment; anything else is invalid (none).
std::optional<ScrollAlignment> reveal_alignment(JsIn options, std::string_view name, ScrollAlignment fallback);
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

}  // namespace kiv_core::ops
