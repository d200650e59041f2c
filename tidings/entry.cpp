#include "tidings/entry.h"

#include "kiv-base/lib/registry.h"
#include "kiv_macos_app/root/native_root.h"
#include "tidings/app.h"
#include "tidings/feed.h"

#include <chrono>

#include <string>

namespace tidings {

using kiv_core::element::component::Registry;
using kiv_core::element::component::Root;

Registry __kiv_native_module() { return Registry::ui_set(std::string(UI_SET)).register_component<App>(); }

Registry registry() { return __kiv_native_module(); }

std::vector<Registry> ui_sets() {
    std::vector<Registry> sets;
    sets.push_back(kiv_base::registry());
    sets.push_back(__kiv_native_module());
    return sets;
}

void app_components(kiv_platform_macos::view::NativeViewTable&) {}

Root root() {
    Root made = Root::of<App>([] { return App::Props{}; });
    made.id = std::string(APP_ID);
    return std::move(made).main_window_json(MAIN_WINDOW_JSON);
}

kiv_host::net::CurlOptions network_limits() {
    kiv_host::net::CurlOptions limits;
    limits.total_timeout =
        std::chrono::seconds(FEED_TIMEOUT.secs) + std::chrono::milliseconds(FEED_TIMEOUT.nanos / 1'000'000);
    limits.max_body_bytes = MAX_FEED_BYTES;
    return limits;
}

Root prepare_platform() {
    kiv_platform_macos::app::set_ui_sets(ui_sets());
    kiv_platform_macos::app::set_components(&app_components);
    kiv_platform_macos::app::set_network_options(network_limits());
    // A feed may hold a hundred thousand items: the rows far from the list's visible part get
    // their native views when they are scrolled to, not all before the list shows.
    kiv_platform_macos::app::set_lazy_rows(true);
    return root();
}

}  // namespace tidings
