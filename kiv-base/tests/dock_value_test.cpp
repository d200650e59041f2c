// The dock layout JSON: every decoding message with its path, the nesting and size limits, the
// conversion into normalized trees (ids reserved and de-duplicated, repeated panels dropped with a
// warning, sizes and docks sanitized) and the encoding back, key order included.

#include "dock_support.h"

#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_base::dock::testing {
namespace {

using kiv_core::element::Json;
using value::DockAreaLayout;

// A center of `levels` splits nested in one another, alternating axes, a group at the bottom.
std::string dock_nested_json(size_t levels) {
    std::string open, close;
    for (size_t i = 0; i < levels; ++i) {
        open += fmt::format(R"({{"type":"split","axis":"{}","children":[)", i % 2 ? "vertical" : "horizontal");
        close += "]}";
    }
    return R"({"center":)" + open + R"({"type":"tabs","panels":["deep"]})" + close + "}";
}

TEST(DockLayoutJson, DecodingFailsWithTheFirstErrorAndItsPath) {
    struct Row {
        std::string json;
        std::string message;
    };
    const std::vector<Row> rows = {
        {R"([])", "expected an object, got []"},
        {R"({})", "`center` is missing"},
        {R"({"center":null})", "`center` is missing"},
        {R"({"center":5})", "`center`: expected a DockNode, got 5"},
        {R"({"center":{"panels":[]}})", "`center`: `type` is missing"},
        {R"({"center":{"type":3}})", "`center`: `type`: expected a string, got 3"},
        {R"({"center":{"type":"Tabs","panels":[]}})", R"(`center`: `type`: expected "split" or "tabs", got "Tabs")"},
        {R"({"center":{"type":"a\"b"}})", R"(`center`: `type`: expected "split" or "tabs", got "a\"b")"},
        {R"({"center":{"type":"tabs"}})", "`center`: `panels` is missing"},
        {R"({"center":{"type":"tabs","panels":"a"}})", R"(`center`: `panels`: expected an array, got "a")"},
        {R"({"center":{"type":"tabs","panels":["a",1]}})", "`center`: `panels`: [1]: expected a string, got 1"},
        {R"({"center":{"type":"tabs","panels":[],"activeIndex":-1}})",
         "`center`: `activeIndex`: expected an integer that fits usize, got -1"},
        {R"({"center":{"type":"tabs","panels":[],"activeIndex":"0"}})",
         R"(`center`: `activeIndex`: expected a number, got "0")"},
        {R"({"center":{"type":"tabs","id":1.5,"panels":[]}})", "`center`: `id`: expected an integer that fits u64, got 1.5"},
        {R"({"center":{"type":"tabs","id":-3,"panels":[]}})", "`center`: `id`: expected an integer that fits u64, got -3"},
        {R"({"center":{"type":"split","children":[]}})", "`center`: `axis` is missing"},
        {R"({"center":{"type":"split","axis":"diagonal","children":[]}})",
         R"(`center`: `axis`: expected one of "vertical" | "horizontal", got "diagonal")"},
        {R"({"center":{"type":"split","axis":"vertical"}})", "`center`: `children`: expected an array, got undefined"},
        {R"({"center":{"type":"split","axis":"vertical","children":{}}})",
         "`center`: `children`: expected an array, got {}"},
        {R"({"center":{"type":"split","axis":"vertical","children":[{"type":"tabs","panels":[]},7]}})",
         "`center`: `children`: [1]: expected a DockNode, got 7"},
        {R"({"center":{"type":"split","axis":"vertical","children":[{"type":"split","axis":"horizontal","children":[{"type":"tabs","panels":["a",false]}]}]}})",
         "`center`: `children`: [0]: `children`: [0]: `panels`: [1]: expected a string, got false"},
        {R"({"center":{"type":"split","axis":"vertical","children":[],"sizes":[1,"2"]}})",
         R"(`center`: `sizes`: [1]: expected a number, got "2")"},
        {R"({"center":{"type":"split","axis":"vertical","children":[],"sizes":3}})",
         "`center`: `sizes`: expected an array, got 3"},
        {R"({"center":{"type":"tabs","panels":[]},"left":3})", "`left`: expected an object, got 3"},
        {R"({"center":{"type":"tabs","panels":[]},"right":{}})", "`right`: `layout` is missing"},
        {R"({"center":{"type":"tabs","panels":[]},"bottom":{"layout":{"type":"tabs","panels":[]},"size":"big"}})",
         R"(`bottom`: `size`: expected a number, got "big")"},
        {R"({"center":{"type":"tabs","panels":[]},"left":{"layout":{"type":"tabs","panels":[]},"open":1}})",
         "`left`: `open`: expected a boolean, got 1"},
        {R"({"center":{"type":"tabs","panels":[]},"left":{"layout":{"type":"tabs","panels":[]},"collapsible":"no"}})",
         R"(`left`: `collapsible`: expected a boolean, got "no")"},
        {R"({"center":{"type":"tabs","panels":[]},"left":{"layout":{"type":"tab"}}})",
         R"(`left`: `layout`: `type`: expected "split" or "tabs", got "tab")"},
        {R"({"center":{"type":"tabs","panels":[1]},"left":{"layout":5}})", "`center`: `panels`: [0]: expected a string, got 1"},
        {"{\"center\":", "a dock layout that is not valid JSON"},
    };
    for (const auto& row : rows) EXPECT_EQ(layout_error(row.json), row.message) << row.json;
}

