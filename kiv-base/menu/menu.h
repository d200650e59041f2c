#pragma once
// The drop-down menu: a trigger and a panel of items, separators and submenus that opens from it. A
// press on the trigger opens and closes the panel; while the trigger has focus and the menu is
// closed, Enter and Space open it with the first item highlighted, Down too and Up with the last one
// (except in a vertical bar, whose arrows stay with the bar). Inside a bar such as a toolbar the
// trigger is a member of the bar's ring, and while one menu of the bar is open the pointer moving
// onto another menu's trigger switches to that menu. The panel itself is the menu surface.

#include "kiv-base/menu/event.h"

#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/ops/keywords.h"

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
using kiv_core::ops::Align;

struct MenuProps {
    Prop<std::optional<bool>> open;
    Prop<bool> default_open;
    Prop<Placement> placement;
    Prop<Align> align;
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
    static MenuProps initial();
    // The fourteen value props by their script names; none puts the default back.
    tl::expected<bool, kiv_core::element::PropError> set(std::string_view name,
                                                        std::optional<kiv_core::element::call::AnyValue> value);
    // "trigger" only.
    bool set_slot(std::string_view name, std::optional<Slot> slot);
    void set_children(bool present);
    MenuProps held() const;
    void update_from(const MenuProps& newer);
};

struct Menu {
    using Props = MenuProps;
    using Event = MenuEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::menu::Menu";
    // Its items are placed only once the panel's node exists.
    static constexpr bool REACTIVE_CHILDREN = true;
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::menu
