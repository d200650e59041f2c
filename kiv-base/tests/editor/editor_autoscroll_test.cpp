// Edge auto-scrolling: the speed on one axis for a pointer near or past an edge, and the record's
// life (aimed, running, stopped); then the editor on the widget stage: a drag held below the text
// scrolls on the engine clock's ticks with the selection following, and stops at the release; a
// column drag (alt and shift) selects one range per row under the pointer.

#include "kiv-base/autoscroll/autoscroll.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::autoscroll {
namespace {

TEST(AutoScrollSpeed, EdgeSpeedsTable) {
    struct AutoScrollSpeedRow {
        const char* what;
        float pos;
        float size;
        float margin;
        float speed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const AutoScrollSpeedRow rows[] = {
        {"10 below a 400-point view with a 16-point margin", 410, 400, 16, 12 + 52 * (26.0f / 96)},
        {"100 below races at the most", 500, 400, 16, 64},
        {"far beyond is still the most", 1e9f, 400, 16, 64},
        {"just inside the far margin creeps", 384.5f, 400, 16, 12 + 52 * (0.5f / 96)},
        {"at the far margin's edge nothing", 384, 400, 16, 0},
        {"in the middle nothing", 200, 400, 16, 0},
        {"above the top, backwards", -10, 400, 16, -(12 + 52 * (26.0f / 96))},
        {"no margin: inside the area nothing", 0, 300, 0, 0},
        {"no margin: 40 past the right edge", 340, 300, 0, 12 + 52 * 0.5f},
        {"no margin: left of the area", -200, 300, 0, -64},
        {"an area of no size never scrolls", 500, 0, 0, 0},
        {"nor one of no known size", 500, nan, 16, 0},
        {"nor a pointer nowhere", nan, 400, 16, 0},
    };
    for (const AutoScrollSpeedRow& row : rows) EXPECT_NEAR(edge_speed(row.pos, row.size, row.margin), row.speed, 1e-3) << row.what;
}

TEST(AutoScrollRecord, AStartedTaskRunsOnceAndStopsWhenThePointerComesBack) {
    AutoScroll a;
    std::function<void()> stopped;
    // Still speeds start nothing.
    EXPECT_FALSE(a.aim({1, 2}, {}, stopped));
    EXPECT_FALSE(stopped);
    // Speeds start a task once; while it runs, later speeds only change it.
    EXPECT_TRUE(a.aim({1, 500}, {0, 30}, stopped));
    int cancelled = 0;
    a.started([&cancelled] { ++cancelled; });
    EXPECT_TRUE(a.running());
    EXPECT_FALSE(a.aim({1, 520}, {0, 50}, stopped));
    EXPECT_EQ(a.speed.y, 50);
    EXPECT_EQ(a.pointer.y, 520);
    // Back inside: the speeds go to 0 and the task is handed out to be cancelled, once.
    EXPECT_FALSE(a.aim({1, 100}, {}, stopped));
    ASSERT_TRUE(stopped);
    stopped();
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(a.running());
    EXPECT_TRUE(a.speed.still());
    EXPECT_FALSE(a.stop());
}

}  // namespace
}  // namespace kiv_base::autoscroll

namespace kiv_base::editor {
namespace {

using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
namespace builder = kiv_core::element::builder;
namespace window = kiv_host::window;

WidgetStage::Build autoscroll_editor(std::string text) {
    return [text = std::move(text)](const Notes& notes) {
        EditorProps props = EditorProps::initial();
        props.default_value = Prop<std::optional<SharedString>>(SharedString(text));
        return kiv_core::element::component::ComponentElement<Editor>(std::move(props))
            .app_class(SharedString("w-[360px] h-[200px]"))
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

// The head line of the last selection report, or -1.
long autoscroll_head_line(const WidgetStage& stage) {
    const auto notes = stage.notes();
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        const size_t dash = it->rfind('-');
        if (it->rfind("selectionChange ", 0) != 0 || dash == std::string::npos) continue;
        return std::stol(it->substr(dash + 1));
    }
    return -1;
}

bool autoscroll_pointer(WidgetStage& stage, window::EventType type, float x, float y, uint32_t mods = 0) {
    window::Event e;
    e.type = type;
    e.location = {x, y};
    e.modifier_flags = mods;
    e.click_count = 1;
    e.pressed_buttons = type == window::EventType::LeftMouseUp ? 0 : 1;
    return stage.app().send(e);
}

std::string autoscroll_lines(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += fmt::format("line {}\n", i);
    return text;
}

TEST(EditorAutoScrollOnStage, ADragHeldBelowTheTextScrollsOnTheTicksAndStopsAtTheRelease) {
    WidgetStage stage(autoscroll_editor(autoscroll_lines(500)), {.width = 400, .height = 260});
    ASSERT_TRUE(stage.started());
    const auto text_view = stage.view("editor-text");
    ASSERT_TRUE(text_view);
    const auto text = std::optional<kiv_host::geometry::Rect>(text_view->frame);
    ASSERT_TRUE(text);
    const float x = float(text->x) + 30;
    const float y = float(text->y) + 10;
    ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseDown, x, y));
    ASSERT_EQ(autoscroll_head_line(stage), 0);
    // Held 10 points below the editor: the selection reaches the last visible row, then each
    // 16 ms tick scrolls and the selection follows into the revealed rows.
    ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseDragged, x, 210));
    const long held = autoscroll_head_line(stage);
    ASSERT_GT(held, 0);
    ASSERT_LT(held, 12);
    long last = held;
    for (int tick = 0; tick < 10; ++tick) {
        ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(16)));
        const long now = autoscroll_head_line(stage);
        EXPECT_GE(now, last) << tick;
        last = now;
    }
    // Ten ticks of 12 to 64 points, rows 20 high: between 6 and 32 rows further.
    EXPECT_GE(last - held, 5) << held << " to " << last;
    EXPECT_LE(last - held, 33) << held << " to " << last;
    ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseUp, x, 210));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(160)));
    EXPECT_EQ(autoscroll_head_line(stage), last);
}

TEST(EditorAutoScrollOnStage, AnAltShiftDragSelectsAColumnAndDoesNotScroll) {
    WidgetStage stage(autoscroll_editor(autoscroll_lines(500)), {.width = 400, .height = 260});
    ASSERT_TRUE(stage.started());
    const auto text_view = stage.view("editor-text");
    ASSERT_TRUE(text_view);
    const auto text = std::optional<kiv_host::geometry::Rect>(text_view->frame);
    ASSERT_TRUE(text);
    const uint32_t column = window::modifier::OPTION | window::modifier::SHIFT;
    const float x = float(text->x) + 1;
    ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseDown, x, float(text->y) + 5, column));
    ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseDragged, x + 200, float(text->y) + 45, column));
    const auto notes = stage.notes();
    ASSERT_FALSE(notes.empty());
    // Rows 0 to 2, each from its start to its end (the pointer lies past the short lines' ends).
    EXPECT_EQ(notes.back(), "selectionChange 0:0-0:6 1:0-1:6 2:0-2:6");
    // Past the bottom a column drag scrolls nothing.
    ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseDragged, x + 200, 240, column));
    const auto after = stage.notes().back();
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(160)));
    EXPECT_EQ(stage.notes().back(), after);
    ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseUp, x + 200, 240, column));
}

}  // namespace
}  // namespace kiv_base::editor
