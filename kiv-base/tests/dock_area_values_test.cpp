// The dock area's panel options (decoding with its messages, first-entry lookup, the flags'
// defaults), the compact-mode rule at its boundary, and the five events' names and payloads.

#include "dock_support.h"

#include "kiv-base/dock/dock_area/events.h"
#include "kiv-base/dock/dock_area/options.h"
#include "kiv-base/dock/dock_area/target.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_base::dock::testing {
namespace {

using dock_area::DockAreaEvent;
using dock_area::DockPanelOptions;
using kiv_core::element::Json;

std::string dock_options_outcome(const char* json) {
    auto decoded = kiv_core::element::json_host::from_json<std::vector<DockPanelOptions>>(Json::parse(json));
    if (!decoded) return decoded.error().message();
    std::string out;
    for (const auto& o : *decoded) {
        auto flag = [](const std::optional<bool>& f) { return f ? (*f ? "y" : "n") : "-"; };
        out += fmt::format("{}{}:{}{}{}", out.empty() ? "" : " ", o.id.view(), flag(o.closable), flag(o.zoomable),
                           flag(o.visible));
    }
    return out;
}

TEST(DockAreaValues, PanelOptionsDecodeWithTheirMessages) {
    const std::vector<std::pair<const char*, std::string>> rows = {
        {R"([{"id":"a"},{"id":"b","closable":false,"zoomable":true,"visible":null,"other":5}])", "a:--- b:ny-"},
        {R"([])", ""},
        {R"(null)", "expected an array, got null"},
        {R"({"id":"a"})", R"(expected an array, got {"id":"a"})"},
        {R"(["a"])", R"([0]: expected an object, got "a")"},
        {R"([{"id":"a"},{"id":"b"},{"closable":true}])", "[2]: `id` is missing"},
        {R"([{"id":null}])", "[0]: `id` is missing"},
        {R"([{"id":4}])", "[0]: `id`: expected a string, got 4"},
        {R"([{"id":"a","closable":"no"}])", R"([0]: `closable`: expected a boolean, got "no")"},
        {R"([{"id":"a","zoomable":1,"visible":"x"}])", "[0]: `zoomable`: expected a boolean, got 1"},
        {R"([{"id":"a","visible":[]}])", "[0]: `visible`: expected a boolean, got []"},
    };
    for (const auto& [json, outcome] : rows) EXPECT_EQ(dock_options_outcome(json), outcome) << json;
}

TEST(DockAreaValues, TheFirstEntryOfAPanelCountsAndAbsentFlagsAreTrue) {
    const std::vector<DockPanelOptions> panels = {
        {"a", false, std::nullopt, std::nullopt}, {"b", std::nullopt, false, true}, {"a", true, true, false}};
    const dock_area::PanelOptionsIndex index(panels);
    EXPECT_EQ(index.of("a"), panels[0]);
    EXPECT_FALSE(index.of("a").is_closable());
    EXPECT_TRUE(index.of("a").is_visible()) << "the later entry for `a` is ignored";
    EXPECT_FALSE(index.of("b").is_zoomable());
    const auto unlisted = index.of("zz");
    EXPECT_EQ(unlisted, (DockPanelOptions{"zz", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(unlisted.is_closable() && unlisted.is_zoomable() && unlisted.is_visible());

    std::vector<DockPanelOptions> many;
    for (int i = 0; i < 100000; ++i) many.push_back({PanelId(fmt::format("p{}", i)), i % 2 == 0, {}, {}});
    const dock_area::PanelOptionsIndex big(many);
    EXPECT_TRUE(big.of("p99998").is_closable());
    EXPECT_FALSE(big.of("p99999").is_closable());
}

TEST(DockAreaValues, CompactModeBelowSixHundredPoints) {
    struct Row {
        std::optional<bool> compact;
        float own;
        float window;
        bool expected;
    };
    const std::vector<Row> rows = {
        {std::nullopt, 0, 800, false}, {std::nullopt, 0, 599, true},   {std::nullopt, 600, 100, false},
        {std::nullopt, 599.9f, 2000, true}, {std::nullopt, -5, 600, false}, {true, 1200, 1200, true},
        {false, 100, 100, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(dock_area::compact_mode(row.compact, row.own, row.window), row.expected)
            << (row.compact ? (*row.compact ? "true" : "false") : "absent") << " " << row.own << " " << row.window;
}

// A layout change hands the listener the document the layout writer gives, splits, sizes and docks
// included.
TEST(DockAreaValues, ALayoutChangeCarriesTheWritersDocument) {
    const auto layout = layout_of(R"({"center":{"type":"split","id":1,"axis":"horizontal","children":[
        {"type":"tabs","id":2,"panels":["a","b"],"activeIndex":1},{"type":"tabs","id":3,"panels":["c"]}],
        "sizes":[240.5,null]},
        "left":{"layout":{"type":"tabs","id":4,"panels":["l"]},"size":180,"open":false,"collapsible":true}})");
    kiv_core::element::JsonHost host;
    auto written = kiv_core::element::value::JsValue<value::DockAreaLayout>::to_js(layout, host);
    ASSERT_TRUE(written.has_value());
    auto document = host.to_json(written->raw());
    ASSERT_TRUE(document.has_value());
    auto data = DockAreaEvent::layout_change({layout}).data_js(host);
    ASSERT_TRUE(data.has_value()) << data.error();
    EXPECT_EQ(host.to_json(data->raw())->dump(), R"({"layout":)" + document->dump() + "}");
}

TEST(DockAreaValues, EventsCarryTheirNamesAndPayloads) {
    const auto layout = layout_of(R"({"center":{"type":"tabs","id":3,"panels":["a"]}})");
    const std::vector<std::tuple<DockAreaEvent, std::string, std::string>> rows = {
        {DockAreaEvent::layout_change({layout}), "layoutChange",
         R"({"layout":{"center":{"type":"tabs","id":3,"panels":["a"],"activeIndex":0}}})"},
        {DockAreaEvent::panel_active_change({"a", true}), "panelActiveChange", R"({"panel":"a","active":true})"},
        {DockAreaEvent::panel_remove({"b"}), "panelRemove", R"({"panel":"b"})"},
        {DockAreaEvent::zoom_change({PanelId("c")}), "zoomChange", R"({"panel":"c"})"},
        {DockAreaEvent::zoom_change({std::nullopt}), "zoomChange", R"({"panel":null})"},
        {DockAreaEvent::dock_open_change({DockPlacement::Bottom, false}), "dockOpenChange",
         R"({"placement":"bottom","open":false})"},
        {DockAreaEvent::dock_open_change({DockPlacement::Right, true}), "dockOpenChange",
         R"({"placement":"right","open":true})"},
    };
    for (const auto& [event, name, payload] : rows) {
        EXPECT_EQ(event.name(), name);
        kiv_core::element::JsonHost host;
        auto data = event.data_js(host);
        ASSERT_TRUE(data.has_value()) << data.error();
        EXPECT_EQ(host.to_json(data->raw())->dump(), payload) << name;
    }
    kiv_core::element::component::TsTypes types;
    std::vector<std::string> names;
    for (const auto& spec : DockAreaEvent::spec(types)) names.push_back(spec.name);
    EXPECT_EQ(names, (std::vector<std::string>{"layoutChange", "panelActiveChange", "panelRemove", "zoomChange",
                                               "dockOpenChange"}));
}

TEST(DockAreaValues, DropTargetsDecodeAndBecomeInserts) {
    using dock_area::DockTarget;
    using layout::Insert;
    const auto decode = [](const char* json) { return kiv_core::element::json_host::from_json<DockTarget>(Json::parse(json)); };
    const std::vector<std::pair<const char*, std::string>> refusals = {
        {"3", "expected an object, got 3"},
        {R"({})", "`group` is missing"},
        {R"({"group":null,"side":"left"})", "`group` is missing"},
        {R"({"group":-1})", "`group`: expected an integer that fits u64, got -1"},
        {R"({"group":3,"side":"middle"})", R"(`side`: expected one of "top" | "bottom" | "left" | "right", got "middle")"},
        {R"({"group":3,"index":1.5})", "`index`: expected an integer that fits usize, got 1.5"},
        {R"({"group":3,"activate":"yes"})", R"(`activate`: expected a boolean, got "yes")"},
        {R"({"group":3,"size":"wide"})", R"(`size`: expected a number, got "wide")"},
    };
    for (const auto& [json, message] : refusals) {
        auto decoded = decode(json);
        EXPECT_EQ(decoded ? std::string("decoded") : decoded.error().message(), message) << json;
    }
    const std::vector<std::pair<const char*, Insert>> inserts = {
        {R"({"group":3})", Insert{Insert::Tab{3, std::nullopt, true}}},
        {R"({"group":3,"index":0,"activate":false,"side":null})", Insert{Insert::Tab{3, 0, false}}},
        {R"({"group":3,"side":"left","size":240})", Insert{Insert::Split{3, layout::Placement::Left, Points(240)}}},
        {R"({"group":3,"side":"bottom","size":0,"index":4})", Insert{Insert::Split{3, layout::Placement::Bottom, std::nullopt}}},
        {R"({"group":3,"side":"top","size":-20})", Insert{Insert::Split{3, layout::Placement::Top, std::nullopt}}},
        {R"({"group":3,"side":"right","size":1e39})", Insert{Insert::Split{3, layout::Placement::Right, std::nullopt}}},
    };
    for (const auto& [json, insert] : inserts) {
        auto decoded = decode(json);
        ASSERT_TRUE(decoded.has_value()) << json << ": " << decoded.error().message();
        EXPECT_EQ(decoded->to_insert(), insert) << json;
    }
}

}  // namespace
}  // namespace kiv_base::dock::testing
