// The accessibility of node views: what each node shows as, which attributes reach its element and
// when, the exported tree of a small form, alerts and live regions.

#include "access_support.h"
#include "surface_support.h"

#include "kiv-core/desktop/command.h"
#include "kiv-platform-macos/access/access.h"
#include "kiv-platform-macos/access/tree.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/file_drop/file_drop.h"
#include "kiv-platform-macos/keymap/keymap.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "kiv-platform-macos/window/windows.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kiv_platform_macos::testing {
namespace {

using kiv_core::element::SharedString;
using kiv_core::mount::ViewProps;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::EventKind;
using view::ViewKind;
using R = AccessibilityRole;

struct AccessTest : ::testing::Test {
    void SetUp() override {
        access::observe([this](uint32_t node, std::string_view what, const std::string& detail) {
            sent.push_back(detail.empty() ? fmt::format("{} {}", node, what)
                                          : fmt::format("{} {} {}", node, what, detail));
        });
    }
    void TearDown() override { access::observe(nullptr); }

    void apply(Batch& b) { s->mount().apply_batch(s.get(), b.batch); }
    // What was sent since the last call.
    std::vector<std::string> taken() { return std::exchange(sent, {}); }
    std::string listing() {
        access::Tree tree(s->root);
        return access::listing(tree, tree.root());
    }

