#include "kiv-base/select/props.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/json.h"
#include "kiv-core/ops/choices.h"

#include <fmt/format.h>

namespace kiv_base::select {

namespace {

using kiv_core::element::PropError;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::js::JsHost;
using kiv_core::element::js::JsIn;
using kiv_core::element::js::JsKind;
using kiv_core::element::js::JsOwned;
using kiv_core::element::js::JsRaw;
using kiv_core::element::js::Result;
using kiv_core::element::prop::set_held;

// A value row: the Select's rows carry no type text.
template <class T>
PropSpec row(const char* name) {
    return prop_rows::value<T>("", name);
}

template <class V>
PropSpec renderer_row(const char* name) {
    PropSpec spec;
    spec.ts = fmt::format("(value: {}) => JSX.Element", "");
    spec.name = name;
    spec.kind = PropKind::Render;
    const std::string_view prop = name;
    spec.decode = [prop](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto decoded = renderer_from_js<V>(in, prop);
        if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
        return AnyValue::of<std::optional<Renderer<V>>>(std::move(*decoded));
    };
    return spec;
}

PropSpec slot_row(const char* name) {
    PropSpec spec = prop_rows::element(name, PropKind::Slot);
    spec.ts = "JSX.Element";
    return spec;
}

// Sets a field of a new object from a made value, freeing it when the host refuses.
Result<void> put(const JsHost& host, JsRaw object, std::string_view name, Result<JsOwned> value) {
    if (!value) return tl::make_unexpected(std::move(value.error()));
    return host.set_field(object, name, std::move(*value).into_raw());
}

}  // namespace

template <class V>
kiv_core::element::Decoded<std::optional<Renderer<V>>> renderer_from_js(JsIn value, std::string_view prop) {
    if (value.is_nullish()) return std::optional<Renderer<V>>();
    if (value.kind() != JsKind::Function) return tl::make_unexpected(value.expected("a function"));
    Renderer<V> r;
    r.instance = kiv_core::element::renderer::decoding();
    r.prop = prop;
    return std::optional<Renderer<V>>(std::move(r));
}

template kiv_core::element::Decoded<std::optional<Renderer<SelectEntry>>> renderer_from_js<SelectEntry>(
    JsIn, std::string_view);
template kiv_core::element::Decoded<std::optional<Renderer<SelectGroup>>> renderer_from_js<SelectGroup>(
    JsIn, std::string_view);

bool SelectEntry::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const SelectEntry*>(&other);
    return o && *this == *o;
}

