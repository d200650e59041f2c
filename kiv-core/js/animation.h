#pragma once
// Reading the animation values that scripts and the JSON animation input of native components
// write: easings, keyframe lists, keyframe timing and motion specs, and the fixed vocabulary tables
// behind them (named easings and curves, layout-animation types, properties and presets) with the
// JSON document the script animation module receives. Nothing here fails loudly: a value that fits
// no form gives none or is left out, and the caller uses its own default.

#include "kiv-core/animation/motion.h"
#include "kiv-core/animation/ops.h"
#include "kiv-core/ops/values.h"

#include "kiv-core/element/json_fwd.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kiv_core::js::animation {

// One named curve: its script name, constructor and optional parameter with its default.
struct CurveSpec {
    std::string_view name;
    kiv_core::animation::ops::Curve (*make)(float);
    std::string_view description;
    std::optional<std::string_view> param;
    float param_default = 0;
};

// The named curves, in their fixed order.
extern const CurveSpec CURVES[9];

// The fixed easing a script names ("linear", "ease", "easeIn", "easeOut", "easeInOut"), exactly.
std::optional<kiv_core::animation::ops::Easing> named_easing(std::string_view name);

// An easing in any of its forms: a list of Bézier control points, a steps object, a curve object or
// a name; none when no form fits.
std::optional<kiv_core::animation::ops::Easing> easing(const kiv_core::element::Json& value);

// A keyframe's value: a finite number, or an angle text in degrees.
std::optional<float> keyframe_value(const kiv_core::element::Json& value);
// The keyframes of a list (bare values or {value, offset, easing} objects); entries that do not
// decode are left out, and a value that is not a list gives none.
std::vector<kiv_core::animation::motion::Keyframe> keyframe_list(const kiv_core::element::Json& value);
// The timing keys of an object, each with its default.
kiv_core::animation::motion::MotionTiming keyframe_timing(const kiv_core::element::Json& object);
// A preset name, or a keyframe motion object; none for anything else.
std::optional<kiv_core::animation::motion::MotionSpec> motion_spec(const kiv_core::element::Json& value);

// One layout-animation type: its script name and the curve it makes from a damping ratio.
struct LayoutType {
    std::string_view name;
    kiv_core::ops::LayoutCurve (*make)(float damping_ratio);
};
extern const LayoutType LAYOUT_TYPES[6];

struct LayoutPropertyName {
    std::string_view name;
    kiv_core::ops::LayoutProperty property;
    bool listed;
};
extern const LayoutPropertyName LAYOUT_PROPERTIES[3];

struct LayoutPreset {
    std::string_view name;
    kiv_core::ops::LayoutAnimation animation;
};
// The named layout animations; built on first use.
std::span<const LayoutPreset> layout_presets();

// The index of the entry of `names` equal to the object's text field, exactly; 0 (the first entry)
// when the field is missing, not a text or matches none.
size_t pick(const kiv_core::element::Json& object, std::string_view field, std::span<const std::string_view> names);

// The description of one motion preset, in the form the easing and keyframe decoders accept.
kiv_core::element::Json motion_json(const kiv_core::animation::motion::PresetDef& preset);
// The vocabulary document: curves, layout presets, types, properties and motion presets. Built once.
const kiv_core::element::Json& tables();

}  // namespace kiv_core::js::animation
