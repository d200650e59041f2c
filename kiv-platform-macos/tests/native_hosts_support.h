#pragma once
// What the native hosts' stage tests do through the application's composition root, the surface
// and the core, apart from the tests: those headers, which the tests themselves never read, cost a
// sanitized compile of theirs a good part of its memory.

#include <cstdint>
#include <functional>
#include <memory>

namespace kiv_platform_macos::view {
class KivView;
struct NativeViewTable;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::testing {

class AppStage;

// Sets the hook that adds the application's own native view kinds (none: takes it away).
void native_hosts_set_components(void (*hook)(view::NativeViewTable& table));

// Runs `change` on the engine thread with the component runtime entered, between two of the
// engine's messages, and waits for it; false when it did not run.
bool native_hosts_change(AppStage& stage, const std::function<void()>& change);

// The view the surface mounted for node `id`; none when there is none.
std::shared_ptr<view::KivView> native_hosts_node_view(AppStage& stage, uint32_t id);

// Whether the surface's native hosts hold a component for node `id`.
bool native_hosts_has_component(AppStage& stage, uint32_t id);

}  // namespace kiv_platform_macos::testing