Result<JsOwned> SelectEntry::render_js(const JsHost& host) const {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    const JsRaw raw = object.raw();
    using kiv_core::element::value::to_js;
    if (auto r = put(host, raw, "value", to_js(value, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put(host, raw, "title", to_js(title, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put(host, raw, "disabled", to_js(disabled, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put(host, raw, "index", to_js(index, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (group)
        if (auto r = put(host, raw, "group", to_js(*group, host)); !r)
            return tl::make_unexpected(std::move(r.error()));
    return object;
}

bool SelectGroup::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const SelectGroup*>(&other);
    return o && *this == *o;
}

Result<JsOwned> SelectGroup::render_js(const JsHost& host) const {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    if (auto r = put(host, object.raw(), "title", kiv_core::element::value::to_js(title, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    return object;
}

std::vector<PropSpec> SelectProps::spec(kiv_core::element::component::TsTypes&) {
    using Text = std::optional<SharedString>;
    return {
        row<SelectItems>("items"),
        row<SelectValue>("value"),
        row<Text>("defaultValue"),
        row<std::optional<bool>>("open"),
        row<bool>("defaultOpen"),
        row<Text>("placeholder"),
        row<bool>("searchable"),
        row<Text>("searchPlaceholder"),
        row<Text>("searchAccessibilityLabel"),
        row<Text>("searchTestID"),
        row<bool>("cleanable"),
        row<bool>("disabled"),
        row<Text>("accessibilityLabel"),
        row<Placement>("placement"),
        row<Align>("align"),
        row<float>("offset"),
        row<float>("margin"),
        row<Text>("popupClass"),
        row<Style>("popupStyle"),
        row<Text>("backdropClass"),
        row<Style>("backdropStyle"),
        row<Text>("listClass"),
        row<Style>("listStyle"),
        row<Text>("itemClass"),
        row<TextPartStyle>("itemStyle"),
        row<Text>("groupClass"),
        row<Style>("groupStyle"),
        row<Text>("searchClass"),
        row<Style>("searchStyle"),
        row<Text>("clearButtonClass"),
        row<Style>("clearButtonStyle"),
        slot_row("clearButton"),
        row<Text>("clearButtonAccessibilityLabel"),
        slot_row("trigger"),
        slot_row("empty"),
        renderer_row<SelectEntry>("renderItem"),
        renderer_row<SelectGroup>("renderGroup"),
    };
}

SelectProps SelectProps::initial() {
    const auto text = [] { return ClassProp(std::nullopt); };
    const auto style = [] { return Prop<Style>(Style{}); };
    return SelectProps{
        Prop<SelectItems>(SelectItems{}),
        Prop<SelectValue>(SelectValue::unset()),
        text(),
        Prop<std::optional<bool>>(std::nullopt),
        Prop<bool>(false),
        text(),
        Prop<bool>(false),
        text(),
        text(),
        text(),
        Prop<bool>(false),
        Prop<bool>(false),
        text(),
        Prop<Placement>(Placement::Bottom),
        Prop<Align>(Align::Start),
        Prop<float>(0.0f),
        Prop<float>(0.0f),
        text(),
        style(),
        text(),
        style(),
        text(),
        style(),
        text(),
        Prop<TextPartStyle>(TextPartStyle{}),
        text(),
        style(),
        text(),
        style(),
        text(),
        style(),
        Prop<std::optional<Slot>>(std::nullopt),
        text(),
        Prop<std::optional<Slot>>(std::nullopt),
        Prop<std::optional<Slot>>(std::nullopt),
        Prop<std::optional<Renderer<SelectEntry>>>(std::nullopt),
        Prop<std::optional<Renderer<SelectGroup>>>(std::nullopt),
    };
}

tl::expected<bool, PropError> SelectProps::set(std::string_view name, std::optional<AnyValue> v) {
    const auto none = [] { return std::nullopt; };
    const auto empty = [] { return Style{}; };
    const auto no = [] { return false; };
    const auto zero = [] { return 0.0f; };
    if (name == "items") return set_held(items, std::move(v), name, [] { return SelectItems{}; });
    if (name == "value") return set_held(value, std::move(v), name, [] { return SelectValue::unset(); });
    if (name == "defaultValue") return set_held(default_value, std::move(v), name, none);
    if (name == "open") return set_held(open, std::move(v), name, none);
    if (name == "defaultOpen") return set_held(default_open, std::move(v), name, no);
    if (name == "placeholder") return set_held(placeholder, std::move(v), name, none);
    if (name == "searchable") return set_held(searchable, std::move(v), name, no);
    if (name == "searchPlaceholder") return set_held(search_placeholder, std::move(v), name, none);
    if (name == "searchAccessibilityLabel")
        return set_held(search_accessibility_label, std::move(v), name, none);
    if (name == "searchTestID") return set_held(search_test_id, std::move(v), name, none);
    if (name == "cleanable") return set_held(cleanable, std::move(v), name, no);
    if (name == "disabled") return set_held(disabled, std::move(v), name, no);
    if (name == "accessibilityLabel") return set_held(accessibility_label, std::move(v), name, none);
    if (name == "placement") return set_held(placement, std::move(v), name, [] { return Placement::Bottom; });
    if (name == "align") return set_held(align, std::move(v), name, [] { return Align::Start; });
    if (name == "offset") return set_held(offset, std::move(v), name, zero);
    if (name == "margin") return set_held(margin, std::move(v), name, zero);
    if (name == "popupClass") return set_held(popup_class, std::move(v), name, none);
    if (name == "popupStyle") return set_held(popup_style, std::move(v), name, empty);
    if (name == "backdropClass") return set_held(backdrop_class, std::move(v), name, none);
    if (name == "backdropStyle") return set_held(backdrop_style, std::move(v), name, empty);
    if (name == "listClass") return set_held(list_class, std::move(v), name, none);
    if (name == "listStyle") return set_held(list_style, std::move(v), name, empty);
    if (name == "itemClass") return set_held(item_class, std::move(v), name, none);
    if (name == "itemStyle") return set_held(item_style, std::move(v), name, [] { return TextPartStyle{}; });
    if (name == "groupClass") return set_held(group_class, std::move(v), name, none);
    if (name == "groupStyle") return set_held(group_style, std::move(v), name, empty);
    if (name == "searchClass") return set_held(search_class, std::move(v), name, none);
    if (name == "searchStyle") return set_held(search_style, std::move(v), name, empty);
    if (name == "clearButtonClass") return set_held(clear_button_class, std::move(v), name, none);
    if (name == "clearButtonStyle") return set_held(clear_button_style, std::move(v), name, empty);
    if (name == "clearButtonAccessibilityLabel")
        return set_held(clear_button_accessibility_label, std::move(v), name, none);
    if (name == "renderItem") return set_held(render_item, std::move(v), name, none);
    if (name == "renderGroup") return set_held(render_group, std::move(v), name, none);
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

bool SelectProps::set_slot(std::string_view name, std::optional<Slot> slot) {
    if (name == "clearButton") return clear_button.set(std::move(slot));
    if (name == "trigger") return trigger.set(std::move(slot));
    if (name == "empty") return empty.set(std::move(slot));
    return false;
}

SelectProps SelectProps::held() const {
    return SelectProps{
        items.hold(),
        value.hold(),
        default_value.hold(),
        open.hold(),
        default_open.hold(),
        placeholder.hold(),
        searchable.hold(),
        search_placeholder.hold(),
        search_accessibility_label.hold(),
        search_test_id.hold(),
        cleanable.hold(),
        disabled.hold(),
        accessibility_label.hold(),
        placement.hold(),
        align.hold(),
        offset.hold(),
        margin.hold(),
        popup_class.hold(),
        popup_style.hold(),
        backdrop_class.hold(),
        backdrop_style.hold(),
        list_class.hold(),
        list_style.hold(),
        item_class.hold(),
        item_style.hold(),
        group_class.hold(),
        group_style.hold(),
        search_class.hold(),
        search_style.hold(),
        clear_button_class.hold(),
        clear_button_style.hold(),
        clear_button.hold(),
        clear_button_accessibility_label.hold(),
        trigger.hold(),
        empty.hold(),
        render_item.hold(),
        render_group.hold(),
    };
}

void SelectProps::update_from(const SelectProps& n) {
    items.update_from(n.items);
    value.update_from(n.value);
    default_value.update_from(n.default_value);
    open.update_from(n.open);
    default_open.update_from(n.default_open);
    placeholder.update_from(n.placeholder);
    searchable.update_from(n.searchable);
    search_placeholder.update_from(n.search_placeholder);
    search_accessibility_label.update_from(n.search_accessibility_label);
    search_test_id.update_from(n.search_test_id);
    cleanable.update_from(n.cleanable);
    disabled.update_from(n.disabled);
    accessibility_label.update_from(n.accessibility_label);
    placement.update_from(n.placement);
    align.update_from(n.align);
    offset.update_from(n.offset);
    margin.update_from(n.margin);
    popup_class.update_from(n.popup_class);
    popup_style.update_from(n.popup_style);
    backdrop_class.update_from(n.backdrop_class);
    backdrop_style.update_from(n.backdrop_style);
    list_class.update_from(n.list_class);
    list_style.update_from(n.list_style);
    item_class.update_from(n.item_class);
    item_style.update_from(n.item_style);
    group_class.update_from(n.group_class);
    group_style.update_from(n.group_style);
    search_class.update_from(n.search_class);
    search_style.update_from(n.search_style);
    clear_button_class.update_from(n.clear_button_class);
    clear_button_style.update_from(n.clear_button_style);
    clear_button.update_from(n.clear_button);
    clear_button_accessibility_label.update_from(n.clear_button_accessibility_label);
    trigger.update_from(n.trigger);
    empty.update_from(n.empty);
    render_item.update_from(n.render_item);
    render_group.update_from(n.render_group);
}

SelectEvent SelectEvent::change(std::optional<SharedString> chosen) {
    SelectEvent e(Kind::Change);
    e.value = std::move(chosen);
    return e;
}

SelectEvent SelectEvent::open_change(bool wanted, OpenChangeReason why) {
    SelectEvent e(Kind::OpenChange);
    e.open = wanted;
    e.reason = why;
    return e;
}

std::vector<EventSpec> SelectEvent::spec(kiv_core::element::component::TsTypes&) {
    return {EventSpec{"", "change", "event", ""}, EventSpec{"", "openChange", "event", ""},
            EventSpec{"void", "open", "value", ""}, EventSpec{"void", "close", "value", ""},
            EventSpec{"void", "cancel", "value", ""}};
}

std::string_view SelectEvent::name() const {
    static constexpr std::string_view NAMES[] = {"change", "openChange", "open", "close", "cancel"};
    return NAMES[static_cast<uint8_t>(kind)];
}

tl::expected<JsOwned, std::string> SelectEvent::data_js(const JsHost& host) const {
    using kiv_core::element::Json;
    Json data;
    if (kind == Kind::Change) {
        data = Json::object();
        data["value"] = value ? Json(value->str()) : Json(nullptr);
    } else if (kind == Kind::OpenChange) {
        data = Json{{"open", open}, {"reason", std::string(popup::reason_name(reason))}};
    } else {
        return AnyEvent::data_js(host);
    }
    auto made = host.json(data);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

}  // namespace kiv_base::select
