#pragma once
// What a compiled-in application with a native root hands the platform before it runs: the UI-set
// registries the engine merges when it starts, the hook that adds the application's own native view
// kinds, and the root component itself.

#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/component/root.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv_platform_macos::view {
struct NativeViewTable;
}

namespace kiv_platform_macos::app {

using Registries = std::vector<kiv_core::element::component::Registry>;
// Called with the platform's table of native view kinds before the main surface is made.
using ComponentsHook = void (*)(view::NativeViewTable& table);

// Process-wide slots; a later store replaces an earlier one.
void set_ui_sets(Registries registries);
std::shared_ptr<const Registries> ui_sets();
void set_components(ComponentsHook hook);
ComponentsHook components_hook();

// Runs the application whose UI is `root` until it quits; the exit code.
int run_native(kiv_core::element::component::Root root, const std::vector<std::string>& arguments);

}  // namespace kiv_platform_macos::app
