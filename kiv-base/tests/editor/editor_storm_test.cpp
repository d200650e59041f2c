// Storms of host input on the editor: hundreds of key downs that type into a highlighted file with
// inline completion armed, and hundreds of pointer moves over the text with and without the link
// modifier. After every event the engine's executor is read as the running application has it:
// each debounced feature keeps at most one waiting task (re-arming moves its deadline, it starts no
// other), the highlighting passes run as one task for the editor, and the caret blink restarts in
// place. When the storm ends the features still answer once each.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/editor_page.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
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
namespace builder = kiv_core::element::builder;
namespace window = kiv_host::window;

// A Rust file long enough that highlighting it takes many background slices.
std::string storm_rust_file(size_t functions) {
    std::string text;
    for (size_t i = 0; i < functions; ++i)
        text += fmt::format("fn item_{}(value: u32) -> u32 {{\n    let doubled = value * 2; // twice\n    doubled + {}\n}}\n", i, i);
    return text;
}

struct StormScene {
    std::string text;
    std::optional<std::string> language;
    bool completion = false;

    WidgetStage::Build build() const {
        const StormScene self = *this;
        return [self](const Notes& notes) {
            EditorProps props = EditorProps::initial();
            props.default_value = Prop<std::optional<SharedString>>(SharedString(self.text));
            if (self.language) props.language = Prop<std::optional<SharedString>>(SharedString(*self.language));
            props.completion = Prop<bool>(self.completion);
            props.inline_completion_delay = Prop<double>(300.0);
            return kiv_core::element::component::ComponentElement<Editor>(std::move(props))
                .app_class(SharedString("w-[380px] h-[220px]"))
                .on_event(builder::Listener<EditorEvent>::of_event(
                    [notes](const EditorEvent& e) { notes.add(std::string(e.name())); }))
                .into_element();
        };
    }
};

// How many tasks the engine's executor holds now: every spawned future, timer waits included.
size_t storm_tasks(WidgetStage& stage) {
    size_t n = 0;
    EXPECT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        n = kiv_core::element::ambient::executor()->task_count();
    }));
    return n;
}

size_t storm_count(const WidgetStage& stage, std::string_view name) {
    const auto notes = stage.notes();
    return size_t(std::count(notes.begin(), notes.end(), std::string(name)));
}

bool storm_send(WidgetStage& stage, window::EventType type, float x, float y, uint32_t mods, uint16_t code = 0,
                std::string characters = {}) {
    window::Event e;
    e.type = type;
    e.location = {x, y};
    e.modifier_flags = mods;
    e.key_code = code;
    e.characters = characters;
    e.characters_ignoring_modifiers = std::move(characters);
    return stage.app().send(e);
}

// The stage with the editor focused by a press on its first row, every earlier wait run out, and
// the caret blink freshly started by a caret move: the tasks the editor keeps with nothing pending.
struct StormStage {
    WidgetStage stage;
    kiv_host::geometry::Rect text;
    size_t idle = 0;

    explicit StormStage(const StormScene& scene) : stage(scene.build(), {.width = 420, .height = 260}) {}

    bool ready() {
        if (!stage.started()) return false;
        const auto box = stage.view("editor-text");
        if (!box) return false;
        text = box->frame;
        const float x = float(text.x) + 4;
        const float y = float(text.y) + 6;
        if (!storm_send(stage, window::EventType::LeftMouseDown, x, y, 0)) return false;
        if (!storm_send(stage, window::EventType::LeftMouseUp, x, y, 0)) return false;
        // Long enough for the hover rest, the inline delay and the whole file's highlighting.
        for (int i = 0; i < 40; ++i)
            if (!stage.app().advance(kiv_core::time::Duration::from_millis(250))) return false;
        if (!stage.key(window::key::RIGHT) || !stage.key(window::key::LEFT)) return false;
        idle = storm_tasks(stage);
        stage.clear_notes();
        return true;
    }
};

TEST(EditorStorm, FiveHundredTypedKeysKeepOneWaitingTaskPerFeatureAndOneHighlightingTask) {
    struct StormTypingRow {
        const char* what;
        std::optional<std::string> language;
        bool completion;
        // The most tasks over the idle ones: the inline completion's wait, the highlighting pass.
        size_t most;
    };
    const StormTypingRow rows[] = {
        {"plain text, nothing debounced", std::nullopt, false, 0},
        {"inline completion armed by every key", std::nullopt, true, 1},
        {"a highlighted file re-parsed after every key", "rust", false, 1},
        {"both", "rust", true, 2},
    };
    for (const StormTypingRow& row : rows) {
        SCOPED_TRACE(row.what);
        StormStage s({.text = storm_rust_file(600), .language = row.language, .completion = row.completion});
        ASSERT_TRUE(s.ready());
        size_t most = 0;
        for (int i = 0; i < 500; ++i) {
            // A letter typed, and now and then a key the editor's table runs (a new line, a deletion).
            const bool enter = i % 50 == 49;
            const bool back = i % 50 == 25;
            const uint16_t code = enter ? window::key::RETURN : back ? window::key::DELETE : window::key::A;
            const std::string chars = enter ? "\r" : back ? "\x7f" : "a";
            for (const window::EventType type : {window::EventType::KeyDown, window::EventType::KeyUp}) {
                ASSERT_TRUE(storm_send(s.stage, type, 0, 0, 0, code, chars)) << i;
                const size_t now = storm_tasks(s.stage);
                ASSERT_LE(now, s.idle + row.most) << "after key " << i;
                most = std::max(most, now - std::min(now, s.idle));
            }
        }
        EXPECT_LE(most, row.most);
        // The inline completion's wait is on the engine clock, which typing does not move on: it
        // was there after the keys, one of it.
        if (row.completion) {
            EXPECT_GE(most, 1u);
        }
        // A space ends the word (the completion request it opened closes); once the typing rests
        // past the delay: one request, and the tasks back to the idle ones.
        ASSERT_TRUE(s.stage.type(" "));
        ASSERT_LE(storm_tasks(s.stage), s.idle + row.most);
        ASSERT_TRUE(s.stage.app().advance(kiv_core::time::Duration::from_millis(400)));
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(s.stage.app().advance(kiv_core::time::Duration::from_millis(250)));
        EXPECT_EQ(storm_count(s.stage, "inlineCompletionRequest"), row.completion ? 1u : 0u);
        EXPECT_LE(storm_tasks(s.stage), s.idle);
    }
}

