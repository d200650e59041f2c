#pragma once
// The rich editor on the widget stage: a page holding one `RichEditor` element (made from the props
// a test gives, sized by a class, its events written to the stage's notes as "change", "selection
// T3", "pasteFiles a.png image/png 3", "focus", "blur"), and what a test reads back: the rendered
// text blocks' texts joined by "|" (from the mount listing), the selection and the caret's state
// (from the controller the element registered its methods on, reached as a method call reaches it).
// Setting `shown` to false on the engine thread takes the editor away.

//
// The bodies are in rich_editor_stage_support.cpp: the element, the controller and the core they
// reach are built there once, not again in every test file.

#include "kiv-base/rich_editor/view/parts.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::state {
class Selection;
}
namespace kiv_base::rich_editor::view {
struct RichEditorEvent;
struct RichEditorProps;
}  // namespace kiv_base::rich_editor::view
namespace kiv_base::rich_editor::view::controller {
class Rv;
}
namespace kiv_core::core {
class Core;
}
namespace kiv_core::element::style {
struct AdaptiveColor;
}
namespace kiv_host::headless {
class HeadlessEditor;
}

namespace rich_editor_stage {

namespace rvc = kiv_base::rich_editor::view::controller;
namespace rve = kiv_base::rich_editor::view;
namespace builder = kiv_core::element::builder;
using kiv_base::testing::WidgetStage;

// A selection as "T3" (a caret), "T1-4" (anchor and head), "N5" (a node), "A" (all) or "G1" (a gap).
std::string selection_form(const kiv_base::rich_editor::state::Selection& s);

std::string rich_stage_event(const rve::RichEditorEvent& e);

struct RichEditorStagePage {
    float width = 300;
    float height = 300;
    // Classes given to the editor when set (over what the props say).
    std::optional<rve::parts::RichEditorClasses> classes;
    // The element given to the editor's "bubbleMenu" slot, when set (made on the engine thread).
    std::function<builder::ElNode()> bubble_menu;
    std::shared_ptr<std::optional<kiv_core::element::reactive::Signal<bool>>> shown =
        std::make_shared<std::optional<kiv_core::element::reactive::Signal<bool>>>();

    // The page of an editor made from the props `make_props` gives (called on the engine thread).
    WidgetStage::Build build(std::function<rve::RichEditorProps()> make_props) const;
};

// Runs `body` with the controller of the first editor the core shows (found through the method
// object its element registered); on the engine thread. False when no editor shows.
bool with_rv_in(kiv_core::core::Core& core, const std::function<void(const rvc::Rv&)>& body);

// Runs `body` on the engine thread with the controller of the stage's editor, then lets the stage
// settle. False when no editor shows.
bool with_rv(kiv_base::testing::UserStage& stage, const std::function<void(const rvc::Rv&)>& body,
             bool settle = true);

// Runs `body` on the engine thread inside the component runtime (under no owner of its own, unlike
// the stage's `change`) and waits for it; false when the engine did not run it.
bool in_runtime(kiv_base::testing::UserStage& stage, const std::function<void()>& body);

// The field editor of the stage's window last made and not removed; none when there is none.
kiv_host::headless::HeadlessEditor* field_editor(WidgetStage& stage);

// Puts `text` as plain text and `html` as HTML on the stage's clipboard.
void put_on_clipboard(WidgetStage& stage, const std::string& text, const std::string& html);

// The mounted text of every rendered text block in document order, joined by "|" (as it shows:
// marked text and placeholders included, the empty block's zero-width space left out).
std::string doc_text(const std::vector<kiv_base::testing::WidgetView>& views);
std::string doc_text(const kiv_base::testing::UserStage& stage);

// Classes that lay the test schema's blocks out as simple boxes: containers padded 20 points left
// and 10 on top, rules 20 points high.
rve::parts::RichEditorClasses boxed_blocks();

// The controller's selection in the short form.
std::string selection_of(kiv_base::testing::UserStage& stage);

// "focused" or "blurred", then "on" or "off" (the blink's phase).
std::string caret_of(kiv_base::testing::UserStage& stage);

// Sets the colour token `name` over the theme's default tokens, on the engine thread inside the
// component runtime, as an application's theme change does; false when the engine did not run it.
bool set_color_token(kiv_base::testing::UserStage& stage, std::string_view name,
                     const kiv_core::element::style::AdaptiveColor& color);

}  // namespace rich_editor_stage
