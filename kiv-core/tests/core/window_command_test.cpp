// Window commands through the core: opening windows (capability checks, kinds, parents, saved
// placements), attribute changes that reach the platform as the window diff of a commit, placement
// requests, and windows that go away with their node.

#include "kiv-core/access/windows.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/windows/window_command.h"
#include "kiv-core/desktop/window_state.h"
#include "kiv-core/testing/core_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::core {
namespace {

namespace dc = desktop::command;
namespace dw = desktop::window;
using access::WindowAccess;
using access::WindowsGrant;
using access::WindowsLayer;
using desktop::WindowLevel;
using desktop::window_state::Display;
using desktop::window_state::WindowPlacement;
using dw::WindowAttributes;
using ops::Tag;

geometry::Bounds<geometry::Points> bounds(float x, float y, float w, float h) {
    return {{geometry::Points(x), geometry::Points(y)}, {geometry::Points(w), geometry::Points(h)}};
}

std::string describe(const geometry::Bounds<geometry::Points>& b) {
    return fmt::format("{},{} {}x{}", b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value);
}

// The attributes a change names, in their table order, a few with their values.
std::string describe(const WindowAttributes& a) {
    std::vector<std::string> parts;
    if (a.title) parts.push_back(fmt::format("title={}", *a.title));
    if (a.title_bar) parts.push_back("titleBar");
    if (a.frame) parts.push_back("frame");
    if (a.min_size) parts.push_back("minSize");
    if (a.max_size) parts.push_back("maxSize");
    if (a.size_to_content) parts.push_back(fmt::format("sizeToContent={}", int(*a.size_to_content)));
    if (a.resizable) parts.push_back(fmt::format("resizable={}", *a.resizable));
    if (a.movable) parts.push_back("movable");
    if (a.minimizable) parts.push_back("minimizable");
    if (a.maximizable) parts.push_back("maximizable");
    if (a.closable) parts.push_back("closable");
    if (a.focusable) parts.push_back("focusable");
    if (a.activate) parts.push_back("activate");
    if (a.close_on_press) parts.push_back("closeOnPress");
    if (a.close_on_escape) parts.push_back(fmt::format("closeOnEscape={}", *a.close_on_escape));
    if (a.close_on_blur) parts.push_back("closeOnBlur");
    if (a.level) parts.push_back(fmt::format("level={}", access::level_name(*a.level)));
    if (a.taskbar) parts.push_back("taskbar");
    if (a.workspaces) parts.push_back("workspaces");
    if (a.pointer_events) parts.push_back("pointerEvents");
    if (a.transparent) parts.push_back("transparent");
    if (a.backdrop) parts.push_back("backdrop");
    if (a.shadow) parts.push_back("shadow");
    if (a.progress) parts.push_back("progress");
    return fmt::format("{}", fmt::join(parts, " "));
}

std::string describe(const desktop::DesktopCommand& command) {
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, dc::OpenWindow>) {
                std::string out = "OpenWindow " + c.window.options.id;
                if (c.window.parent) out += fmt::format(" parent #{}", *c.window.parent);
                if (c.window.placement) out += " at " + describe(c.window.placement->bounds);
                return out;
            } else if constexpr (std::is_same_v<C, dc::SetAttributes>) {
                return "SetAttributes " + describe(c.attributes);
            } else if constexpr (std::is_same_v<C, dc::Request>) {
                if (auto* p = std::get_if<dw::request::SetPlacement>(&c.request))
                    return "SetPlacement " + describe(p->placement.bounds);
                if (auto* s = std::get_if<dw::request::SetContentSize>(&c.request))
                    return fmt::format("SetContentSize {} {}", s->width.value_or(-1), s->height.value_or(-1));
                return fmt::format("Request {}", c.request.index());
            } else if constexpr (std::is_same_v<C, dc::Quit>) {
                return "Quit";
            } else {
                return "other";
            }
        },
        command.value);
}

