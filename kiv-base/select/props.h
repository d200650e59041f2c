#pragma once
// The Select's props and events as native code and scripts see them, and the values its custom
// renderers receive: an item row's entry (value, title, disabled, position, group) and a group
// header's title. A renderer is native (a callback making the row's content) or a script function,
// known by the instance that declared it and the prop's name.

#include "kiv-base/kit/popup/reason.h"
#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/select/item.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/ops/keywords.h"

#include <functional>
#include <memory>

namespace kiv_base::select {

using kiv_base::popup::OpenChangeReason;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::prop::Prop;
using kiv_core::ops::Align;
using kiv_core::ops::Placement;

// What an item renderer receives.
struct SelectEntry final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    SharedString value;
    SharedString title;
    bool disabled = false;
    uint32_t index = 0;
    std::optional<SharedString> group;

    SelectEntry() = default;
    SelectEntry(SharedString v, SharedString t, bool d, uint32_t i, std::optional<SharedString> g)
        : value(std::move(v)), title(std::move(t)), disabled(d), index(i), group(std::move(g)) {}
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    bool operator==(const SelectEntry& o) const {
        return value == o.value && title == o.title && disabled == o.disabled && index == o.index &&
               group == o.group;
    }
    // { value, title, disabled, index, group? }
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> render_js(
        const kiv_core::element::js::JsHost& host) const override;
};

// What a group renderer receives.
struct SelectGroup final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    SharedString title;

    SelectGroup() = default;
    explicit SelectGroup(SharedString t) : title(std::move(t)) {}
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    bool operator==(const SelectGroup& o) const { return title == o.title; }
    // { title }
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> render_js(
        const kiv_core::element::js::JsHost& host) const override;
};

template <class V>
struct Renderer {
    // A native renderer: its element becomes the row's content.
    std::shared_ptr<const std::function<ElNode(const V&)>> native;
    // A script renderer: the instance whose props declared it and the prop's name.
    uint32_t instance = 0;
    std::string_view prop;

    bool operator==(const Renderer& o) const {
        if (native || o.native) return native == o.native;
        return instance == o.instance && prop == o.prop;
    }
};

using ClassProp = Prop<std::optional<SharedString>>;

// The runs of props the Select and the Combobox share, each taken by both lists at the same place.
#define KIV_LIST_PICKER_OPEN_PROPS(X)                             \
    X(value, open, "open", std::optional<bool>, std::nullopt, "") \
    X(value, default_open, "defaultOpen", bool, false, "")        \
    X(value, placeholder, "placeholder", std::optional<SharedString>, std::nullopt, "")

#define KIV_LIST_PICKER_POPUP_PROPS(X)                                                                 \
    X(value, cleanable, "cleanable", bool, false, "")                                                  \
    X(value, disabled, "disabled", bool, false, "")                                                    \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, placement, "placement", Placement, Placement::Bottom, "")                                 \
    X(value, align, "align", Align, Align::Start, "")                                                  \
    X(value, offset, "offset", float, 0.0f, "")                                                        \
    X(value, margin, "margin", float, 0.0f, "")                                                        \
    X(value, popup_class, "popupClass", std::optional<SharedString>, std::nullopt, "")                 \
    X(value, popup_style, "popupStyle", Style, Style{}, "")                                            \
    X(value, backdrop_class, "backdropClass", std::optional<SharedString>, std::nullopt, "")           \
    X(value, backdrop_style, "backdropStyle", Style, Style{}, "")                                      \
    X(value, list_class, "listClass", std::optional<SharedString>, std::nullopt, "")                   \
    X(value, list_style, "listStyle", Style, Style{}, "")                                              \
    X(value, item_class, "itemClass", std::optional<SharedString>, std::nullopt, "")                   \
    X(value, item_style, "itemStyle", TextPartStyle, TextPartStyle{}, "")                              \
    X(value, group_class, "groupClass", std::optional<SharedString>, std::nullopt, "")                 \
    X(value, group_style, "groupStyle", Style, Style{}, "")