    std::shared_ptr<TestSurface> s = TestSurface::make(400, 300);
    std::vector<std::string> sent;
};

TEST_F(AccessTest, TheFormsTreeListsRolesNamesValuesAndChildrenInReadingOrder) {
    mount_form(s->mount(), s.get());
    EXPECT_EQ(listing(), FORM_LISTING);
}

// One node, set up by a case, and the element it becomes.
struct ElementCase {
    std::string name;
    ViewKind kind;
    std::function<void(ViewProps&)> props;
    std::vector<EventKind> listens;
    std::string text;
    std::string expected;  // role/subrole, label, value, element flag
};

std::string element_line(view::KivView& v) {
    const auto& el = access::attributes(v);
    std::string value = el.value.index() == 1   ? std::get<1>(el.value)
                        : el.value.index() == 2 ? std::to_string(std::get<2>(el.value))
                        : el.value.index() == 3 ? fmt::format("{}", std::get<3>(el.value))
                                                : "nil";
    return fmt::format("{}/{} label={} value={} element={}", el.role.empty() ? "nil" : el.role,
                       el.subrole.empty() ? "nil" : el.subrole, el.label.value_or("nil"), value, el.element);
}

TEST_F(AccessTest, EachNodeShowsAsTheElementItsPropsListenersAndKindMake) {
    auto label = [](const char* l) { return [l](ViewProps& p) { p.accessibility.label = SharedString(l); }; };
    std::vector<ElementCase> cases = {
        {"pressable plain view",
         ViewKind::View,
         nullptr,
         {EventKind::Press},
         "",
         "AXButton/nil label=nil value=nil element=true"},
        {"pressable but not accessible",
         ViewKind::View,
         [](ViewProps& p) { p.accessibility.accessible = false; },
         {EventKind::Press},
         "",
         "nil/nil label=nil value=nil element=false"},
        {"text reads as value",
         ViewKind::Text,
         nullptr,
         {},
         "Hello",
         "AXStaticText/nil label=nil value=Hello element=true"},
        {"text with a value text",
         ViewKind::Text,
         [](ViewProps& p) {
             p.accessibility.value = kiv_core::ops::AccessibilityValue{.text = SharedString("3 items")};
         },
         {},
         "Hello",
         "AXStaticText/nil label=nil value=Hello, 3 items element=true"},
        {"pressed button is a toggle",
         ViewKind::View,
         [](ViewProps& p) { p.accessibility.state.pressed = 2; },
         {EventKind::Press},
         "",
         "AXCheckBox/AXToggle label=nil value=2 element=true"},
        {"labelled image",
         ViewKind::Image,
         label("Logo"),
         {},
         "",
         "AXImage/nil label=Logo value=nil element=true"},
        {"pressable image",
         ViewKind::Image,
         nullptr,
         {EventKind::LongPress},
         "",
         "AXButton/nil label=nil value=nil element=true"},
        {"plain image", ViewKind::Image, nullptr, {}, "", "nil/nil label=nil value=nil element=false"},
        {"accessible image",
         ViewKind::Image,
         [](ViewProps& p) { p.accessibility.accessible = true; },
         {},
         "",
         "AXGroup/nil label=nil value=nil element=true"},
        {"labelled view",
         ViewKind::View,
         label("Panel"),
         {},
         "",
         "AXGroup/nil label=Panel value=nil element=true"},
        {"plain view", ViewKind::View, nullptr, {}, "", "nil/nil label=nil value=nil element=false"},
        {"scroll view",
         ViewKind::Scroll,
         nullptr,
         {},
         "",
         "AXScrollArea/nil label=nil value=nil element=true"},
        {"switch",
         ViewKind::View,
         [](ViewProps& p) {
             p.accessibility.role = R::Switch;
             p.accessibility.state.checked = 0;
         },
         {},
         "",
         "AXCheckBox/AXSwitch label=nil value=0 element=true"},
        {"heading with label",
         ViewKind::View,
         [](ViewProps& p) {
             p.accessibility.role = R::Header;
             p.accessibility.label = SharedString("News");
         },
         {},
         "",
         "AXHeading/nil label=nil value=News element=true"},
        {"option without label",
         ViewKind::View,
         [](ViewProps& p) { p.accessibility.role = R::Option; },
         {},
         "",
         "AXStaticText/nil label=nil value=nil element=true"},
        {"close window control",
         ViewKind::View,
         [](ViewProps& p) { p.window_control = 2; },
         {EventKind::Press},
         "",
         "AXButton/AXCloseButton label=nil value=nil element=true"},
        {"hidden window control",
         ViewKind::View,
         [](ViewProps& p) {
             p.window_control = 2;
             p.accessibility.elements_hidden = true;
         },
         {EventKind::Press},
         "",
         "AXButton/nil label=nil value=nil element=false"},
        {"alert",
         ViewKind::View,
         [](ViewProps& p) { p.accessibility.role = R::Alert; },
         {},
         "",
         "AXGroup/AXApplicationAlert label=nil value=nil element=true"},
        {"search",
         ViewKind::View,
         [](ViewProps& p) { p.accessibility.role = R::Search; },
         {},
         "",
         "AXTextField/AXSearchField label=nil value=nil element=true"},
    };
    uint32_t id = 2;
    for (const auto& c : cases) {
        Batch b;
        b.node(id, 1, c.kind, 0, 0, 50, 20);
        if (!c.text.empty()) b.text(id, c.text);
        b.listens(id, {});
        auto& l = std::get<item::Listeners>(b.batch.items.back());
        for (auto k : c.listens) l.events.set(k, true);
        b.props(
            id, c.props ? c.props : [](ViewProps&) {});
        apply(b);
        EXPECT_EQ(element_line(*s->view(id)), c.expected) << c.name;
        ++id;
    }
}

// Most views of a large tree are plain boxes: they keep no record and send nothing, yet read as plain
// elements, and a record made for one later starts from the plain element it was.
TEST_F(AccessTest, PlainViewsKeepNoRecordAndLaterSendOnlyWhatTheyChange) {
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 100, 20).props(2, [](ViewProps&) {});
    b.listens(2, {});
    b.node(3, 2, ViewKind::Text, 0, 0, 100, 20).text(3, "Hi");
    apply(b);
    EXPECT_FALSE(access::find(*s->view(2)));
    EXPECT_TRUE(access::find(*s->view(3))) << "a text shows its words";
    EXPECT_FALSE(access::attributes(*s->view(2)).element);
    EXPECT_TRUE(access::attributes(*s->view(2)).enabled);
    for (const auto& line : taken()) EXPECT_NE(line.rfind("2 ", 0), 0u) << line;
    EXPECT_NE(listing().find("AXStaticText = Hi"), std::string::npos) << listing();

    Batch labelled;
    labelled.props(2, [](ViewProps& p) {
        p.accessibility.label = SharedString("Panel");
        p.accessibility.state.invalid = true;
    });
    apply(labelled);
    EXPECT_EQ(taken(), (std::vector<std::string>{"2 element YES", "2 hidden NO", "2 role AXGroup", "2 subrole nil",
                                                 "2 help nil", "2 label Panel", "2 AXInvalidStatusChanged"}));
}