TEST(DockLayoutJson, ThirtyTwoLevelsBelowTheRootDecodeAndThirtyThreeDoNot) {
    EXPECT_EQ(layout_error(dock_nested_json(32)), "decoded");
    std::string expected = "a DockNode nested deeper than 32";
    for (int i = 0; i < 33; ++i) expected = "`children`: [0]: " + expected;
    EXPECT_EQ(layout_error(dock_nested_json(33)), "`center`: " + expected);
    EXPECT_EQ(layout_error(dock_nested_json(32)), "decoded");

    // A deep region layout reads the same, depth counted from the region's root.
    const std::string region = dock_nested_json(33).substr(std::string(R"({"center":)").size());
    const std::string with_dock =
        R"({"center":{"type":"tabs","panels":[]},"left":{"layout":)" + region.substr(0, region.size() - 1) + "}}";
    EXPECT_EQ(layout_error(with_dock), "`left`: `layout`: " + expected);
}

TEST(DockLayoutJson, HostileTextFailsWithAClearMessage) {
    EXPECT_EQ(layout_error(dock_nested_json(10000)), "a dock layout nests brackets deeper than 70");
    EXPECT_EQ(layout_error(std::string(1000000, '[') + std::string(1000000, ']')),
              "a dock layout nests brackets deeper than 70");
    std::string big = R"({"center":{"type":"tabs","panels":[")" + std::string(10 * 1024 * 1024, 'x') + R"("]}})";
    EXPECT_EQ(layout_error(big), "a dock layout of more than 4194304 bytes of JSON");
    // Brackets inside strings are text, not nesting.
    EXPECT_EQ(layout_error(R"({"center":{"type":"tabs","panels":[")" + std::string(500, '[') + R"("]}})"), "decoded");
}

TEST(DockLayoutJson, ADocumentHoldsAtMostTheBudgetOfNodesPanelsAndSizes) {
    auto group_of = [](size_t panels) {
        std::string list;
        for (size_t i = 0; i < panels; ++i) list += fmt::format("{}\"p{}\"", i ? "," : "", i);
        return R"({"center":{"type":"tabs","panels":[)" + list + "]}}";
    };
    EXPECT_EQ(layout_error(group_of(99999)), "decoded");
    EXPECT_EQ(layout_error(group_of(100000)), "`center`: `panels`: a dock layout holds more than 100000 nodes, panels and sizes");

    // Many small groups count node by node.
    std::string children;
    for (size_t i = 0; i < 50000; ++i) children += fmt::format("{}{{\"type\":\"tabs\",\"panels\":[\"g{}\"]}}", i ? "," : "", i);
    const std::string many = R"({"center":{"type":"split","axis":"vertical","children":[)" + children + "]}}";
    EXPECT_EQ(layout_error(many), "`center`: `children`: [49999]: `panels`: a dock layout holds more than 100000 nodes, panels and sizes");

}