#define KIV_LIST_PICKER_CLEAR_PROPS(X)                                                              \
    X(value, clear_button_class, "clearButtonClass", std::optional<SharedString>, std::nullopt, "") \
    X(value, clear_button_style, "clearButtonStyle", Style, Style{}, "")                            \
    X(slot, clear_button, "clearButton")                                                            \
    X(value, clear_button_accessibility_label, "clearButtonAccessibilityLabel",                     \
      std::optional<SharedString>, std::nullopt, "")

#define KIV_LIST_PICKER_RENDER_PROPS(X)                                                                  \
    X(custom, render_item, "renderItem",                                                                 \
      std::optional<Renderer<SelectEntry>>, std::nullopt, ::kiv_base::select::renderer_row<SelectEntry>) \
    X(custom, render_group, "renderGroup",                                                               \
      std::optional<Renderer<SelectGroup>>, std::nullopt, ::kiv_base::select::renderer_row<SelectGroup>)

#define KIV_SELECT_PROPS(X)                                                                          \
    X(value, items, "items", SelectItems, SelectItems{}, "")                                         \
    X(value, value, "value", SelectValue, SelectValue::unset(), "")                                  \
    X(value, default_value, "defaultValue", std::optional<SharedString>, std::nullopt, "")           \
    KIV_LIST_PICKER_OPEN_PROPS(X)                                                                    \
    X(value, searchable, "searchable", bool, false, "")                                              \
    X(value, search_placeholder, "searchPlaceholder", std::optional<SharedString>, std::nullopt, "") \
    X(value, search_accessibility_label, "searchAccessibilityLabel",                                 \
      std::optional<SharedString>, std::nullopt, "")                                                 \
    X(value, search_test_id, "searchTestID", std::optional<SharedString>, std::nullopt, "")          \
    KIV_LIST_PICKER_POPUP_PROPS(X)                                                                   \
    X(value, search_class, "searchClass", std::optional<SharedString>, std::nullopt, "")             \
    X(value, search_style, "searchStyle", Style, Style{}, "")                                        \
    KIV_LIST_PICKER_CLEAR_PROPS(X)                                                                   \
    X(slot, trigger, "trigger")                                                                      \
    X(slot, empty, "empty")                                                                          \
    KIV_LIST_PICKER_RENDER_PROPS(X)

struct SelectProps {
    KIV_PROPS_RECORD(SelectProps, KIV_SELECT_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_SELECT_EVENTS(X)                                                                                \
    X(Change, change, "change", "", "event", ((std::optional<SharedString>, value)), (put, "value", value)) \
    X(OpenChange, open_change, "openChange", "", "event", ((bool, open), (OpenChangeReason, reason)),       \
      (put, "open", open), (made, "reason", popup::reason_to_js(reason, host)))                             \
    X(Open, opened, "open", "void", "value", ())                                                            \
    X(Close, closed, "close", "void", "value", ())                                                          \
    X(Cancel, cancelled, "cancel", "void", "value", ())

struct SelectEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(SelectEvent, KIV_SELECT_EVENTS)
    Kind kind = Kind::Open;
    // "change": the chosen value, none when the choice was removed.
    std::optional<SharedString> value;
    // "openChange".
    bool open = false;
    OpenChangeReason reason = OpenChangeReason::TriggerPress;

};

// The renderer props' decoder: null and undefined give none, a function a script renderer of the
// instance being decoded under this prop name.
template <class V>
kiv_core::element::Decoded<std::optional<Renderer<V>>> renderer_from_js(kiv_core::element::js::JsIn value,
                                                                        std::string_view prop);
// The renderer props' row: no type text, decoded by `renderer_from_js` under the row's name.
template <class V>
kiv_core::element::component::PropSpec renderer_row(const char* name);

}  // namespace kiv_base::select