ops::Op desktop_op(uint32_t id, desktop::DesktopCommand command) {
    return ops::op::Command{ops::command::Desktop{std::make_shared<const desktop::DesktopCommand>(std::move(command))}, id};
}

desktop::DesktopCommand opening(std::string id, dw::WindowKind kind = dw::WindowKind::Normal,
                                std::optional<std::string> parent = std::nullopt, WindowAttributes attributes = {}) {
    dw::OpenWindow open;
    open.options.id = std::move(id);
    open.options.kind = kind;
    open.options.parent = std::move(parent);
    open.options.attributes = std::move(attributes);
    return desktop::DesktopCommand{dc::OpenWindow{std::move(open)}};
}

desktop::DesktopCommand changing(WindowAttributes attributes) {
    return desktop::DesktopCommand{dc::SetAttributes{std::move(attributes)}};
}

struct WindowCommands : ::testing::Test {
    testing::CoreHarness h;

    WindowCommands() {
        for (uint32_t id : {2u, 3u, 4u}) {
            h.create(id, Tag::Modal);
            h.insert(1, id);
        }
        h.commit();
    }

    void send(uint32_t id, desktop::DesktopCommand command) { h.must(desktop_op(id, std::move(command))); }

    // The desktop commands of the last batch, one line each: "#id what".
    std::string sent() {
        std::string out;
        for (const auto& item : h.sink.last().items)
            if (auto* c = std::get_if<mount::item::Command>(&item))
                if (auto* d = std::get_if<ops::command::Desktop>(&*c->command))
                    out += fmt::format("#{} {}\n", c->id, describe(*d->command));
        return out;
    }
    // Commits and answers the desktop commands it sent ("" when it sent none).
    std::string commit() {
        if (h.commit().empty()) return "";
        return sent();
    }
    // The open-window command of the last batch for the node.
    std::optional<dw::OpenWindow> opened(uint32_t id) {
        for (const auto& item : h.sink.last().items)
            if (auto* c = std::get_if<mount::item::Command>(&item); c && c->id == id)
                if (auto* d = std::get_if<ops::command::Desktop>(&*c->command))
                    if (auto* o = std::get_if<dc::OpenWindow>(&d->command->value)) return o->window;
        return std::nullopt;
    }
    void restrict(WindowsGrant grant) {
        h.core.windows.access = std::make_shared<const WindowAccess>(WindowsLayer{std::move(grant)}, std::nullopt);
    }
    void displays(std::vector<Display> list) {
        h.core.comps().runtime.set_displays(std::make_shared<const std::vector<Display>>(std::move(list)));
    }
};

TEST_F(WindowCommands, AnOpenedWindowGoesOutCompletedForItsKindAndIsRecorded) {
    send(2, opening("prefs", dw::WindowKind::Dialog, "main", {.title = std::string("Preferences")}));
    EXPECT_EQ(commit(), "#2 OpenWindow prefs parent #1\n");
    auto open = opened(2);
    ASSERT_TRUE(open);
    const WindowAttributes expected =
        WindowAttributes::resolve(dw::WindowKind::Dialog, {.title = std::string("Preferences")});
    EXPECT_EQ(open->options.attributes, expected);
    EXPECT_EQ(open->options.attributes.close_on_escape, true);

    const WindowRecord& record = h.core.windows.records.at(2);
    EXPECT_EQ(record.window_id, "prefs");
    EXPECT_EQ(record.parent, 1u);
    EXPECT_EQ(record.applied, expected);
    EXPECT_EQ(h.core.windows.registry.at("prefs"), std::pair(2u, false));
    EXPECT_EQ(commit(), "") << "the opening already told the platform every attribute";
}

TEST_F(WindowCommands, TheMainWindowsOptionsChangeOnlyWhatTheyName) {
    desktop::window::MainWindowOptions main;
    main.title = "Tidings";
    h.core.set_main_window(main);
    EXPECT_EQ(commit(), "#1 OpenWindow main\n");
    auto open = opened(1);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->options.attributes, (WindowAttributes{.title = std::string("Tidings")}))
        << "the window is open already: no defaults of a kind over what the platform gave it";
    send(1, changing({.title = std::string("Tidings"), .resizable = false}));
    EXPECT_EQ(commit(), "#1 SetAttributes resizable=false\n");
}

