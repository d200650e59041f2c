#pragma once
// The code editor component on the widget stage, mounted as an application mounts it: the `Editor`
// with the page's props, at the page's size, its events noted as "name payload". Its controller is
// reached on the engine thread through the handle the component registers for its methods (what a
// script's element reference calls), so the editor runs its own view: rows, gutter, layers and the
// hidden input that takes the keyboard.

#include "kiv-base/editor/controller.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-host/headless/headless_window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::editor::testing {

struct EdPage {
    float width = 400;
    float height = 200;
    // Sets the props before the component is made.
    std::function<void(EditorProps&)> props;
    // The mounted editor's controller, as last reached through its methods (engine thread).
    std::shared_ptr<std::optional<Ed>> ed = std::make_shared<std::optional<Ed>>();

    kiv_base::testing::WidgetStage::Build build() const;
};

// The stage's hidden input (the last native editor the window made).
kiv_host::headless::HeadlessEditor* ed_editor(kiv_base::testing::WidgetStage& stage);
// Whether the stage started with the editor mounted and, focused as its focus method focuses it,
// the hidden input took the keyboard.
bool ed_ready(kiv_base::testing::WidgetStage& stage, const EdPage& page);
// Runs `f` on the engine thread with the mounted editor's controller, inside the runtime, then
// settles.
void ed_with(kiv_base::testing::WidgetStage& stage, const EdPage& page, const std::function<void(const Ed&)>& f);
// The text and the selections as "text|anchor-head,..." (byte offsets), read on the engine thread.
std::string ed_shown(kiv_base::testing::WidgetStage& stage, const EdPage& page);
// Notes of one event name only.
std::vector<std::string> ed_notes(kiv_base::testing::WidgetStage& stage, std::string_view name);

// Runs `body` on the engine thread, inside the runtime, with the controller of the stage's one
// `Editor` component; whether there was one.
bool ed_with_component(kiv_base::testing::UserStage& stage, const std::function<void(const Ed&)>& body);
// The mounted views of that test id, top to bottom.
std::vector<kiv_base::testing::WidgetView> ed_views_by_y(const kiv_base::testing::UserStage& stage, std::string_view id);

}  // namespace kiv_base::editor::testing
