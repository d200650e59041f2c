// Submenus and the context menu on the widget stage: submenus opened by the pointer and by keys, the
// order in which siblings report closing before one opens, going back by Left and Escape, a
// submenu whose row scrolls out of its level; the context menu by a secondary click, a screen
// reader's request and a long press on the manual clock, and while disabled.

#include "kiv-base/menu/context_menu.h"
#include "kiv-base/tests/menu_stage.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/ops/payload.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/window/ax_export.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kiv_base::menu {
namespace {

namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::disabled_item;
using kiv_base::testing::focus_at;
using kiv_base::testing::separator;
using kiv_base::testing::appears;
using kiv_base::testing::item;
using kiv_base::testing::MenuNode;
using kiv_base::testing::MenuTree;
using kiv_base::testing::Notes;
using kiv_base::testing::submenu;
using kiv_base::testing::WidgetStage;
using kiv_core::time::Duration;

MenuTree two_submenus() {
    MenuTree tree;
    MenuNode off = submenu("S3", {item("S3a")});
    off.disabled = true;
    tree.items = {item("A"), submenu("S1", {item("S1a"), item("S1b")}), submenu("S2", {item("S2a")}), off,
                  item("D")};
    return tree;
}

// One step of the user on a menu with submenus.
struct Act {
    enum Kind : uint8_t { Hover, Click, Key } kind;
    const char* id = nullptr;
    uint16_t code = 0;
};
Act hover(const char* id) { return {Act::Hover, id, 0}; }
Act click(const char* id) { return {Act::Click, id, 0}; }
Act press(uint16_t code) { return {Act::Key, nullptr, code}; }

void act(WidgetStage& stage, const Act& a) {
    switch (a.kind) {
        case Act::Hover: ASSERT_TRUE(stage.hover(a.id)) << a.id; return;
        case Act::Click: ASSERT_TRUE(stage.click(a.id)) << a.id; return;
        case Act::Key: ASSERT_TRUE(stage.key(a.code)) << a.code; return;
    }
}

struct SubmenuCase {
    const char* what;
    std::vector<Act> acts;  // after the menu opened from the keyboard, on "A"
    std::vector<std::string> notes;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
    const char* focused;
};

TEST(SubmenuOnStage, PointerAndKeysOpenAndCloseSubmenusSiblingsFirst) {
    const SubmenuCase cases[] = {
        {"hover opens at once", {hover("S1")}, {"S1 openChange true hover"}, {"S1a", "S1b"}, {"S2a"}, "S1"},
        {"hover on a sibling: the first reports closing before the second opens", {hover("S1"), hover("S2")},
         {"S1 openChange true hover", "S1 openChange false hover", "S2 openChange true hover"}, {"S2a"}, {"S1a"},
         "S2"},
        {"an item of the level takes the pointer: the open submenu closes", {hover("S1"), hover("D")},
         {"S1 openChange true hover", "S1 openChange false hover"}, {}, {"S1a"}, "D"},
        {"a press on an open submenu leaves it open", {hover("S1"), click("S1")}, {"S1 openChange true hover"},
         {"S1a"}, {}, "S1"},
        // A click still focuses its row: a disabled submenu's row does not show itself disabled.
        {"a disabled submenu opens by no means", {hover("S3"), click("S3"), press(key::RIGHT)}, {}, {}, {"S3a"}, "S3"},
        {"right opens and moves focus in; left goes back", {press(key::DOWN), press(key::RIGHT)},
         {"S1 openChange true triggerPress"}, {"S1a"}, {}, "S1a"},
        {"left inside closes with cancel and focuses the row",
         {press(key::DOWN), press(key::RIGHT), press(key::DOWN), press(key::LEFT)},
         {"S1 openChange true triggerPress", "S1 openChange false cancel"}, {}, {"S1a"}, "S1"},
        {"enter opens and moves focus in", {press(key::DOWN), press(key::RETURN)}, {"S1 openChange true triggerPress"},
         {"S1a"}, {}, "S1a"},
        {"left on a row of the root level does nothing", {press(key::DOWN), press(key::LEFT)}, {}, {}, {"S1a"}, "S1"},
        {"escape with focus inside closes the submenu only, focus back on its row",
         {press(key::DOWN), press(key::RIGHT), press(key::ESCAPE)},
         {"S1 openChange true triggerPress", "S1 openChange false cancel"}, {"A"}, {"S1a"}, "S1"},
        {"focus arriving on a sibling row closes the open submenu with focus", {hover("S1"), press(key::DOWN)},
         {"S1 openChange true hover", "S1 openChange false focus"}, {}, {"S1a", "S2a"}, "S2"},
        {"choosing an item inside closes the whole menu: the submenu reports select",
         {press(key::DOWN), press(key::RIGHT), press(key::RETURN)},
         {"S1 openChange true triggerPress", "select S1a", "openChange false select", "S1 openChange false select",
          "close"},
         {}, {"A", "S1a"}, "trigger"},
    };
    for (const SubmenuCase& c : cases) {
        SCOPED_TRACE(c.what);
        const MenuTree tree = two_submenus();
        WidgetStage stage([&](const Notes& notes) { return tree.build(notes); }, {.width = 420, .height = 300});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.tab());
        ASSERT_TRUE(stage.key(key::DOWN));
        ASSERT_EQ(focus_at(stage), "A") << stage.listing();
        stage.clear_notes();
        for (const Act& a : c.acts) act(stage, a);
        std::vector<std::string> notes = stage.notes();
        EXPECT_EQ(notes, c.notes) << stage.listing();
        for (const char* id : c.shown) EXPECT_TRUE(appears(stage, id)) << id << "\n" << stage.listing();
        for (const char* id : c.hidden) EXPECT_FALSE(appears(stage, id)) << id;
        EXPECT_EQ(focus_at(stage), c.focused) << stage.listing();
    }
}

