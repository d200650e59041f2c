#pragma once
// The Select's props and events as native code and scripts see them, and the values its custom
// renderers receive: an item row's entry (value, title, disabled, position, group) and a group
// header's title. A renderer is native (a callback making the row's content) or a script function,
// known by the instance that declared it and the prop's name.

#include "kiv-base/popup/reason.h"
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

struct SelectProps {
    Prop<SelectItems> items;
    Prop<SelectValue> value;
    ClassProp default_value;
    Prop<std::optional<bool>> open;
    Prop<bool> default_open;
    ClassProp placeholder;
    Prop<bool> searchable;
    ClassProp search_placeholder;
    ClassProp search_accessibility_label;
    ClassProp search_test_id;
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
    ClassProp search_class;
    Prop<Style> search_style;
    ClassProp clear_button_class;
    Prop<Style> clear_button_style;
    Prop<std::optional<Slot>> clear_button;
    ClassProp clear_button_accessibility_label;
    Prop<std::optional<Slot>> trigger;
    Prop<std::optional<Slot>> empty;
    Prop<std::optional<Renderer<SelectEntry>>> render_item;
    Prop<std::optional<Renderer<SelectGroup>>> render_group;

    static std::vector<kiv_core::element::component::PropSpec> spec(kiv_core::element::component::TsTypes&);
    static SelectProps initial();
    // Every prop but the three slots, by its script name; none puts the default back.
    tl::expected<bool, kiv_core::element::PropError> set(
        std::string_view name, std::optional<kiv_core::element::call::AnyValue> value);
    // "clearButton", "trigger" and "empty".
    bool set_slot(std::string_view name, std::optional<Slot> slot);
    void set_children(bool) {}
    SelectProps held() const;
    void update_from(const SelectProps& newer);
};

struct SelectEvent : kiv_core::element::builder::AnyEvent {
    enum class Kind : uint8_t { Change = 0, OpenChange = 1, Open = 2, Close = 3, Cancel = 4 };
    Kind kind = Kind::Open;
    // "change": the chosen value, none when the choice was removed.
    std::optional<SharedString> value;
    // "openChange".
    bool open = false;
    OpenChangeReason reason = OpenChangeReason::TriggerPress;

    SelectEvent() = default;
    explicit SelectEvent(Kind k) : kind(k) {}
    static SelectEvent change(std::optional<SharedString> chosen);
    static SelectEvent open_change(bool wanted, OpenChangeReason why);
    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::component::TsTypes&);
    std::string_view name() const override;
    // { value } for "change", { open, reason } for "openChange", else undefined.
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;
};

// The renderer props' decoder: null and undefined give none, a function a script renderer of the
// instance being decoded under this prop name.
template <class V>
kiv_core::element::Decoded<std::optional<Renderer<V>>> renderer_from_js(kiv_core::element::js::JsIn value,
                                                                        std::string_view prop);

}  // namespace kiv_base::select
