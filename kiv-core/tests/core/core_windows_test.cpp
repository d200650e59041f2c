#include "kiv-core/core/core.h"
#include "kiv-core/fatal.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;
using ops::Tag;

namespace {

// Keeps the storage's changes so a test can count the writes.
class CountingBackend : public storage::StorageBackend {
public:
    std::vector<storage::StorageChange> changes;
    tl::expected<storage::Entries, std::string> load() override { return storage::Entries{}; }
    void write(const storage::StorageChange& change) override { changes.push_back(change); }
};

desktop::window_state::WindowPlacement placed(float x, float y, float w, float h) {
    desktop::window_state::WindowPlacement p;
    p.bounds.origin = {geometry::Points(x), geometry::Points(y)};
    p.bounds.size = {geometry::Points(w), geometry::Points(h)};
    return p;
}

struct WindowsAndRoots : ::testing::Test {
    kt::CoreHarness h;
    std::shared_ptr<CountingBackend> backend = std::make_shared<CountingBackend>();

    WindowsAndRoots() { h.core.windows.storage = storage::Store::open(backend); }

    // The desktop command of the last batch's Command items for the node.
    std::vector<desktop::DesktopCommand> desktop_commands(uint32_t id) {
        std::vector<desktop::DesktopCommand> out;
        for (const auto& item : h.sink.last().items)
            if (auto* c = std::get_if<mount::item::Command>(&item); c && c->id == id)
                if (auto* d = std::get_if<ops::command::Desktop>(&*c->command)) out.push_back(*d->command);
        return out;
    }
    std::shared_ptr<const mount::ScreenConfig> screen_config(uint32_t id) {
        for (auto it = h.sink.last().items.rbegin(); it != h.sink.last().items.rend(); ++it)
            if (auto* c = std::get_if<mount::item::ScreenConfig>(&*it); c && c->id == id) return c->config;
        return nullptr;
    }
};

TEST_F(WindowsAndRoots, TheMainWindowsPlacementIsKeptOnlyWhenAskedAndOnceShown) {
    struct Report {
        float x;
        bool shown;
    };
    struct Case {
        const char* name;
        bool restore;
        std::optional<bool> visible;
        bool report_first;  // a placement arrives before the options
        std::vector<Report> reports;
        size_t writes;
    };
    const Case cases[] = {
        {"not restored", false, std::nullopt, false, {{10, true}}, 0},
        {"restored", true, std::nullopt, false, {{10, true}}, 1},
        {"the same placement twice", true, std::nullopt, false, {{10, true}, {10, true}}, 1},
        {"a moved window", true, std::nullopt, false, {{10, true}, {20, true}}, 2},
        {"opens hidden, waits to be shown", true, false, false, {{10, false}, {20, false}, {30, true}}, 1},
        {"reported before the options", true, std::nullopt, true, {{10, true}}, 1},
        {"reported before options that do not restore", false, std::nullopt, true, {{10, true}}, 0},
    };
    for (const Case& c : cases) {
        kt::CoreHarness fresh;
        auto counting = std::make_shared<CountingBackend>();
        fresh.core.windows.storage = storage::Store::open(counting);
        desktop::window::MainWindowOptions options;
        options.restore_bounds = c.restore;
        options.default_visible = c.visible;
        size_t next = 0;
        if (c.report_first) {
            fresh.core.keep_window_placement(1, placed(c.reports[0].x, 0, 800, 600), c.reports[0].shown);
            next = 1;
        }
        fresh.core.set_main_window(options);
        for (; next < c.reports.size(); ++next)
            fresh.core.keep_window_placement(1, placed(c.reports[next].x, 0, 800, 600),
                                             c.reports[next].shown);
        EXPECT_EQ(counting->changes.size(), c.writes) << c.name;
        if (c.writes > 0) {
            EXPECT_EQ(counting->changes.back().key, "kiv.window:main") << c.name;
        }
    }
}

TEST_F(WindowsAndRoots, APlacementIsStoredAsCompactJsonAndReadBackUnchanged) {
    desktop::window::MainWindowOptions options;
    options.restore_bounds = true;
    h.core.set_main_window(options);
    h.core.keep_window_placement(1, placed(10, 20, 800, 600), true);
    EXPECT_EQ(h.core.windows.storage->get("kiv.window:main"),
              R"({"mode":"normal","bounds":{"origin":{"x":10.0,"y":20.0},"size":{"width":800.0,"height":600.0}}})");
    EXPECT_EQ(desktop::window_state::read_stored_placement(*h.core.windows.storage->get("kiv.window:main")),
              placed(10, 20, 800, 600));
}

TEST_F(WindowsAndRoots, SecondaryWindowsAreKeptUnderTheirNameWhenTheyRestore) {
    h.core.windows.registry["prefs"] = {7, true};
    h.core.windows.registry["about"] = {8, false};
    h.core.keep_window_placement(7, placed(1, 2, 3, 4), true);
    h.core.keep_window_placement(8, placed(1, 2, 3, 4), true);
    h.core.keep_window_placement(9, placed(1, 2, 3, 4), true);
    ASSERT_EQ(backend->changes.size(), 1u);
    EXPECT_EQ(backend->changes[0].key, "kiv.window:prefs");
}

TEST_F(WindowsAndRoots, MainWindowSettingsGoToThePlatformAsADesktopCommandOnTheRoot) {
    h.commit();
    desktop::window::MainWindowOptions none;
    h.core.set_main_window(none);
    EXPECT_EQ(h.commit(), "") << "no settings, no command";

    desktop::window::MainWindowOptions titled;
    titled.title = "Tidings";
    h.core.set_main_window(titled);
    h.commit();
    auto commands = desktop_commands(1);
    ASSERT_EQ(commands.size(), 1u);
    auto* open = std::get_if<desktop::command::OpenWindow>(&commands[0].value);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->window.options.attributes.title, "Tidings");
}