// The first submenu built in a menu takes level 2 (the counter starts at 1), the next 3; the
// trigger row carries the submenu's open state.
TEST(SubmenuOnStage, TheTriggerRowTellsWhetherItsSubmenuIsOpen) {
    const MenuTree tree = two_submenus();
    WidgetStage stage([&](const Notes& notes) { return tree.build(notes); }, {.width = 420, .height = 300});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("trigger"));
    auto row = stage.view("S1");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->access.state.has_popup);
    EXPECT_EQ(row->access.state.expanded, std::optional<bool>(false));
    ASSERT_TRUE(stage.hover("S1"));
    row = stage.view("S1");
    EXPECT_EQ(row->access.state.expanded, std::optional<bool>(true));
    // The panel stands beside the row, to the right of the menu's panel.
    const auto inner = stage.view("S1a");
    ASSERT_TRUE(inner);
    EXPECT_GT(inner->frame.x, row->frame.x + row->frame.width) << stage.listing();
}

// A submenu whose row scrolls out of its level closes without "openChange": no request was made
// for it, so an owner following the flag does not hear of this close.
TEST(SubmenuOnStage, ARowScrolledOutOfItsLevelClosesItsSubmenuSilently) {
    MenuTree tree;
    tree.items.push_back(submenu("S", {item("Sa")}));
    for (int i = 0; i < 16; ++i) tree.items.push_back(item("I" + std::to_string(i)));
    WidgetStage stage([&](const Notes& notes) { return tree.build(notes); }, {.width = 420, .height = 220});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.hover("S"));
    ASSERT_TRUE(appears(stage, "Sa"));
    const auto first = stage.view("I0");
    ASSERT_TRUE(first);
    ASSERT_TRUE(stage.app().wheel(float(first->frame.x + 10), float(first->frame.y + 10), 0, -200));
    // The row's measurement is answered with a later commit.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(stage.change([] {}));
    EXPECT_FALSE(appears(stage, "Sa")) << stage.listing();
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open", "S openChange true hover"}));
}

