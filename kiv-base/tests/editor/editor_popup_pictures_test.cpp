// Pictures of the code editor's popups on the widget stage, answered as an application answers the
// editor's requests: the completion list with its kind column, details and the documentation panel
// of the selected hit; and the ghost text of an inline completion at the caret.
#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/editor/language/completion.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using completion::EditorCompletionKind;
namespace builder = kiv_core::element::builder;
namespace key = kiv_host::window::key;

// An editor with completion on; the requests it raises are noted as "name {payload}".
WidgetStage::Build popup_editor(std::string text) {
    return [text](const Notes& notes) {
        EditorProps props = EditorProps::initial();
        props.default_value = Prop<std::optional<SharedString>>(SharedString(text));
        props.completion = Prop<bool>(true);
        return kiv_core::element::component::ComponentElement<Editor>(std::move(props))
            .app_class(SharedString("w-[420px] h-[220px]"))
            .on_event(builder::Listener<EditorEvent>::of_event([notes](const EditorEvent& e) {
                if (e.kind == EditorEvent::Kind::CompletionRequest || e.kind == EditorEvent::Kind::InlineCompletionRequest)
                    notes.add(std::string(e.name()) + " " + e.payload.dump());
            }))
            .into_element();
    };
}

void popup_with_editor(WidgetStage& stage, const std::function<void(const controller::Ed&)>& body) {
    bool found = false;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            (void)instance;
            kiv_core::element::reactive::call_api(id, [&](const kiv_core::element::reactive::Value& api) {
                if (found || !api || !api.holds<EditorApi>()) return false;
                body(*api.shared<EditorApi>().ed);
                found = true;
                return true;
            });
        }
    });
    ASSERT_TRUE(found);
    ASSERT_TRUE(stage.app().settle());
}

// The id of the last request of that name among the notes; 0 when there is none.
uint32_t popup_request_id(const WidgetStage& stage, std::string_view name) {
    uint32_t id = 0;
    for (const auto& n : stage.notes()) {
        if (!n.starts_with(name) || n.size() <= name.size() || n[name.size()] != ' ') continue;
        const auto payload = kiv_core::element::Json::parse(n.substr(name.size() + 1));
        if (payload.contains("id")) id = payload["id"].get<uint32_t>();
    }
    return id;
}

completion::EditorCompletionItem popup_item(const char* label, EditorCompletionKind kind, const char* detail,
                                            std::optional<const char*> documentation = std::nullopt) {
    completion::EditorCompletionItem item;
    item.label = SharedString(label);
    item.kind = kind;
    item.detail = SharedString(detail);
    if (documentation) item.documentation = SharedString(*documentation);
    return item;
}

TEST(EditorPopupPictures, TheCompletionListWithKindsDetailsAndTheSelectedHitsDocumentation) {
    // Wide enough for the documentation panel beside the list.
    WidgetStage stage(popup_editor("let value = 1;\n"), {.width = 760, .height = 220});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("editor-text"));
    // The pointer leaves the text, so that no row of the list is under it.
    ASSERT_TRUE(stage.leave());
    ASSERT_TRUE(stage.key(key::DOWN));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("pr"));
    const uint32_t id = popup_request_id(stage, "completionRequest");
    ASSERT_NE(id, 0u);
    popup_with_editor(stage, [&](const controller::Ed& ed) {
        ed.present_completions(id,
                               {popup_item("print", EditorCompletionKind::Function, "(value: any) => void",
                                           "Writes the value to the console, followed by a new line."),
                                popup_item("process", EditorCompletionKind::Variable, "Process"),
                                popup_item("private", EditorCompletionKind::Keyword, "keyword"),
                                popup_item("Promise", EditorCompletionKind::Class, "PromiseConstructor")},
                               false);
    });
    bool open = false;
    std::optional<SharedString> documentation;
    popup_with_editor(stage, [&](const controller::Ed& ed) {
        open = ed.completion_open.get_untracked();
        ed.completion.read([&](const controller::CompletionState& c) {
            if (c.menu && c.menu->selected < c.menu->hits.size())
                documentation = c.menu->items[c.menu->hits[c.menu->selected].index].documentation;
        });
    });
    ASSERT_TRUE(open);
    // The first hit is selected, and its documentation shows beside the list.
    ASSERT_TRUE(documentation);
    EXPECT_TRUE(stage.view("editor-completion-documentation"));
    const auto picture = stage.settled_matches("editor_completion_popup");
    EXPECT_TRUE(picture) << picture.message;
}

TEST(EditorPopupPictures, AnInlineCompletionsGhostTextAtTheCaret) {
    WidgetStage stage(popup_editor("let value = 1;\n"), {.width = 460, .height = 160});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("editor-text"));
    ASSERT_TRUE(stage.key(key::DOWN));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("pr"));
    // The list's request stays unanswered; the inline request goes out once typing rests.
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(300)));
    const uint32_t id = popup_request_id(stage, "inlineCompletionRequest");
    ASSERT_NE(id, 0u);
    popup_with_editor(stage, [&](const controller::Ed& ed) { ed.present_inline_completion(id, "int(value);"); });
    bool shown = false;
    popup_with_editor(stage, [&](const controller::Ed& ed) { shown = ed.inline_shown.get_untracked(); });
    ASSERT_TRUE(shown);
    const auto picture = stage.settled_matches("editor_inline_completion");
    EXPECT_TRUE(picture) << picture.message;
}

}  // namespace
}  // namespace kiv_base::editor
