// Select All in the code editor as a user meets it on the widget stage: the select-all chord of the
// system (Ctrl+A on Linux, Command-A through a macOS environment) and the host's Edit menu both
// select the editor's whole text once, not the hidden input's part of it; the chord of the other
// system does what its own table says. A text field takes the menu's Select All natively.
#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/menu/menu.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::platform::OsKind;
namespace builder = kiv_core::element::builder;
namespace key = kiv_host::window::key;
namespace modifier = kiv_host::window::modifier;

WidgetStage::Build select_all_editor(std::string text) {
    return [text](const Notes& notes) {
        EditorProps props = EditorProps::initial();
        props.default_value = Prop<std::optional<SharedString>>(SharedString(text));
        return kiv_core::element::component::ComponentElement<Editor>(std::move(props))
            .app_class(SharedString("w-[320px] h-[160px]"))
            .on_event(builder::Listener<EditorEvent>::of_event([notes](const EditorEvent& e) {
                if (e.kind != EditorEvent::Kind::SelectionChange) return;
                std::string out = "selectionChange";
                for (const auto& s : e.selections)
                    out += fmt::format(" {}:{}-{}:{}", s.anchor.line, s.anchor.column, s.head.line, s.head.column);
                notes.add(out);
            }))
            .into_element();
    };
}

// The editor's selections as "anchor-head" byte offsets, read on the engine thread.
std::string select_all_ranges(WidgetStage& stage) {
    std::string out = "(no editor)";
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            (void)instance;
            kiv_core::element::reactive::call_api(id, [&](const kiv_core::element::reactive::Value& api) {
                if (!api || !api.holds<EditorApi>()) return false;
                out = api.shared<EditorApi>().ed->with_state([](const State& s) {
                    std::string ranges;
                    for (const auto& r : s.selections.list)
                        ranges += fmt::format("{}{}-{}", ranges.empty() ? "" : ",", r.anchor, r.head);
                    return ranges;
                });
                return true;
            });
        }
    });
    return out;
}

enum class Way { Chord, OtherChord, Menu };

struct SelectAllCase {
    const char* name;
    std::optional<OsKind> os;
    Way way;
    // The selection afterwards, and the selection reports the action made.
    const char* ranges;
    std::vector<std::string> reports;
};

TEST(EditorSelectAll, TheSystemsChordAndTheEditMenuSelectTheWholeTextOnce) {
    const std::string text = "one\ntwo\nthree";
    const SelectAllCase cases[] = {
        {"Ctrl+A on Linux", std::nullopt, Way::Chord, "0-13", {"selectionChange 0:0-2:5"}},
        {"the Edit menu on Linux", std::nullopt, Way::Menu, "0-13", {"selectionChange 0:0-2:5"}},
        {"Command-A on macOS", OsKind::Macos, Way::Chord, "0-13", {"selectionChange 0:0-2:5"}},
        {"the Edit menu on macOS", OsKind::Macos, Way::Menu, "0-13", {"selectionChange 0:0-2:5"}},
        // Command-A is no chord on Linux; Ctrl+A on macOS goes to the line's start.
        {"Command-A on Linux", std::nullopt, Way::OtherChord, "11-11", {}},
        {"Ctrl+A on macOS", OsKind::Macos, Way::OtherChord, "8-8", {"selectionChange 2:0-2:0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetStage stage(select_all_editor(text), {.width = 360, .height = 200, .os = c.os});
        ASSERT_TRUE(stage.started());
        // Focused by a press on the text: the caret lands at the end of the last line.
        ASSERT_TRUE(stage.click("editor-text"));
        ASSERT_TRUE(stage.key(key::END));
        ASSERT_EQ(select_all_ranges(stage), "13-13");
        // Off the end of "three" by two characters, so that a move to the line's start shows.
        ASSERT_TRUE(stage.key(key::LEFT));
        ASSERT_TRUE(stage.key(key::LEFT));
        ASSERT_EQ(select_all_ranges(stage), "11-11");
        stage.clear_notes();
        const bool apple = c.os == OsKind::Macos;
        const uint32_t chord = apple ? modifier::COMMAND : modifier::CONTROL;
        const uint32_t other = apple ? modifier::CONTROL : modifier::COMMAND;
        switch (c.way) {
            case Way::Chord: ASSERT_TRUE(stage.key(key::A, chord)); break;
            case Way::OtherChord: ASSERT_TRUE(stage.key(key::A, other)); break;
            case Way::Menu:
                ASSERT_TRUE(stage.app().services().menus.choose_action(kiv_host::menu::StandardAction::SelectAll));
                ASSERT_TRUE(stage.app().settle());
                break;
        }
        EXPECT_EQ(select_all_ranges(stage), c.ranges);
        EXPECT_EQ(stage.notes(), c.reports);
        // Still the editor's keys: typing replaces what was selected.
        ASSERT_TRUE(stage.type("X"));
        if (c.way == Way::OtherChord)
            EXPECT_EQ(select_all_ranges(stage), apple ? "9-9" : "12-12");
        else
            EXPECT_EQ(select_all_ranges(stage), "1-1");
    }
}

TEST(EditorSelectAll, TheEditMenuSelectsATextFieldsWholeTextAndReportsIt) {
    WidgetStage stage(
        [](const Notes& notes) {
            return kiv_core::element::host::Input()
                .test_id("field")
                .w(kiv_core::geometry::Points(200))
                .h(kiv_core::geometry::Points(24))
                .value([] { return SharedString("hello world"); })
                .listen(kiv_core::ops::EventKind::SelectionChange,
                        builder::Listener<kiv_core::element::events::Selection>::of_event(
                            [notes](const kiv_core::element::events::Selection& s) {
                                notes.add(fmt::format("selection {}-{}", s.start, s.end));
                            }))
                .into_element();
        },
        {.width = 260, .height = 80});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("field"));
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    ASSERT_FALSE(window.editors().empty());
    auto* editor = static_cast<kiv_host::headless::HeadlessEditor*>(window.editors().back().get());
    ASSERT_TRUE(editor->focused());
    editor->set_selection({3, 0});
    stage.clear_notes();
    ASSERT_TRUE(stage.app().services().menus.choose_action(kiv_host::menu::StandardAction::SelectAll));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(editor->selection().start, 0u);
    EXPECT_EQ(editor->selection().length, 11u);
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"selection 0-11"}));
}

}  // namespace
}  // namespace kiv_base::editor
