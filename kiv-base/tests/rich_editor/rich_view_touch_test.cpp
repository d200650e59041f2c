// Touch selection in the rich-text view on the widget stage of a phone: finger taps, double taps,
// long presses and handle drags sent as host touches; the handles mounted around the selection, and
// the system's edit menu the host shows (its items and where it points) with the action picked there.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

namespace rich_view_touch_test {

namespace {

namespace rve = kiv_base::rich_editor::view;
namespace rvc = kiv_base::rich_editor::view::controller;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::prop::Prop;
using kiv_host::window::EventType;
using rich_editor_stage::RichEditorStagePage;

Json touch_para(std::string text) {
    return Json{{"type", "paragraph"}, {"content", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})}};
}

struct TouchStage {
    RichEditorStagePage page;
    std::unique_ptr<WidgetStage> stage;
    explicit TouchStage(bool editable = true)
        : TouchStage(Json{{"type", "doc"}, {"content", Json::array({touch_para("alpha beta  gamma"), touch_para("second line")})}}, editable) {}
    TouchStage(Json content, bool editable, std::function<void(rve::RichEditorProps&)> more = {}) {
        page.width = 300;
        page.height = 200;
        stage = std::make_unique<WidgetStage>(page.build([content, editable, more] {
            rve::RichEditorProps props = rve::RichEditorProps::initial();
            props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(content));
            props.editable = Prop<bool>(editable);
            if (more) more(props);
            return props;
        }),
                                              kiv_base::testing::WidgetStageOptions{
                                                  .width = 320, .height = 220, .os = kiv_core::platform::OsKind::Ios, .idiom = kiv_core::platform::Idiom::Phone});
    }
    bool with(const std::function<void(const rvc::Rv&)>& body) { return rich_editor_stage::with_rv(*stage, body); }
    std::string selection() { return rich_editor_stage::selection_of(*stage); }
    std::string text() const { return rich_editor_stage::doc_text(*stage); }
    // The caret rectangle of a position in window coordinates.
    kiv_host::geometry::Rect caret(size_t pos) {
        std::optional<rve::geometry::Rect> r;
        with([&](const rvc::Rv& rv) { r = rv.geometry().caret_rect(pos, true); });
        const auto content = stage->view("rich-content");
        EXPECT_TRUE(r && content) << pos;
        if (!r || !content) return {};
        return {content->frame.x + r->x, content->frame.y + r->y, r->width, r->height};
    }
    std::pair<double, double> at(size_t pos, double dx = 1) {
        const auto r = caret(pos);
        return {r.x + dx, r.y + r.height / 2};
    }
    bool finger(EventType type, double x, double y) {
        kiv_host::window::Event e;
        e.type = type;
        e.location = {x, y};
        e.click_count = type == EventType::LeftMouseDragged ? 0 : 1;
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.pointer_type = kiv_host::window::PointerType::Touch;
        return stage->app().send(e);
    }
    bool tap(std::pair<double, double> p) { return finger(EventType::LeftMouseDown, p.first, p.second) && finger(EventType::LeftMouseUp, p.first, p.second); }
    bool wait(int64_t ms) { return stage->app().advance(kiv_core::time::Duration::from_millis(ms)); }
    kiv_host::headless::HeadlessMenuHost& menus() { return stage->app().services().menus; }
    // The titles of the last menu shown, joined by ",".
    std::string last_menu() {
        if (menus().popups().empty()) return "(none)";
        std::string out;
        for (const auto& entry : menus().popups().back().menu) out += (out.empty() ? "" : ",") + entry.title;
        return out;
    }
};

TEST(RichViewTouch, ADoubleTapSelectsTheWordWithHandlesAndTheMenu) {
    TouchStage s;
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.tap(s.at(8)));
    ASSERT_TRUE(s.wait(200));
    auto second = s.at(8);
    second.first += 10;
    ASSERT_TRUE(s.tap(second));
    EXPECT_EQ(s.selection(), "T7-11");
    ASSERT_EQ(s.menus().popups().size(), 1u);
    EXPECT_EQ(s.last_menu(), "Cut,Copy,Paste,Select All");
    // The menu points at the middle of the word's top, 16 points above it for the handles.
    const auto from = s.caret(7), to = s.caret(11);
    EXPECT_NEAR(s.menus().popups().back().at.x, (from.x + to.x) / 2, 1.0);
    EXPECT_NEAR(s.menus().popups().back().at.y, from.y - 16, 1.0);
    // The handles: the start's strip reaching above the caret, the end's below.
    const auto start = s.stage->view("rich-handle-start");
    const auto end = s.stage->view("rich-handle-end");
    ASSERT_TRUE(start && end) << s.stage->listing();
    EXPECT_NEAR(start->frame.x, from.x - 16, 0.5);
    EXPECT_NEAR(start->frame.y, from.y - 16, 0.5);
    EXPECT_NEAR(start->frame.width, 32, 0.01);
    EXPECT_NEAR(start->frame.height, from.height + 16, 0.5);
    EXPECT_NEAR(end->frame.x, to.x - 16, 0.5);
    EXPECT_NEAR(end->frame.y, to.y, 0.5);
    // Typing replaces the selection: the handles go with it.
    ASSERT_TRUE(s.stage->type("x"));
    EXPECT_EQ(s.text(), "alpha x  gamma|second line");
    EXPECT_FALSE(s.stage->view("rich-handle-start"));
    EXPECT_FALSE(s.stage->view("rich-handle-end"));
}

