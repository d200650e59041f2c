// The values the dock area's render hooks receive: their script objects (keys in order, optional
// keys left out), their equality across types, the placement's strings both ways, and the tab
// value's visible index and displayed tab when options hide panels.

#include "dock_support.h"

#include "kiv-base/dock/dock_area/render_values.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <gtest/gtest.h>

namespace kiv_base::dock::testing {
namespace {

using dock_area::DockDropIndicator;
using dock_area::DockInfo;
using dock_area::DockPanel;
using dock_area::DockPanelOptions;
using dock_area::DockTab;
using dock_area::PlacementValue;
using kiv_core::element::Json;
using kiv_core::ops::Placement;

std::string dock_script_form(const kiv_core::element::renderer::ScriptRenderValue& value) {
    kiv_core::element::JsonHost host;
    auto made = value.render_js(host);
    if (!made) return "error: " + made.error();
    return host.to_json(made->raw())->dump();
}

TEST(DockRenderValues, ScriptFormsKeepTheirKeyOrder) {
    EXPECT_EQ(dock_script_form(DockTab("p", 12, 2, true, false, true)),
              R"({"panel":"p","group":12,"index":2,"active":true,"closable":false,"zoomed":true})");
    EXPECT_EQ(dock_script_form(DockPanel("p")), R"({"id":"p"})");
    EXPECT_EQ(dock_script_form(DockInfo(DockPlacement::Bottom, false, Points(240.5f), true)),
              R"({"placement":"bottom","open":false,"size":240.5,"collapsible":true})");
    EXPECT_EQ(dock_script_form(DockDropIndicator(12, std::nullopt, 3)), R"({"group":12,"index":3})");
    EXPECT_EQ(dock_script_form(DockDropIndicator(12, Placement::Left, std::nullopt)), R"({"group":12,"side":"left"})");
    EXPECT_EQ(dock_script_form(DockDropIndicator(12, std::nullopt, std::nullopt)), R"({"group":12})");
    EXPECT_EQ(dock_script_form(PlacementValue(DockPlacement::Center)), R"("center")");
}

TEST(DockRenderValues, SameComparesFieldsAndNeverAcrossTypes) {
    const DockTab tab("p", 1, 0, true, true, false);
    EXPECT_TRUE(tab.same(DockTab("p", 1, 0, true, true, false)));
    EXPECT_FALSE(tab.same(DockTab("p", 1, 0, true, true, true)));
    EXPECT_FALSE(tab.same(DockPanel("p")));
    EXPECT_TRUE(DockPanel("p").same(DockPanel(PanelId(std::string("p")))));
    EXPECT_FALSE(DockInfo(DockPlacement::Left, true, Points(1), true).same(DockInfo(DockPlacement::Left, true, Points(2), true)));
    EXPECT_FALSE(DockDropIndicator(1, Placement::Top, std::nullopt).same(DockDropIndicator(1, std::nullopt, std::nullopt)));
    EXPECT_FALSE(PlacementValue(DockPlacement::Center).same(PlacementValue(DockPlacement::Left)));
    EXPECT_EQ(dock_area::placement_log_name(DockPlacement::Bottom), "Bottom");
    EXPECT_EQ(dock_area::dock_key(DockPlacement::Right), "right");
}

TEST(DockRenderValues, PlacementsDecodeFromTheirExactStrings) {
    const std::string expectation = R"(one of "center" | "left" | "bottom" | "right")";
    const std::vector<std::pair<Json, std::string>> rows = {
        {"center", "center"}, {"left", "left"}, {"bottom", "bottom"}, {"right", "right"},
        {"Center", "expected " + expectation + R"(, got "Center")"},
        {"top", "expected " + expectation + R"(, got "top")"},
        {0, "expected " + expectation + ", got 0"},
    };
    for (const auto& [json, outcome] : rows) {
        auto decoded = kiv_core::element::json_host::from_json<DockPlacement>(json);
        EXPECT_EQ(decoded ? std::string(state::placement_name(*decoded)) : decoded.error().message(), outcome)
            << json.dump();
    }
}

TEST(DockRenderValues, TabValuesCountVisiblePanelsOnly) {
    const area::Group group{{"a", "h", "b", "c"}, 9, 1, false, DockPlacement::Center};
    const std::vector<DockPanelOptions> options = {{"h", std::nullopt, std::nullopt, false}};
    const dock_area::PanelOptionsIndex index(options);
    struct Row {
        std::string panel;
        size_t index;
        bool active;
    };
    // The active index points at the hidden `h`: the first visible panel is displayed instead.
    const std::vector<Row> rows = {{"a", 0, true}, {"h", 0, false}, {"b", 1, false}, {"c", 2, false}};
    for (const auto& row : rows) {
        auto tab = dock_area::tab_value(group, row.panel, index, true, false);
        ASSERT_TRUE(tab.has_value()) << row.panel;
        EXPECT_EQ(tab->index, row.index) << row.panel;
        EXPECT_EQ(tab->active, row.active) << row.panel;
        EXPECT_EQ(tab->group, 9u);
    }
    EXPECT_EQ(dock_area::tab_value(group, "zz", index, true, false), std::nullopt);

    const std::vector<DockPanelOptions> all_hidden = {{"a", {}, {}, false}, {"h", {}, {}, false},
                                                      {"b", {}, {}, false}, {"c", {}, {}, false}};
    const dock_area::PanelOptionsIndex none_shown(all_hidden);
    EXPECT_EQ(dock_area::displayed_tab(group, none_shown), std::nullopt);
    EXPECT_FALSE(dock_area::tab_value(group, "b", none_shown, true, false)->active);
    const dock_area::PanelOptionsIndex plain(std::vector<DockPanelOptions>{});
    EXPECT_EQ(dock_area::displayed_tab(group, plain), std::optional<size_t>(1));
}

}  // namespace
}  // namespace kiv_base::dock::testing