TEST_F(WindowsAndRoots, AWindowFitsItsContentOnTheAxesItFits) {
    using desktop::window::SizeToContent;
    struct Case {
        SizeToContent fit;
        desktop::window::request::SetContentSize expected;
    };
    const Case cases[] = {
        {SizeToContent::Height, {std::nullopt, 501}},
        {SizeToContent::Width, {301, std::nullopt}},
        {SizeToContent::Both, {301, 501}},
    };
    for (const Case& c : cases) {
        kt::CoreHarness fresh;
        fresh.core.windows.registry["w"] = {2, false};
        fresh.core.windows.records[2].applied.size_to_content = c.fit;
        fresh.create(2, Tag::Modal);
        fresh.insert(1, 2);
        fresh.view(3, 2, 300.2f, 500.6f);
        fresh.commit();
        std::vector<desktop::window::request::SetContentSize> fits;
        for (const auto& item : fresh.sink.last().items)
            if (auto* cmd = std::get_if<mount::item::Command>(&item))
                if (auto* d = std::get_if<ops::command::Desktop>(&*cmd->command))
                    if (auto* r = std::get_if<desktop::command::Request>(&d->command->value))
                        if (auto* f = std::get_if<desktop::window::request::SetContentSize>(&r->request))
                            fits.push_back(*f);
        ASSERT_EQ(fits.size(), 1u);
        EXPECT_EQ(fits[0], c.expected);
        fresh.commit();
        EXPECT_EQ(fresh.core.commands.size(), 0u) << "the same size is not asked for again";
    }
}

TEST_F(WindowsAndRoots, AnUnchangedRootSizeLeavesTheLayoutAlone) {
    h.create(2, Tag::Modal);
    h.insert(1, 2);
    h.core.set_root_size(2, {1, 2, 3, 4}, {300, 200});
    EXPECT_EQ(h.core.root_view_size(h.key(2)), std::pair(300.0f, 200.0f));
    h.commit();
    EXPECT_FALSE(h.core.layout_dirty);
    h.core.set_root_size(2, {1, 2, 3, 4}, {300, 200});
    EXPECT_FALSE(h.core.layout_dirty);
    h.core.set_root_size(2, {1, 2, 3, 5}, {300, 200});
    EXPECT_TRUE(h.core.layout_dirty);
    h.core.set_root_size(99, {0, 0, 0, 0}, {1, 1});  // unknown ids are ignored
}

