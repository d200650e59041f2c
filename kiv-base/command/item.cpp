#include "kiv-base/command/item.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/log/log.h"

namespace kiv_base::command {

namespace {

namespace js = kiv_core::element::js;
using kiv_core::element::JsIn;
using kiv_core::element::PropError;
using kiv_core::element::value::object_field;

constexpr std::string_view TARGET = "kiv_base::command";

using Built = tl::expected<js::JsOwned, std::string>;

// Sets one field of `object` to a value the host made (or hands its error back).
tl::expected<void, std::string> set(const js::JsHost& host, const js::JsOwned& object, std::string_view name,
                                    tl::expected<js::JsRaw, std::string> value) {
    if (!value) return tl::make_unexpected(std::move(value.error()));
    return host.set_field(object.raw(), name, *value);
}

tl::expected<js::JsRaw, std::string> string(const js::JsHost& host, const SharedString& text) {
    return host.new_string(text.view());
}

}  // namespace

tl::expected<CommandItem, PropError> CommandItem::from_js(JsIn value) {
    if (value.kind() != js::JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    CommandItem item;
    auto id = object_field<SharedString>(value, "id", false);
    if (!id) return tl::make_unexpected(std::move(id.error()));
    if (!*id) return tl::make_unexpected(PropError("`id` is missing"));
    item.id = std::move(**id);
    auto label = object_field<SharedString>(value, "label", false);
    if (!label) return tl::make_unexpected(std::move(label.error()));
    if (!*label) return tl::make_unexpected(PropError("`label` is missing"));
    item.label = std::move(**label);
    auto keywords = object_field<std::vector<SharedString>>(value, "keywords", false);
    if (!keywords) return tl::make_unexpected(std::move(keywords.error()));
    if (*keywords) item.keywords = std::move(**keywords);
    auto group = object_field<SharedString>(value, "group", false);
    if (!group) return tl::make_unexpected(std::move(group.error()));
    item.group = std::move(*group);
    auto shortcut = object_field<SharedString>(value, "shortcut", false);
    if (!shortcut) return tl::make_unexpected(std::move(shortcut.error()));
    item.shortcut = std::move(*shortcut);
    auto disabled = object_field<bool>(value, "disabled", false);
    if (!disabled) return tl::make_unexpected(std::move(disabled.error()));
    item.disabled = disabled->value_or(false);
    auto checked = object_field<bool>(value, "checked", false);
    if (!checked) return tl::make_unexpected(std::move(checked.error()));
    item.checked = checked->value_or(false);
    return item;
}

bool ShortcutWarnings::first_time(std::string_view id, std::string_view shortcut) {
    return m_seen.emplace(std::string(id), std::string(shortcut)).second;
}

CommandEntry CommandEntry::of(const CommandItem& item, ShortcutWarnings& warnings) {
    CommandEntry entry;
    entry.id = item.id;
    entry.label = item.label;
    entry.keywords = item.keywords;
    entry.group = item.group;
    entry.shortcut = item.shortcut;
    entry.disabled = item.disabled;
    entry.checked = item.checked;
    if (item.shortcut) {
        namespace ambient = kiv_core::element::ambient;
        auto parsed = kiv_core::keymap::Keystroke::parse_with(item.shortcut->view(), ambient::apple_keys());
        if (parsed) {
            entry.shortcut_label = SharedString(ambient::keystroke_label(*parsed));
        } else if (warnings.first_time(item.id.view(), item.shortcut->view())) {
            kiv_core::log::warn(TARGET, "Command: the shortcut of `{}`: {}", item.id.view(), parsed.error());
        }
    }
    return entry;
}

bool CommandEntry::operator==(const CommandEntry& o) const {
    return disabled == o.disabled && checked == o.checked && id == o.id && label == o.label &&
           keywords == o.keywords && group == o.group && shortcut == o.shortcut && shortcut_label == o.shortcut_label;
}

bool CommandEntry::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const CommandEntry*>(&other);
    return o && *this == *o;
}

Built CommandEntry::to_js(const js::JsHost& host) const {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    js::JsOwned owned = host.own(*object);
    if (auto done = set(host, owned, "id", string(host, id)); !done) return tl::make_unexpected(done.error());
    if (auto done = set(host, owned, "label", string(host, label)); !done) return tl::make_unexpected(done.error());
    std::vector<js::JsRaw> words;
    words.reserve(keywords.size());
    for (const SharedString& k : keywords) {
        auto word = string(host, k);
        if (!word) return tl::make_unexpected(std::move(word.error()));
        words.push_back(*word);
    }
    if (auto done = set(host, owned, "keywords", host.new_array(std::move(words))); !done)
        return tl::make_unexpected(done.error());
    const std::pair<std::string_view, const std::optional<SharedString>*> optional_fields[] = {
        {"group", &group}, {"shortcut", &shortcut}, {"shortcutLabel", &shortcut_label}};
    for (const auto& [name, field] : optional_fields) {
        if (!*field) continue;
        if (auto done = set(host, owned, name, string(host, **field)); !done) return tl::make_unexpected(done.error());
    }
    if (auto done = host.set_field(owned.raw(), "disabled", host.new_bool(disabled)); !done)
        return tl::make_unexpected(done.error());
    if (auto done = host.set_field(owned.raw(), "checked", host.new_bool(checked)); !done)
        return tl::make_unexpected(done.error());
    return owned;
}

bool CommandGroup::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const CommandGroup*>(&other);
    return o && *this == *o;
}

Built CommandGroup::to_js(const js::JsHost& host) const {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    js::JsOwned owned = host.own(*object);
    if (auto done = set(host, owned, "heading", string(host, heading)); !done) return tl::make_unexpected(done.error());
    return owned;
}

}  // namespace kiv_base::command
