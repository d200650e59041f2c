#pragma once
// The application's entry: its own UI set "tidings/native" holding the root component, the list of
// UI sets it hands the platform, its native-view hook and the description of its root with the
// application identifier and the main window's options.

#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/component/root.h"
#include "kiv-host/net/curl_network.h"

#include <string_view>
#include <vector>

namespace kiv_platform_macos::view {
struct NativeViewTable;
}

namespace tidings {

inline constexpr std::string_view APP_ID = "org.kiv.tidings";
inline constexpr std::string_view UI_SET = "tidings/native";
inline constexpr std::string_view MAIN_WINDOW_JSON =
    R"({"title":"Tidings","defaultSize":{"width":1180,"height":760},"minSize":{"width":720,"height":480}})";

// The application's UI set: "tidings/native" with the one component `tidings::App`.
kiv_core::element::component::Registry __kiv_native_module();
kiv_core::element::component::Registry registry();

// The UI sets the platform loads: the component library's first, then the application's.
std::vector<kiv_core::element::component::Registry> ui_sets();

// The platform calls this with its native view kinds before it makes the main surface; the reader
// adds none of its own.
void app_components(kiv_platform_macos::view::NativeViewTable& table);

// The root: `tidings::App` with its default props, APP_ID and the main window's options.
kiv_core::element::component::Root root();

// The limits of the network the reader fetches through: a feed's whole answer within FEED_TIMEOUT
// and its body within MAX_FEED_BYTES, so that an endless or huge answer is cut off by the network
// itself rather than read into memory.
kiv_host::net::CurlOptions network_limits();

// Hands the UI sets, the native-view hook, the network's limits and the lazy making of rows' views
// to the platform and gives the root to run; what the process entry does before it gives control
// to the platform.
kiv_core::element::component::Root prepare_platform();

}  // namespace tidings