TEST_F(WindowCommands, AParentIsTheMainWindowAWindowOfThatIdOrNone) {
    send(2, opening("prefs"));
    struct Case {
        std::optional<std::string> parent;
        std::optional<uint32_t> node;
    };
    const Case cases[] = {{"main", 1}, {"prefs", 2}, {"nowhere", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        send(3, opening("child", dw::WindowKind::Panel, c.parent));
        EXPECT_EQ(h.core.windows.records.at(3).parent, c.node) << c.parent.value_or("(none)");
    }
    EXPECT_EQ(h.core.windows.registry.count("main"), 0u) << "the main window parents without being recorded";
}

TEST_F(WindowCommands, TheLaterOfTwoWindowsWithOneIdOwnsIt) {
    send(2, opening("twin"));
    send(3, opening("twin"));
    EXPECT_EQ(h.core.windows.registry.at("twin").first, 3u);
    EXPECT_EQ(commit(), "#2 OpenWindow twin\n#3 OpenWindow twin\n");
}

TEST_F(WindowCommands, AWindowTheCapabilitiesRefuseDoesNotOpen) {
    struct Case {
        const char* name;
        std::optional<WindowsGrant> grant;
        desktop::DesktopCommand command;
        const char* denial;
    };
    const Case cases[] = {
        {"no windows granted", std::nullopt, opening("w"),
         "kiv/desktop: windows of the app's own are not granted by capabilities.windows: the window does not open"},
        {"an overlay", WindowsGrant{}, opening("w", dw::WindowKind::Overlay),
         "kiv/desktop: a window of kind `overlay` is not granted by capabilities.windows (overlays need `overlay: true`): "
         "the window does not open"},
        {"a level not listed", WindowsGrant{{}, {WindowLevel::Floating}, std::nullopt, false},
         opening("w", dw::WindowKind::Normal, std::nullopt, {.level = WindowLevel::AboveDock}),
         "kiv/desktop: the window level `aboveDock` is not granted by capabilities.windows.levels: the window does not open"},
    };
    for (const Case& c : cases) {
        testing::CoreHarness fresh;
        fresh.create(2, Tag::Modal);
        fresh.insert(1, 2);
        fresh.core.windows.access = std::make_shared<const WindowAccess>(WindowsLayer{c.grant}, std::nullopt);
        fresh.must(desktop_op(2, c.command));
        EXPECT_EQ(fresh.core.denials, std::set<std::string>{c.denial}) << c.name;
        EXPECT_TRUE(fresh.core.windows.records.empty()) << c.name;
        EXPECT_TRUE(fresh.core.windows.registry.empty()) << c.name;
        EXPECT_TRUE(fresh.core.commands.empty()) << c.name;
    }
}

TEST_F(WindowCommands, TheMostWindowsOpenAtOnceCountsTheOthersButNotTheMainWindow) {
    restrict({{}, {}, 2, false});
    desktop::window::MainWindowOptions main;
    main.title = "Tidings";
    h.core.set_main_window(main);
    send(2, opening("a"));
    send(3, opening("b"));
    send(3, opening("b"));  // opening it again replaces it
    send(4, opening("c"));
    EXPECT_EQ(h.core.denials,
              std::set<std::string>{"kiv/desktop: capabilities.windows.max windows are open already: the window does not open"});
    EXPECT_EQ(commit(), "#1 OpenWindow main\n#2 OpenWindow a\n#3 OpenWindow b\n#3 OpenWindow b\n");
    // Once a window's node is gone, another may open.
    h.must(ops::op::Release{2});
    h.commit();
    send(4, opening("c"));
    EXPECT_EQ(commit(), "#4 OpenWindow c\n");
}

TEST_F(WindowCommands, AttributeChangesReachThePlatformAsTheCommitsWindowDiff) {
    send(2, opening("w", dw::WindowKind::Normal, std::nullopt, {.title = std::string("A")}));
    commit();
    send(2, changing({.title = std::string("B"), .resizable = true}));
    EXPECT_TRUE(h.core.commands.empty()) << "a change is kept in the window table until the commit";
    send(2, changing({.title = std::string("C")}));
    EXPECT_EQ(commit(), "#2 SetAttributes title=C\n") << "two changes of one turn go as one; unchanged values not at all";
    send(2, changing({.title = std::string("D")}));
    send(2, changing({.title = std::string("C")}));
    EXPECT_EQ(commit(), "") << "a change back to what the platform has is no change";

    // A window without a record (the main window here) gets one from its first change.
    send(1, changing({.title = std::string("Main")}));
    send(3, changing({.level = WindowLevel::Floating}));
    send(2, changing({.close_on_escape = true}));
    EXPECT_EQ(commit(), "#1 SetAttributes title=Main\n#2 SetAttributes closeOnEscape=true\n#3 SetAttributes level=floating\n");
    EXPECT_EQ(h.core.windows.records.at(3).window_id, "");
}

TEST_F(WindowCommands, RefusedAttributesAreLeftAsTheyAreAndTheGrantedOnesApply) {
    restrict({{}, {WindowLevel::Floating}, std::nullopt, false});
    send(2, opening("w"));
    commit();
    send(2, changing({.title = std::string("T"), .level = WindowLevel::AboveDock,
                      .pointer_events = dw::WindowPointerEvents::None}));
    const std::string denial =
        "kiv/desktop: the window attributes level, pointerEvents are not granted by capabilities.windows: left as they are";
    EXPECT_EQ(h.core.denials, std::set<std::string>{denial});
    EXPECT_EQ(commit(), "#2 SetAttributes title=T\n");

    // Everything refused: the record is still made, and the same denial is not logged again.
    send(3, changing({.level = WindowLevel::AboveDock, .pointer_events = dw::WindowPointerEvents::None}));
    EXPECT_TRUE(h.core.windows.records.count(3));
    send(3, changing({.level = WindowLevel::AboveDock, .pointer_events = dw::WindowPointerEvents::None}));
    EXPECT_EQ(h.core.denials.size(), 1u);
    EXPECT_EQ(commit(), "");
}

TEST_F(WindowCommands, FittingToContentLaysTheWindowOutAgain) {
    h.view(5, 2, 300.2f, 500.6f);
    send(2, opening("w"));
    commit();
    EXPECT_FALSE(h.core.layout_dirty);
    send(2, changing({.size_to_content = dw::SizeToContent::Height}));
    EXPECT_TRUE(h.core.layout_dirty);
    EXPECT_EQ(commit(), "#2 SetContentSize -1 501\n#2 SetAttributes sizeToContent=3\n");
}

TEST_F(WindowCommands, ASavedPlacementIsRestoredOntoTheDisplaysConnectedNow) {
    auto storage = storage::Store::new_in_memory();
    h.core.windows.storage = storage;
    displays({Display{.id = 7, .visible_bounds = bounds(0, 25, 1440, 875), .primary = true}});
    WindowPlacement on_screen{bounds(100, 100, 400, 300)};
    WindowPlacement gone{bounds(5000, 100, 400, 300), desktop::window_state::WindowMode::Maximized};

    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool restore;
        const char* sent;
    };
    const Case cases[] = {
        {"where it was", desktop::window_state::stored_placement(on_screen), true, "#2 OpenWindow w at 100,100 400x300\n"},
        {"off every display", desktop::window_state::stored_placement(gone), true, "#2 OpenWindow w at 520,312.5 400x300\n"},
        {"not asked to restore", desktop::window_state::stored_placement(on_screen), false, "#2 OpenWindow w\n"},
        {"unreadable", std::string("{\"bounds\":"), true, "#2 OpenWindow w\n"},
        {"nothing saved", std::nullopt, true, "#2 OpenWindow w\n"},
    };
    for (const Case& c : cases) {
        if (c.stored)
            storage->set("kiv.window:w", *c.stored);
        else
            storage->remove("kiv.window:w");
        desktop::DesktopCommand command = opening("w");
        auto& options = std::get<dc::OpenWindow>(command.value).window.options;
        options.restore_bounds = c.restore;
        options.default_size = geometry::Size<geometry::Points>{geometry::Points(640), geometry::Points(480)};
        send(2, std::move(command));
        EXPECT_EQ(commit(), c.sent) << c.name;
        const WindowRecord& record = h.core.windows.records.at(2);
        EXPECT_EQ(record.placement.has_value(), !std::string_view(c.sent).ends_with("w\n")) << c.name;
        // The options' geometry stands when nothing is restored.
        EXPECT_EQ(record.default_size.has_value(), !record.placement) << c.name;
    }
    EXPECT_EQ(h.core.windows.records.at(2).size, std::pair(640.0f, 480.0f))
        << "the content lays out at the opening size until the platform reports one";
}

