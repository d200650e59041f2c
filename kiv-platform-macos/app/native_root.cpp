#include "kiv-platform-macos/app/native_root.h"

#include "kiv-platform-macos/app/runner.h"

#include <mutex>
#include <shared_mutex>

namespace kiv_platform_macos::app {

namespace {

struct NativeRootSlots {
    std::shared_mutex lock;
    std::shared_ptr<const Registries> registries = std::make_shared<const Registries>();
    ComponentsHook hook = nullptr;
};

NativeRootSlots& native_root_slots() {
    static NativeRootSlots slots;
    return slots;
}

}  // namespace

void set_ui_sets(Registries registries) {
    auto list = std::make_shared<const Registries>(std::move(registries));
    std::unique_lock guard(native_root_slots().lock);
    native_root_slots().registries = std::move(list);
}

std::shared_ptr<const Registries> ui_sets() {
    std::shared_lock guard(native_root_slots().lock);
    return native_root_slots().registries;
}

void set_components(ComponentsHook hook) {
    std::unique_lock guard(native_root_slots().lock);
    native_root_slots().hook = hook;
}

ComponentsHook components_hook() {
    std::shared_lock guard(native_root_slots().lock);
    return native_root_slots().hook;
}

int run_native(kiv_core::element::component::Root root, const std::vector<std::string>& arguments) {
    // Until the surface starts an engine behind the main window, the shell runs without one.
    (void)root;
    return run_native(SurfaceSeam{}, arguments);
}

}  // namespace kiv_platform_macos::app
