#pragma once
// The accessibility record a node keeps: the latest value of each accessibility property, as the
// platform's accessibility bridge reads it, and the help text the bridge speaks after a node's label.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kiv-core/element/shared_string.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/values.h"

namespace kiv_core::ops {
class AccessibilityProp;
}

namespace kiv_core::props {

using element::SharedString;
using ops::AccessibilityActionDef;
using ops::AccessibilityRole;
using ops::AccessibilityState;
using ops::AccessibilityValue;
using ops::ImportantForAccessibility;
using ops::LiveRegion;

struct Accessibility {
    AccessibilityRole role = AccessibilityRole::None;
    std::optional<bool> accessible;
    std::optional<SharedString> label;
    std::optional<SharedString> hint;
    std::optional<SharedString> description;
    AccessibilityState state;
    std::optional<AccessibilityValue> value;
    bool elements_hidden = false;
    ImportantForAccessibility importance;
    LiveRegion live_region{};
    std::vector<AccessibilityActionDef> actions;
    std::optional<uint32_t> level;

    // Stores the property's value in its field.
    void set(const ops::AccessibilityProp& prop);

    // The extra text, the description and the hint, leaving out absent and empty ones, joined as
    // sentences: after a closing ".", "!", "?" or "…" one space; after an ideographic full stop or a
    // fullwidth "!" or "?" nothing; after anything else ". ". None when nothing is left.
    std::optional<std::string> help_text(std::optional<std::string_view> extra = std::nullopt) const;

    bool operator==(const Accessibility&) const = default;
};

}  // namespace kiv_core::props