// The edit menu closes once the selection leaves what it was opened for: here a key moves the caret.
TEST(RichViewTouch, TheMenuClosesWhenTheSelectionLeavesWhatItWasOpenedFor) {
    TouchStage s;
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.tap(s.at(8)));
    ASSERT_TRUE(s.wait(200));
    auto second = s.at(8);
    second.first += 10;
    ASSERT_TRUE(s.tap(second));
    ASSERT_EQ(s.selection(), "T7-11");
    ASSERT_EQ(s.menus().popups().size(), 1u);
    const auto menu_open = [&] {
        bool open = false;
        EXPECT_TRUE(s.with([&](const rvc::Rv& rv) { open = rv.touch().inner().menu.has_value(); }));
        return open;
    };
    EXPECT_TRUE(menu_open());
    ASSERT_TRUE(s.stage->key(kiv_host::window::key::RIGHT));
    EXPECT_EQ(s.selection(), "T11");
    EXPECT_FALSE(menu_open());
}

TEST(RichViewTouch, TapsTooLateOrTooFarApartPlaceTheCaretAndATapOnTheCaretOpensTheMenu) {
    struct Row {
        const char* what;
        int64_t gap_ms;
        double apart;
    };
    const Row rows[] = {{"350 ms apart", 350, 0}, {"25 points apart", 100, 25}};
    for (const Row& row : rows) {
        TouchStage s;
        ASSERT_TRUE(s.stage->started());
        ASSERT_TRUE(s.tap(s.at(2)));
        EXPECT_EQ(s.selection(), "T2") << row.what;
        ASSERT_TRUE(s.wait(row.gap_ms));
        auto next = s.at(2);
        next.first += row.apart;
        ASSERT_TRUE(s.tap(next));
        EXPECT_EQ(s.selection().substr(0, 1), "T") << row.what;
        EXPECT_EQ(s.selection().find('-'), std::string::npos) << row.what;
        // A second tap on the caret of the focused editor opens the menu; one beside it does not.
        const size_t shown = s.menus().popups().size();
        EXPECT_EQ(shown, row.apart == 0 ? 1u : 0u) << row.what;
        if (shown) {
            EXPECT_EQ(s.last_menu(), "Paste,Select All") << row.what;
        }
    }
}

TEST(RichViewTouch, ALongPressSelectsTheWordAndTheMenuOpensWhenItEnds) {
    TouchStage s;
    ASSERT_TRUE(s.stage->started());
    const auto on = s.at(14);
    ASSERT_TRUE(s.finger(EventType::LeftMouseDown, on.first, on.second));
    ASSERT_TRUE(s.wait(600));
    EXPECT_EQ(s.selection(), "T13-18");
    EXPECT_TRUE(s.menus().popups().empty());
    ASSERT_TRUE(s.finger(EventType::LeftMouseUp, on.first, on.second));
    ASSERT_EQ(s.menus().popups().size(), 1u);
    EXPECT_EQ(s.last_menu(), "Cut,Copy,Paste,Select All");
    // A long press on the double space between words places the caret instead.
    const auto blank = s.at(12, -2);
    ASSERT_TRUE(s.finger(EventType::LeftMouseDown, blank.first, blank.second));
    ASSERT_TRUE(s.wait(600));
    ASSERT_TRUE(s.finger(EventType::LeftMouseUp, blank.first, blank.second));
    EXPECT_EQ(s.selection().find('-'), std::string::npos) << s.selection();
}

TEST(RichViewTouch, ALongPressThenAMoveGrowsTheSelectionWordByWord) {
    TouchStage s;
    ASSERT_TRUE(s.stage->started());
    const auto on = s.at(8);
    ASSERT_TRUE(s.finger(EventType::LeftMouseDown, on.first, on.second));
    ASSERT_TRUE(s.wait(600));
    ASSERT_EQ(s.selection(), "T7-11");
    // Onto the middle of "gamma": the selection reaches that word's end; back onto "alpha": from
    // the pressed word's end to that word's start.
    const auto gamma = s.at(15);
    ASSERT_TRUE(s.finger(EventType::LeftMouseDragged, on.first + 12, on.second));
    ASSERT_TRUE(s.finger(EventType::LeftMouseDragged, gamma.first, gamma.second));
    EXPECT_EQ(s.selection(), "T7-18");
    const auto alpha = s.at(3);
    ASSERT_TRUE(s.finger(EventType::LeftMouseDragged, alpha.first, alpha.second));
    EXPECT_EQ(s.selection(), "T11-1");
    EXPECT_TRUE(s.menus().popups().empty());
    ASSERT_TRUE(s.finger(EventType::LeftMouseUp, alpha.first, alpha.second));
    ASSERT_EQ(s.menus().popups().size(), 1u);  // the menu once the finger lifts
    EXPECT_TRUE(s.stage->view("rich-handle-start"));
}

