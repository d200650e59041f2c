#pragma once
// The Combobox's props and events as native code and scripts see them. Its items, the entries its
// item renderer receives and its group titles are the Select's; its value is always a list of item
// values (at most one while `multiple` is off), controlled by the owner through `value` or kept by
// the Combobox from `defaultValue`.

#include "kiv-base/select/props.h"

#include <string>
#include <vector>

namespace kiv_base::combobox {

using kiv_base::popup::OpenChangeReason;
using kiv_base::select::ClassProp;
using kiv_base::select::Renderer;
using kiv_base::select::SelectEntry;
using kiv_base::select::SelectGroup;
using kiv_base::select::SelectItems;
using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::prop::Prop;
using kiv_core::ops::Align;
using kiv_core::ops::Placement;

// The chosen item values, in the order they were chosen.
using Values = std::vector<SharedString>;

// The style of the text input, decoded the same way as a style.
struct InputPartStyle {
    Style style;
    bool operator==(const InputPartStyle&) const = default;
};

struct ComboboxProps {
    Prop<SelectItems> items;
    Prop<bool> multiple;
    Prop<std::optional<Values>> value;
    Prop<Values> default_value;
    Prop<std::optional<bool>> open;
    Prop<bool> default_open;
    ClassProp placeholder;
    ClassProp query;
    ClassProp default_query;
    Prop<bool> cleanable;
    Prop<bool> disabled;
    ClassProp accessibility_label;
    Prop<Placement> placement;
    Prop<Align> align;
    Prop<float> offset;
    Prop<float> margin;
    ClassProp popup_class;
    Prop<Style> popup_style;
    ClassProp backdrop_class;
    Prop<Style> backdrop_style;
    ClassProp list_class;
    Prop<Style> list_style;
    ClassProp item_class;
    Prop<TextPartStyle> item_style;
    ClassProp group_class;
    Prop<Style> group_style;
    ClassProp input_class;
    Prop<InputPartStyle> input_style;
    ClassProp input_test_id;
    ClassProp footer_class;
    Prop<Style> footer_style;
    ClassProp clear_button_class;
    Prop<Style> clear_button_style;
    Prop<std::optional<Slot>> clear_button;
    ClassProp clear_button_accessibility_label;
    Prop<std::optional<Slot>> trigger_button;
    Prop<std::optional<Slot>> prefix;
    Prop<std::optional<Slot>> suffix;
    Prop<std::optional<Slot>> empty;
    Prop<std::optional<Slot>> footer;
    Prop<std::optional<Renderer<SelectEntry>>> render_item;
    Prop<std::optional<Renderer<SelectGroup>>> render_group;

    static std::vector<kiv_core::element::component::PropSpec> spec(kiv_core::element::component::TsTypes&);
    static ComboboxProps initial();
    // Every prop but the six slots, by its script name; none puts the default back.
    tl::expected<bool, kiv_core::element::PropError> set(
        std::string_view name, std::optional<kiv_core::element::call::AnyValue> value);
    // "clearButton", "triggerButton", "prefix", "suffix", "empty" and "footer".
    bool set_slot(std::string_view name, std::optional<Slot> slot);
    void set_children(bool) {}
    ComboboxProps held() const;
    void update_from(const ComboboxProps& newer);
};

struct ComboboxEvent : kiv_core::element::builder::AnyEvent {
    enum class Kind : uint8_t {
        Change = 0,
        Confirm = 1,
        QueryChange = 2,
        OpenChange = 3,
        Open = 4,
        Close = 5,
        Cancel = 6
    };
    Kind kind = Kind::Open;
    // "change" and "confirm": the chosen values.
    Values values;
    // "queryChange".
    std::string query;
    // "openChange".
    bool open = false;
    OpenChangeReason reason = OpenChangeReason::TriggerPress;

    ComboboxEvent() = default;
    explicit ComboboxEvent(Kind k) : kind(k) {}
    static ComboboxEvent change(Values chosen);
    static ComboboxEvent confirm(Values chosen);
    static ComboboxEvent query_change(std::string text);
    static ComboboxEvent open_change(bool wanted, OpenChangeReason why);
    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::component::TsTypes&);
    std::string_view name() const override;
    // { value } for "change" and "confirm", { query } for "queryChange", { open, reason } for
    // "openChange", else undefined.
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;
};

}  // namespace kiv_base::combobox

namespace kiv_core::element::value {

// A style object; null and undefined give the empty style.
template <>
struct JsValue<kiv_base::combobox::InputPartStyle> {
    static Decoded<kiv_base::combobox::InputPartStyle> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
