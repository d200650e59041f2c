// The sankey's props: names in order, decoders and their messages, defaults, set by name and what
// counts as a change, and the reading of the links table; a prop set given to a made sankey or
// treemap after its view.

#include "kiv-base/plot/sankey/props.h"
#include "kiv-base/plot/sankey/sankey.h"
#include "kiv-base/plot/treemap/treemap.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <limits>
#include <string>
#include <vector>

namespace kiv_base::plot::sankey {
namespace {

using kiv_base::testing::prop_row;
using kiv_base::testing::row_names;
using kiv_base::testing::ScriptValues;
using kiv_core::element::call::AnyValue;

TEST(SankeyProps, TheListNamesItsPropsInOrder) {
    kiv_core::element::component::TsTypes types;
    const auto rows = SankeyProps::spec(types);
    EXPECT_EQ(row_names(rows),
              (std::vector<std::string>{"links", "nodeWidth", "nodePadding", "nodeAlign", "iterations", "valueScale",
                                        "minLinkWidth", "nodeCornerRadius", "nodeClass", "nodeStyle", "linkClass",
                                        "linkStyle", "linkBackgroundClass", "linkBackgroundStyle", "hoverDim",
                                        "nodeLabel", "valueLabel", "nodeLabelClass", "nodeLabelStyle",
                                        "valueLabelClass", "valueLabelStyle"}));
    EXPECT_FALSE(rows[0].optional) << "only `links` is required";
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_TRUE(rows[i].optional) << rows[i].name;
}

TEST(SankeyProps, DecodersRefuseWithTheirMessages) {
    kiv_core::element::component::TsTypes types;
    const auto rows = SankeyProps::spec(types);
    ScriptValues js;
    const struct {
        const char* prop;
        const char* json;
        const char* message;
    } cases[] = {
        {"links", R"("rows")", R"(expected an array of objects, got "rows")"},
        {"nodeAlign", R"("Center")", R"(expected one of "left" | "right" | "center" | "justify", got "Center")"},
        {"nodeAlign", "2", R"(expected one of "left" | "right" | "center" | "justify", got 2)"},
        {"valueScale", R"("log")", R"(expected one of "linear" | "sqrt", got "log")"},
        {"iterations", "2.5", "(refused)"},
        {"iterations", "-1", "(refused)"},
        {"nodeWidth", R"("8")", R"(expected a number, got "8")"},
        {"nodeClass", "5", "expected classes or a function of a row, got 5"},
        {"linkClass", "[]", "expected classes or a function of a row, got []"},
        {"nodeLabel", "5", "expected a field name or a function of a row, got 5"},
        {"valueLabel", R"("{value}")", R"(expected a function of a row and its value, got "{value}")"},
        {"nodeLabelClass", "3", "expected a string, got 3"},
    };
    for (const auto& c : cases) {
        const std::string got = js.refusal(prop_row(rows, c.prop), c.json);
        if (std::string(c.message) == "(refused)") EXPECT_NE(got, "(decoded)") << c.prop << " " << c.json;
        else EXPECT_EQ(got, c.message) << c.prop;
    }
    EXPECT_EQ(*js.decoded<SankeyAlign>(prop_row(rows, "nodeAlign"), R"("center")"), SankeyAlign::Center);
    EXPECT_EQ(*js.decoded<SankeyValueScale>(prop_row(rows, "valueScale"), R"("sqrt")"), SankeyValueScale::Sqrt);
    EXPECT_EQ(*js.decoded<uint32_t>(prop_row(rows, "iterations"), "0"), 0u);
    EXPECT_EQ(*js.decoded<uint32_t>(prop_row(rows, "iterations"), "4294967295"), 4294967295u);
    EXPECT_EQ(js.decoded<Points>(prop_row(rows, "nodeWidth"), "-5")->value, -5.0f);
    for (const char* prop : {"nodeClass", "linkClass", "linkBackgroundClass", "nodeLabel", "valueLabel"})
        EXPECT_EQ(js.refusal(prop_row(rows, prop), "null"), "(decoded)") << prop;
    const auto links = js.decoded<SankeyLinks>(prop_row(rows, "links"), R"([{"source":0,"target":1,"value":3}])");
    ASSERT_TRUE(links);
    EXPECT_EQ(links->rows.len, 1u);
}

TEST(SankeyProps, DefaultsAndSetByName) {
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto props = SankeyProps::initial();
    EXPECT_EQ(props.links.get_untracked().rows.len, 0u);
    EXPECT_EQ(props.node_width.get_untracked().value, 24);
    EXPECT_EQ(props.node_padding.get_untracked().value, 8);
    EXPECT_EQ(props.node_align.get_untracked(), SankeyAlign::Justify);
    EXPECT_EQ(props.iterations.get_untracked(), 6u);
    EXPECT_EQ(props.value_scale.get_untracked(), SankeyValueScale::Linear);
    EXPECT_EQ(props.min_link_width.get_untracked().value, 1);
    EXPECT_EQ(props.node_corner_radius.get_untracked().value, 0);
    EXPECT_EQ(props.hover_dim.get_untracked().value, 0);
    EXPECT_FALSE(props.node_class.get_untracked() || props.link_class.get_untracked() ||
                 props.link_background_class.get_untracked() || props.node_label.get_untracked() ||
                 props.value_label.get_untracked() || props.node_label_class.get_untracked() ||
                 props.value_label_class.get_untracked());

    EXPECT_EQ(props.set("nodewidth", std::nullopt).error().message(), "unknown prop `nodewidth`");
    EXPECT_EQ(props.set("iterations", AnyValue::of<double>(3)).error().message(),
              "`iterations`: a value of another type");
    ASSERT_TRUE(props.set("iterations", AnyValue::of<uint32_t>(10)));
    EXPECT_EQ(*props.set("iterations", std::nullopt), true) << "removing it puts 6 back";
    EXPECT_EQ(props.iterations.get_untracked(), 6u);
    EXPECT_EQ(*props.set("iterations", std::nullopt), false) << "already 6";

    // Class names count as a change once; functions and other forms by identity.
    const auto classes = std::optional<RowClass>(RowClass::classes("fill-sky-500"));
    EXPECT_EQ(*props.set("nodeClass", AnyValue::of(classes)), true);
    EXPECT_EQ(*props.set("nodeClass", AnyValue::of(classes)), false);
    const auto native = std::optional<SankeyLinkClass>(SankeyLinkClass{RowClass::native([](size_t) { return SharedString("a"); })});
    EXPECT_EQ(*props.set("linkClass", AnyValue::of(native)), true);
    EXPECT_EQ(*props.set("linkClass", AnyValue::of(native)), false);
    EXPECT_EQ(*props.set("linkClass", AnyValue::of(std::optional<SankeyLinkClass>())), true);
    EXPECT_FALSE(props.link_class.get_untracked());
    const auto label = std::optional<SankeyValueLabel>(SankeyValueLabel::native([](size_t, double) { return SharedString("v"); }));
    EXPECT_EQ(*props.set("valueLabel", AnyValue::of(label)), true);
    EXPECT_EQ(*props.set("valueLabel", AnyValue::of(label)), false);
    EXPECT_EQ(*props.set("valueLabel", std::nullopt), true);
}

TEST(SankeyProps, LinksTableReading) {
    using Columns = std::vector<std::pair<SharedString, std::vector<double>>>;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto read = [](Columns columns) { return read_links(Rows::from_columns(std::move(columns))); };
    const auto good = read({{"source", {0, -0.0, 4294967295.0}}, {"target", {1, 2, 3}}, {"value", {5, nan, -2}}});
    ASSERT_TRUE(std::holds_alternative<std::vector<layout::Link>>(good));
    EXPECT_EQ(std::get<0>(good), (std::vector<layout::Link>{{0, 1, 5}, {0, 2, 0}, {4294967295u, 3, 0}}));
    // Without a value column every value is 0.
    EXPECT_EQ(std::get<0>(read({{"source", {0}}, {"target", {1}}})), (std::vector<layout::Link>{{0, 1, 0}}));
    struct Case {
        Columns columns;
        uint64_t bad;
    };
    const Case cases[] = {
        {{{"source", {0, 1.5}}, {"target", {1, 2}}}, 1},
        {{{"source", {0, 1}}, {"target", {1, -1}}}, 1},
        {{{"source", {inf}}, {"target", {1}}}, 0},
        {{{"source", {0, 4294967296.0}}, {"target", {1, 1}}}, 1},
        {{{"source", {0, 1}}}, 0},
        {{{"source", {0, nan, 2.5}}, {"target", {1, 1, 1}}}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(std::get<BadLink>(read(c.columns)), BadLink{c.bad});
    // A million links with the bad one last: one read, the last row named.
    std::vector<double> s(1000000, 0), t(1000000, 1);
    t.back() = -1;
    EXPECT_EQ(std::get<BadLink>(read({{"source", s}, {"target", t}})), BadLink{999999});
}

TEST(SankeyProps, TheLayoutLogsEachProblemOnce) {
    kiv_core::log::Capture capture;
    LayoutLog log;
    layout::Generator g;
    using Links = std::variant<std::vector<layout::Link>, BadLink>;
    const Links cycle = std::vector<layout::Link>{{0, 1, 1}, {1, 0, 1}};
    const Links fine = std::vector<layout::Link>{{0, 1, 1}};
    const Links far = std::vector<layout::Link>{{0, 7, 1}};
    EXPECT_FALSE(lay_out(0, 100, g, 2, cycle, log)) << "no size: nothing, and nothing logged";
    EXPECT_FALSE(lay_out(100, 100, g, 2, cycle, log));
    EXPECT_FALSE(lay_out(100, 100, g, 2, cycle, log));
    g.node_width = 10;  // another input, the same problem
    EXPECT_FALSE(lay_out(100, 100, g, 2, cycle, log));
    EXPECT_FALSE(lay_out(100, 100, g, 2, far, log));
    EXPECT_FALSE(lay_out(100, 100, g, 2, Links(BadLink{3}), log));
    const auto graph = lay_out(100, 100, g, 2, fine, log);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->nodes[1].x1, 100);
    EXPECT_FALSE(lay_out(100, 100, g, 2, cycle, log));
    EXPECT_FALSE(lay_out(100, 100, g, layout::Generator::MAX_NODES * 10, {}, log));
    // Passes past the cap: logged once while the number stays.
    g.iterations = 4294967295u;
    EXPECT_TRUE(lay_out(100, 100, g, 2, fine, log));
    EXPECT_TRUE(lay_out(100, 100, g, 2, fine, log));
    EXPECT_EQ(capture.messages("kiv_base::plot::sankey"),
              (std::vector<std::string>{
                  "`Sankey` draws nothing: its links make a cycle",
                  "`Sankey` draws nothing: a link names row 7, and the plot has 2",
                  "`Sankey` draws nothing: link 3's `source` or `target` is not the index of a row",
                  "`Sankey` draws nothing: its links make a cycle",
                  "`Sankey` draws nothing: 100000 nodes and 0 links, more than the 10000 and 50000 it lays out",
                  "`Sankey` relaxes its layout at most 1000 times; `iterations` 4294967295 runs 1000",
              }));
}

}  // namespace
}  // namespace kiv_base::plot::sankey

namespace kiv_base::plot {
namespace {

// A prop set handed to a made sankey or treemap changes nothing and is said in the log; one before
// the view is taken.
TEST(ChartInstances, PropsGivenAfterTheViewAreRefusedAndSaid) {
    namespace component = kiv_core::element::component;
    kiv_core::element::reactive::Runtime rt;
    auto entered = rt.enter();
    const struct {
        const char* type;
        std::unique_ptr<component::AnyInstance> (*make)();
        std::function<std::unique_ptr<kiv_core::element::builder::AnyProps>()> props;
    } cases[] = {
        {"kiv_base::plot::sankey::Sankey", &component::make_instance<sankey::Sankey>,
         [] {
             auto p = sankey::SankeyProps::initial();
             p.node_width = Prop<Points>(Points(30));
             return std::make_unique<kiv_core::element::builder::PropsBox<sankey::SankeyProps>>(std::move(p));
         }},
        {"kiv_base::plot::treemap::Treemap", &component::make_instance<treemap::Treemap>,
         [] {
             auto p = treemap::TreemapProps::initial();
             p.ratio = Prop<double>(3.0);
             return std::make_unique<kiv_core::element::builder::PropsBox<treemap::TreemapProps>>(std::move(p));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        kiv_core::log::Capture capture;
        auto inst = c.make();
        inst->place(7, kiv_core::element::reactive::Owner::detached());
        inst->set_props(*c.props());
        EXPECT_TRUE(capture.messages("js").empty());
        (void)inst->view();
        inst->set_props(*c.props());
        EXPECT_EQ(capture.messages("js"), (std::vector<std::string>{std::string(c.type) + ": props given after its view was made"}));
        inst->cleanup();
    }
}

}  // namespace
}  // namespace kiv_base::plot
