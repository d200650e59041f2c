// Edge auto-scrolling: the speed on one axis for a pointer near or past an edge, and the record's
// life (aimed, running, stopped); then the editor on the widget stage: a drag held below the text
// scrolls on the engine clock's ticks with the selection following, and stops at the release; a drag
// held past each of the four edges scrolls that way at that edge's speed; a column drag (alt and
// shift) selects one range per row under the pointer.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/kit/autoscroll/autoscroll.h"
#include "kiv-base/testing/editor_page.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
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
using kiv_base::autoscroll::edge_speed;
using kiv_base::autoscroll::TICK_MS;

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

// The editor's scroll offsets and its primary selection (anchor and head byte offsets), and the
// size of the area it scrolls, read on the engine thread.
struct AutoScrollSeen {
    float top = 0;
    float left = 0;
    uint64_t anchor = 0;
    uint64_t head = 0;
    float width = 0;
    float height = 0;
    // The text area's width, the gutter left out.
    float wrap = 0;
};

AutoScrollSeen autoscroll_seen(WidgetStage& stage) {
    AutoScrollSeen seen;
    EXPECT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        seen.top = ed.scroll_top.get_untracked();
        seen.left = ed.scroll_left.get_untracked();
        seen.width = ed.viewport.get_untracked().width.value;
        seen.height = ed.viewport.get_untracked().height.value;
        seen.wrap = ed.wrap_width.get_untracked();
        ed.with_state([&](const State& st) {
            seen.anchor = st.selections.main().anchor;
            seen.head = st.selections.main().head;
        });
    }));
    return seen;
}

TEST(EditorAutoScrollOnStage, ADragHeldPastEachEdgeScrollsThatWayAtTheEdgesSpeed) {
    // Rows much wider and a text much taller than the editor, scrolled into the middle first so
    // that every edge has room to scroll towards.
    std::string text;
    for (size_t i = 0; i < 400; ++i) {
        text += fmt::format("line {:03}", i);
        for (int w = 0; w < 40; ++w) text += " xxxxxxxx";
        text += "\n";
    }
    struct AutoScrollEdgeRow {
        const char* what;
        // Where the pointer is held, from the editor's top-left corner, as shares of its size plus
        // points beyond.
        float share_x, beyond_x, share_y, beyond_y;
        // The direction the view and the selection's head must go (-1, 0, +1) on each axis.
        int dx, dy;
    };
    const AutoScrollEdgeRow rows[] = {
        {"10 above the top", 0.5f, 0, 0, -10, 0, -1},
        {"10 below the bottom", 0.5f, 0, 1, 10, 0, 1},
        {"40 above the top", 0.5f, 0, 0, -40, 0, -1},
        {"100 below the bottom races", 0.5f, 0, 1, 100, 0, 1},
        {"10 left of the text area", 0, -10, 0.5f, 0, -1, 0},
        {"10 right of the right edge", 1, 10, 0.5f, 0, 1, 0},
        {"40 past the bottom-right corner", 1, 40, 1, 40, 1, 1},
    };
    for (const AutoScrollEdgeRow& row : rows) {
        SCOPED_TRACE(row.what);
        WidgetStage stage(autoscroll_editor(text), {.width = 400, .height = 260});
        ASSERT_TRUE(stage.started());
        const auto text_view = stage.view("editor-text");
        ASSERT_TRUE(text_view);
        // The editor's own corner: the stage lays the tree out 16 points in.
        const float left = 16;
        const float top = 16;
        // Down by the trackpad, then across by a click on a row, End and word moves back to the
        // row's middle: the view follows the caret.
        ASSERT_TRUE(stage.app().wheel(200, 120, 0, -3000));
        ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseDown, 200, 120));
        ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseUp, 200, 120));
        ASSERT_TRUE(stage.key(window::key::END));
        for (int w = 0; w < 20; ++w) ASSERT_TRUE(stage.key(window::key::LEFT, window::modifier::CONTROL));
        const AutoScrollSeen start = autoscroll_seen(stage);
        ASSERT_GT(start.top, 200);
        ASSERT_GT(start.left, 200);
        ASSERT_GT(start.wrap, 0);
        ASSERT_LT(start.wrap, start.width);
        // The text area lies right of the gutter, up to the editor's right edge.
        const float text_left = left + start.width - start.wrap;
        // A press in the middle of the text area, then the pointer held past the edge.
        const float mx = text_left + start.wrap / 2;
        const float my = top + start.height / 2;
        ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseDown, mx, my));
        const float px = text_left + row.share_x * start.wrap + row.beyond_x;
        const float py = top + row.share_y * start.height + row.beyond_y;
        ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseDragged, px, py));
        const AutoScrollSeen held = autoscroll_seen(stage);
        // Each tick moves the view by the edge's speed for where the pointer lies: vertically in
        // the editor's height with a margin of a quarter of it up to 16 points, across in the text
        // area's width with none.
        const float speed_y = edge_speed(py - top, held.height, std::min(held.height * 0.25f, 16.0f));
        const float speed_x = edge_speed(px - text_left, held.wrap, 0);
        EXPECT_EQ(speed_y == 0 ? 0 : speed_y < 0 ? -1 : 1, row.dy);
        EXPECT_EQ(speed_x == 0 ? 0 : speed_x < 0 ? -1 : 1, row.dx);
        // The engine clock moves with the frames the ticks ask for too: the ticks that ran are the
        // 16 ms steps of its time, and each moved the view by exactly the speed.
        const auto from = stage.app().engine_clock().now();
        for (int tick = 0; tick < 5; ++tick)
            ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(TICK_MS)));
        const AutoScrollSeen after = autoscroll_seen(stage);
        const auto span = stage.app().engine_clock().now().saturating_since(from);
        const double elapsed = double(span.secs) * 1000 + double(span.nanos) / 1e6;
        const auto ticks_of = [&](float moved, float speed) {
            if (speed == 0) {
                EXPECT_EQ(moved, 0);
                return;
            }
            const float ticks = std::round(moved / speed);
            EXPECT_NEAR(moved, ticks * speed, 0.5f) << moved << " at " << speed;
            EXPECT_GE(ticks, 5);
            EXPECT_LE(ticks, elapsed / TICK_MS + 1) << elapsed << " ms";
        };
        ticks_of(after.top - held.top, speed_y);
        ticks_of(after.left - held.left, speed_x);
        // The selection's head follows into what scrolled into view; the anchor stays at the press.
        EXPECT_EQ(after.anchor, held.anchor);
        const auto way = [](uint64_t from, uint64_t to) { return to == from ? 0 : to < from ? -1 : 1; };
        EXPECT_EQ(way(held.head, after.head), row.dy != 0 ? row.dy : row.dx) << held.head << " to " << after.head;
        // The release stops the ticks.
        ASSERT_TRUE(autoscroll_pointer(stage, window::EventType::LeftMouseUp, px, py));
        const AutoScrollSeen released = autoscroll_seen(stage);
        ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(160)));
        const AutoScrollSeen still = autoscroll_seen(stage);
        EXPECT_EQ(still.top, released.top);
        EXPECT_EQ(still.left, released.left);
    }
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
