// Pointer input: the hit test, point conversions, button and move events, the modifier monitor.

#include "input_support.h"

#include "kiv-core/mount/records.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/text_input/state.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

using input::Hit;
using kiv_core::ops::EventKind;
using kiv_core::ops::Tag;
using kiv_host::geometry::Point;
using kiv_host::window::EventType;
namespace modifier = kiv_host::window::modifier;

using Strings = std::vector<std::string>;

uint32_t picked(view::KivView& root, Point p) {
    auto hit = input::pick_in(root, p);
    return hit ? hit->view->id() : 0;
}

TEST_F(InputTest, TheHitTestHonoursPointerEventsSlopAndClipping) {
    struct Case {
        const char* name;
        uint8_t pointer_events;  // of node 2
        std::optional<std::array<float, 4>> slop;
        Tag tag;
        Point p;
        uint32_t expected;
    };
    // Node 2 covers (100,100)-(200,200); its child 3 covers 2's (0,0)-(50,50) and sticks out of it
    // to the right by 40 points (child 4 at 2's (90,0)-(140,20)).
    const Case cases[] = {
        {"inside the child", 0, {}, Tag::View, {110, 110}, 3},
        {"inside the parent only", 0, {}, Tag::View, {170, 170}, 2},
        {"box-none passes to children", 2, {}, Tag::View, {110, 110}, 3},
        {"box-none is never the hit", 2, {}, Tag::View, {170, 170}, 1},
        {"box-only never looks inside", 3, {}, Tag::View, {110, 110}, 2},
        {"none hides the subtree", 1, {}, Tag::View, {110, 110}, 1},
        {"slop reaches 3 left", 0, std::array<float, 4>{0, 0, 0, 5}, Tag::View, {97, 150}, 2},
        {"no slop misses 3 left", 0, {}, Tag::View, {97, 150}, 1},
        {"a non-clipping view's child inside it", 0, {}, Tag::View, {195, 110}, 4},
        {"a clipping view hides what sticks out", 0, {}, Tag::Image, {215, 110}, 1},
        {"an unclipped point outside skips the subtree", 0, {}, Tag::View, {215, 110}, 1},
    };
    for (const auto& c : cases) {
        auto s = TestSurface::make(400, 300);
        auto two = view::KivView::create(2, view::ViewKind::View, c.tag);
        two->state().placement = {100, 100, 100, 100, 0, 0};
        two->state().props.edit().pointer_events = c.pointer_events;
        two->state().extras_mut().hit_slop = c.slop;
        view::KivView::insert_before(two, *s->root, nullptr);
        auto three = view::KivView::create(3, view::ViewKind::View);
        three->state().placement = {0, 0, 50, 50, 0, 0};
        view::KivView::insert_before(three, *two, nullptr);
        auto four = view::KivView::create(4, view::ViewKind::View);
        four->state().placement = {90, 0, 50, 20, 0, 0};
        view::KivView::insert_before(four, *two, nullptr);
        EXPECT_EQ(picked(*s->root, c.p), c.expected) << c.name;
    }
}

TEST_F(InputTest, TheFrontmostOfOverlappingSiblingsWins) {
    add(2, *surface->root, 0, 0, 100, 100);
    add(3, *surface->root, 50, 50, 100, 100);
    EXPECT_EQ(picked(*surface->root, {75, 75}), 3u);
    EXPECT_EQ(picked(*surface->root, {25, 25}), 2u);
}

// A row of hundreds of siblings is searched through an index of their boxes: every pick finds what
// walking them all would, also after a sibling moves, hides, shows, or a new one goes on top.
TEST_F(InputTest, AmongHundredsOfSiblingsThePickFollowsMovesHidesAndInserts) {
    // Boxes 10 wide and 20 high side by side: node 10 + i at x = 10 i.
    std::vector<std::shared_ptr<view::KivView>> row;
    for (uint32_t i = 0; i < 300; ++i) row.push_back(add(10 + i, *surface->root, float(i) * 10, 0, 10, 20));
    // A wide box under all of them, further down.
    add(5000, *surface->root, 0, 40, 400, 20);
    struct Case {
        Point p;
        uint32_t expected;
    };
    const auto check = [&](const std::vector<Case>& cases, const char* when) {
        for (const auto& c : cases) EXPECT_EQ(picked(*surface->root, c.p), c.expected) << when << " at " << c.p.x << "," << c.p.y;
    };
    check({{{5, 5}, 10}, {{15, 5}, 11}, {{399, 19}, 49}, {{255, 10}, 35}, {{5, 25}, 1}, {{200, 45}, 5000}}, "at first");

    // Node 35 moves below the wide box; node 36 hides.
    row[25]->state().placement = {100, 70, 10, 20, 0, 0};
    row[25]->moved();
    row[26]->set_hidden(true);
    check({{{255, 10}, 1}, {{105, 75}, 35}, {{145, 45}, 5000}, {{265, 10}, 1}, {{275, 10}, 37}}, "after a move and a hide");

    // Node 36 shows again; a new box goes on top of nodes 10 to 14.
    row[26]->set_hidden(false);
    add(6000, *surface->root, 0, 0, 50, 20);
    check({{{265, 10}, 36}, {{25, 10}, 6000}, {{55, 10}, 15}}, "after a show and an insert");

    // The box on top leaves; so does node 12.
    surface->root->child_views().back()->unparent();
    row[2]->unparent();
    check({{{25, 10}, 1}, {{15, 10}, 11}, {{35, 10}, 13}}, "after two leave");
}

