#include "kiv-core/runtime/registries.h"

#include "kiv-core/element/keyboard.h"
#include "kiv-core/mobile/tab_bar.h"
#include "kiv-core/runtime/audio/audio.h"
#include "kiv-core/runtime/clipboard/clipboard.h"
#include "kiv-core/runtime/desktop/application.h"
#include "kiv-core/runtime/device/device.h"
#include "kiv-core/runtime/devices/devices.h"
#include "kiv-core/runtime/fonts/fonts.h"
#include "kiv-core/runtime/fs/module.h"
#include "kiv-core/runtime/host/host.h"
#include "kiv-core/runtime/image/image.h"
#include "kiv-core/runtime/net/net.h"
#include "kiv-core/runtime/notifications/notifications.h"
#include "kiv-core/runtime/os/os.h"
#include "kiv-core/runtime/picker/picker.h"
#include "kiv-core/runtime/process/process.h"
#include "kiv-core/runtime/speech/speech.h"
#include "kiv-core/runtime/storage/storage.h"
#include "kiv-core/runtime/updater/module.h"
#include "kiv-core/runtime/url_scheme/url_scheme.h"
#include "kiv-core/runtime/websocket/websocket.h"

#include <array>

namespace kiv_core::runtime {

namespace {

using element::component::Registry;

// A specifier's registry holds only the modules this build has; one with none would be left out, so
// that importing its specifier fails as unknown rather than answering an empty module.
std::vector<Registry> build() {
    // Built in this order; stored in table order below ("kiv" first, "net" before "process").
    Registry desktop_set = Registry::module_set("kiv/desktop").module<desktop::Application>();
    Registry kiv = Registry::module_set("kiv")
                       .module<element::keyboard::Keyboard>()
                       .module<image::Image>()
                       .module<device::Device>()
                       .module<fonts::Fonts>()
                       .module<accessibility::Accessibility>()
                       .module<clipboard::Clipboard>()
                       .module<picker::Picker>()
                       .module<speech::Speech>()
                       .class_def(audio::Sound::DEF)
                       .class_def(audio::AudioPlayer::DEF)
                       .module<notifications::Notifications>()
                       .module<webview::WebView>()
                       .module<storage::Storage>()
                       .module<host::Host>()
                       .module<fps::Fps>()
                       .module<url_scheme::UrlScheme>()
                       .reexport({"safeArea", "safeAreaInsets", "keyboardFrame", "createNavStack", "NavStack", "NavPage", "Dialog"}, {});
    Registry mobile = Registry::module_set("kiv/mobile")
                          .module<android::BackHandler>()
                          .module<haptics::Haptics>()
                          .register_component<mobile::TabBar>();
    Registry os_set = Registry::module_set("os").module<os::Os>();
    Registry process_set = Registry::module_set("process").module<process::Process>().native_values({"nextTick"});
    Registry net_set = Registry::module_set("net").module<net::Net>();
    Registry fs_set = Registry::module_set("fs/promises").module<fs::FsModule>();
    Registry websocket_set = Registry::module_set("websocket").module<websocket::WebSocket>();
    Registry updater_set = Registry::module_set("kiv/updater").module<updater::Updater>();

    std::array<Registry*, 9> order{&kiv,         &desktop_set, &mobile,        &os_set,     &net_set,
                                   &process_set, &fs_set,      &websocket_set, &updater_set};
    std::vector<Registry> table;
    table.reserve(order.size());
    for (Registry* registry : order) table.push_back(std::move(*registry));
    return table;
}

}  // namespace

const std::vector<Registry>& registries() {
    static const std::vector<Registry> table = build();
    return table;
}

std::shared_ptr<const element::module::ModuleSpec> runtime_module(std::string_view specifier, std::string_view name) {
    for (const Registry& registry : registries()) {
        const auto& label = registry.ui_specifier() ? registry.ui_specifier() : registry.specifier();
        if (!label || *label != specifier) continue;
        for (auto& spec : registry.module_specs())
            if (spec->name == name) return spec;
        return nullptr;
    }
    return nullptr;
}

}  // namespace kiv_core::runtime
