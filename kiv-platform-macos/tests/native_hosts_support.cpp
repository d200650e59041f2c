// What the native hosts' stage tests do through the application's composition root, the surface
// and the core.

#include "kiv-platform-macos/tests/native_hosts_support.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv_macos_app/root/native_root.h"

namespace kiv_platform_macos::testing {

void native_hosts_set_components(void (*hook)(view::NativeViewTable& table)) { app::set_components(hook); }

bool native_hosts_change(AppStage& stage, const std::function<void()>& change) {
    return stage.on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        change();
    });
}

std::shared_ptr<view::KivView> native_hosts_node_view(AppStage& stage, uint32_t id) {
    return stage.surface().mount().get(id);
}

bool native_hosts_has_component(AppStage& stage, uint32_t id) {
    const native::NativeState* state = stage.surface().native();
    return state && state->has_component(id);
}

}  // namespace kiv_platform_macos::testing