// Paging in a panel that scrolls: with rows 24 points high in a container 162 points high, Page
// Down goes to the last row wholly in view, then a page further; Page Up from the first row does
// nothing.
TEST(MenuKeyboardPaging, PageKeysGoByTheHeightThatShows) {
    MenuTree tree;
    for (int i = 0; i < 16; ++i) tree.items.push_back(item("I" + std::to_string(i)));
    WidgetStage stage([&](const Notes& notes) { return tree.build(notes); }, {.width = 420, .height = 220});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_EQ(focus_at(stage), "I0");
    ASSERT_TRUE(stage.key(key::PAGE_UP));
    EXPECT_EQ(focus_at(stage), "I0");
    const std::pair<uint16_t, const char*> pages[] = {{key::PAGE_DOWN, "I5"}, {key::PAGE_DOWN, "I11"}};
    for (const auto& [code, expected] : pages) {
        ASSERT_TRUE(stage.key(code));
        // The measurements are answered with a later commit.
        ASSERT_TRUE(stage.change([] {}));
        EXPECT_EQ(focus_at(stage), expected) << stage.listing();
    }
}

// --- the context menu ---

// The context menu over a region "region", its events noted.
struct Context {
    bool disabled = false;
    MenuTree tree;
    Context() {
        tree.context = true;
        tree.items = {item("A"), disabled_item("B"), item("C")};
        tree.trigger_class = "w-40 h-24 bg-[#e2e8f0]";
    }
};

bool engine_event(WidgetStage& stage, std::string_view id, kiv_core::ops::EventKind kind,
                  kiv_core::ops::EventPayload payload) {
    const auto v = stage.view(id);
    if (!v) return false;
    const uint32_t node = v->id;
    return stage.app().on_engine([&](kiv_core::core::Core& core) { core.component_event(node, kind, payload); }) &&
           stage.app().settle();
}

kiv_core::ops::TouchEvent touch(kiv_core::ops::TouchPhase phase, std::vector<std::pair<float, float>> at,
                                bool direct = true) {
    kiv_core::ops::TouchEvent e;
    e.phase = phase;
    for (const auto& [x, y] : at) {
        kiv_core::ops::TouchPoint p;
        p.pageX = x;
        p.pageY = y;
        p.direct = direct;
        e.touches.push_back(p);
    }
    return e;
}

TEST(ContextMenuOnStage, ASecondaryClickOpensAtThePointerWithNothingHighlighted) {
    Context ctx;
    WidgetStage stage([&](const Notes& notes) { return ctx.tree.build(notes); }, {.width = 420, .height = 300});
    ASSERT_TRUE(stage.started());
    kiv_host::window::Event right;
    right.type = kiv_host::window::EventType::RightMouseDown;
    right.button_number = 1;
    right.location = {60, 50};
    ASSERT_TRUE(stage.app().send(right));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true contextMenu", "open"}));
    const auto a = stage.view("A");
    ASSERT_TRUE(a) << stage.listing();
    // Below the point, its start edge at the point (the panel's padding and border inside).
    EXPECT_NEAR(a->frame.x, 60 + 5, 1) << stage.listing();
    EXPECT_NEAR(a->frame.y, 50 + 5, 1) << stage.listing();
    EXPECT_NE(focus_at(stage), "A");
    // A second click elsewhere moves the open panel and says nothing.
    right.location = {30, 100};
    ASSERT_TRUE(stage.app().send(right));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.notes().size(), 2u);
    EXPECT_NEAR(stage.view("A")->frame.x, 30 + 5, 1) << stage.listing();
    EXPECT_NEAR(stage.view("A")->frame.y, 100 + 5, 1) << stage.listing();
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true contextMenu", "open", "cancel",
                                                       "openChange false cancel", "close"}));
}

