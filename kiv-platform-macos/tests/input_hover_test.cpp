// Hover, the cursor, secondary clicks and presses on window areas made of nodes, through injected
// host events.

#include "input_support.h"

#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/keys.h"

namespace kiv_platform_macos::testing {
namespace {

using Strings = std::vector<std::string>;
using kiv_host::window::Cursor;
using kiv_host::window::ResizeEdge;
namespace modifier = kiv_host::window::modifier;

class HoverTest : public InputTest {
protected:
    kiv_host::headless::HeadlessWindow& window() {
        return static_cast<kiv_host::headless::HeadlessWindow&>(*surface->window);
    }
};

TEST_F(HoverTest, EntersGoOutsideInAndLeavesInsideOut) {
    auto card = add(2, *surface->root, 100, 100, 200, 100, {EventKind::MouseEnter, EventKind::MouseLeave});
    add(3, *card, 10, 10, 50, 50, {EventKind::MouseEnter, EventKind::MouseLeave});
    struct Step {
        const char* name;
        double x, y;
        Strings expected;
    };
    const Step steps[] = {
        {"onto the button from outside", 120, 120, {"2 onMouseEnter", "3 onMouseEnter"}},
        {"within the button", 125, 125, {}},
        {"to the card's background", 250, 150, {"3 onMouseLeave"}},
        {"out of the card", 350, 250, {"2 onMouseLeave"}},
    };
    for (const auto& s : steps) {
        send(EventType::MouseMoved, s.x, s.y);
        EXPECT_EQ(posted(), s.expected) << s.name;
    }
    // Leaving the window leaves what was hovered, at the last point seen.
    send(EventType::MouseMoved, 120, 120);
    posted();
    send(EventType::MouseExited, 600, 600);
    EXPECT_EQ(posted(true), (Strings{"3 onMouseLeave at (10,10) page (120,120)",
                                     "2 onMouseLeave at (20,20) page (120,120)"}));
}

TEST_F(HoverTest, AHoverStyledViewGetsItsStateAndNoEvents) {
    auto tile = add(2, *surface->root, 0, 0, 100, 100);
    input->track_states(*tile, input::state_bit::HOVERED);
    EXPECT_TRUE(input->hover_tracked(2));
    send(EventType::MouseMoved, 50, 50);
    send(EventType::MouseMoved, 150, 150);
    EXPECT_EQ(posted(), Strings{});
    EXPECT_EQ(surface->states, (std::vector<std::pair<uint32_t, uint16_t>>{{2, 2}, {2, 0}}));
    // A view that stops reacting to hover leaves the hovered list without a word.
    send(EventType::MouseMoved, 50, 50);
    input->track_states(*tile, 0);
    EXPECT_FALSE(input->hover_tracked(2));
    EXPECT_TRUE(input->hovered().empty());
}

TEST_F(HoverTest, TheCursorComesFromTheNearestViewThatNamesOne) {
    using kiv_core::effects::Cursor;
    auto outer = add(2, *surface->root, 0, 0, 200, 200);
    auto inner = add(3, *outer, 0, 0, 100, 100);
    struct Case {
        const char* name;
        std::optional<Cursor> outer_cursor, inner_cursor;
        std::optional<uint8_t> inner_resize;
        kiv_host::window::Cursor shown;
    };
    const Case cases[] = {
        {"nothing names one", {}, {}, {}, kiv_host::window::Cursor::Arrow},
        {"the view's own", {}, Cursor::Pointer, {}, kiv_host::window::Cursor::PointingHand},
        {"auto looks at the parent", Cursor::Text, Cursor::Auto, {}, kiv_host::window::Cursor::IBeam},
        {"the nearer wins", Cursor::Text, Cursor::Grabbing, {}, kiv_host::window::Cursor::ClosedHand},
        {"a left edge resizes left and right", {}, {}, 2, kiv_host::window::Cursor::ResizeLeftRight},
        {"a top edge resizes up and down", {}, {}, 0, kiv_host::window::Cursor::ResizeUpDown},
        {"a diagonal edge shows the open hand", {}, {}, 6, kiv_host::window::Cursor::OpenHand},
        {"a style cursor wins over an edge", Cursor::Crosshair, Cursor::NotAllowed, 2,
         kiv_host::window::Cursor::NotAllowed},
    };
    for (const auto& c : cases) {
        outer->state().style.edit().cursor = c.outer_cursor.value_or(Cursor::Auto);
        inner->state().style.edit().cursor = c.inner_cursor.value_or(Cursor::Auto);
        inner->state().props.edit().window_resize = c.inner_resize;
        window().set_cursor(kiv_host::window::Cursor::Hidden);
        send(EventType::MouseEntered, 50, 50);
        EXPECT_EQ(window().cursor(), c.shown) << c.name;
    }
    // A pointer outside every view shows the arrow.
    send(EventType::MouseMoved, 300, 250);
    EXPECT_EQ(window().cursor(), kiv_host::window::Cursor::Arrow);
    EXPECT_EQ(input->cursor_code(), 1);
}

TEST_F(HoverTest, ContentMovingUnderAStillPointerIsHoveredAfterItSettles) {
    auto a = add(2, *surface->root, 0, 0, 100, 100, {EventKind::MouseEnter, EventKind::MouseLeave});
    send(EventType::MouseMoved, 50, 50);
    EXPECT_EQ(posted(), (Strings{"2 onMouseEnter"}));
    // The content scrolls away: each step puts the re-test off until 120 ms after the last.
    a->state().placement.y = 200;
    a->place();
    input->content_moved(true);
    surface->advance(100);
    input->content_moved(true);
    surface->advance(100);
    EXPECT_EQ(posted(), Strings{});
    surface->advance(20);
    EXPECT_EQ(posted(), (Strings{"2 onMouseLeave"}));
    surface->advance(500);
    EXPECT_EQ(posted(), Strings{});
}

TEST_F(HoverTest, SecondaryClicksGoToTheNearestContextMenuListener) {
    auto card = add(2, *surface->root, 0, 0, 200, 100, {EventKind::ContextMenu});
    add(3, *card, 10, 10, 50, 50);
    add(4, *surface->root, 0, 150, 200, 100, {}, kiv_core::ops::Tag::List);
    struct Case {
        const char* name;
        EventType type;
        uint32_t flags;
        double x, y;
        Strings expected;
    };
    const Case cases[] = {
        {"a right click inside the card", EventType::RightMouseDown, 0, 20, 30,
         {"2 onContextMenu at (20,30) page (20,30)"}},
        // Control is the desktop's primary modifier: a Control-click is a click holding it.
        {"a Control-click is no secondary click", EventType::LeftMouseDown, modifier::CONTROL, 20, 30, {}},
        {"a list keeps its own", EventType::RightMouseDown, 0, 20, 200, {}},
        {"nothing under the pointer", EventType::RightMouseDown, 0, 350, 50, {}},
    };
    for (const auto& c : cases) {
        send(c.type, c.x, c.y, c.flags);
        auto lines = posted(true);
        // Only the context menu matters here.
        std::erase_if(lines, [](const std::string& l) { return l.find("onContextMenu") == std::string::npos; });
        EXPECT_EQ(lines, c.expected) << c.name;
        send(c.type == EventType::RightMouseDown ? EventType::RightMouseUp : EventType::LeftMouseUp, c.x, c.y);
        posted();
    }
}

TEST_F(HoverTest, TheMounterReportsListenersAndFocusCommandsToTheInputState) {
    namespace item = kiv_core::mount::item;
    surface->input_for_mounter = input.get();
    show_focus = true;
    kiv_core::mount::EventSet hover;
    hover.set(EventKind::MouseEnter, true);
    surface->apply({{item::Create{2, uint8_t(view::ViewKind::View)}, item::Insert{std::nullopt, 1, 2},
                     item::Frame{0, 0, 100, 100, 2}, item::Listeners{hover, 2}}});
    EXPECT_TRUE(input->hover_tracked(2));
    send(EventType::MouseMoved, 50, 50);
    EXPECT_EQ(posted(), (Strings{"2 onMouseEnter"}));

    // Once it takes presses it takes the keys, and the engine's focus and blur move them.
    kiv_core::mount::EventSet press = hover;
    press.set(EventKind::Press, true);
    surface->apply({{item::Listeners{press, 2}, item::Command{kiv_core::ops::command::Focus{}, 2}}});
    EXPECT_EQ(surface->root->first_responder(), surface->view(2));
    surface->apply({{item::Command{kiv_core::ops::command::Blur{}, 2}}});
    EXPECT_EQ(surface->root->first_responder(), surface->root);
    EXPECT_EQ(posted(), (Strings{"2 onFocus", "2 onBlur"}));

    // A focused view that the batch hid by style gives the keys back to the window's root.
    surface->apply({{item::Command{kiv_core::ops::command::Focus{}, 2}}});
    surface->view(2)->state().style.edit().visibility = 1;
    surface->apply({{}});
    EXPECT_EQ(surface->root->first_responder(), surface->root);
    surface->input_for_mounter = nullptr;
}

// A pressable panel (2) with a window-drag strip (3) across its top.
class WindowPressTest : public HoverTest {
protected:
    void SetUp() override {
        HoverTest::SetUp();
        auto panel = add(2, *surface->root, 0, 0, 400, 300, {EventKind::Press});
        strip = add(3, *panel, 0, 0, 400, 30);
        strip->state().props.edit().window_drag = true;
    }
    std::shared_ptr<view::KivView> strip;
};

TEST_F(WindowPressTest, AClickThatHardlyMovesIsTheContentsAndADragMovesTheWindow) {
    struct Case {
        const char* name;
        double to_x, to_y;
        int moves;
        Strings expected;
    };
    const Case cases[] = {
        {"still", 100, 10, 0, {"2 onPress at (100,10) page (100,10)"}},
        {"2 points is still a click, at the press point", 102, 10, 0, {"2 onPress at (100,10) page (100,10)"}},
        {"3 points moves the window", 100, 13, 1, {}},
    };
    int moves = 0;
    for (const auto& c : cases) {
        send(EventType::LeftMouseDown, 100, 10, 0, 0, 0, 1);
        EXPECT_TRUE(input->window_press_pending()) << c.name;
        send(EventType::LeftMouseDragged, c.to_x, c.to_y, 0, 10, 0, 1);
        send(EventType::LeftMouseUp, c.to_x, c.to_y, 0, 20);
        moves += c.moves;
        EXPECT_EQ(window().system_moves(), moves) << c.name;
        EXPECT_EQ(posted(true), c.expected) << c.name;
        EXPECT_FALSE(input->window_press_pending()) << c.name;
    }
    // Below the strip the panel takes the press itself.
    send(EventType::LeftMouseDown, 100, 100);
    send(EventType::LeftMouseUp, 100, 100);
    EXPECT_EQ(posted(), (Strings{"2 onPress"}));
    EXPECT_EQ(window().system_moves(), moves);
}

TEST_F(WindowPressTest, EscapeEndsAWaitingWindowPress) {
    send(EventType::LeftMouseDown, 100, 10);
    kiv_host::window::Event escape;
    escape.type = EventType::KeyDown;
    escape.key_code = kiv_host::window::key::ESCAPE;
    EXPECT_TRUE(surface->host.inject(*surface->window, escape));
    EXPECT_FALSE(input->window_press_pending());
    // Neither the drag nor the release that follow do anything.
    send(EventType::LeftMouseDragged, 100, 40, 0, 10, 0, 1);
    send(EventType::LeftMouseUp, 100, 40, 0, 20);
    EXPECT_EQ(window().system_moves(), 0);
    EXPECT_EQ(posted(), Strings{});
}

TEST_F(WindowPressTest, AWindowClosingUnderAWaitingPressEndsIt) {
    send(EventType::LeftMouseDown, 100, 10);
    surface->window->close();
    // The desktop delivers nothing more to a closed window; what was already queued finds no press.
    for (auto type : {EventType::LeftMouseDragged, EventType::LeftMouseUp}) {
        kiv_host::window::Event e;
        e.type = type;
        e.location = {100, 40};
        e.pressed_buttons = type == EventType::LeftMouseDragged ? 1 : 0;
        input->input(e);
    }
    EXPECT_FALSE(input->window_press_pending());
    EXPECT_EQ(window().system_moves(), 0);
    EXPECT_EQ(posted(), Strings{});
}

TEST_F(WindowPressTest, ResizeEdgesHandTheWindowSystemAResize) {
    struct Case {
        uint8_t edge;
        ResizeEdge expected;
    };
    const Case cases[] = {{0, ResizeEdge::Top}, {3, ResizeEdge::Right}, {7, ResizeEdge::BottomRight},
                          {6, ResizeEdge::BottomLeft}};
    std::vector<ResizeEdge> expected;
    for (const auto& c : cases) {
        strip->state().props.edit().window_resize = c.edge;
        send(EventType::LeftMouseDown, 100, 10);
        send(EventType::LeftMouseUp, 100, 10);
        expected.push_back(c.expected);
    }
    EXPECT_EQ(window().system_resizes(), expected);
    EXPECT_EQ(posted(), Strings{});
    EXPECT_FALSE(input->pressing());
}

TEST_F(WindowPressTest, AWindowButtonActsWhenReleasedOverItself) {
    auto close = add(4, *surface->root, 350, 100, 40, 40, {EventKind::Press});
    close->state().props.edit().window_control = 2;
    std::vector<std::pair<uint8_t, bool>> performed;
    input::Input::Hooks hooks;
    hooks.window_control = [&](uint8_t control, bool option) { performed.emplace_back(control, option); };
    input->set_hooks(hooks);

    send(EventType::LeftMouseDown, 360, 110);
    send(EventType::LeftMouseUp, 365, 115, modifier::OPTION);
    EXPECT_EQ(posted(), (Strings{"4 onPress"}));
    EXPECT_EQ(performed, (std::vector<std::pair<uint8_t, bool>>{{2, true}}));

    // Released elsewhere: nothing is performed, and the next release elsewhere does not either.
    send(EventType::LeftMouseDown, 360, 110);
    send(EventType::LeftMouseUp, 100, 200);
    send(EventType::LeftMouseDown, 100, 200);
    send(EventType::LeftMouseUp, 360, 110);
    EXPECT_EQ(performed.size(), 1u);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