TEST_F(InputTest, PointsAreCarriedThroughScaledViewsAndAViewScaledToNothingCannotBeHit) {
    auto box = add(2, *surface->root, 100, 100, 100, 100);
    box->state().extras_mut().transition = view::LiveTransition{.scale = 2};
    // Scaled twice about its centre (150,150): the window point (190,190) lies at (70,70) in it.
    auto hit = input::pick_in(*surface->root, {190, 190});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->view->id(), 2u);
    EXPECT_EQ(input::local(*box, {190, 190}), (Point{70, 70}));

    box->state().extras_mut().transition = view::LiveTransition{.scale = 0};
    EXPECT_EQ(picked(*surface->root, {150, 150}), 1u);
    EXPECT_EQ(input::local(*box, {150, 150}), (Point{150, 150}));
}

TEST_F(InputTest, APointOnAHostedControlPicksItsNodeViewAsANativeHit) {
    auto box = add(2, *surface->root, 10, 10, 200, 100);
    auto field = std::make_shared<view::NativeView>(view::ViewClass::Foreign);
    box->set_native(field, 20, 20, 100, 30);
    auto hit = input::pick_in(*surface->root, {40, 40});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->view->id(), 2u);
    EXPECT_TRUE(hit->native);
    hit = input::pick_in(*surface->root, {15, 15});
    ASSERT_TRUE(hit);
    EXPECT_FALSE(hit->native);

    EXPECT_EQ(input::native_at(*surface->root, {40, 40}), field);
    EXPECT_EQ(input::native_at(*surface->root, {15, 15}), nullptr);
    field->set_hidden(true);
    EXPECT_EQ(input::native_at(*surface->root, {40, 40}), nullptr);
}

TEST_F(InputTest, AFileDropGoesToTheNearestListenerWithinItsStack) {
    auto outer = add(2, *surface->root, 0, 0, 300, 300, {EventKind::FileDrop});
    auto stack = add(3, *outer, 0, 0, 300, 200, {}, Tag::Stack);
    auto inner = add(4, *stack, 0, 0, 300, 100);
    add(5, *inner, 0, 0, 100, 50, {EventKind::FileDrop});
    struct Case {
        const char* name;
        Point p;
        uint32_t expected;
    };
    const Case cases[] = {
        {"on the listener", {10, 10}, 5},
        {"inside the stack, no listener below it", {200, 80}, 0},
        {"outside the stack", {10, 250}, 2},
        {"outside everything", {350, 10}, 0},
    };
    for (const auto& c : cases) {
        auto* target = input::file_drop_target(*surface->root, c.p);
        EXPECT_EQ(target ? target->id() : 0u, c.expected) << c.name;
    }
}

TEST_F(InputTest, ScrolledChildrenAreHitWhereTheyAreShown) {
    auto scroller = add(2, *surface->root, 0, 0, 200, 100, {}, Tag::Scroll);
    add(3, *scroller, 0, 0, 200, 50);
    auto four = add(4, *scroller, 0, 50, 200, 50);
    add(5, *scroller, 0, 100, 200, 50);
    scroller->commit_bounds_origin(0, 50);
    EXPECT_EQ(picked(*surface->root, {10, 10}), 4u);
    EXPECT_EQ(picked(*surface->root, {10, 60}), 5u);
    EXPECT_EQ(input::local(*four, {10, 10}), (Point{10, 10}));
}