TEST(ContextMenuOnStage, TheAccessibilityRequestHighlightsTheFirstItem) {
    Context ctx;
    WidgetStage stage([&](const Notes& notes) { return ctx.tree.build(notes); }, {.width = 420, .height = 300});
    ASSERT_TRUE(stage.started());
    // A screen reader asks the trigger for its menu through the window's exported tree.
    const auto trigger = stage.view("trigger");
    ASSERT_TRUE(trigger);
    auto* exported = stage.app().host().headless_ax().adapter(&stage.app().window());
    ASSERT_TRUE(exported);
    exported->show_menu(trigger->id);
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true contextMenu", "open"}));
    // Below the trigger, its start edge at the trigger's left (the panel's padding and border inside).
    const auto a = stage.view("A");
    ASSERT_TRUE(a) << stage.listing();
    EXPECT_NEAR(a->frame.x, trigger->frame.x + 5, 1) << stage.listing();
    EXPECT_NEAR(a->frame.y, trigger->frame.max_y() + 5, 1) << stage.listing();
    EXPECT_EQ(focus_at(stage), "A") << stage.listing();
}

struct LongPress {
    const char* what;
    std::vector<kiv_core::ops::TouchEvent> touches;  // each then 100 ms on the clock
    bool opens;
};

TEST(ContextMenuOnStage, ALongPressOfOneStillDirectTouchOpensAtItsStart) {
    using Ph = kiv_core::ops::TouchPhase;
    const LongPress cases[] = {
        {"held still", {touch(Ph::Start, {{40, 40}})}, true},
        {"moving 10 points stays still", {touch(Ph::Start, {{40, 40}}), touch(Ph::Move, {{46, 48}})}, true},
        {"moving 11 points cancels", {touch(Ph::Start, {{40, 40}}), touch(Ph::Move, {{51, 40}})}, false},
        {"a second finger cancels", {touch(Ph::Start, {{40, 40}}), touch(Ph::Start, {{40, 40}, {60, 60}})}, false},
        {"released early", {touch(Ph::Start, {{40, 40}}), touch(Ph::End, {{40, 40}})}, false},
        {"a mouse press reported as a touch", {touch(Ph::Start, {{40, 40}}, false)}, false},
    };
    for (const LongPress& c : cases) {
        SCOPED_TRACE(c.what);
        Context ctx;
        WidgetStage stage([&](const Notes& notes) { return ctx.tree.build(notes); }, {.width = 420, .height = 300});
        ASSERT_TRUE(stage.started());
        for (const auto& t : c.touches) {
            ASSERT_TRUE(engine_event(stage, "trigger", kiv_core::ops::EventKind::Touch, kiv_core::ops::payload::Touch{t}));
            ASSERT_TRUE(stage.app().advance(Duration::from_millis(100)));
        }
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
        if (!c.opens) {
            EXPECT_TRUE(stage.notes().empty()) << stage.notes().front();
            continue;
        }
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true longPress", "open"}));
        const auto a = stage.view("A");
        ASSERT_TRUE(a);
        EXPECT_NEAR(a->frame.x, 40 + 5, 1) << stage.listing();
        EXPECT_NE(focus_at(stage), "A");
    }
}

TEST(ContextMenuOnStage, WhileDisabledNothingOpensIt) {
    using Ph = kiv_core::ops::TouchPhase;
    Context ctx;
    ctx.tree.disabled = true;
    WidgetStage stage([&](const Notes& notes) { return ctx.tree.build(notes); }, {.width = 420, .height = 300});
    ASSERT_TRUE(stage.started());
    kiv_host::window::Event right;
    right.type = kiv_host::window::EventType::RightMouseDown;
    right.button_number = 1;
    right.location = {60, 50};
    ASSERT_TRUE(stage.app().send(right));
    ASSERT_TRUE(stage.app().settle());
    auto* exported = stage.app().host().headless_ax().adapter(&stage.app().window());
    ASSERT_TRUE(exported && stage.view("trigger"));
    exported->show_menu(stage.view("trigger")->id);
    ASSERT_TRUE(stage.app().settle());
    ASSERT_TRUE(engine_event(stage, "trigger", kiv_core::ops::EventKind::Touch,
                             kiv_core::ops::payload::Touch{touch(Ph::Start, {{40, 40}})}));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(500)));
    EXPECT_TRUE(stage.notes().empty());
    EXPECT_FALSE(appears(stage, "A"));
}

}  // namespace
}  // namespace kiv_base::menu

