#include "kiv-base/tree/props.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/method_rows.h"
#include "kiv-base/lib/methods_list.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/value.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kiv_base::tree {

namespace {

using kiv_core::element::value::object_with;

namespace js = kiv_core::element::js;
using kiv_core::element::JsIn;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::value::Decoded;
using kiv_core::element::value::object_field;

// One list of items being read: the array, how far it has been read and where its items go. The
// children's list owns its array value and, for the `disabled` read once the children are in, the
// item's value.
struct TreeDecodeFrame {
    std::optional<js::JsOwned> array;
    std::optional<js::JsOwned> owner_item;
    size_t length = 0;
    size_t next = 0;
    TreeItems* out = nullptr;
};

// The error of the element being read in the top frame, wrapped with the path down to it.
PropError wrapped(PropError error, const std::vector<TreeDecodeFrame>& stack) {
    for (size_t k = stack.size(); k-- > 0;) {
        error = std::move(error).at_index(stack[k].next - 1);
        if (k > 0) error = std::move(error).at_field("children");
    }
    return error;
}

// A required text field: absent or null is "`name` is missing".
Decoded<SharedString> required_text(JsIn object, std::string_view name) {
    auto field = object_field<SharedString>(object, name, false);
    if (!field) return tl::make_unexpected(std::move(field.error()));
    if (!*field) return tl::make_unexpected(kiv_core::element::value::missing_field(name));
    return std::move(**field);
}

// An array's length, or the error of a value that is no array.
Decoded<size_t> array_length(JsIn in) {
    auto length = in.array_len();
    if (!length) return tl::make_unexpected(PropError(std::move(length.error())));
    if (!*length) return tl::make_unexpected(in.expected("an array"));
    return **length;
}

Decoded<bool> disabled_of(JsIn item) {
    auto disabled = object_field<bool>(item, "disabled", false);
    if (!disabled) return tl::make_unexpected(std::move(disabled.error()));
    return disabled->value_or(false);
}

void tree_api_focus(const TreeApi& api) { api.focus_tree(); }
void tree_api_reveal_item(const TreeApi& api, std::string id) { api.reveal_item(id); }

std::string no_type(TsTypes&) { return ""; }

}  // namespace

Decoded<TreeItems> decode_items(JsIn in) {
    auto length = array_length(in);
    if (!length) return tl::make_unexpected(std::move(length.error()));
    TreeItems roots;
    roots.reserve(std::min<size_t>(*length, 1024));
    std::vector<TreeDecodeFrame> stack;
    stack.push_back(TreeDecodeFrame{std::nullopt, std::nullopt, *length, 0, &roots});
    while (!stack.empty()) {
        TreeDecodeFrame& top = stack.back();
        if (top.next == top.length) {
            // The children are in: the item's flag is read last, as its fields come in order.
            std::optional<js::JsOwned> item = std::move(top.owner_item);
            stack.pop_back();
            if (!item) continue;
            auto disabled = disabled_of(item->in());
            if (!disabled) return tl::make_unexpected(wrapped(std::move(disabled.error()), stack));
            stack.back().out->back().disabled = *disabled;
            continue;
        }
        const JsIn list = top.array ? top.array->in() : in;
        auto element = list.index(top.next++);
        if (!element) return tl::make_unexpected(wrapped(PropError(std::move(element.error())), stack));
        const JsIn value = element->in();
        if (value.kind() != js::JsKind::Object) return tl::make_unexpected(wrapped(value.expected("an object"), stack));
        TreeItem item;
        auto id = required_text(value, "id");
        if (!id) return tl::make_unexpected(wrapped(std::move(id.error()), stack));
        item.id = std::move(*id);
        auto label = required_text(value, "label");
        if (!label) return tl::make_unexpected(wrapped(std::move(label.error()), stack));
        item.label = std::move(*label);
        auto children = value.field("children");
        if (!children) return tl::make_unexpected(wrapped(PropError(std::move(children.error())), stack));
        size_t count = 0;
        if (!children->in().is_nullish()) {
            auto n = array_length(children->in());
            if (!n) return tl::make_unexpected(wrapped(std::move(n.error()).at_field("children"), stack));
            count = *n;
        }
        if (count == 0) {
            auto disabled = disabled_of(value);
            if (!disabled) return tl::make_unexpected(wrapped(std::move(disabled.error()), stack));
            item.disabled = *disabled;
            top.out->push_back(std::move(item));
            continue;
        }
        if (stack.size() >= MAX_LEVELS)
            return tl::make_unexpected(
                PropError(fmt::format("items nested deeper than {} levels: a tree holds at most {}", MAX_LEVELS, MAX_LEVELS)));
        item.children.reserve(std::min<size_t>(count, 1024));
        top.out->push_back(std::move(item));
        TreeItems* into = &top.out->back().children;
        std::optional<js::JsOwned> owner(std::move(*element));
        std::optional<js::JsOwned> array(std::move(*children));
        stack.push_back(TreeDecodeFrame{std::move(array), std::move(owner), count, 0, into});
    }
    return roots;
}

