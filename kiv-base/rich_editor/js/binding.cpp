#include "kiv-base/rich_editor/js/binding.h"

#include <fmt/core.h>

#include <algorithm>

namespace kiv_base::rich_editor::js {

Fail type_error(std::string message) { return Fail::type_error(std::move(message)); }
Fail range_error(std::string message) { return Fail::range_error(std::move(message)); }
Fail plain_error(std::string message) { return Fail::error(std::move(message)); }

std::string member_label(std::string_view class_name, std::string_view member) {
    return fmt::format("{}.{}", class_name, member);
}

PropError expected_class(JsIn value, std::string_view class_name) {
    return PropError(class_::not_an_instance(value, class_name));
}

PropError unknown_field(std::string_view key) { return PropError(fmt::format("unknown field `{}`", key)); }

std::string one_of(std::span<const std::string_view> names) {
    std::string text = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) text += " | ";
        text += '"';
        text += names[i];
        text += '"';
    }
    return text;
}

tl::expected<void, PropError> strict_record(JsIn value, std::span<const std::string_view> keys, std::string_view what) {
    if (value.kind() != JsKind::Object || is_native_object(value)) return tl::make_unexpected(value.expected(what));
    auto own = value.keys();
    if (!own) return tl::make_unexpected(PropError(std::move(own.error())));
    for (const std::string& key : *own)
        if (std::find(keys.begin(), keys.end(), std::string_view(key)) == keys.end())
            return tl::make_unexpected(unknown_field(key));
    return {};
}

bool is_native_object(JsIn value) { return value.host.instance(value.raw) != nullptr; }

}  // namespace kiv_base::rich_editor::js