// Texts that show their words and rows that can be pressed, most of a long list, let their records go
// once applied: changes are still told against what was sent, and the tree reads them as before.
TEST_F(AccessTest, RecordsTheViewsGiveAgainAreLetGoYetChangesAndReadingsStayTheSame) {
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 200, 30).listens(2, {EventKind::Press});
    b.node(3, 1, ViewKind::Text, 0, 40, 100, 20).text(3, "Hi");
    apply(b);
    taken();
    EXPECT_FALSE(s->view(2)->state().access);
    EXPECT_FALSE(s->view(3)->state().access);

    Batch same;
    same.text(3, "Hi");
    apply(same);
    EXPECT_TRUE(taken().empty()) << "the same words again tell nothing";

    Batch changed;
    changed.text(3, "Ho");
    changed.props(2, [](ViewProps& p) { p.accessibility.state.disabled = true; });
    apply(changed);
    EXPECT_EQ(taken(), (std::vector<std::string>{"3 value Ho", "3 value description nil", "2 enabled NO"}));
    EXPECT_FALSE(s->view(3)->state().access);

    EXPECT_EQ(listing(), "AXGroup\n  AXButton disabled\n  AXStaticText = Ho\n");
    EXPECT_TRUE(taken().empty()) << "reading the tree tells the elements nothing";
    EXPECT_EQ(element_line(*s->view(3)), "AXStaticText/nil label=nil value=Ho element=true");

    Batch enabled;
    enabled.props(2, [](ViewProps&) {});
    apply(enabled);
    EXPECT_EQ(taken(), (std::vector<std::string>{"2 enabled YES"}));
    EXPECT_FALSE(s->view(2)->state().access);
    EXPECT_EQ(listing(), "AXGroup\n  AXButton\n  AXStaticText = Ho\n");
}

TEST_F(AccessTest, OnlyChangedAttributesAreSent) {
    auto slider = [](float now) {
        return [now](ViewProps& p) {
            p.accessibility.role = R::Adjustable;
            p.accessibility.value =
                kiv_core::ops::AccessibilityValue{0.0f, 10.0f, now, SharedString("level")};
        };
    };
    Batch first;
    first.node(2, 1, ViewKind::View, 0, 0, 100, 20).props(2, slider(3));
    apply(first);
    EXPECT_EQ(taken(), (std::vector<std::string>{"2 element YES", "2 hidden NO", "2 role AXSlider",
                                                 "2 subrole nil", "2 help nil", "2 min 0", "2 max 10",
                                                 "2 value 3", "2 value description level", "2 enabled YES"}));
    Batch second;
    second.props(2, slider(7));
    apply(second);
    EXPECT_EQ(taken(), (std::vector<std::string>{"2 value 7", "2 value description level"}));
    // Props that derive the same record send nothing.
    apply(second);
    EXPECT_TRUE(taken().empty());
}

TEST_F(AccessTest, TheEnabledFlagAndInvalidStatusAreSentOnlyOnChange) {
    auto with = [](bool disabled, bool invalid) {
        return [=](ViewProps& p) {
            p.accessibility.label = SharedString("Name");
            p.accessibility.state.disabled = disabled;
            p.accessibility.state.invalid = invalid;
        };
    };
    Batch made;
    made.node(2, 1, ViewKind::View, 0, 0, 100, 20).props(2, with(true, true));
    apply(made);
    auto first = taken();
    // Made disabled: the element's record starts with enabled false, so nothing is sent for it; and the
    // first update of an invalid node posts no change of its invalid status.
    EXPECT_EQ(std::count(first.begin(), first.end(), "2 enabled NO"), 0);
    EXPECT_EQ(std::count(first.begin(), first.end(), "2 AXInvalidStatusChanged"), 0);
    Batch changed;
    changed.props(2, with(false, false));
    apply(changed);
    EXPECT_EQ(taken(), (std::vector<std::string>{"2 enabled YES", "2 AXInvalidStatusChanged"}));
}

TEST_F(AccessTest, ATreeItemsDisclosureLevelIsOneLessThanItsLevel) {
    auto item = [](std::optional<uint32_t> level) {
        return [level](ViewProps& p) {
            p.accessibility.role = R::Treeitem;
            p.accessibility.level = level;
        };
    };
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 100, 20).props(2, item(1));
    apply(b);
    auto first = taken();
    EXPECT_NE(std::find(first.begin(), first.end(), "2 disclosure level 0"), first.end());
    Batch deeper;
    deeper.props(2, item(3));
    apply(deeper);
    EXPECT_EQ(taken(), (std::vector<std::string>{"2 disclosure level 2"}));
    Batch none;
    none.props(2, item(std::nullopt));
    apply(none);
    EXPECT_EQ(taken(), (std::vector<std::string>{"2 disclosure level 0"}));
}

