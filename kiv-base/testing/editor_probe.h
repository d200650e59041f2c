#pragma once
// A page that runs the editor controller behind the engine's own input element, wired as the
// editor's view wires it: the hidden multi-line input (no caret, pastes reported) bound to the
// controller's input text, its changes, compositions, pastes and focus handed to the controller,
// and the page's laid-out size as the viewport. The controller is kept for the test to reach on
// the engine thread; its events are noted as "name payload".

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
    // Sets the props before the controller is made.
    std::function<void(EditorProps&)> props;
    // Renders the editor's own element tree (the rows, layers, gutter and input sink of the editor
    // component's view) over the controller instead of the bare input.
    bool rendered = false;
    // The controller, once made (engine thread).
    std::shared_ptr<std::optional<Ed>> ed = std::make_shared<std::optional<Ed>>();

    kiv_base::testing::WidgetStage::Build build() const;
};

// The stage's hidden input (the last native editor the window made).
kiv_host::headless::HeadlessEditor* ed_editor(kiv_base::testing::WidgetStage& stage);
// Whether the stage started with the controller made; the hidden input then takes the keyboard.
bool ed_ready(kiv_base::testing::WidgetStage& stage, const EdPage& page);
// Runs `f` on the engine thread with the controller, inside the runtime, then settles.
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
