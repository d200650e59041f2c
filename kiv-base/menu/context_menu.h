#pragma once
// The context menu: a menu that opens where the user asks for one on its trigger region, at the
// pointer on a secondary click (or the accessibility show-menu action, which also highlights the
// first item), and at the finger after a long press of one direct touch. Once open it is the same
// panel as the drop-down menu's. While `disabled` holds, nothing opens it.

#include "kiv-base/menu/event.h"

#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/shared_string.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::menu {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;

struct ContextMenuProps {
    Prop<std::optional<bool>> open;
    Prop<bool> disabled;
    Prop<float> offset;
    Prop<float> margin;
    Prop<std::optional<SharedString>> popup_class;
    Prop<Style> popup_style;
    Prop<std::optional<SharedString>> popup_starting_class;
    Prop<Style> popup_starting_style;
    Prop<std::optional<SharedString>> popup_ending_class;
    Prop<Style> popup_ending_style;
    Prop<std::optional<SharedString>> backdrop_class;
    Prop<Style> backdrop_style;
    Prop<std::optional<Slot>> trigger;
    Prop<Children> children;

    static std::vector<kiv_core::element::component::PropSpec> spec(kiv_core::element::component::TsTypes&);
    static ContextMenuProps initial();
    // The twelve value props by their script names; none puts the default back.
    tl::expected<bool, kiv_core::element::PropError> set(std::string_view name,
                                                        std::optional<kiv_core::element::call::AnyValue> value);
    // "trigger" only.
    bool set_slot(std::string_view name, std::optional<Slot> slot);
    void set_children(bool present);
    ContextMenuProps held() const;
    void update_from(const ContextMenuProps& newer);
};

struct ContextMenu {
    using Props = ContextMenuProps;
    using Event = MenuEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::menu::ContextMenu";
    // Its items are placed only once the panel's node exists.
    static constexpr bool REACTIVE_CHILDREN = true;
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::menu