TEST_F(AccessTest, AHiddenAlertIsReadOnceWhenItShows) {
    auto alert = [](ViewProps& p) {
        p.accessibility.role = R::Alert;
        p.accessibility.label = SharedString("Feed failed");
    };
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 100, 20).props(2, alert).hidden(2, true);
    apply(b);
    EXPECT_TRUE(access::alerts_seen());
    EXPECT_TRUE(s->host.headless_ax().announcements().empty());
    access::set_exporter(&s->host.ax_export());
    Batch shown;
    shown.hidden(2, false);
    apply(shown);
    Batch again;
    again.hidden(2, false);
    apply(again);
    access::set_exporter(nullptr);
    using A = std::pair<std::string, kiv_host::window::AxPriority>;
    EXPECT_EQ(s->host.headless_ax().announcements(),
              (std::vector<A>{{"Feed failed", kiv_host::window::AxPriority::High}}));
}

TEST_F(AccessTest, ATextAlreadyAnnouncedInTheBatchIsNotReadAgainButTwoAlertsWithOneTextAre) {
    auto alert = [](ViewProps& p) { p.accessibility.role = R::Alert; };
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 100, 20).props(2, alert);
    b.node(3, 2, ViewKind::Text, 0, 0, 100, 20).text(3, "Saved");
    b.node(4, 1, ViewKind::View, 0, 30, 100, 20).props(4, alert);
    b.node(5, 4, ViewKind::Text, 0, 0, 100, 20).text(5, "Saved");
    apply(b);
    auto announced = [&] {
        std::vector<std::string> out;
        for (auto& line : taken())
            if (line.rfind("0 announce", 0) == 0) out.push_back(line);
        return out;
    };
    EXPECT_EQ(announced(), (std::vector<std::string>{"0 announce 90 Saved", "0 announce 90 Saved"}));

    // A live region announces its new label; an alert appearing in the same batch with the same text
    // is then not read a second time.
    Batch live;
    live.node(6, 1, ViewKind::View, 0, 60, 100, 20).props(6, [](ViewProps& p) {
        p.accessibility.label = SharedString("Loading");
        p.accessibility.live_region = kiv_core::ops::LiveRegion::Polite;
    });
    apply(live);
    taken();
    Batch both;
    both.props(6, [](ViewProps& p) {
        p.accessibility.label = SharedString("Done");
        p.accessibility.live_region = kiv_core::ops::LiveRegion::Polite;
    });
    both.node(7, 1, ViewKind::View, 0, 90, 100, 20).props(7, [](ViewProps& p) {
        p.accessibility.role = R::Alert;
        p.accessibility.label = SharedString(" Done ");
    });
    apply(both);
    EXPECT_EQ(announced(), (std::vector<std::string>{"0 announce 50 Done"}));
}

// A text speaks its words as its value, never as its label: its change must still reach a live region.
TEST_F(AccessTest, AChangedTextInsideALiveRegionIsAnnounced) {
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 100, 20).props(2, [](ViewProps& p) {
        p.accessibility.live_region = kiv_core::ops::LiveRegion::Assertive;
    });
    b.node(3, 2, ViewKind::Text, 0, 0, 100, 20).text(3, "3 new");
    apply(b);
    taken();
    Batch same;
    same.text(3, "3 new");
    apply(same);
    EXPECT_TRUE(taken().empty());
    Batch next;
    next.text(3, "4 new");
    apply(next);
    EXPECT_EQ(taken(),
              (std::vector<std::string>{"3 value 4 new", "3 value description nil", "0 announce 90 4 new"}));
}

TEST_F(AccessTest, AccessibilityFocusMakesAKeyStopFirstResponderAndPostsALayoutChange) {
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 100, 20).listens(2, {EventKind::Press});
    apply(b);
    taken();
    access::focus(*s->view(2));
    EXPECT_EQ(s->root->first_responder(), s->view(2));
    EXPECT_EQ(taken(), (std::vector<std::string>{"2 AXLayoutChanged"}));
}

