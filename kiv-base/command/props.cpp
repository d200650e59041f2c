#include "kiv-base/command/props.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/log/log.h"

namespace kiv_base::command {

namespace {

namespace js = kiv_core::element::js;
using kiv_core::element::JsIn;
using kiv_core::element::PropError;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::Method;
using kiv_core::element::component::MethodArgDecl;
using kiv_core::element::component::MethodOp;
using kiv_core::element::component::MethodResult;
using kiv_core::element::component::method_op;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::prop::set_held;

// A renderer row: a function becomes a script renderer of the component whose props are being
// decoded; null and undefined are none.
template <typename V>
PropSpec renderer_row(std::string_view name) {
    PropSpec row;
    row.ts = "(value: ) => JSX.Element";
    row.name = std::string(name);
    row.kind = PropKind::Render;
    row.decode = [name](JsIn in) -> tl::expected<AnyValue, PropError> {
        if (in.is_nullish()) return AnyValue::of<std::optional<Renderer<V>>>(std::nullopt);
        if (in.kind() != js::JsKind::Function) return tl::make_unexpected(in.expected("a function"));
        return AnyValue::of<std::optional<Renderer<V>>>(
            Renderer<V>::script(kiv_core::element::renderer::decoding(), name));
    };
    return row;
}

PropSpec slot_row(std::string name) {
    PropSpec row = prop_rows::element(std::move(name), PropKind::Slot);
    row.ts = "JSX.Element";
    return row;
}

using OptText = std::optional<SharedString>;

tl::expected<js::JsOwned, std::string> object_with(const js::JsHost& host, std::string_view field,
                                                   tl::expected<js::JsRaw, std::string> value) {
    if (!value) return tl::make_unexpected(std::move(value.error()));
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    js::JsOwned owned = host.own(*object);
    auto set = host.set_field(owned.raw(), field, *value);
    if (!set) return tl::make_unexpected(std::move(set.error()));
    return owned;
}

tl::expected<MethodOp, kiv_core::element::Thrown> call_focus(const js::JsHost&) {
    return method_op<CommandApi>([](CommandApi& api) -> MethodResult {
        if (api.focus) api.focus();
        return kiv_core::element::call::to_js_nothing();
    });
}

tl::expected<MethodOp, kiv_core::element::Thrown> call_highlight(const js::JsHost& host) {
    auto id = kiv_core::element::class_::arg<std::string>(host, 0, "highlight", "id");
    if (!id) return tl::make_unexpected(std::move(id.error()));
    return method_op<CommandApi>([id = std::move(*id)](CommandApi& api) -> MethodResult {
        api.highlight(id);
        return kiv_core::element::call::to_js_nothing();
    });
}

tl::expected<MethodOp, kiv_core::element::Thrown> call_matched_count(const js::JsHost&) {
    return method_op<CommandApi>([](CommandApi& api) -> MethodResult {
        return kiv_core::element::call::to_js_box(api.matched_count ? api.matched_count() : uint32_t(0));
    });
}

std::string no_type(TsTypes&) { return ""; }

constexpr MethodArgDecl HIGHLIGHT_ARGS[] = {{"id", &no_type, false}};

}  // namespace

template <typename V>
ElNode Renderer<V>::render(const V& value, SharedString key) const {
    if (native) return (*native)(value);
    kiv_core::element::builder::View place;
    auto at = std::make_shared<kiv_core::element::renderer::RenderPlace>();
    at->key = std::move(key);
    at->name = name;
    at->value = std::make_shared<const V>(value);
    at->owner = owner;
    place.node().attrs.mut().render_place = std::move(at);
    return std::move(place).into_element();
}

template struct Renderer<CommandEntry>;
template struct Renderer<CommandGroup>;

std::vector<PropSpec> CommandProps::spec(TsTypes&) {
    return {
        prop_rows::value<std::vector<CommandItem>>("", "items"),
        prop_rows::value<OptText>("", "query"),
        prop_rows::value<OptText>("", "defaultQuery"),
        prop_rows::value<bool>("", "searchable"),
        prop_rows::value<bool>("", "filterable"),
        prop_rows::value<OptText>("", "placeholder"),
        prop_rows::value<bool>("", "autoFocus"),
        prop_rows::value<bool>("", "loading"),
        prop_rows::value<bool>("", "separator"),
        prop_rows::value<OptText>("", "accessibilityLabel"),
        prop_rows::value<OptText>("", "searchAccessibilityLabel"),
        prop_rows::value<OptText>("", "searchBarClass"),
        prop_rows::value<Style>("", "searchBarStyle"),
        prop_rows::value<OptText>("", "searchClass"),
        prop_rows::value<InputPartStyle>("", "searchStyle"),
        prop_rows::value<OptText>("", "listClass"),
        prop_rows::value<Style>("", "listStyle"),
        prop_rows::value<OptText>("", "itemClass"),
        prop_rows::value<TextPartStyle>("", "itemStyle"),
        prop_rows::value<OptText>("", "groupClass"),
        prop_rows::value<TextPartStyle>("", "groupStyle"),
        prop_rows::value<OptText>("", "separatorClass"),
        prop_rows::value<Style>("", "separatorStyle"),
        slot_row("header"),
        slot_row("footer"),
        slot_row("empty"),
        slot_row("searchPrefix"),
        slot_row("searchSuffix"),
        renderer_row<CommandEntry>("renderItem"),
        renderer_row<CommandGroup>("renderGroup"),
    };
}

CommandProps CommandProps::initial() {
    return CommandProps{Prop<std::vector<CommandItem>>(std::vector<CommandItem>{}),
                        Prop<OptText>(std::nullopt),
                        Prop<OptText>(std::nullopt),
                        Prop<bool>(true),
                        Prop<bool>(true),
                        Prop<OptText>(std::nullopt),
                        Prop<bool>(false),
                        Prop<bool>(false),
                        Prop<bool>(true),
                        Prop<OptText>(std::nullopt),
                        Prop<OptText>(std::nullopt),
                        Prop<OptText>(std::nullopt),
                        Prop<Style>(Style{}),
                        Prop<OptText>(std::nullopt),
                        Prop<InputPartStyle>(InputPartStyle{}),
                        Prop<OptText>(std::nullopt),
                        Prop<Style>(Style{}),
                        Prop<OptText>(std::nullopt),
                        Prop<TextPartStyle>(TextPartStyle{}),
                        Prop<OptText>(std::nullopt),
                        Prop<TextPartStyle>(TextPartStyle{}),
                        Prop<OptText>(std::nullopt),
                        Prop<Style>(Style{}),
                        Prop<std::optional<Slot>>(std::nullopt),
                        Prop<std::optional<Slot>>(std::nullopt),
                        Prop<std::optional<Slot>>(std::nullopt),
                        Prop<std::optional<Slot>>(std::nullopt),
                        Prop<std::optional<Slot>>(std::nullopt),
                        Prop<std::optional<ItemRenderer>>(std::nullopt),
                        Prop<std::optional<GroupRenderer>>(std::nullopt)};
}

tl::expected<bool, PropError> CommandProps::set(std::string_view name, std::optional<AnyValue> value) {
    const auto none = [] { return OptText(); };
    const auto yes = [] { return true; };
    const auto no = [] { return false; };
    const auto plain = [] { return Style{}; };
    const auto text_part = [] { return TextPartStyle{}; };
    if (name == "items") return set_held(items, std::move(value), name, [] { return std::vector<CommandItem>{}; });
    if (name == "query") return set_held(query, std::move(value), name, none);
    if (name == "defaultQuery") return set_held(default_query, std::move(value), name, none);
    if (name == "searchable") return set_held(searchable, std::move(value), name, yes);
    if (name == "filterable") return set_held(filterable, std::move(value), name, yes);
    if (name == "placeholder") return set_held(placeholder, std::move(value), name, none);
    if (name == "autoFocus") return set_held(auto_focus, std::move(value), name, no);
    if (name == "loading") return set_held(loading, std::move(value), name, no);
    if (name == "separator") return set_held(separator, std::move(value), name, yes);
    if (name == "accessibilityLabel") return set_held(accessibility_label, std::move(value), name, none);
    if (name == "searchAccessibilityLabel") return set_held(search_accessibility_label, std::move(value), name, none);
    if (name == "searchBarClass") return set_held(search_bar_class, std::move(value), name, none);
    if (name == "searchBarStyle") return set_held(search_bar_style, std::move(value), name, plain);
    if (name == "searchClass") return set_held(search_class, std::move(value), name, none);
    if (name == "searchStyle") return set_held(search_style, std::move(value), name, [] { return InputPartStyle{}; });
    if (name == "listClass") return set_held(list_class, std::move(value), name, none);
    if (name == "listStyle") return set_held(list_style, std::move(value), name, plain);
    if (name == "itemClass") return set_held(item_class, std::move(value), name, none);
    if (name == "itemStyle") return set_held(item_style, std::move(value), name, text_part);
    if (name == "groupClass") return set_held(group_class, std::move(value), name, none);
    if (name == "groupStyle") return set_held(group_style, std::move(value), name, text_part);
    if (name == "separatorClass") return set_held(separator_class, std::move(value), name, none);
    if (name == "separatorStyle") return set_held(separator_style, std::move(value), name, plain);
    if (name == "renderItem")
        return set_held(render_item, std::move(value), name, [] { return std::optional<ItemRenderer>(); });
    if (name == "renderGroup")
        return set_held(render_group, std::move(value), name, [] { return std::optional<GroupRenderer>(); });
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

bool CommandProps::set_slot(std::string_view name, std::optional<Slot> slot) {
    if (name == "header") return header.set(std::move(slot));
    if (name == "footer") return footer.set(std::move(slot));
    if (name == "empty") return empty.set(std::move(slot));
    if (name == "searchPrefix") return search_prefix.set(std::move(slot));
    if (name == "searchSuffix") return search_suffix.set(std::move(slot));
    return false;
}

CommandProps CommandProps::held() const {
    return CommandProps{items.hold(),
                        query.hold(),
                        default_query.hold(),
                        searchable.hold(),
                        filterable.hold(),
                        placeholder.hold(),
                        auto_focus.hold(),
                        loading.hold(),
                        separator.hold(),
                        accessibility_label.hold(),
                        search_accessibility_label.hold(),
                        search_bar_class.hold(),
                        search_bar_style.hold(),
                        search_class.hold(),
                        search_style.hold(),
                        list_class.hold(),
                        list_style.hold(),
                        item_class.hold(),
                        item_style.hold(),
                        group_class.hold(),
                        group_style.hold(),
                        separator_class.hold(),
                        separator_style.hold(),
                        header.hold(),
                        footer.hold(),
                        empty.hold(),
                        search_prefix.hold(),
                        search_suffix.hold(),
                        render_item.hold(),
                        render_group.hold()};
}

bool CommandProps::update_from(const CommandProps& newer) {
    items.update_from(newer.items);
    query.update_from(newer.query);
    default_query.update_from(newer.default_query);
    searchable.update_from(newer.searchable);
    filterable.update_from(newer.filterable);
    placeholder.update_from(newer.placeholder);
    auto_focus.update_from(newer.auto_focus);
    loading.update_from(newer.loading);
    separator.update_from(newer.separator);
    accessibility_label.update_from(newer.accessibility_label);
    search_accessibility_label.update_from(newer.search_accessibility_label);
    search_bar_class.update_from(newer.search_bar_class);
    search_bar_style.update_from(newer.search_bar_style);
    search_class.update_from(newer.search_class);
    search_style.update_from(newer.search_style);
    list_class.update_from(newer.list_class);
    list_style.update_from(newer.list_style);
    item_class.update_from(newer.item_class);
    item_style.update_from(newer.item_style);
    group_class.update_from(newer.group_class);
    group_style.update_from(newer.group_style);
    separator_class.update_from(newer.separator_class);
    separator_style.update_from(newer.separator_style);
    header.update_from(newer.header);
    footer.update_from(newer.footer);
    empty.update_from(newer.empty);
    search_prefix.update_from(newer.search_prefix);
    search_suffix.update_from(newer.search_suffix);
    render_item.update_from(newer.render_item);
    render_group.update_from(newer.render_group);
    return false;
}

CommandEvent CommandEvent::select(SharedString id) {
    CommandEvent e;
    e.kind = Kind::Select;
    e.id = std::move(id);
    return e;
}

CommandEvent CommandEvent::highlight_change(std::optional<SharedString> id) {
    CommandEvent e;
    e.kind = Kind::HighlightChange;
    e.id = std::move(id);
    return e;
}

CommandEvent CommandEvent::query_change(std::string text) {
    CommandEvent e;
    e.kind = Kind::QueryChange;
    e.query = std::move(text);
    return e;
}

CommandEvent CommandEvent::cancel() { return CommandEvent{}; }

std::vector<kiv_core::element::component::EventSpec> CommandEvent::spec(TsTypes&) {
    return {{"", "select", "event", ""},
            {"", "highlightChange", "event", ""},
            {"", "queryChange", "event", ""},
            {"void", "cancel", "value", ""}};
}

std::string_view CommandEvent::name() const {
    static constexpr std::string_view NAMES[] = {"select", "highlightChange", "queryChange", "cancel"};
    return NAMES[static_cast<uint8_t>(kind)];
}

tl::expected<js::JsOwned, std::string> CommandEvent::data_js(const js::JsHost& host) const {
    switch (kind) {
        case Kind::Select: return object_with(host, "id", host.new_string(id ? id->view() : std::string_view()));
        case Kind::HighlightChange:
            return object_with(host, "highlighted",
                               id ? host.new_string(id->view()) : tl::expected<js::JsRaw, std::string>(host.null()));
        case Kind::QueryChange: return object_with(host, "query", host.new_string(query));
        case Kind::Cancel: break;
    }
    return AnyEvent::data_js(host);
}

void CommandApi::highlight(std::string id) const {
    if (highlight_id && highlight_id(id)) return;
    kiv_core::log::warn("kiv_base::command", "Command.highlight: no item `{}` shown and enabled", id);
}

const Method CommandApi::METHODS[3] = {
    {"focus", "", {}, nullptr, &call_focus, nullptr},
    {"highlight", "", HIGHLIGHT_ARGS, nullptr, &call_highlight, nullptr},
    {"matchedCount", "", {}, nullptr, &call_matched_count, &no_type},
};

}  // namespace kiv_base::command
