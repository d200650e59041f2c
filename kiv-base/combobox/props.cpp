#include "kiv-base/combobox/props.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/json.h"

#include <fmt/format.h>

namespace kiv_base::combobox {

namespace {

using kiv_core::element::PropError;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::js::JsHost;
using kiv_core::element::js::JsIn;
using kiv_core::element::js::JsOwned;
using kiv_core::element::prop::set_held;

// A value row: the Combobox's rows carry no type text.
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
        auto decoded = select::renderer_from_js<V>(in, prop);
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

kiv_core::element::Json values_json(const Values& values) {
    kiv_core::element::Json list = kiv_core::element::Json::array();
    for (const SharedString& v : values) list.push_back(v.str());
    return list;
}

}  // namespace

std::vector<PropSpec> ComboboxProps::spec(kiv_core::element::component::TsTypes&) {
    using Text = std::optional<SharedString>;
    return {
        row<SelectItems>("items"),
        row<bool>("multiple"),
        row<std::optional<Values>>("value"),
        row<Values>("defaultValue"),
        row<std::optional<bool>>("open"),
        row<bool>("defaultOpen"),
        row<Text>("placeholder"),
        row<Text>("query"),
        row<Text>("defaultQuery"),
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
        row<Text>("inputClass"),
        row<InputPartStyle>("inputStyle"),
        row<Text>("inputTestID"),
        row<Text>("footerClass"),
        row<Style>("footerStyle"),
        row<Text>("clearButtonClass"),
        row<Style>("clearButtonStyle"),
        slot_row("clearButton"),
        row<Text>("clearButtonAccessibilityLabel"),
        slot_row("triggerButton"),
        slot_row("prefix"),
        slot_row("suffix"),
        slot_row("empty"),
        slot_row("footer"),
        renderer_row<SelectEntry>("renderItem"),
        renderer_row<SelectGroup>("renderGroup"),
    };
}

ComboboxProps ComboboxProps::initial() {
    const auto text = [] { return ClassProp(std::nullopt); };
    const auto style = [] { return Prop<Style>(Style{}); };
    const auto slot = [] { return Prop<std::optional<Slot>>(std::nullopt); };
    return ComboboxProps{
        Prop<SelectItems>(SelectItems{}),
        Prop<bool>(false),
        Prop<std::optional<Values>>(std::nullopt),
        Prop<Values>(Values{}),
        Prop<std::optional<bool>>(std::nullopt),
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
        Prop<InputPartStyle>(InputPartStyle{}),
        text(),
        text(),
        style(),
        text(),
        style(),
        slot(),
        text(),
        slot(),
        slot(),
        slot(),
        slot(),
        slot(),
        Prop<std::optional<Renderer<SelectEntry>>>(std::nullopt),
        Prop<std::optional<Renderer<SelectGroup>>>(std::nullopt),
    };
}

tl::expected<bool, PropError> ComboboxProps::set(std::string_view name, std::optional<AnyValue> v) {
    const auto none = [] { return std::nullopt; };
    const auto empty = [] { return Style{}; };
    const auto no = [] { return false; };
    const auto zero = [] { return 0.0f; };
    if (name == "items") return set_held(items, std::move(v), name, [] { return SelectItems{}; });
    if (name == "multiple") return set_held(multiple, std::move(v), name, no);
    if (name == "value") return set_held(value, std::move(v), name, none);
    if (name == "defaultValue") return set_held(default_value, std::move(v), name, [] { return Values{}; });
    if (name == "open") return set_held(open, std::move(v), name, none);
    if (name == "defaultOpen") return set_held(default_open, std::move(v), name, no);
    if (name == "placeholder") return set_held(placeholder, std::move(v), name, none);
    if (name == "query") return set_held(query, std::move(v), name, none);
    if (name == "defaultQuery") return set_held(default_query, std::move(v), name, none);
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
    if (name == "inputClass") return set_held(input_class, std::move(v), name, none);
    if (name == "inputStyle")
        return set_held(input_style, std::move(v), name, [] { return InputPartStyle{}; });
    if (name == "inputTestID") return set_held(input_test_id, std::move(v), name, none);
    if (name == "footerClass") return set_held(footer_class, std::move(v), name, none);
    if (name == "footerStyle") return set_held(footer_style, std::move(v), name, empty);
    if (name == "clearButtonClass") return set_held(clear_button_class, std::move(v), name, none);
    if (name == "clearButtonStyle") return set_held(clear_button_style, std::move(v), name, empty);
    if (name == "clearButtonAccessibilityLabel")
        return set_held(clear_button_accessibility_label, std::move(v), name, none);
    if (name == "renderItem") return set_held(render_item, std::move(v), name, none);
    if (name == "renderGroup") return set_held(render_group, std::move(v), name, none);
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

bool ComboboxProps::set_slot(std::string_view name, std::optional<Slot> slot) {
    if (name == "clearButton") return clear_button.set(std::move(slot));
    if (name == "triggerButton") return trigger_button.set(std::move(slot));
    if (name == "prefix") return prefix.set(std::move(slot));
    if (name == "suffix") return suffix.set(std::move(slot));
    if (name == "empty") return empty.set(std::move(slot));
    if (name == "footer") return footer.set(std::move(slot));
    return false;
}

ComboboxProps ComboboxProps::held() const {
    return ComboboxProps{
        items.hold(),
        multiple.hold(),
        value.hold(),
        default_value.hold(),
        open.hold(),
        default_open.hold(),
        placeholder.hold(),
        query.hold(),
        default_query.hold(),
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
        input_class.hold(),
        input_style.hold(),
        input_test_id.hold(),
        footer_class.hold(),
        footer_style.hold(),
        clear_button_class.hold(),
        clear_button_style.hold(),
        clear_button.hold(),
        clear_button_accessibility_label.hold(),
        trigger_button.hold(),
        prefix.hold(),
        suffix.hold(),
        empty.hold(),
        footer.hold(),
        render_item.hold(),
        render_group.hold(),
    };
}

void ComboboxProps::update_from(const ComboboxProps& n) {
    items.update_from(n.items);
    multiple.update_from(n.multiple);
    value.update_from(n.value);
    default_value.update_from(n.default_value);
    open.update_from(n.open);
    default_open.update_from(n.default_open);
    placeholder.update_from(n.placeholder);
    query.update_from(n.query);
    default_query.update_from(n.default_query);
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
    input_class.update_from(n.input_class);
    input_style.update_from(n.input_style);
    input_test_id.update_from(n.input_test_id);
    footer_class.update_from(n.footer_class);
    footer_style.update_from(n.footer_style);
    clear_button_class.update_from(n.clear_button_class);
    clear_button_style.update_from(n.clear_button_style);
    clear_button.update_from(n.clear_button);
    clear_button_accessibility_label.update_from(n.clear_button_accessibility_label);
    trigger_button.update_from(n.trigger_button);
    prefix.update_from(n.prefix);
    suffix.update_from(n.suffix);
    empty.update_from(n.empty);
    footer.update_from(n.footer);
    render_item.update_from(n.render_item);
    render_group.update_from(n.render_group);
}

ComboboxEvent ComboboxEvent::change(Values chosen) {
    ComboboxEvent e(Kind::Change);
    e.values = std::move(chosen);
    return e;
}

ComboboxEvent ComboboxEvent::confirm(Values chosen) {
    ComboboxEvent e(Kind::Confirm);
    e.values = std::move(chosen);
    return e;
}

ComboboxEvent ComboboxEvent::query_change(std::string text) {
    ComboboxEvent e(Kind::QueryChange);
    e.query = std::move(text);
    return e;
}

ComboboxEvent ComboboxEvent::open_change(bool wanted, OpenChangeReason why) {
    ComboboxEvent e(Kind::OpenChange);
    e.open = wanted;
    e.reason = why;
    return e;
}

std::vector<EventSpec> ComboboxEvent::spec(kiv_core::element::component::TsTypes&) {
    return {EventSpec{"", "change", "event", ""},      EventSpec{"", "confirm", "event", ""},
            EventSpec{"", "queryChange", "event", ""}, EventSpec{"", "openChange", "event", ""},
            EventSpec{"void", "open", "value", ""},    EventSpec{"void", "close", "value", ""},
            EventSpec{"void", "cancel", "value", ""}};
}

std::string_view ComboboxEvent::name() const {
    static constexpr std::string_view NAMES[] = {"change", "confirm", "queryChange", "openChange",
                                                 "open",   "close",   "cancel"};
    return NAMES[static_cast<uint8_t>(kind)];
}

tl::expected<JsOwned, std::string> ComboboxEvent::data_js(const JsHost& host) const {
    using kiv_core::element::Json;
    Json data = Json::object();
    switch (kind) {
    case Kind::Change:
    case Kind::Confirm: data["value"] = values_json(values); break;
    case Kind::QueryChange: data["query"] = query; break;
    case Kind::OpenChange:
        data["open"] = open;
        data["reason"] = std::string(popup::reason_name(reason));
        break;
    case Kind::Open:
    case Kind::Close:
    case Kind::Cancel: return AnyEvent::data_js(host);
    }
    auto made = host.json(data);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

}  // namespace kiv_base::combobox

namespace kiv_core::element::value {

Decoded<kiv_base::combobox::InputPartStyle> JsValue<kiv_base::combobox::InputPartStyle>::from_js(JsIn v) {
    auto style = builder::style_from_js(v);
    if (!style) return tl::make_unexpected(std::move(style.error()));
    return kiv_base::combobox::InputPartStyle{std::move(*style)};
}

}  // namespace kiv_core::element::value
