#pragma once
// Script choices read by exact name: an accessibility role, a snap alignment, an overlay's side and
// alignment, and the two haptic styles. Anything else (another text, or no text at all) is an error
// that lists every accepted name, so that a typo never falls back to a default silently.

#include "kiv-core/element/value.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/keywords.h"

namespace kiv_core::element::value {

template <>
struct JsValue<ops::AccessibilityRole> {
    static Decoded<ops::AccessibilityRole> from_js(JsIn v);
};
template <>
struct JsValue<ops::SnapAlignment> {
    static Decoded<ops::SnapAlignment> from_js(JsIn v);
};
template <>
struct JsValue<ops::Placement> {
    static Decoded<ops::Placement> from_js(JsIn v);
};
template <>
struct JsValue<ops::Align> {
    static Decoded<ops::Align> from_js(JsIn v);
};
template <>
struct JsValue<ops::HapticImpact> {
    static Decoded<ops::HapticImpact> from_js(JsIn v);
};
template <>
struct JsValue<ops::HapticNotification> {
    static Decoded<ops::HapticNotification> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