TEST_F(WindowsAndRoots, RootSizesComeFromThePlatformTheWindowOrTheViewport) {
    h.create(2, Tag::Modal);
    h.create(3, Tag::Modal);
    h.create(4, Tag::Modal);
    h.core.windows.registry["a"] = {3, false};
    h.core.windows.records[3].size = std::pair(640.0f, 480.0f);
    h.core.windows.registry["b"] = {4, false};
    EXPECT_EQ(h.core.root_view_size(h.key(2)), std::pair(400.0f, 300.0f));
    EXPECT_EQ(h.core.root_view_size(h.key(3)), std::pair(640.0f, 480.0f));
    EXPECT_EQ(h.core.root_view_size(h.key(4)), std::nullopt);
}

TEST_F(WindowsAndRoots, ANodeOverlapsTheTopInsetOfItsRootByWhatIsLeftAboveIt) {
    h.create(2, Tag::Modal);
    h.insert(1, 2);
    h.node(2).root_state()->top_inset = 44;
    h.view(3, 2, 10, 10);
    h.view(4, 1, 10, 10);
    h.core.windows.root_top_inset = 30;
    struct Case {
        uint32_t id;
        float y;
        float overlap;
    };
    const Case cases[] = {{3, 20, 24}, {3, 50, 0}, {4, 10, 20}, {4, NAN, 30}};
    for (const Case& c : cases) {
        h.node(c.id).last_frame = {0, c.y, 10, 10};
        EXPECT_EQ(h.core.top_overlap(h.key(c.id)), c.overlap) << c.id << " at " << c.y;
    }
}

TEST_F(WindowsAndRoots, SiblingsStackByZIndexStickinessAndOrder) {
    h.create(2);
    auto child = [&](uint32_t id, int32_t z, bool sticky) {
        style::Style s = kt::CoreHarness::sized(10, 10);
        s.z_index = z;
        if (sticky) {
            s.sticky = true;
            s.layout.inset_mut().top = kiv_layout::Length::points(0);
        }
        h.create(id);
        h.style(id, s);
        h.insert(2, id);
    };
    child(3, 2, false);  // A
    child(4, 1, true);   // sticky
    child(5, 1, false);  // B
    child(6, 1, false);  // C
    h.insert(1, 2);
    h.commit();
    auto before = [&](uint32_t id) { return h.core.native_before(h.key(2), h.key(id)); };
    EXPECT_EQ(before(5), 6u) << "B before C";
    EXPECT_EQ(before(6), 4u) << "C before the sticky one of its z";
    EXPECT_EQ(before(4), 3u) << "the sticky one before A";
    EXPECT_EQ(before(3), std::nullopt) << "A at the end";
}

TEST_F(WindowsAndRoots, ScreensSendTheirHeaderItemsAndTheHeaderPartsColours) {
    h.view(2, 1, 200, 300, Tag::Stack);
    h.create(3, Tag::Screen);
    h.node(3).root_state()->title = element::SharedString("Feeds");
    for (auto [id, slot] :
         {std::pair(4u, uint8_t(1)), std::pair(5u, uint8_t(2)), std::pair(6u, uint8_t(9))}) {
        h.create(id, Tag::HeaderItem);
        h.node(id).root_state()->header_slot = slot;
        h.insert(3, id);
    }
    h.insert(2, 3);
    ASSERT_TRUE(h.core.set_prop(3, ops::prop::HeaderClass{"bg-[#112233] text-[#445566] border-b border-[#778899]"}));
    h.commit();
    auto config = screen_config(3);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->title, element::SharedString("Feeds"));
    EXPECT_EQ(config->header_items, (std::array<std::optional<uint32_t>, 4>{std::nullopt, 4u, 5u, 6u}));
    EXPECT_EQ(config->header_colors,
              (std::array<std::optional<style::Color>, 3>{style::Color(0x112233FF), style::Color(0x445566FF),
                                                          style::Color(0x778899FF)}));
}

