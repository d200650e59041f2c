// Input, key monitors and frame clocks of the Qt backend's windows, on the test program's own X server.

#include "kiv-host/loop/frame_clock.h"
#include "kiv-host/qt/qt_host.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/window/keys.h"
#include "kiv-host/window/native_editor.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv_host::qt {
namespace {

using window::Event;
using window::EventType;
namespace modifier = window::modifier;
namespace t = testing;

struct RecordingDelegate final : window::WindowDelegate {
    std::vector<Event> events;
    std::vector<window::DragInfo> drags;
    uint32_t drag_answer = window::drag_op::NONE;
    bool drop_answer = false;
    uint32_t drag_entered(const window::DragInfo& drag) override {
        drags.push_back(drag);
        return drag_answer;
    }
    bool perform_drop(const window::DragInfo& drag) override {
        drags.push_back(drag);
        return drop_answer;
    }
    bool take = false;
    bool input(const Event& event) override {
        events.push_back(event);
        return take;
    }
};

struct QtWindowFixture : ::testing::Test {
    void SetUp() override {
        if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
        host = std::make_unique<QtHost>();
        window::WindowOptions options;
        options.content_rect = {40, 40, 200, 150};
        options.title = "input test";
        win = host->create_window(options);
        win->set_delegate(&delegate);
        widget = host->widget(win->id());
    }
    void TearDown() override {
        if (win) {
            win->set_delegate(nullptr);
            win->close();
        }
    }
    std::unique_ptr<QtHost> host;
    std::shared_ptr<window::HostWindow> win;
    QWidget* widget = nullptr;
    RecordingDelegate delegate;
};

TEST_F(QtWindowFixture, MouseEventsArriveInDesktopTermsWithClickCounts) {
    t::send_mouse(widget, t::MouseAction::Move, 10, 20);
    t::send_mouse(widget, t::MouseAction::Press, 30, 40);
    t::send_mouse(widget, t::MouseAction::Release, 30, 40);
    // Qt tells the second press of a double click apart; here it is a press counting two.
    t::send_mouse(widget, t::MouseAction::DoubleClick, 31, 41);
    t::send_mouse(widget, t::MouseAction::Release, 31, 41);
    t::send_mouse(widget, t::MouseAction::Press, 100, 100, 1, true);
    t::send_mouse(widget, t::MouseAction::Release, 100, 100, 1);

    struct Expected {
        EventType type;
        double x, y;
        int button, clicks;
    };
    const std::vector<Expected> expected = {
        {EventType::MouseMoved, 10, 20, 0, 0},      {EventType::LeftMouseDown, 30, 40, 0, 1},
        {EventType::LeftMouseUp, 30, 40, 0, 1},     {EventType::LeftMouseDown, 31, 41, 0, 2},
        {EventType::LeftMouseUp, 31, 41, 0, 2},     {EventType::RightMouseDown, 100, 100, 1, 1},
        {EventType::RightMouseUp, 100, 100, 1, 1},
    };
    ASSERT_EQ(delegate.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const Event& e = delegate.events[i];
        EXPECT_EQ(e.type, expected[i].type);
        EXPECT_DOUBLE_EQ(e.location.x, expected[i].x);
        EXPECT_DOUBLE_EQ(e.location.y, expected[i].y);
        EXPECT_EQ(e.button_number, expected[i].button);
        EXPECT_EQ(e.click_count, expected[i].clicks);
    }
    EXPECT_EQ(delegate.events[5].modifier_flags & modifier::SHIFT, modifier::SHIFT);
    EXPECT_EQ(delegate.events[5].pressed_buttons, 2u);
}

TEST_F(QtWindowFixture, WheelsAndKeys) {
    QWidget* w = widget;
    // One notch scrolls as many lines as the desktop's setting says.
    const int lines = t::wheel_scroll_lines();
    t::set_wheel_scroll_lines(5);
    t::send_wheel(w, 50, 60, -2);
    t::set_wheel_scroll_lines(lines);
    t::send_wheel(w, 50, 60, 1, true);
    t::send_key(w, true, 'a', true);
    t::send_key(w, true, t::RETURN, false, false, true);
    t::send_key(w, false, t::LEFT);
    t::send_key(w, true, t::SHIFT);
    t::send_key(w, false, t::SHIFT, true);

    ASSERT_EQ(delegate.events.size(), 7u);
    const Event& wheel = delegate.events[0];
    EXPECT_EQ(wheel.type, EventType::ScrollWheel);
    EXPECT_DOUBLE_EQ(wheel.delta_y, -10);
    EXPECT_FALSE(wheel.precise_deltas);
    const Event& pad = delegate.events[1];
    EXPECT_TRUE(pad.precise_deltas);
    EXPECT_DOUBLE_EQ(pad.delta_y, 10);
    EXPECT_EQ(pad.phase, window::Phase::Changed);

    const Event& a = delegate.events[2];
    EXPECT_EQ(a.type, EventType::KeyDown);
    EXPECT_EQ(a.key_code, window::key::A);
    EXPECT_EQ(a.characters, "A");
    EXPECT_EQ(a.characters_ignoring_modifiers, "a");
    EXPECT_EQ(a.modifier_flags & modifier::SHIFT, modifier::SHIFT);
    const Event& ret = delegate.events[3];
    EXPECT_EQ(ret.key_code, window::key::RETURN);
    EXPECT_TRUE(ret.is_repeat);
    EXPECT_EQ(delegate.events[4].type, EventType::KeyUp);
    EXPECT_EQ(delegate.events[4].key_code, window::key::LEFT);
    // Modifier keys change the flags, which the event carries as they are afterwards.
    EXPECT_EQ(delegate.events[5].type, EventType::FlagsChanged);
    EXPECT_EQ(delegate.events[5].modifier_flags & modifier::SHIFT, modifier::SHIFT);
    EXPECT_EQ(delegate.events[6].type, EventType::FlagsChanged);
    EXPECT_EQ(delegate.events[6].modifier_flags & modifier::SHIFT, 0u);
}

TEST_F(QtWindowFixture, HeldButtonsTurnMovesIntoDrags) {
    t::send_mouse(widget, t::MouseAction::Drag, 9, 9, 0);
    t::send_mouse(widget, t::MouseAction::Drag, 12, 9, 1);
    t::send_mouse(widget, t::MouseAction::Drag, 15, 9, 2);
    ASSERT_EQ(delegate.events.size(), 3u);
    EXPECT_EQ(delegate.events[0].type, EventType::LeftMouseDragged);
    EXPECT_EQ(delegate.events[0].pressed_buttons, 1u);
    EXPECT_EQ(delegate.events[1].type, EventType::RightMouseDragged);
    EXPECT_EQ(delegate.events[2].type, EventType::OtherMouseDragged);
    EXPECT_EQ(delegate.events[2].button_number, 2);
}

TEST_F(QtWindowFixture, InputGoesToTheCurrentDelegateOnly) {
    // The delegate answers whether it took the event; a window without one hears nothing.
    delegate.take = true;
    t::send_mouse(widget, t::MouseAction::Press, 1, 1);
    EXPECT_EQ(delegate.events.size(), 1u);
    win->set_delegate(nullptr);
    t::send_mouse(widget, t::MouseAction::Release, 1, 1);
    EXPECT_EQ(delegate.events.size(), 1u);
}

TEST_F(QtWindowFixture, KeyMonitorsSeeKeysFirstAndMaySwallowThem) {
    std::vector<uint16_t> seen;
    std::vector<uint32_t> flags;
    auto id = host->key_monitor().add_key_monitor([&](window::HostWindow* in, const Event& e) {
        EXPECT_EQ(in, win.get());
        seen.push_back(e.key_code);
        return e.key_code == window::key::ESCAPE;  // swallow Escape only
    });
    host->key_monitor().add_flags_monitor([&](window::HostWindow*, const Event& e) {
        flags.push_back(e.modifier_flags & modifier::SHIFT);
        return false;
    });
    t::send_key(widget, true, t::ESCAPE);
    t::send_key(widget, true, 'q');
    t::send_key(widget, true, t::SHIFT);
    EXPECT_EQ(seen, (std::vector<uint16_t>{window::key::ESCAPE, window::key::Q}));
    EXPECT_EQ(flags, (std::vector<uint32_t>{modifier::SHIFT}));
    // The window heard what the monitor let through.
    ASSERT_EQ(delegate.events.size(), 2u);
    EXPECT_EQ(delegate.events[0].key_code, window::key::Q);
    EXPECT_EQ(delegate.events[1].type, EventType::FlagsChanged);

    host->key_monitor().remove_monitor(id);
    t::send_key(widget, true, t::ESCAPE);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(delegate.events.back().key_code, window::key::ESCAPE);
}

TEST_F(QtWindowFixture, FileDragsAskTheDelegateWhatTheyTake) {
    // A window that takes nothing refuses the drag.
    EXPECT_FALSE(t::send_file_drag(widget, {"/tmp/a b.txt"}, 20, 30, false));
    ASSERT_EQ(delegate.drags.size(), 1u);
    EXPECT_EQ(delegate.drags[0].file_uris, (std::vector<std::string>{"file:///tmp/a%20b.txt"}));
    EXPECT_DOUBLE_EQ(delegate.drags[0].location.x, 20);
    EXPECT_EQ(delegate.drags[0].operations & window::drag_op::COPY, window::drag_op::COPY);
    EXPECT_EQ(delegate.drags[0].operations & window::drag_op::MOVE, window::drag_op::MOVE);

    delegate.drag_answer = window::drag_op::COPY;
    delegate.drop_answer = true;
    EXPECT_TRUE(t::send_file_drag(widget, {"/tmp/x.png", "/tmp/y.png"}, 5, 6, true));
    ASSERT_EQ(delegate.drags.size(), 3u);
    EXPECT_EQ(delegate.drags[2].file_uris.size(), 2u);
}

// Files dragged over a text editor go to the window's own file drops, where the window's content sees
// them; the editor's text stays as it was.
TEST_F(QtWindowFixture, FilesDraggedOverAnEditorGoToTheWindow) {
    win->order_front(true);
    auto editor = win->create_editor(false);
    editor->set_frame({20, 30, 120, 24});
    editor->set_text(u"title");
    editor->focus();
    ASSERT_TRUE(t::pump_until([&] { return editor->focused() && t::focus_widget(); }));
    QWidget* field = t::focus_widget();
    ASSERT_NE(field, widget);

    delegate.drag_answer = window::drag_op::COPY;
    delegate.drop_answer = true;
    EXPECT_TRUE(t::send_file_drag(field, {"/tmp/feed.xml"}, 5, 4, true));
    ASSERT_EQ(delegate.drags.size(), 2u);
    EXPECT_EQ(delegate.drags[1].file_uris, (std::vector<std::string>{"file:///tmp/feed.xml"}));
    EXPECT_DOUBLE_EQ(delegate.drags[1].location.x, 25);
    EXPECT_DOUBLE_EQ(delegate.drags[1].location.y, 34);
    EXPECT_EQ(editor->text(), u"title");

    // A window that takes nothing leaves the drag to the editor; it is still asked first.
    delegate.drag_answer = window::drag_op::NONE;
    t::send_file_drag(field, {"/tmp/other.xml"}, 5, 4, false);
    ASSERT_GE(delegate.drags.size(), 3u);
    EXPECT_EQ(delegate.drags[2].file_uris, (std::vector<std::string>{"file:///tmp/other.xml"}));
    EXPECT_EQ(editor->text(), u"title");
}

TEST_F(QtWindowFixture, CursorsShowAsQtShapes) {
    // Qt's shape numbers: arrow 0, I-beam 4, pointing hand 13, horizontal resize 6, blank 10.
    const std::vector<std::pair<window::Cursor, int>> table = {
        {window::Cursor::IBeam, 4},     {window::Cursor::PointingHand, 13}, {window::Cursor::ResizeLeft, 6},
        {window::Cursor::Hidden, 10},   {window::Cursor::Arrow, 0},
    };
    for (auto [cursor, shape] : table) {
        win->set_cursor(cursor);
        EXPECT_EQ(t::cursor_shape(widget), shape) << int(cursor);
    }
}

TEST_F(QtWindowFixture, FrameClocksTickAtTheScreenRateUntilPausedOrDropped) {
    auto clock = win->create_frame_clock();
    ASSERT_TRUE(clock);
    EXPECT_GT(clock->display_rate(), 0);
    std::vector<std::pair<double, double>> frames;
    clock->set_callback([&](double now, double target) { frames.emplace_back(now, target); });
    ASSERT_TRUE(t::pump_until([&] { return frames.size() >= 3; }));
    for (auto [now, target] : frames) EXPECT_NEAR(target - now, 1.0 / clock->display_rate(), 1e-9);
    EXPECT_GE(frames[1].first, frames[0].first);

    // A preferred rate below the display's spaces the frames out.
    clock->set_preferred_range({10, 20, 20});
    frames.clear();
    ASSERT_TRUE(t::pump_until([&] { return !frames.empty(); }));
    EXPECT_NEAR(frames[0].second - frames[0].first, 1.0 / 20, 1e-9);

    // The owner may drop the clock from inside its own callback.
    bool dropped = false;
    clock->set_callback([&](double, double) {
        clock.reset();
        dropped = true;
    });
    ASSERT_TRUE(t::pump_until([&] { return dropped; }));
    EXPECT_FALSE(clock);
}

}  // namespace
}  // namespace kiv_host::qt