TEST(RichViewTouch, AReadOnlyEditorOffersCopyAndSelectAll) {
    TouchStage s(false);
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.tap(s.at(8)));
    ASSERT_TRUE(s.wait(100));
    ASSERT_TRUE(s.tap(s.at(8)));
    EXPECT_EQ(s.selection(), "T7-11");
    EXPECT_EQ(s.last_menu(), "Copy,Select All");
}

TEST(RichViewTouch, TheActionPickedInTheMenuRuns) {
    struct Row {
        const char* what;
        uint32_t tag;  // the item's place in Cut, Copy, Paste, Select All, from 1
        const char* text;
        const char* selection;
        const char* menu;  // the menu shown last
    };
    // Select All takes the whole document as the touch selection: its menu has no Select All.
    const Row rows[] = {{"cut", 1, "alpha   gamma|second line", "T7", "Cut,Copy,Paste,Select All"},
                        {"select all", 4, "alpha beta  gamma|second line", "A", "Cut,Copy,Paste"}};
    for (const Row& row : rows) {
        TouchStage s;
        ASSERT_TRUE(s.stage->started());
        s.menus().script_popup(kiv_host::menu::MenuChoice{row.tag, kiv_host::menu::StandardAction::None});
        ASSERT_TRUE(s.tap(s.at(8)));
        ASSERT_TRUE(s.wait(100));
        ASSERT_TRUE(s.tap(s.at(8)));
        ASSERT_TRUE(s.stage->app().settle());
        EXPECT_EQ(s.text(), row.text) << row.what;
        EXPECT_EQ(s.selection(), row.selection) << row.what;
        EXPECT_EQ(s.last_menu(), row.menu) << row.what;
    }
}

TEST(RichViewTouch, DraggingTheEndHandleGrowsTheSelection) {
    TouchStage s;
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.tap(s.at(8)));
    ASSERT_TRUE(s.wait(100));
    ASSERT_TRUE(s.tap(s.at(8)));
    ASSERT_EQ(s.selection(), "T7-11");
    const auto end = s.stage->view("rich-handle-end");
    ASSERT_TRUE(end);
    const double hx = end->frame.x + 16, hy = end->frame.y + end->frame.height - 8;
    const auto target = s.caret(18);
    ASSERT_TRUE(s.finger(EventType::LeftMouseDown, hx, hy));
    ASSERT_TRUE(s.finger(EventType::LeftMouseDragged, hx + 10, hy));
    ASSERT_TRUE(s.finger(EventType::LeftMouseDragged, target.x + 1, hy));
    ASSERT_TRUE(s.finger(EventType::LeftMouseUp, target.x + 1, hy));
    EXPECT_EQ(s.selection(), "T7-18");
    const auto moved = s.stage->view("rich-handle-end");
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->frame.x, target.x - 16, 0.5);
    EXPECT_GE(s.menus().popups().size(), 2u);  // the menu again when the handle is let go
}

// A finger tap on a task item's box toggles it once, tap after tap; a read-only editor's box does
// not toggle.
TEST(RichViewTouch, ATapOnATaskBoxTogglesItOnce) {
    const Json task{{"type", "taskList"},
                    {"content", Json::array({Json{{"type", "taskItem"}, {"attrs", {{"checked", false}}}, {"content", Json::array({touch_para("todo")})}}})}};
    const Json content{{"type", "doc"}, {"content", Json::array({task, touch_para("after")})}};
    for (const bool editable : {true, false}) {
        TouchStage s(content, editable, [](rve::RichEditorProps& p) {
            rve::RichEditorClasses classes;
            classes.entries[size_t(rve::parts::Part::TaskCheckbox)] = kiv_core::element::SharedString("w-[16px] h-[16px] mr-[6px]");
            p.classes = Prop<rve::RichEditorClasses>(classes);
        });
        ASSERT_TRUE(s.stage->started());
        const auto box = s.stage->view("rich-task-box");
        ASSERT_TRUE(box) << s.stage->listing();
        const auto checked = [&] {
            bool out = false;
            s.with([&](const rvc::Rv& rv) {
                const auto* attr = rv.state().doc().child(0).child(0).attrs().get("checked");
                out = attr && attr->is_boolean() && attr->get<bool>();
            });
            return out;
        };
        const std::pair<double, double> middle{box->frame.x + box->frame.width / 2, box->frame.y + box->frame.height / 2};
        for (const bool want : {true, false, true}) {
            ASSERT_TRUE(s.tap(middle)) << editable;
            EXPECT_EQ(checked(), editable && want) << editable << " " << want;
            // Taps far apart in time: none of them is a double tap.
            ASSERT_TRUE(s.wait(600));
        }
        EXPECT_TRUE(s.menus().popups().empty()) << editable;
    }
}

}  // namespace

}  // namespace rich_view_touch_test