Decoded<std::optional<Ids>> decode_expanded(JsIn in) {
    if (in.is_nullish()) return std::optional<Ids>();
    auto ids = kiv_core::element::value::from_js<Ids>(in);
    if (!ids) return tl::make_unexpected(std::move(ids.error()));
    return std::optional<Ids>(std::move(*ids));
}

PropSpec items_row(std::string_view name) {
    PropSpec row;
    row.name = std::string(name);
    row.decode = [](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto items = decode_items(in);
        if (!items) return tl::make_unexpected(std::move(items.error()));
        return AnyValue::of<TreeItems>(std::move(*items));
    };
    return row;
}

PropSpec expanded_row(std::string_view name) {
    PropSpec row;
    row.name = std::string(name);
    row.decode = [](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto ids = decode_expanded(in);
        if (!ids) return tl::make_unexpected(std::move(ids.error()));
        return AnyValue::of<OptionalIds>(std::move(*ids));
    };
    return row;
}

KIV_PROPS_DEFINE(TreeProps, KIV_TREE_PROPS)

bool TreeEntry::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const TreeEntry*>(&other);
    return o && *this == *o;
}

js::Result<js::JsOwned> TreeEntry::to_js(const js::JsHost& host) const {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    js::JsOwned owned = host.own(*object);
    const auto put = [&](std::string_view name, tl::expected<js::JsRaw, std::string> value) -> js::Result<void> {
        if (!value) return tl::make_unexpected(std::move(value.error()));
        return host.set_field(owned.raw(), name, *value);
    };
    if (auto r = put("id", host.new_string(id.view())); !r) return tl::make_unexpected(r.error());
    if (auto r = put("label", host.new_string(label.view())); !r) return tl::make_unexpected(r.error());
    if (auto r = put("depth", host.new_number(depth)); !r) return tl::make_unexpected(r.error());
    if (auto r = put("folder", host.new_bool(folder)); !r) return tl::make_unexpected(r.error());
    if (auto r = put("disabled", host.new_bool(disabled)); !r) return tl::make_unexpected(r.error());
    return owned;
}

KIV_EVENTS_DEFINE(TreeEvent, KIV_TREE_EVENTS)

void TreeApi::focus_tree() const {
    if (focus) focus();
}

void TreeApi::reveal_item(std::string_view id) const {
    if (reveal && reveal(id)) return;
    kiv_core::log::warn("kiv_base::tree", "Tree.revealItem: no item `{}`", id);
}

// X("scriptName", body, result, ("argument", type text)...), as in lib/methods_list.h.
#define KIV_TREE_METHODS(X)             \
    X("focus", tree_api_focus, nullptr) \
    X("revealItem", tree_api_reveal_item, nullptr, ("id", &no_type))

KIV_METHODS_DEFINE(TreeApi, KIV_TREE_METHODS)

}  // namespace kiv_base::tree