TEST(DockLayoutJson, LargeLayoutsLoad) {
    std::string list;
    for (size_t i = 0; i < 10000; ++i) list += fmt::format("{}\"panel-{}\"", i ? "," : "", i);
    auto one_group = area::Area::from_layout(layout_of(R"({"center":{"type":"tabs","panels":[)" + list + "]}}"));
    EXPECT_EQ(one_group.panels().size(), 10000u);

    std::string children;
    for (size_t i = 0; i < 1500; ++i)
        children += fmt::format("{}{{\"type\":\"tabs\",\"panels\":[\"a{}\",\"b{}\"],\"activeIndex\":1}}", i ? "," : "", i, i);
    auto groups = area::Area::from_layout(
        layout_of(R"({"center":{"type":"split","axis":"horizontal","children":[)" + children + "]}}"));
    EXPECT_EQ(groups.groups().size(), 1500u);
    EXPECT_EQ(groups.groups().back().active, 1u);
}

TEST(DockLayoutJson, ConversionKeepsUniqueIdsAndDropsRepeatedPanels) {
    kiv_core::log::Capture capture;
    const DockAreaLayout layout = layout_of(R"({
        "center": {"type":"split","id":7,"axis":"horizontal","children":[
            {"type":"tabs","id":7,"panels":["a","b","a"]},
            {"type":"tabs","panels":["c"]}]},
        "left": {"layout":{"type":"split","axis":"vertical","children":[
            {"type":"tabs","id":900,"panels":["c"]},
            {"type":"tabs","id":901,"panels":["d"]}]}}})");
    const NodeId before = layout::NEXT_NODE_ID.load();
    auto trees = layout.to_trees();
    EXPECT_GE(layout::NEXT_NODE_ID.load(), std::max<NodeId>(before, 902));
    const auto& center = trees.center;
    const auto ids = ids_of(center.root);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], 7u) << "the first node with id 7 keeps it";
    EXPECT_NE(ids[1], 7u) << "the second gets a fresh id";
    EXPECT_GT(ids[1], 901u);
    EXPECT_EQ(center.panels(), (std::vector<PanelId>{"a", "b", "c"}));
    ASSERT_EQ(trees.docks.size(), 1u);
    EXPECT_EQ(describe(std::get<1>(trees.docks[0])), "T901(d*)")
        << "the dock's group loses `c` to the center and is dropped, the single child becomes the root";
    EXPECT_EQ(capture.messages("kiv_base::dock::value"),
              (std::vector<std::string>{"dock layout: panel `a` is listed more than once",
                                        "dock layout: panel `c` is listed more than once"}));
}

TEST(DockLayoutJson, IdsScriptsCannotHoldExactlyAreReplaced) {
    const NodeId before = layout::NEXT_NODE_ID.load();
    const auto layout = kiv_core::element::json_host::from_json<DockAreaLayout>(
        Json{{"center", {{"type", "tabs"}, {"id", 18446744073709549568.0}, {"panels", Json::array({"a"})}}},
             {"left", {{"layout", {{"type", "tabs"}, {"id", 9007199254740992.0}, {"panels", Json::array({"b"})}}}}}});
    ASSERT_TRUE(layout.has_value()) << layout.error().message();
    auto area = area::Area::from_layout(*layout);
    EXPECT_LT(layout::NEXT_NODE_ID.load(), before + 10) << "the counter is not pushed to the top";
    EXPECT_LT(area.center.root.as_split()->children[0].id, NodeId{1} << 53);
    EXPECT_LT(area.docks[0].tree.root.id, NodeId{1} << 53);
    auto exact = layout_of(R"({"center":{"type":"tabs","id":9007199254740991,"panels":[]}})");
    EXPECT_EQ(exact.center.id(), std::optional<NodeId>(9007199254740991u));
}