namespace kiv_base::menu {
namespace {

// Whether a test's page shows its menu yet: a signal of the page's runtime, turned on once the
// test has set the environment the menu is to read.
struct ShowMenu {
    bool on = false;
    bool operator==(const ShowMenu&) const = default;
};

// The page of a stage whose menu is built only after `adjust` changed the environment.
WidgetStage::Build later(const MenuTree& tree) {
    return [&tree](const Notes& notes) {
        const auto show = kiv_core::element::ambient::global<ShowMenu>();
        return kiv_core::element::builder::View()
            .child(kiv_core::element::flow::when([show] { return show.get().on; },
                                                 [&tree, notes] {
                                                     kiv_core::element::flow::Elements out;
                                                     out.push_back(tree.build(notes));
                                                     return out;
                                                 }))
            .into_element();
    };
}

bool show_as(WidgetStage& stage, const std::function<void(kiv_core::platform::Environment&)>& adjust) {
    return stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        adjust(environment);
        core.comps().runtime.set_environment(environment);
    }) && stage.change([] { kiv_core::element::ambient::global<ShowMenu>().set({true}); });
}

void phone(kiv_core::platform::Environment& env) {
    env.os = kiv_core::platform::OsKind::Ios;
    env.idiom = kiv_core::platform::Idiom::Phone;
}

// In the sheet one level shows at a time: a submenu's row drills down to its items headed by the
// back row, which leads back; escape closes the deepest level first, and only then the menu.
TEST(MenuSheet, SubmenusDrillDownWithABackRowAndEscapeClosesTheDeepestLevelFirst) {
    MenuTree tree;
    MenuNode outer = submenu("S1", {item("S1a"), submenu("S2", {item("S2a")})}, "More");
    outer.back = "back1";
    outer.children[1].back = "back2";
    tree.items = {item("A"), separator(), outer};
    WidgetStage stage(later(tree), {.width = 320, .height = 400});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(show_as(stage, phone));
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open"}));
    ASSERT_TRUE(appears(stage, "A")) << stage.listing();
    EXPECT_FALSE(appears(stage, "S1a"));
    const auto first_row = [&](std::string_view id) { return stage.view(id)->frame.y; };
    stage.clear_notes();

    ASSERT_TRUE(stage.click("S1"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"S1 openChange true triggerPress"}));
    EXPECT_FALSE(appears(stage, "A")) << stage.listing();
    EXPECT_FALSE(appears(stage, "S1")) << "the row of a level not on show hides";
    EXPECT_TRUE(appears(stage, "back1"));
    EXPECT_TRUE(appears(stage, "S1a"));
    // The back row heads the level, above its items.
    EXPECT_LT(first_row("back1"), first_row("S1a")) << stage.listing();
    EXPECT_LT(first_row("S1a"), first_row("S2")) << stage.listing();
    ASSERT_TRUE(stage.click("S2"));
    EXPECT_TRUE(appears(stage, "back2"));
    EXPECT_TRUE(appears(stage, "S2a"));
    EXPECT_LT(first_row("back2"), first_row("S2a")) << stage.listing();
    EXPECT_FALSE(appears(stage, "S1a"));
    EXPECT_FALSE(appears(stage, "back1"));
    stage.clear_notes();

    // The back row leads one level back.
    ASSERT_TRUE(stage.click("back2"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"S2 openChange false cancel"}));
    EXPECT_TRUE(appears(stage, "S1a"));
    EXPECT_FALSE(appears(stage, "S2a"));
    // Escape closes the deepest level without a "cancel" of the menu, then the menu.
    ASSERT_TRUE(stage.click("S2"));
    EXPECT_LT(first_row("back2"), first_row("S2a")) << "shown again, the back row heads the level again";
    stage.clear_notes();
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"S2 openChange false cancel"}));
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(stage.notes().back(), "S1 openChange false cancel");
    EXPECT_TRUE(appears(stage, "A"));
    stage.clear_notes();
    ASSERT_TRUE(stage.key(key::ESCAPE));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"cancel", "openChange false cancel", "close"}));
    EXPECT_FALSE(appears(stage, "A"));
}