TEST_F(WindowCommands, AWindowThatRestoresKeepsItsPlacementForTheNextOpening) {
    h.core.windows.storage = storage::Store::new_in_memory();
    desktop::DesktopCommand command = opening("notes");
    std::get<dc::OpenWindow>(command.value).window.options.restore_bounds = true;
    send(3, command);
    commit();
    h.core.keep_window_placement(3, WindowPlacement{bounds(30, 40, 500, 400)}, true);
    h.must(ops::op::Release{3});
    h.commit();
    h.create(6, Tag::Modal);
    h.insert(1, 6);
    send(6, command);
    EXPECT_EQ(commit(), "#6 OpenWindow notes at 30,40 500x400\n");
}

TEST_F(WindowCommands, APlacementRequestIsFittedToTheDisplays) {
    displays({Display{.id = 1, .visible_bounds = bounds(0, 0, 1000, 800)}});
    send(2, desktop::DesktopCommand{dc::Request{dw::request::SetPlacement{WindowPlacement{bounds(-3000, 0, 200, 100)}}}});
    send(2, desktop::DesktopCommand{dc::Request{dw::request::SetPlacement{WindowPlacement{bounds(10, 10, 200, 100)}}}});
    EXPECT_EQ(commit(), "#2 SetPlacement 400,350 200x100\n#2 SetPlacement 10,10 200x100\n");
}

