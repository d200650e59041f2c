#include "kiv-base/select/item.h"

namespace kiv_core::element::value {

using kiv_base::select::SelectItem;
using kiv_base::select::SelectValue;

namespace {

// A required text field: absent or null is "`name` is missing".
Decoded<SharedString> required_text(JsIn object, std::string_view name) {
    auto field = object_field<SharedString>(object, name, false);
    if (!field) return tl::make_unexpected(std::move(field.error()));
    if (!*field) return tl::make_unexpected(missing_field(name));
    return std::move(**field);
}

}  // namespace

Decoded<SelectItem> JsValue<SelectItem>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    SelectItem item;
    auto value = required_text(v, "value");
    if (!value) return tl::make_unexpected(std::move(value.error()));
    item.value = std::move(*value);
    auto title = required_text(v, "title");
    if (!title) return tl::make_unexpected(std::move(title.error()));
    item.title = std::move(*title);
    auto disabled = object_field<bool>(v, "disabled", false);
    if (!disabled) return tl::make_unexpected(std::move(disabled.error()));
    item.disabled = disabled->value_or(false);
    auto group = object_field<SharedString>(v, "group", false);
    if (!group) return tl::make_unexpected(std::move(group.error()));
    item.group = std::move(*group);
    return item;
}

Decoded<SelectValue> JsValue<SelectValue>::from_js(JsIn v) {
    switch (v.kind()) {
    case JsKind::Undefined: return SelectValue::unset();
    case JsKind::Null: return SelectValue::null();
    default: break;
    }
    if (auto s = v.as_string()) return SelectValue::of(SharedString(*s));
    return tl::make_unexpected(v.expected("a string or null"));
}

}  // namespace kiv_core::element::value
