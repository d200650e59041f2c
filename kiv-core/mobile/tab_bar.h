#pragma once
// The bottom tab bar of phone layouts. On iOS and Android it is the platform's own bar, shown by the
// native view "kiv/tab-bar" with the items, the selected index, whether it is hidden and the theme's
// primary colour; on every other system it is an empty view that takes no space, so one layout
// serves phones and desktops alike. The bar is controlled: a tab the user picks is reported with
// "change", and the owner decides whether `selectedIndex` follows.

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::mobile {

using element::SharedString;

// One tab: its label and, optionally, the icon name the native bar is given unchanged.
struct TabBarItem {
    SharedString title;
    std::optional<SharedString> icon;

    // An object with a required string "title" and an optional string "icon".
    static element::Decoded<TabBarItem> from_js(element::JsIn value);
    bool operator==(const TabBarItem&) const = default;
};

// The "items" the native bar is given: one object per item, "title" first, "icon" only when the
// item has one.
element::Json tabs_json(const std::vector<TabBarItem>& items);

struct TabBarProps {
    element::prop::Prop<std::vector<TabBarItem>> items;
    element::prop::Prop<uint32_t> selected_index;
    element::prop::Prop<bool> hidden;

    static std::vector<element::component::PropSpec> spec(element::component::TsTypes&);
    static TabBarProps initial();
    tl::expected<bool, element::PropError> set(std::string_view name, std::optional<element::call::AnyValue> value);
    bool set_slot(std::string_view, std::optional<element::builder::Slot>) { return false; }
    void set_children(bool) {}
    TabBarProps held() const;
    void update_from(const TabBarProps& newer);
};

// "change": the tab the user picked, { index }.
struct TabBarEvent : element::builder::AnyEvent {
    uint32_t index = 0;

    TabBarEvent() = default;
    explicit TabBarEvent(uint32_t picked) : index(picked) {}
    static std::vector<element::component::EventSpec> spec(element::component::TsTypes&);
    std::string_view name() const override { return "change"; }
    tl::expected<element::js::JsOwned, std::string> data_js(const element::js::JsHost& host) const override;
};

// The index a native "change" report carries: a whole number from 0 that fits 32 bits; anything
// else is no pick.
std::optional<uint32_t> picked_index(const element::Json& data);

struct TabBar {
    using Props = TabBarProps;
    using Event = TabBarEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_core::mobile::TabBar";
    static element::builder::ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_core::mobile

namespace kiv_core::element::value {

template <>
struct JsValue<mobile::TabBarItem> {
    static Decoded<mobile::TabBarItem> from_js(JsIn v) { return mobile::TabBarItem::from_js(v); }
};

}  // namespace kiv_core::element::value