TEST_F(InputTest, MouseOfReadsModifiersAndTheHeldButton) {
    struct Case {
        EventType type;
        int button;
        uint32_t pressed;
        std::optional<kiv_core::ops::MouseButton> expected;
    };
    using kiv_core::ops::MouseButton;
    const Case cases[] = {
        {EventType::MouseMoved, 0, 1, std::nullopt},
        {EventType::LeftMouseDragged, 0, 0, MouseButton::Left},
        {EventType::RightMouseDragged, 1, 0, MouseButton::Right},
        {EventType::OtherMouseDragged, 3, 0, MouseButton::Back},
        {EventType::OtherMouseDragged, 7, 0, std::nullopt},
        {EventType::LeftMouseUp, 0, 0b10100, MouseButton::Middle},
        {EventType::LeftMouseUp, 0, 0b100000, std::nullopt},
    };
    for (const auto& c : cases) {
        kiv_host::window::Event e;
        e.type = c.type;
        e.button_number = c.button;
        e.pressed_buttons = c.pressed;
        e.modifier_flags = modifier::SHIFT | modifier::COMMAND;
        auto m = input::Mouse::of(e);
        EXPECT_EQ(m.pressed, c.expected) << int(c.type) << " " << c.button;
        EXPECT_EQ(m.modifiers, (kiv_core::ops::Modifiers{.shift = true, .platform = true}));
    }
}

TEST_F(InputTest, ButtonReleasesReachEveryListeningAncestorInItsOwnCoordinates) {
    auto card = add(2, *surface->root, 100, 100, 200, 100, {EventKind::MouseUp});
    add(3, *card, 10, 10, 50, 50);
    add(4, *card->child_views()[0], 5, 5, 20, 20, {EventKind::MouseUp});
    struct Case {
        const char* name;
        EventType down, up;
        uint32_t flags;
        int button;
        Strings expected;
    };
    const Case cases[] = {
        {"left",
         EventType::LeftMouseDown,
         EventType::LeftMouseUp,
         0,
         0,
         {"4 onMouseUp at (5,5) page (120,120) button left",
          "2 onMouseUp at (20,20) page (120,120) button left"}},
        // Control is the desktop's primary modifier: a Control-click is a left click holding it.
        {"a Control-click releases as the left button",
         EventType::LeftMouseDown,
         EventType::LeftMouseUp,
         modifier::CONTROL,
         0,
         {"4 onMouseUp at (5,5) page (120,120) button left ^",
          "2 onMouseUp at (20,20) page (120,120) button left ^"}},
        {"right",
         EventType::RightMouseDown,
         EventType::RightMouseUp,
         0,
         1,
         {"4 onMouseUp at (5,5) page (120,120) button right",
          "2 onMouseUp at (20,20) page (120,120) button right"}},
        {"forward",
         EventType::OtherMouseDown,
         EventType::OtherMouseUp,
         0,
         4,
         {"4 onMouseUp at (5,5) page (120,120) button forward",
          "2 onMouseUp at (20,20) page (120,120) button forward"}},
        {"an unknown button", EventType::OtherMouseDown, EventType::OtherMouseUp, 0, 5, {}},
    };
    for (const auto& c : cases) {
        send(c.down, 120, 120, c.flags, 0, c.button);
        send(c.up, 120, 120, c.flags, 10, c.button);
        EXPECT_EQ(posted(true), c.expected) << c.name;
    }
    // A Control-click leaves nothing behind for the next click.
    send(EventType::LeftMouseDown, 120, 120, modifier::CONTROL);
    send(EventType::LeftMouseUp, 120, 120, modifier::CONTROL);
    send(EventType::LeftMouseDown, 120, 120);
    send(EventType::LeftMouseUp, 120, 120);
    auto lines = posted(true);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "4 onMouseUp at (5,5) page (120,120) button left");
}

TEST_F(InputTest, MovesReachHoveredListenersAndModifierChangesUnderAStillPointerAreMoves) {
    auto card = add(2, *surface->root, 100, 100, 200, 100, {EventKind::MouseMove});
    add(3, *card, 10, 10, 50, 50, {EventKind::MouseEnter});

    // Before any move found a hovered view, modifier changes report nothing.
    send(EventType::FlagsChanged, 0, 0, modifier::SHIFT);
    EXPECT_EQ(posted(), Strings{});

    send(EventType::MouseMoved, 120, 130);
    send(EventType::FlagsChanged, 0, 0, modifier::SHIFT);
    send(EventType::FlagsChanged, 0, 0, 0);
    EXPECT_EQ(posted(true),
              (Strings{"3 onMouseEnter at (10,20) page (120,130)", "2 onMouseMove at (20,30) page (120,130)",
                       "2 onMouseMove at (20,30) page (120,130) $", "2 onMouseMove at (20,30) page (120,130)"}));

    // While a button is held (or a press is tracked) modifier changes are not moves.
    send(EventType::FlagsChanged, 0, 0, modifier::OPTION, 0, 0, 1);
    send(EventType::LeftMouseDown, 120, 130);
    send(EventType::FlagsChanged, 0, 0, modifier::OPTION);
    send(EventType::LeftMouseDragged, 121, 130);
    EXPECT_EQ(posted(true), (Strings{"2 onMouseMove at (21,30) page (121,130) held left"}));
    send(EventType::LeftMouseUp, 121, 130);

    // Leaving the window leaves the hovered views where the pointer was last seen; then there is no
    // location to report modifier changes at.
    send(EventType::MouseExited, 500, 500);
    send(EventType::FlagsChanged, 0, 0, modifier::SHIFT);
    EXPECT_EQ(posted(), Strings{});
    EXPECT_EQ(input->input_point(), (Point{200, 150}));
}

