// The lists of the UI set "kiv/base" for what opens over the page: the menus, the overlays, the
// list pickers, the command palette, the combobox and the toasts.

#include "kiv-base/combobox/combobox.h"
#include "kiv-base/command/command.h"
#include "kiv-base/hover_card/hover_card.h"
#include "kiv-base/lib/registering.h"
#include "kiv-base/menu/context_menu.h"
#include "kiv-base/menu/item.h"
#include "kiv-base/menu/menu.h"
#include "kiv-base/menu/submenu.h"
#include "kiv-base/popover/popover.h"
#include "kiv-base/select/select.h"
#include "kiv-base/sheet/sheet.h"
#include "kiv-base/toast/js.h"
#include "kiv-base/toast/root.h"
#include "kiv-base/toast/stack.h"
#include "kiv-base/tooltip/tooltip.h"

namespace kiv_base::parts {

namespace {

using namespace registering;

// The menus; the three with panels place their items once the panel exists.
constexpr Registration MENU[] = {
    component<menu::ContextMenu>(), component<menu::Menu>(),    component<menu::MenuItem>(),
    component<menu::MenuSeparator>(), component<menu::Submenu>(),
};

// The overlays; the popover, the hover card and the sheet place their children once their panel
// exists.
constexpr Registration OVERLAYS[] = {
    component<popover::Popover>(),
    component<hover_card::HoverCard>(),
    component<sheet::Sheet>(),
    component<tooltip::Tooltip>(),
};

// The single-choice list picker.
constexpr Registration SELECT[] = {
    component<select::Select>(),
};

// The command palette.
constexpr Registration COMMAND[] = {
    component<command::Command>(),
};

// The text input with a filtered list of choices.
constexpr Registration COMBOBOX[] = {
    component<combobox::Combobox>(),
};

// The toasts, then the class scripts keep their queue in.
constexpr Registration TOAST[] = {
    component<toast::Toast>(),
    component<toast::ToastStack>(),
    script_class<toast::js::ToastManager>("ToastManager"),
};

}  // namespace

std::span<const Registration> menu_registrations() { return MENU; }

Registry menu(Registry set) { return registering::run(std::move(set), MENU); }

std::span<const Registration> overlays_registrations() { return OVERLAYS; }

Registry overlays(Registry set) { return registering::run(std::move(set), OVERLAYS); }

std::span<const Registration> select_registrations() { return SELECT; }

Registry select(Registry set) { return registering::run(std::move(set), SELECT); }

std::span<const Registration> command_registrations() { return COMMAND; }

Registry command(Registry set) { return registering::run(std::move(set), COMMAND); }

std::span<const Registration> combobox_registrations() { return COMBOBOX; }

Registry combobox(Registry set) { return registering::run(std::move(set), COMBOBOX); }

std::span<const Registration> toast_registrations() { return TOAST; }

Registry toast(Registry set) { return registering::run(std::move(set), TOAST); }

}  // namespace kiv_base::parts
