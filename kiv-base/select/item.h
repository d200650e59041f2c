#pragma once
// The items a list picker offers and what its renderers receive. An item has a value (what
// choosing it gives), a title (what is shown, searched and typed ahead to), a disabled flag and an
// optional group: consecutive items with an equal group show under one header. The Select's
// `value` prop is given, or given as nothing, or not given at all; the three are kept apart.

#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_base::select {

using kiv_core::element::SharedString;

struct SelectItem {
    SharedString value;
    SharedString title;
    bool disabled = false;
    std::optional<SharedString> group;

    bool operator==(const SelectItem&) const = default;
};

using SelectItems = std::vector<SelectItem>;

// The `value` prop: not given (the Select keeps its own choice), given as null (nothing chosen), or
// given as a value.
struct SelectValue {
    enum class State : uint8_t { Unset, Null, Value };
    State state = State::Unset;
    SharedString text;

    static SelectValue unset() { return {}; }
    static SelectValue null() { return {State::Null, {}}; }
    static SelectValue of(SharedString v) { return {State::Value, std::move(v)}; }
    bool is_unset() const { return state == State::Unset; }
    // The chosen value it stands for once given: none for null.
    std::optional<SharedString> chosen() const {
        if (state == State::Value) return text;
        return std::nullopt;
    }
    bool operator==(const SelectValue& o) const {
        return state == o.state && (state != State::Value || text == o.text);
    }
};
// The owner's choice (none chosen for null); none while unset.
inline std::optional<std::optional<SharedString>> owner_value(const SelectValue& v) {
    if (v.is_unset()) return std::nullopt;
    return std::optional<std::optional<SharedString>>(std::in_place, v.chosen());
}

}  // namespace kiv_base::select

namespace kiv_core::element::value {

// An object with `value` and `title` (required strings), `disabled` (boolean) and `group`
// (string); null counts as absent, other keys are ignored.
template <>
struct JsValue<kiv_base::select::SelectItem> {
    static Decoded<kiv_base::select::SelectItem> from_js(JsIn v);
};

// undefined, null or a string.
template <>
struct JsValue<kiv_base::select::SelectValue> {
    static Decoded<kiv_base::select::SelectValue> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