TEST_F(AccessTest, AnElementsFrameIsItsPlaceInTheWindowPastScrolledContainers) {
    mount_form(s->mount(), s.get());
    auto f = access::frame(*s->view(12));
    ASSERT_TRUE(f);
    EXPECT_EQ((std::array<double, 4>{f->x, f->y, f->width, f->height}),
              (std::array<double, 4>{10, 180, 150, 30}));
    auto outside = view::KivView::create(99, ViewKind::View);
    EXPECT_FALSE(access::frame(*outside));
}

}  // namespace
}  // namespace kiv_platform_macos::testing

namespace kiv_platform_macos::surface {
namespace {

// A surface shown in a window exports its tree to the host and installs the key map its batches carry.
TEST(SurfaceAccessTest, AShownSurfaceExportsItsTreeAndTakesItsKeyMapAndDropDestinations) {
    kiv_host::headless::HeadlessHost host;
    auto window = host.create_window({.content_rect = {0, 0, 400, 300}});
    auto surface = Surface::create(host);
    surface->attach(*window);
    testing::Batch b;
    b.node(2, 1, view::ViewKind::Text, 0, 0, 100, 20).text(2, "Hello");
    auto bindings = std::make_shared<const std::vector<kiv_core::keymap::KeyBinding>>(
        std::vector<kiv_core::keymap::KeyBinding>{
            {.keystroke = *kiv_core::keymap::Keystroke::parse_with("mod+k", true)}});
    b.add(kiv_core::mount::item::Keymap{std::make_shared<const kiv_core::ops::KeyBindingList>(bindings)});
    surface->mount().apply_batch(surface.get(), b.batch);
    auto* adapter = host.headless_ax().adapter(window.get());
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(access::listing(*adapter, adapter->root()), "AXGroup\n  AXStaticText = Hello\n");
    // Nodes listening for drops make the surface take file drags; the last one going stops it.
    testing::Batch drop;
    drop.node(3, 1, view::ViewKind::View, 0, 30, 100, 20).listens(3, {kiv_core::ops::EventKind::FileDrop});
    surface->mount().apply_batch(surface.get(), drop.batch);
    EXPECT_TRUE(surface->drops()->registered());
    testing::Batch gone;
    gone.add(kiv_core::mount::item::Remove{3}).add(kiv_core::mount::item::Delete{3});
    surface->mount().apply_batch(surface.get(), gone.batch);
    EXPECT_FALSE(surface->drops()->registered());
    ASSERT_TRUE(surface->keymap());
    EXPECT_TRUE(surface->keymap()->installed());
    surface->stop();
    EXPECT_FALSE(surface->keymap()->installed());
    surface->detach();
    EXPECT_EQ(host.headless_ax().adapter(window.get()), nullptr);
}

// A secondary window's views are exported like the main window's, for as long as the window is open.
TEST(SurfaceAccessTest, ASecondaryWindowExportsItsOwnTreeWhileItIsOpen) {
    testing::HeadlessServices headless;
    auto surface = Surface::create(headless.host);
    auto shell = app::Shell::make(headless.services(), *surface, surface->id());
    surface->set_shell(shell);
    testing::Batch b;
    // Node 5 roots the window: made, but inserted nowhere.
    b.add(kiv_core::mount::item::Create{5, uint8_t(view::ViewKind::View), kiv_core::ops::Tag::View})
        .add(kiv_core::mount::item::Frame{0, 0, 300, 200, 5})
        .node(6, 5, view::ViewKind::Text, 0, 0, 100, 20)
        .text(6, "Second");
    surface->mount().apply_batch(surface.get(), b.batch);
    surface->command(kiv_core::ops::command::Desktop{std::make_shared<const kiv_core::desktop::DesktopCommand>(
                         kiv_core::desktop::DesktopCommand{kiv_core::desktop::command::OpenWindow{}})},
                     5);
    auto* window = shell->windows().window_of(5);
    ASSERT_NE(window, nullptr);
    auto* adapter = headless.host.headless_ax().adapter(window);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(access::listing(*adapter, adapter->root()), "AXGroup\n  AXStaticText = Second\n");
    shell->windows().close(5);
    EXPECT_EQ(headless.host.headless_ax().adapter(window), nullptr);
    surface->stop();
}

}  // namespace
}  // namespace kiv_platform_macos::surface
