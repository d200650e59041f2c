// Services the round and command routing call at fixed points: follow records made by the follow
// properties, menu icons checked against the media rules, the root sized to its content for a
// window that fits it, and texts near the viewport laid out again during a live resize.

#include "kiv-core/core/core.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/desktop/command.h"
#include "kiv-core/desktop/menu.h"
#include "kiv-core/element/follow_target.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;
using ops::Tag;

namespace {

// Media under "asset:" is granted, anything else refused.
class AssetRules : public core::CapabilityRules {
public:
    bool unrestricted() const override { return false; }
    core::MediaVerdict media_source(std::string_view url) const override {
        if (url.starts_with("asset:")) return {};
        return {false, "add it to capabilities.network in kiv.json"};
    }
    bool allows_webview(std::string_view) const override { return false; }
    bool allows_webviews() const override { return false; }
};

struct Following : ::testing::Test {
    kt::CoreHarness h;
};

TEST_F(Following, ARecordIsMadeOnceAndOnlyWhenAskedToCreate) {
    h.view(2, 1, 10, 10);
    h.commit();
    const core::Key k = h.key(2);
    EXPECT_EQ(h.core.following(k, false), nullptr);
    EXPECT_TRUE(h.core.followers.empty());
    core::follow::Following* made = h.core.following(k, true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->active, 0u);
    EXPECT_FALSE(made->transition);
    EXPECT_EQ(h.core.following(k, true), made);
    EXPECT_EQ(h.core.followers, std::vector<core::Key>{k}) << "listed once however often it is asked";
    EXPECT_TRUE(h.core.layout.dirty(*h.node(2).layout_node)) << "placed after the next layout";
}

TEST_F(Following, TheFollowPropertiesWriteTheRecord) {
    h.view(2, 1, 10, 10);
    h.view(3, 1, 10, 10);
    h.prop(2, ops::prop::FollowTransition{});
    EXPECT_EQ(h.core.following(h.key(2), false), nullptr) << "no transition, nothing to record";
    // A target whose element is not placed yet.
    auto target = std::make_shared<const ops::FollowTarget>();
    h.prop(2, ops::prop::Follow{target});
    core::follow::Following* record = h.core.following(h.key(2), false);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->target, target);
    EXPECT_NE(record->active, 0u);
    ops::LayoutTransition t;
    t.duration_ms = 200;
    h.prop(2, ops::prop::FollowTransition{t});
    EXPECT_EQ(record->transition, t);
    h.prop(2, ops::prop::Follow{});
    EXPECT_EQ(record->active, 0u);
    EXPECT_EQ(record->last_target, 0u);
}

desktop::MenuItem action(std::string label, std::optional<std::string> icon) {
    desktop::MenuAction a;
    a.label = std::move(label);
    if (icon) a.icon = ops::ImageSource::of(element::SharedString(*icon));
    return a;
}

TEST(MenuIcons, RefusedIconsAreTakenOutAndReportedWhileTheMenuGoesOn) {
    kt::CoreHarness h;
    desktop::Submenu sub;
    sub.label = "More";
    sub.icon = ops::ImageSource::of(element::SharedString("https://icons.test/more.png"));
    sub.items.push_back(action("Open", "asset:/open.png"));
    sub.items.push_back(desktop::Separator{});
    std::vector<desktop::MenuItem> menu{action("Quit", std::nullopt), sub};

    EXPECT_EQ(h.core.check_menu_icons(menu), menu) << "an unrestricted application keeps every icon";

    h.core.prop_world.rules = std::make_shared<AssetRules>();
    std::vector<desktop::MenuItem> checked = h.core.check_menu_icons(menu);
    ASSERT_EQ(checked.size(), 2u);
    const auto& kept = std::get<desktop::Submenu>(checked[1]);
    EXPECT_FALSE(kept.icon) << "the refused submenu icon";
    ASSERT_EQ(kept.items.size(), 2u);
    EXPECT_TRUE(std::get<desktop::MenuAction>(kept.items[0]).icon) << "the granted item icon";
    EXPECT_EQ(h.core.denials.size(), 1u);
    EXPECT_TRUE(std::get<desktop::Submenu>(menu[1]).icon) << "the menu handed in is not changed";

    // Routing a menu command checks its icons on the way to the platform.
    auto command = std::make_shared<desktop::DesktopCommand>();
    command->value = desktop::command::SetMenu{menu};
    h.core.commands.emplace_back(ops::ROOT_NODE, ops::Command(ops::command::Desktop{command}));
    h.core.route_commands();
    ASSERT_EQ(h.core.mount.size(), 1u);
    auto* routed = std::get_if<mount::item::Command>(&h.core.mount[0]);
    ASSERT_TRUE(routed);
    const auto& desktop = std::get<ops::command::Desktop>(*routed->command);
    const auto& set = std::get<desktop::command::SetMenu>(desktop.command->value);
    EXPECT_EQ(set.items, checked);
}