// The keys keep their meaning in a right-to-left layout: Down walks down, Right opens a submenu and
// Left goes back.
TEST(MenuKeysRightToLeft, TheKeysAreNotMirrored) {
    const MenuTree tree = two_submenus();
    WidgetStage stage(later(tree), {.width = 420, .height = 300});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(show_as(stage, [](kiv_core::platform::Environment& env) { env.layout_rtl = true; }));
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_EQ(focus_at(stage), "A") << stage.listing();
    const std::pair<uint16_t, const char*> walk[] = {
        {key::DOWN, "S1"}, {key::RIGHT, "S1a"}, {key::DOWN, "S1b"}, {key::LEFT, "S1"}, {key::UP, "A"}};
    for (const auto& [code, expected] : walk) {
        ASSERT_TRUE(stage.key(code));
        EXPECT_EQ(focus_at(stage), expected) << code << "\n" << stage.listing();
    }
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open",
                                                       "S1 openChange true triggerPress",
                                                       "S1 openChange false cancel"}));
}

// A press on the sheet's backdrop closes the menu with its own reason.
TEST(MenuSheet, ABackdropPressClosesTheMenu) {
    MenuTree tree;
    tree.items = {item("A")};
    WidgetStage stage(later(tree), {.width = 320, .height = 400});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(show_as(stage, phone));
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
    ASSERT_TRUE(appears(stage, "A"));
    ASSERT_TRUE(stage.app().click(300, 20));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open", "cancel",
                                                       "openChange false backdropPress", "close"}));
}

}  // namespace
}  // namespace kiv_base::menu

namespace kiv_base::menu {
namespace {

MenuTree picture_tree() {
    MenuTree tree;
    tree.row_class = "w-36 h-6 pl-6 justify-center focus:bg-[#bfdbfe]";
    MenuNode bold = item("bold", "Bold");
    bold.checked = true;
    MenuNode italic = item("italic", "Italic");
    italic.checked = false;
    MenuNode left = item("left", "Left");
    left.checked = true;
    left.role = kiv_core::ops::AccessibilityRole::Menuitemradio;
    MenuNode right = item("right", "Right");
    right.checked = false;
    right.role = kiv_core::ops::AccessibilityRole::Menuitemradio;
    tree.items = {bold,     italic, separator(), left, right, separator(), disabled_item("paste", "Paste"),
                  submenu("more", {item("m1", "Zoom in"), item("m2", "Zoom out")}, "More")};
    return tree;
}

// An open menu with checked, radio and disabled items, separators and an open submenu.
TEST(MenuPictures, AnOpenMenuWithItsKindsOfRowsAndAnOpenSubmenu) {
    const MenuTree tree = picture_tree();
    WidgetStage stage([&](const Notes& notes) { return tree.menu(notes); }, {.width = 360, .height = 260});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.hover("more"));
    ASSERT_TRUE(appears(stage, "m1"));
    // The indicator boxes hold the slot's element.
    for (const char* id : {"bold-mark", "left-mark", "italic-mark"}) EXPECT_TRUE(stage.view(id)) << id;
    auto match = stage.matches("menu_open");
    EXPECT_TRUE(match) << match.message;
}

// In character cells the marks are drawn as text at the rows' ends, separators are rules and a
// submenu's row ends in " ›".
TEST(MenuPictures, TheTerminalForms) {
    const MenuTree tree = picture_tree();
    WidgetStage stage(later(tree), {.width = 360, .height = 260});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(show_as(stage, [](kiv_core::platform::Environment& env) {
        env.idiom = kiv_core::platform::Idiom::Terminal;
    }));
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.hover("more"));
    std::vector<std::string> texts;
    for (const auto& v : stage.views())
        if (!v.text.empty()) texts.push_back(v.text);
    for (const char* mark : {"\u2713", "\u25CF", " \u203A"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), mark), texts.end()) << mark << "\n" << stage.listing();
    EXPECT_FALSE(stage.view("bold-mark")) << "no indicator box in character cells";
    auto match = stage.matches("menu_terminal");
    EXPECT_TRUE(match) << match.message;
}

}  // namespace
}  // namespace kiv_base::menu
