#include "kiv-core/element/virtual_list/virtual_list.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/fatal.h"
#include "kiv-core/ops/payload.h"

#include <algorithm>

namespace kiv_core::element::virtual_list {

namespace {

// A bound is a number of at least 0; anything else (missing, negative, not a number) is none.
std::optional<uint32_t> bound(std::optional<double> value) {
    if (!value || !(*value >= 0.0)) return std::nullopt;
    // Indices beyond 32 bits do not occur; saturate rather than wrap should one arrive.
    if (*value >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(*value);
}

std::optional<double> json_number(const Json& object, std::string_view name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<Range> range_of(std::optional<double> first, std::optional<double> last) {
    auto a = bound(first);
    auto b = bound(last);
    if (!a || !b) return std::nullopt;
    return Range{*a, *b};
}

}  // namespace

std::optional<Range> viewable_range(const Json& payload, std::string_view first, std::string_view last) {
    if (!payload.is_object()) return std::nullopt;
    return range_of(json_number(payload, first), json_number(payload, last));
}

Viewable viewable(const Json& payload) {
    return Viewable{viewable_range(payload, "first", "last"),
                    viewable_range(payload, "previousFirst", "previousLast")};
}

Viewable viewable(const ops::EventPayload& payload) {
    if (const auto* json = payload.get_if<ops::payload::Json>()) {
        if (json->value) return viewable(*json->value);
        return {};
    }
    auto number = [&](std::string_view name) -> std::optional<double> {
        const ops::PayloadValue* v = payload.field(name);
        return v ? v->as_number() : std::nullopt;
    };
    return Viewable{range_of(number("first"), number("last")),
                    range_of(number("previousFirst"), number("previousLast"))};
}

Json viewable_payload(std::optional<Range> current, std::optional<Range> previous) {
    Json out = Json::object();
    auto put = [&](const char* name, std::optional<Range> range, bool first) {
        if (range)
            out[name] = static_cast<int64_t>(first ? range->first : range->second);
        else
            out[name] = int64_t(-1);
    };
    put("first", current, true);
    put("last", current, false);
    put("previousFirst", previous, true);
    put("previousLast", previous, false);
    return out;
}

std::optional<Splice> splice(std::span<const uint64_t> old_keys, std::span<const uint64_t> new_keys) {
    const size_t shorter = std::min(old_keys.size(), new_keys.size());
    size_t prefix = 0;
    while (prefix < shorter && old_keys[prefix] == new_keys[prefix]) ++prefix;
    if (prefix == old_keys.size() && prefix == new_keys.size()) return std::nullopt;
    size_t suffix = 0;
    while (suffix < old_keys.size() - prefix && suffix < new_keys.size() - prefix &&
           old_keys[old_keys.size() - 1 - suffix] == new_keys[new_keys.size() - 1 - suffix])
        ++suffix;
    return Splice{prefix, old_keys.size() - prefix - suffix, new_keys.size() - prefix - suffix};
}

builder::ListConfig& config(builder::ElNode& element) {
    auto* list = std::get_if<builder::kind::VirtualList>(&element.kind);
    if (!list) fatal("internal error: entered unreachable code: a VirtualList is a virtual list");
    return list->list->config;
}

}  // namespace kiv_core::element::virtual_list