// Ids given as JSON text are read exactly: up to 2^53 − 1 an id stays, above it (to 2^64 − 1) the
// node gets a fresh id, and what is no u64 refuses the layout with the id's message.
TEST(DockLayoutJson, IdsInJsonTextAreReadExactly) {
    const struct {
        const char* id;
        bool kept;
        const char* error;  // "" when the layout decodes
    } rows[] = {
        {"9007199254740991", true, ""},
        {"9007199254740992", false, ""},
        {"9007199254740993", false, ""},
        {"18446744073709551615", false, ""},
        {"18446744073709551616", false, "`center`: `children`: [0]: `id`: expected an integer that fits u64, got 1.8446744073709552e+19"},
        {"-1", false, "`center`: `children`: [0]: `id`: expected an integer that fits u64, got -1"},
        {"1.5", false, "`center`: `children`: [0]: `id`: expected an integer that fits u64, got 1.5"},
        {"\"1e3\"", false, "`center`: `children`: [0]: `id`: expected a number, got \"1e3\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const std::string text = fmt::format(
            R"({{"center":{{"type":"split","axis":"horizontal","children":[{{"type":"tabs","id":{},"panels":["a"]}},{{"type":"tabs","id":7,"panels":["b"]}}]}}}})",
            row.id);
        if (*row.error) {
            EXPECT_EQ(layout_error(text), row.error);
            const auto parsed = kiv_core::element::json_host::from_json<DockAreaLayout>(Json::parse(text));
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().message(), row.error) << "a parsed document reads the same";
            continue;
        }
        for (const auto& layout : {layout_of(text), kiv_core::element::json_host::from_json<DockAreaLayout>(Json::parse(text)).value()}) {
            const auto* split = std::get_if<value::DockNode::Split>(&layout.center.value);
            ASSERT_TRUE(split);
            ASSERT_EQ(split->children.size(), 2u);
            if (row.kept) {
                // Kept as decoded (converting would raise the process's id counter to it).
                EXPECT_EQ(split->children[0].id(), std::optional<NodeId>(std::stoull(row.id)));
                continue;
            }
            EXPECT_EQ(split->children[0].id(), std::nullopt) << "no id kept";
            auto area = area::Area::from_layout(layout);
            const auto& children = area.center.root.as_split()->children;
            ASSERT_EQ(children.size(), 2u);
            EXPECT_LT(children[0].id, NodeId{1} << 53) << "a fresh id";
            EXPECT_EQ(children[1].id, 7u) << "the rest of the layout stays";
        }
        EXPECT_LT(layout::NEXT_NODE_ID.load(), NodeId{1} << 53) << "the counter is not pushed past what scripts hold";
    }
}

TEST(DockLayoutJson, SizesAndDocksAreSanitized) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        Json sizes;
        std::string center;
    };
    const std::vector<Row> rows = {
        {Json::array({100, -5}), "H1[T2(a*):100,T3(b*):-,T4(c*):-]"},
        {Json::array({1, 2, 3, 4}), "H1[T2(a*):1,T3(b*):2,T4(c*):3]"},
        {Json(), "H1[T2(a*):-,T3(b*):-,T4(c*):-]"},
        {Json::array({0, nullptr, 2.5}), "H1[T2(a*):-,T3(b*):-,T4(c*):2.5]"},
        {Json::array({inf, 1e39, 7}), "H1[T2(a*):-,T3(b*):-,T4(c*):7]"},
    };
    for (const auto& row : rows) {
        Json center = {{"type", "split"}, {"id", 1}, {"axis", "horizontal"},
                       {"children", Json::array({{{"type", "tabs"}, {"id", 2}, {"panels", Json::array({"a"})}},
                                                 {{"type", "tabs"}, {"id", 3}, {"panels", Json::array({"b"})}},
                                                 {{"type", "tabs"}, {"id", 4}, {"panels", Json::array({"c"})}}})}};
        if (!row.sizes.is_null()) center["sizes"] = row.sizes;
        auto layout = kiv_core::element::json_host::from_json<DockAreaLayout>(Json{{"center", center}});
        ASSERT_TRUE(layout.has_value()) << layout.error().message();
        EXPECT_EQ(describe(area::Area::from_layout(*layout)), row.center) << row.sizes.dump();
    }

    struct DockRow {
        Json region;
        std::string dock;
    };
    const std::vector<DockRow> docks = {
        {{{"size", 40}}, "T5(x*) 100 open"},
        {Json::object(), "T5(x*) 200 open"},
        {{{"size", inf}}, "T5(x*) 200 open"},
        {{{"size", 350.5}, {"open", false}, {"collapsible", false}}, "T5(x*) 350.5 closed fixed"},
    };
    for (const auto& row : docks) {
        Json region = row.region;
        region["layout"] = {{"type", "tabs"}, {"id", 5}, {"panels", Json::array({"x"})}};
        auto layout = kiv_core::element::json_host::from_json<DockAreaLayout>(
            Json{{"center", {{"type", "split"}, {"id", 1}, {"axis", "vertical"}, {"children", Json::array()}}},
                 {"left", region}});
        ASSERT_TRUE(layout.has_value()) << layout.error().message();
        EXPECT_EQ(describe(area::Area::from_layout(*layout)), "V1[] left=" + row.dock) << row.region.dump();
    }
}

