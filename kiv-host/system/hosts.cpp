// Out-of-line destructors: the one place the interfaces' virtual tables live.
#include "kiv-host/menu/menu_host.h"
#include "kiv-host/menu/tray_host.h"
#include "kiv-host/system/alert_host.h"
#include "kiv-host/system/hot_keys.h"

namespace kiv_host::system {
AlertHost::~AlertHost() = default;
HotKeys::~HotKeys() = default;
}  // namespace kiv_host::system

namespace kiv_host::menu {
MenuHost::~MenuHost() = default;
TrayHost::~TrayHost() = default;
}  // namespace kiv_host::menu
