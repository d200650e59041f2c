#pragma once
// Helpers of virtual lists: the ranges of a viewability event (which items are visible now and
// which were before), and the one splice that turns an old list of item keys into a new one.

#include "kiv-core/element/json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace kiv_core::ops {
class EventPayload;
}
namespace kiv_core::element::builder {
struct ElNode;
struct ListConfig;
}  // namespace kiv_core::element::builder

namespace kiv_core::element::virtual_list {

// A range of item indices, first and last included.
using Range = std::pair<uint32_t, uint32_t>;

struct Viewable {
    std::optional<Range> current;
    std::optional<Range> previous;
    bool operator==(const Viewable&) const = default;
};

// The range named by two number fields of an object payload; a missing or negative bound means no
// range; bounds are truncated to whole indices.
std::optional<Range> viewable_range(const Json& payload, std::string_view first, std::string_view last);
// The current ("first", "last") and previous ("previousFirst", "previousLast") ranges.
Viewable viewable(const Json& payload);
// The same read from an event: its JSON value, or its named numbers.
Viewable viewable(const ops::EventPayload& payload);
// The event value: "first", "last", "previousFirst", "previousLast" in this order, -1 for the
// bounds of an absent range.
Json viewable_payload(std::optional<Range> current, std::optional<Range> previous);

struct Splice {
    size_t at = 0;
    size_t removed = 0;
    size_t inserted = 0;
    bool operator==(const Splice&) const = default;
};

// The single replacement that turns `old_keys` into `new_keys`, keeping their common prefix and
// suffix; nothing when the lists are equal.
std::optional<Splice> splice(std::span<const uint64_t> old_keys, std::span<const uint64_t> new_keys);

// The list settings of a virtual-list element; any other element is a broken invariant.
builder::ListConfig& config(builder::ElNode& element);

}  // namespace kiv_core::element::virtual_list