TEST(DockLayoutJson, EncodingWritesEveryIdAndKeyInOrder) {
    const std::string source = R"({"center":{"type":"tabs","id":3,"panels":["a","b"],"activeIndex":1},"bottom":null,)"
                               R"("right":{"layout":{"type":"split","id":4,"axis":"vertical","children":[)"
                               R"({"type":"tabs","id":5,"panels":["c"]},{"type":"tabs","id":6,"panels":["d"]}],)"
                               R"("sizes":[null,120]},"size":250,"open":false}})";
    auto area = area::Area::from_layout(layout_of(source));
    const NodeId root = area.center.root.id;
    const std::string expected = fmt::format(
        R"({{"center":{{"type":"split","id":{},"axis":"horizontal","children":[{{"type":"tabs","id":3,)"
        R"("panels":["a","b"],"activeIndex":1}}],"sizes":[null]}},"right":{{"layout":{{"type":"split","id":4,)"
        R"("axis":"vertical","children":[{{"type":"tabs","id":5,"panels":["c"],"activeIndex":0}},)"
        R"({{"type":"tabs","id":6,"panels":["d"],"activeIndex":0}}],"sizes":[null,120]}},"size":250,"open":false,)"
        R"("collapsible":true}}}})",
        root);
    const Json encoded = value::layout_to_json(area.to_layout());
    EXPECT_EQ(encoded.dump(), expected);

    // Decoded again, the document gives an equal area with the same ids.
    auto again = area::Area::from_layout(layout_of(encoded.dump()));
    EXPECT_EQ(again, area);
    EXPECT_EQ(value::layout_to_json(again.to_layout()).dump(), expected);

    // A script is handed the same document, fractional sizes and every flag included.
    auto sized = area;
    sized.docks.front().dock.size = 250.5f;
    sized.docks.front().dock.collapsible = false;
    kiv_core::element::JsonHost host;
    auto written = kiv_core::element::value::JsValue<DockAreaLayout>::to_js(sized.to_layout(), host);
    ASSERT_TRUE(written.has_value());
    auto through_host = host.to_json(written->raw());
    ASSERT_TRUE(through_host.has_value());
    EXPECT_EQ(value::layout_to_json(sized.to_layout()).dump(), through_host->dump());
}

TEST(DockLayoutJson, DecodedValuesCompareStructurally) {
    const auto a = layout_of(R"({"center":{"type":"split","axis":"vertical","children":[],"sizes":[1]},"left":null})");
    const auto b = layout_of(R"({"center":{"type":"split","axis":"vertical","children":[],"sizes":[1]}})");
    EXPECT_EQ(a, b) << "a null dock and a missing one are the same";
    EXPECT_FALSE(a.left.has_value());
    EXPECT_NE(a, layout_of(R"({"center":{"type":"split","id":0,"axis":"vertical","children":[],"sizes":[1]}})"));
    EXPECT_NE(a, layout_of(R"({"center":{"type":"split","axis":"horizontal","children":[],"sizes":[1]}})"));
    EXPECT_NE(a, layout_of(R"({"center":{"type":"split","axis":"vertical","children":[],"sizes":[null]}})"));
    const auto tabs_only = layout_of(R"({"center":{"type":"tabs","panels":["a"]},"future":{"ignored":true}})");
    EXPECT_EQ(std::get<value::DockNode::Tabs>(tabs_only.center.value).active_index, 0u);
    const auto swapped = tabs_only.with_dock(DockPlacement::Center, value::DockRegion{b.center, Points(5), false, false});
    EXPECT_EQ(swapped.center, b.center);
    EXPECT_FALSE(swapped.left.has_value());
}

}  // namespace
}  // namespace kiv_base::dock::testing
