#include "kiv-base/tests/menu_stage.h"

#include "kiv-base/kit/popup/reason.h"
#include "kiv-base/menu/context_menu.h"
#include "kiv-base/menu/submenu.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/color/color.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"

#include <fmt/format.h>

namespace kiv_base::testing {

namespace builder = kiv_core::element::builder;
using builder::ElNode;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;

MenuNode item(std::string id, std::string label) {
    MenuNode n;
    n.id = std::move(id);
    n.label = std::move(label);
    return n;
}

MenuNode disabled_item(std::string id, std::string label) {
    MenuNode n = item(std::move(id), std::move(label));
    n.disabled = true;
    return n;
}

MenuNode separator() {
    MenuNode n;
    n.kind = MenuNode::Kind::Separator;
    return n;
}

MenuNode submenu(std::string id, std::vector<MenuNode> children, std::string label) {
    MenuNode n = item(std::move(id), std::move(label));
    n.kind = MenuNode::Kind::Submenu;
    n.children = std::move(children);
    return n;
}

namespace {

ElNode named(const char* slot, ElNode content) {
    ElNode holder;
    holder.kind = builder::kind::Named{slot};
    holder.children.push_back(std::move(content));
    return holder;
}

// A menu event as a note; "position" is left out.
void note_menu_event(const Notes& notes, const menu::MenuEvent& e) {
    if (e.kind == menu::MenuEvent::Kind::Position) return;
    if (e.kind == menu::MenuEvent::Kind::OpenChange)
        notes.add(fmt::format("openChange {} {}", e.open, popup::reason_name(e.reason)));
    else
        notes.add(std::string(e.name()));
}

}  // namespace

ElNode MenuTree::node(const MenuNode& n, const Notes& notes) const {
    auto row = [&](const std::string& id, const std::string& label) {
        auto v = builder::View().test_id(id).app_class(SharedString(row_class));
        if (label.empty()) return std::move(v).into_element();
        auto text = builder::Text(SharedString(label)).text_size(12);
        if (n.disabled) return std::move(v).child(std::move(text).text_color(kiv_core::color::Rgba{148 / 255.0f, 163 / 255.0f, 184 / 255.0f, 1.0f})).into_element();
        return std::move(v).child(std::move(text)).into_element();
    };
    if (n.kind == MenuNode::Kind::Separator)
        return ComponentElement<menu::MenuSeparator>(kiv_core::element::component::NoProps{}).into_element();
    if (n.kind == MenuNode::Kind::Submenu) {
        menu::SubmenuProps props = menu::SubmenuProps::initial();
        props.disabled = Prop<bool>(n.disabled);
        const std::string id = n.id;
        ElNode element = ComponentElement<menu::Submenu>(std::move(props))
                             .on_event(builder::Listener<menu::SubmenuEvent>::of_event(
                                 [notes, id](const menu::SubmenuEvent& e) {
                                     notes.add(fmt::format("{} openChange {} {}", id, e.open,
                                                           popup::reason_name(e.reason)));
                                 }))
                             .into_element();
        element.children.push_back(named("trigger", row(n.id, n.label)));
        if (!n.back.empty()) element.children.push_back(named("back", row(n.back, "Back")));
        for (const MenuNode& c : n.children) element.children.push_back(node(c, notes));
        return element;
    }
    menu::MenuItemProps props = menu::MenuItemProps::initial();
    props.disabled = Prop<bool>(n.disabled);
    props.checked = Prop<std::optional<bool>>(n.checked);
    props.role = Prop<std::optional<kiv_core::ops::AccessibilityRole>>(n.role);
    props.close_on_select = Prop<bool>(n.close_on_select);
    props.indicator_class = Prop<std::optional<SharedString>>(SharedString(
        n.role == kiv_core::ops::AccessibilityRole::Menuitemradio
            ? "absolute left-[8px] top-[7px] w-[10px] h-[10px] rounded-full border border-[#334155] checked:bg-[#1d4ed8]"
            : "absolute left-[8px] top-[7px] w-[10px] h-[10px] border border-[#334155] checked:bg-[#1d4ed8]"));
    const std::string id = n.id;
    ElNode element = ComponentElement<menu::MenuItem>(std::move(props))
                         .on_event(builder::Listener<menu::MenuItemEvent>::of_event(
                             [notes, id](const menu::MenuItemEvent&) { notes.add("select " + id); }))
                         .into_element();
    element.children.push_back(row(n.id, n.label));
    if (n.checked)
        element.children.push_back(named("indicator", builder::View().test_id(n.id + "-mark").into_element()));
    return element;
}

ElNode MenuTree::menu(const Notes& notes, const char* trigger_id) const {
    ElNode element;
    std::optional<Signal<std::optional<bool>>> flag;
    if (owner != Owner::None) {
        flag = Signal<std::optional<bool>>::new_(false);
        *open = flag;
    }
    const bool accepts = owner == Owner::Accepts;
    auto listener = builder::Listener<menu::MenuEvent>::of_event([notes, flag, accepts](const menu::MenuEvent& e) {
        note_menu_event(notes, e);
        if (accepts && flag && e.kind == menu::MenuEvent::Kind::OpenChange) flag->set(e.open);
    });
    if (context) {
        menu::ContextMenuProps props = menu::ContextMenuProps::initial();
        props.disabled = Prop<bool>(disabled);
        props.popup_class = Prop<std::optional<SharedString>>(SharedString(panel_class));
        if (flag) props.open = Prop<std::optional<bool>>(kiv_core::element::reactive::reactive_of<std::optional<bool>>(*flag));
        element = ComponentElement<menu::ContextMenu>(std::move(props)).on_event(listener).into_element();
    } else {
        menu::MenuProps props = menu::MenuProps::initial();
        props.popup_class = Prop<std::optional<SharedString>>(SharedString(panel_class));
        if (flag) props.open = Prop<std::optional<bool>>(kiv_core::element::reactive::reactive_of<std::optional<bool>>(*flag));
        element = ComponentElement<menu::Menu>(std::move(props)).on_event(listener).into_element();
    }
    element.children.push_back(named("trigger", builder::View()
                                                    .test_id(trigger_id)
                                                    .focusable(true)
                                                    .app_class(SharedString(trigger_class))
                                                    .into_element()));
    for (const MenuNode& n : items) element.children.push_back(node(n, notes));
    return element;
}

ElNode MenuTree::build(const Notes& notes) const {
    return builder::View()
        .app_class(SharedString("flex-row gap-48"))
        .child(menu(notes))
        .child(builder::View()
                   .test_id("outside")
                   .focusable(true)
                   .app_class(SharedString("w-10 h-8 bg-[#e2e8f0] focus:bg-[#f59e0b]")))
        .into_element();
}

bool appears(const UserStage& stage, std::string_view id) {
    // A view hidden with "display: none" stays mounted, laid out at no size.
    const auto v = stage.view(id);
    return v && !v->hidden && v->frame.width > 0 && v->frame.height > 0;
}

std::string focus_at(const UserStage& stage) {
    namespace state = kiv_core::classes::state;
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (!(views[i].states & state::FOCUSED)) continue;
        if (views[i].test_id) return *views[i].test_id;
        for (size_t j = i + 1; j < views.size() && views[j].depth > views[i].depth; ++j)
            if (views[j].test_id) return *views[j].test_id;
    }
    return "";
}

}  // namespace kiv_base::testing
