#pragma once
// A menu level inside a menu: a trigger row in its parent level that opens a level of its own. On a
// desktop the row joins the parent level's keyboard walk and opens the submenu on pointer entry, a
// press, Right, Enter and Space; its items show in a panel beside the row, and Left or Escape go
// back. In a bottom sheet the row drills down: the parent level's rows hide and the submenu's items
// show in their place, headed by an optional back row. Every change of the submenu's open flag that
// follows a new request reaches the owner as "openChange".

#include "kiv-base/popup/reason.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::menu {

using kiv_base::popup::OpenChangeReason;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::prop::Prop;

struct SubmenuProps {
    Prop<bool> disabled;
    Prop<float> offset;
    Prop<std::optional<Slot>> trigger;
    Prop<std::optional<Slot>> back;
    Prop<Children> children;

    static std::vector<kiv_core::element::component::PropSpec> spec(kiv_core::element::component::TsTypes&);
    static SubmenuProps initial();
    // "disabled" and "offset"; none puts the default back.
    tl::expected<bool, kiv_core::element::PropError> set(std::string_view name,
                                                        std::optional<kiv_core::element::call::AnyValue> value);
    // "trigger" and "back".
    bool set_slot(std::string_view name, std::optional<Slot> slot);
    void set_children(bool present);
    SubmenuProps held() const;
    void update_from(const SubmenuProps& newer);
};

// "openChange" with the flag and the reason.
struct SubmenuEvent : kiv_core::element::builder::AnyEvent {
    bool open = false;
    OpenChangeReason reason = OpenChangeReason::TriggerPress;

    SubmenuEvent() = default;
    SubmenuEvent(bool o, OpenChangeReason r) : open(o), reason(r) {}
    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::component::TsTypes&);
    std::string_view name() const override { return "openChange"; }
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;
};

struct Submenu {
    using Props = SubmenuProps;
    using Event = SubmenuEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::menu::Submenu";
    // Its items are placed only once the panel's node exists.
    static constexpr bool REACTIVE_CHILDREN = true;
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::menu
