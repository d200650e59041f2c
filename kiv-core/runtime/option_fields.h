#pragma once
// Reading a runtime module's options object: the keys it may hold, and its optional fields, which
// are absent when missing, undefined or null; an error names the field.

#include "kiv-core/element/js.h"
#include "kiv-core/element/value.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::runtime::fields {

// An object whose keys are all among `allowed`; else the first that is not.
inline tl::expected<void, element::value::PropError> only_keys(element::js::JsIn value,
                                                               std::initializer_list<std::string_view> allowed) {
    using element::value::PropError;
    if (value.kind() != element::js::JsKind::Object) return tl::unexpected(value.expected("an object"));
    auto keys = value.host.keys(value.raw);
    if (!keys) return tl::unexpected(PropError(std::move(keys.error())));
    for (const std::string& key : *keys)
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return tl::unexpected(PropError(fmt::format("unknown field `{}`", key)));
    return {};
}

template <class T, class Decode>
tl::expected<std::optional<T>, element::value::PropError> optional_field(element::js::JsIn object, std::string_view name,
                                                                        Decode decode) {
    auto field = object.host.field(object.raw, name);
    if (!field) return tl::unexpected(element::value::PropError(std::move(field.error())));
    const element::js::JsOwned owned = object.host.own(*field);
    if (owned.in().is_nullish()) return std::optional<T>();
    element::value::Decoded<T> decoded = decode(owned.in());
    if (!decoded) return tl::unexpected(std::move(decoded.error()).at_field(name));
    return std::optional<T>(std::move(*decoded));
}

template <class T>
tl::expected<std::optional<T>, element::value::PropError> optional_field(element::js::JsIn object, std::string_view name) {
    return optional_field<T>(object, name, [](element::js::JsIn v) { return element::value::JsValue<T>::from_js(v); });
}

}  // namespace kiv_core::runtime::fields