TEST_F(InputTest, APressOnAnInputsPaddingStartsEditingIt) {
    namespace item = kiv_core::mount::item;
    surface->apply({{item::Create{2, uint8_t(view::ViewKind::Input), Tag::Input}, item::Insert{std::nullopt, 1, 2},
                     item::Frame{10, 20, 200, 40, 2},
                     item::InputConfig{std::make_shared<const kiv_core::mount::InputConfig>(), 2},
                     item::InputValue{"text", 2, 0}}});
    auto state = text_input::state_of(*surface->view(2));
    ASSERT_TRUE(state);
    ASSERT_FALSE(state->editor.focused());
    send(EventType::LeftMouseDown, 205, 30);
    send(EventType::LeftMouseUp, 205, 30);
    EXPECT_TRUE(state->editor.focused());
    auto* editor = state->editor.view->host().get();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->selection().start, 4u);
}

// A press on a field goes to its editor (caret and focus) whatever the node listens to; an input
// node that listens to presses hears it as well, as a click on a field both edits and clicks it.
// The press stays the field's: a pressable box around it hears nothing.
TEST_F(InputTest, APressOnAFieldAlsoReachesItsInputsOwnPressListeners) {
    namespace item = kiv_core::mount::item;
    struct Case {
        const char* what;
        std::vector<EventKind> listens;
        bool disabled;
        // Where the release lands (the press is at (100,40); beyond 10 points the press is given up).
        Point release;
        Strings posted;
    };
    const std::vector<EventKind> press = {EventKind::PressDown, EventKind::PressUp, EventKind::Press};
    const Case cases[] = {
        {"a click", press, false, {100, 40}, {"3 onPressIn", "3 onPressOut", "3 onPress"}},
        {"a drag away is no click", press, false, {160, 40}, {"3 onPressIn", "3 onPressOut"}},
        {"only the press itself", {EventKind::Press}, false, {100, 40}, {"3 onPress"}},
        {"a disabled input hears nothing", press, true, {100, 40}, {}},
        {"an input without press listeners hears nothing", {}, false, {100, 40}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = TestSurface::make(400, 300);
        auto in = input::Input::create(s);
        s->window->set_delegate(in.get());
        kiv_core::mount::EventSet card, field;
        card.set(EventKind::Press, true);
        for (EventKind k : c.listens) field.set(k, true);
        s->apply({{item::Create{2, uint8_t(view::ViewKind::View), Tag::View}, item::Insert{std::nullopt, 1, 2},
                   item::Frame{0, 0, 300, 100, 2}, item::Listeners{card, 2},
                   item::Create{3, uint8_t(view::ViewKind::Input), Tag::Input}, item::Insert{std::nullopt, 2, 3},
                   item::Frame{10, 20, 200, 40, 3}, item::Listeners{field, 3},
                   item::InputConfig{std::make_shared<const kiv_core::mount::InputConfig>(), 3},
                   item::InputValue{"text", 3, 0}}});
        s->view(3)->state().props.edit().accessibility.state.disabled = c.disabled;
        auto state = text_input::state_of(*s->view(3));
        ASSERT_TRUE(state);
        s->events.clear();
        s->payloads.clear();
        const auto inject = [&](EventType type, Point at) {
            kiv_host::window::Event e;
            e.type = type;
            e.location = at;
            e.click_count = 1;
            e.pressed_buttons = type == EventType::LeftMouseDragged ? 1 : 0;
            s->host.inject(*s->window, e);
        };
        inject(EventType::LeftMouseDown, {100, 40});
        if (c.release != Point{100, 40}) inject(EventType::LeftMouseDragged, c.release);
        inject(EventType::LeftMouseUp, c.release);
        Strings lines;
        for (const auto& [node, kind] : s->events)
            if (kind != EventKind::Focus && kind != EventKind::Blur)
                lines.push_back(std::to_string(node) + " " + std::string(kiv_core::ops::prop_name(kind)));
        EXPECT_EQ(lines, c.posted);
        EXPECT_TRUE(state->editor.focused()) << "the editor still takes the press";
        s->window->set_delegate(nullptr);
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