TEST(EditorStorm, FiveHundredKeysInOneBurstLeaveOneWaitingTaskPerFeature) {
    // Every key down and up reaches the host before the engine runs any of them.
    StormStage s({.text = storm_rust_file(600), .language = "rust", .completion = true});
    ASSERT_TRUE(s.ready());
    for (int i = 0; i < 500; ++i) {
        for (const window::EventType type : {window::EventType::KeyDown, window::EventType::KeyUp}) {
            window::Event e;
            e.type = type;
            e.key_code = window::key::A;
            e.characters = "a";
            e.characters_ignoring_modifiers = "a";
            e.timestamp = s.stage.app().host().media_clock().now();
            s.stage.app().host().inject(s.stage.app().window(), e);
        }
    }
    // Read once everything settled: a read in the middle of the burst also catches passing tasks
    // that end within the same turns.
    ASSERT_TRUE(s.stage.app().settle());
    EXPECT_LE(storm_tasks(s.stage), s.idle + 2);
    std::string head;
    EXPECT_TRUE(testing::ed_with_component(s.stage, [&](const controller::Ed& ed) {
        head = ed.with_state([](const State& st) { return st.buffer.text().substr(0, 1000); });
    }));
    // Every key typed its letter, once, in one run at the caret.
    EXPECT_NE(head.find(std::string(500, 'a')), std::string::npos);
    EXPECT_EQ(head.find(std::string(501, 'a')), std::string::npos);
    ASSERT_TRUE(s.stage.type(" "));
    ASSERT_TRUE(s.stage.app().advance(kiv_core::time::Duration::from_millis(400)));
    EXPECT_EQ(storm_count(s.stage, "inlineCompletionRequest"), 1u);
}

TEST(EditorStorm, FiveHundredPointerMovesOverTheTextKeepOneHoverWait) {
    struct StormPointerRow {
        const char* what;
        uint32_t mods;
        // The link modifier asks where each word is defined, once per word.
        bool definitions;
    };
    const StormPointerRow rows[] = {
        {"bare moves", 0, false},
        {"moves holding the link modifier", window::modifier::CONTROL, true},
    };
    for (const StormPointerRow& row : rows) {
        SCOPED_TRACE(row.what);
        StormStage s({.text = storm_rust_file(40), .language = "rust"});
        ASSERT_TRUE(s.ready());
        size_t most = 0;
        for (int i = 0; i < 500; ++i) {
            // Back and forth along the first rows, a point a move: the pointer never rests.
            const float x = float(s.text.x) + 4 + float(i % 100) * 2.5f;
            const float y = float(s.text.y) + 6 + float((i / 100) % 3) * 20;
            ASSERT_TRUE(storm_send(s.stage, window::EventType::MouseMoved, x, y, row.mods)) << i;
            const size_t now = storm_tasks(s.stage);
            ASSERT_LE(now, s.idle + 1) << "after move " << i;
            most = std::max(most, now - std::min(now, s.idle));
        }
        // At most one hover wait, and no hover came while the pointer moved. (That the wait was
        // there shows below, when the hover comes at rest: the count over the idle tasks cannot show
        // it, since an idle task still running on a slow machine may end meanwhile.)
        EXPECT_LE(most, 1u);
        EXPECT_EQ(storm_count(s.stage, "hover"), 0u);
        const size_t definitions = storm_count(s.stage, "definitionRequest");
        if (row.definitions) {
            EXPECT_GE(definitions, 3u);
            // One request per word passed over, not one per move.
            EXPECT_LE(definitions, 60u);
        } else {
            EXPECT_EQ(definitions, 0u);
        }
        // At rest the hover comes once and its wait ends.
        ASSERT_TRUE(s.stage.app().advance(kiv_core::time::Duration::from_millis(200)));
        EXPECT_EQ(storm_count(s.stage, "hover"), 1u);
        EXPECT_LE(storm_tasks(s.stage), s.idle);
    }
}

}  // namespace
}  // namespace kiv_base::editor
