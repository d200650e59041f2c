#pragma once
// What the widget stage and the Qt widget stage share: the page they mount the test's tree on, and
// the walk that reads the mounted views.

#include "kiv-base/testing/widget_stage.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::element::component {
struct Root;
}
namespace kiv_platform_macos::view {
class NativeView;
}
namespace kiv_platform_macos::surface {
class Surface;
}
namespace kiv_host::window {
class NativeEditor;
}

namespace kiv_base::testing::detail {

// The page: white, filling the window, the tree at its top-left corner at the tree's own size.
kiv_core::element::component::Root stage_page(std::shared_ptr<const WidgetStage::Build> build, Notes notes);

// Every mounted view below `native` in the window's order, with its depth among mounted views.
void walk_views(const kiv_platform_macos::view::NativeView& native, int depth, std::vector<WidgetView>& out);

// The native editor of a mounted input of the surface that has the keyboard focus, or null.
std::shared_ptr<kiv_host::window::NativeEditor> focused_editor(kiv_platform_macos::surface::Surface& surface);
// Its text, none when there is none.
std::optional<std::string> focused_text(kiv_platform_macos::surface::Surface& surface);

// One line per view (see `UserStage::listing`).
std::string listing(const std::vector<WidgetView>& views);

}  // namespace kiv_base::testing::detail