struct SizeToContent : ::testing::Test {
    kt::CoreHarness h{800, 600};
    const kiv_layout::Style& root_style() { return h.core.layout.style(*h.node(ops::ROOT_NODE).layout_node); }
};

TEST_F(SizeToContent, TheFittedAxesOfTheRootAreLaidOutAutomatic) {
    struct Case {
        const char* name;
        std::optional<desktop::window::SizeToContent> fit;
        bool auto_width, auto_height;
    };
    using S = desktop::window::SizeToContent;
    const Case cases[] = {
        {"width", S::Width, true, false},
        {"height", S::Height, false, true},
        {"both", S::Both, true, true},
        {"off, never fitted", S::Off, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness fresh(800, 600);
        fresh.view(2, 1, 120, 90);
        fresh.core.windows.records[ops::ROOT_NODE].applied.size_to_content = c.fit;
        fresh.commit();
        const kiv_layout::Style& s = fresh.core.layout.style(*fresh.node(ops::ROOT_NODE).layout_node);
        EXPECT_EQ(s.size.width.kind == kiv_layout::LengthKind::Auto, c.auto_width);
        EXPECT_EQ(s.size.height.kind == kiv_layout::LengthKind::Auto, c.auto_height);
        if (!c.auto_width) {
            EXPECT_EQ(s.size.width.value, 800.0f);
        }
        if (!c.auto_height) {
            EXPECT_EQ(s.size.height.value, 600.0f);
        }
    }
}

TEST_F(SizeToContent, TheWindowIsAskedForTheSizeOfItsContent) {
    h.view(2, 1, 120, 90);
    h.core.windows.records[ops::ROOT_NODE].applied.size_to_content = desktop::window::SizeToContent::Height;
    h.commit();
    const auto& fitted = h.core.windows.records[ops::ROOT_NODE].fitted;
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->second, 90.0f) << "the height the content takes";
}

struct LiveResize : ::testing::Test {
    kt::CoreHarness h{400, 300};
    void text(uint32_t id, uint32_t parent, std::string chars, uint32_t raw_id) {
        h.create(id, Tag::Text);
        h.style(id, style::Style{});
        h.insert(parent, id);
        h.create_text(raw_id, std::move(chars));
        h.insert(id, raw_id);
    }
    core::TextContext& leaf(uint32_t id) {
        return std::get<core::TextContext>(*h.core.layout.context(*h.node(id).layout_node));
    }
};

TEST_F(LiveResize, TextsNearTheViewportAreLaidOutAtTheNewSizeAndFarOnesWait) {
    // A text at the top, and one below a spacer far beyond twice the viewport's height.
    text(2, 1, "hello world", 3);
    h.view(4, 1, 10, 1000);
    text(5, 1, "hello there", 6);
    h.commit();
    EXPECT_EQ(h.node(2).last_frame[3], 18.0f);
    EXPECT_EQ(h.node(5).last_frame[1], 1018.0f);

    h.core.set_resizing(true);
    h.core.set_viewport(50, 300);
    h.commit();
    EXPECT_EQ(h.node(2).last_frame[3], 35.0f) << "near: wrapped into two lines now";
    EXPECT_FALSE(leaf(2).stale);
    EXPECT_EQ(h.node(5).last_frame[3], 18.0f) << "far: keeps its old size";
    EXPECT_TRUE(leaf(5).stale);

    h.core.set_resizing(false);
    h.commit();
    EXPECT_EQ(h.node(5).last_frame[3], 35.0f) << "laid out when the resize ends";
    EXPECT_FALSE(leaf(5).stale);
}

}  // namespace
}  // namespace kiv_core