TEST_F(WindowsAndRoots, AnAccessoryIsFoundByNameAndItsInputsHearOfIt) {
    h.create(2, Tag::InputAccessory);
    h.node(2).root_state()->accessory_id = "keys";
    h.create(3, Tag::Input);
    h.node(3).input()->accessory_id = "keys";
    h.insert(1, 3);
    h.create(4, Tag::InputAccessory);
    h.node(4).root_state()->accessory_id = "keys";
    h.commit();

    h.core.accessory_attached(h.key(2), true);
    EXPECT_EQ(h.core.windows.accessories.at("keys"), 2u);
    EXPECT_EQ(h.commit({"InputConfig"}), "InputConfig #3\n");
    h.core.accessory_attached(h.key(4), false);
    EXPECT_EQ(h.core.windows.accessories.at("keys"), 2u) << "another accessory's detach changes nothing";
    EXPECT_EQ(h.commit(), "");
    h.core.accessory_attached(h.key(2), false);
    EXPECT_TRUE(h.core.windows.accessories.empty());
}

TEST_F(WindowsAndRoots, TheRenderIndexCountsOnlyChildrenWithNativeViewsInTheParent) {
    h.create(2);
    h.view(3, 2, 1, 1);
    h.create(4, Tag::Overlay);
    h.insert(2, 4);
    h.create_text(5, "raw");
    h.insert(2, 5);
    h.view(6, 2, 1, 1);
    const std::pair<size_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}};
    for (auto [count, index] : cases) EXPECT_EQ(h.core.render_index(h.key(2), count), index) << count;
    EXPECT_THROW(h.core.render_index(h.key(2), 5), Fatal);
}

TEST_F(WindowsAndRoots, ADirectionChangeReachesTheChildrenThatInherit) {
    h.create(2);
    h.insert(1, 2);
    h.create(3);
    style::Style ltr;
    ltr.direction = false;
    h.style(3, ltr);
    h.insert(2, 3);
    h.create(4);
    h.insert(2, 4);
    h.commit();

    style::Style rtl;
    rtl.direction = true;
    h.style(2, rtl);
    h.core.update_children_direction(h.key(2));
    EXPECT_TRUE(h.node(2).rtl);
    EXPECT_FALSE(h.node(3).rtl) << "its own direction";
    EXPECT_TRUE(h.node(4).rtl);
    EXPECT_EQ(h.core.layout.style(*h.node(4).layout_node).direction, kiv_layout::Direction::Rtl);
}

TEST_F(WindowsAndRoots, AHorizontalScrollViewTurnedLeftToRightStartsAtItsLeftEdge) {
    h.view(2, 1, 100, 100, Tag::Scroll);
    h.node(2).scroll()->horizontal = true;
    h.core.flip_direction(h.key(2), true);
    EXPECT_TRUE(h.core.commands.empty()) << "turning right to left waits for the content size";
    h.core.flip_direction(h.key(2), false);
    ASSERT_EQ(h.core.commands.size(), 1u);
    auto* to = std::get_if<ops::command::ScrollTo>(&h.core.commands[0].second);
    ASSERT_TRUE(to);
    EXPECT_EQ(to->x, 0.0f);
    EXPECT_EQ(to->y, 0.0f);
}

TEST_F(WindowsAndRoots, AViewportChangeLaysTheRootOutAgain) {
    h.view(2, 1, 100, 100);
    h.commit();
    h.core.set_viewport(400, 300);
    EXPECT_FALSE(h.core.layout_dirty) << "unchanged";
    h.core.set_viewport(500, 300);
    EXPECT_TRUE(h.core.relayout_requested);
    EXPECT_EQ(h.commit({"Frame"}), "Frame #1 0,0 500x300\n");
}

TEST_F(WindowsAndRoots, AStatusBarSettingWaitsOnceToBeEnteredAndNoneTakesItOut) {
    h.create(2, Tag::Screen);
    h.create(3);
    core::Key screen = h.key(2);
    h.core.set_status_bar(h.key(3), 0x0001);
    EXPECT_TRUE(h.core.windows.status_bar_nodes.empty()) << "only roots have a status bar";
    h.core.set_status_bar(screen, 0x0001);
    h.core.set_status_bar(screen, 0x0102);
    EXPECT_EQ(h.core.windows.status_bar_nodes, std::vector<core::Key>{screen});
    EXPECT_TRUE(h.core.windows.status_bars_changed);
    EXPECT_EQ(h.node(2).root_state()->status_bar, 0x0102);
    h.core.set_status_bar(screen, 0x00FF);
    EXPECT_TRUE(h.core.windows.status_bar_nodes.empty());
}

}  // namespace
}  // namespace kiv_core
