#include "kiv-core/desktop/menu.h"

namespace kiv_core::desktop {

bool Submenu::operator==(const Submenu& o) const {
    return label == o.label && enabled == o.enabled && items == o.items && icon == o.icon;
}

bool Tray::operator==(const Tray& o) const {
    const bool same_menu = menu == o.menu || (menu && o.menu && *menu == *o.menu);
    return icon == o.icon && tooltip == o.tooltip && title == o.title && placement == o.placement && same_menu &&
           click == o.click;
}

}  // namespace kiv_core::desktop