TEST_F(WindowCommands, OtherDesktopCommandsPassUnchanged) {
    send(1, desktop::DesktopCommand{dc::Quit{}});
    send(2, desktop::DesktopCommand{dc::Request{dw::request::Focus{}}});
    window_command(h.core, 2, desktop::DesktopCommand{dc::Request{dw::request::Close{}}});
    EXPECT_EQ(commit(), "#1 Quit\n#2 Request 2\n#2 Request 3\n");
    EXPECT_TRUE(h.core.windows.records.empty());
}

TEST_F(WindowCommands, ACommandForAnUnknownNodeFailsAndChangesNothing) {
    EXPECT_FALSE(h.apply(desktop_op(99, opening("w"))));
    EXPECT_FALSE(h.apply(desktop_op(99, changing({.title = std::string("T")}))));
    EXPECT_TRUE(h.core.windows.records.empty());
    EXPECT_TRUE(h.core.windows.registry.empty());
}

TEST_F(WindowCommands, AWindowWhoseNodeWasReleasedIsForgottenAndGetsNoCommand) {
    send(2, opening("a"));
    send(3, opening("b"));
    commit();
    send(2, changing({.title = std::string("late")}));
    h.must(ops::op::Release{2});
    EXPECT_EQ(commit(), "");
    EXPECT_EQ(h.core.windows.records.count(2), 0u);
    EXPECT_EQ(h.core.windows.registry.count("a"), 0u);
    EXPECT_EQ(h.core.windows.registry.count("b"), 1u);
}

}  // namespace
}  // namespace kiv_core::core
