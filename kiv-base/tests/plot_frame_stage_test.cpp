// The plot frame on the widget stage where what it does shows only through host events, the log or
// the mounted tree: the arrow keys over a reversed x axis, the warnings its parts give once, a grid
// of a million values, the pointer over a million rows, and where labels and tick marks mount.

#include "kiv-base/plot/axis.h"
#include "kiv-base/plot/grid.h"
#include "kiv-base/plot/label.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

namespace builder = kiv_core::element::builder;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;

// A 240 × 160 plot over `rows` rows of one field "v", its x scale `x`, noting "hoverChange".
builder::ElNode plot_frame_page(const Notes& notes, Rows rows, std::optional<scale::Scale> x,
                                std::vector<builder::ElNode> children = {}) {
    PlotProps props = PlotProps::initial();
    props.data = Prop<Rows>(std::move(rows));
    props.x_scale = Prop<std::optional<scale::Scale>>(std::move(x));
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("plot"));
    auto listener = builder::Listener<PlotEvent>::of_event([notes](const PlotEvent& e) {
        notes.add(e.index ? fmt::format("hoverChange {}", *e.index) : std::string("hoverChange none"));
    });
    auto plot = ComponentElement<Plot>(std::move(props)).on_event(listener).into_element();
    for (auto& c : children) plot.children.push_back(std::move(c));
    return builder::View()
        .app_class(SharedString("flex-col w-[280px] h-[200px] p-[20px]"))
        .child(builder::View()
                   .test_id("frame")
                   .app_class(SharedString("grid w-[240px] h-[160px]"))
                   .child(std::move(plot)))
        .into_element();
}

// Over a reversed x axis row 0 stands at the right: "left" moves to the row drawn further left,
// a higher row, while Home, End and the accessibility actions keep their row order.
TEST(PlotFrameStage, TheArrowsStepTheOtherWayOverAReversedXAxis) {
    namespace key = kiv_host::window::key;
    scale::BandScale band;
    band.reverse = true;
    const std::pair<const char*, scale::Scale> scales[] = {
        {"point", scale::Scale{scale::PointScale{true}}},
        {"band", scale::Scale{band}},
    };
    for (const auto& [name, x] : scales) {
        SCOPED_TRACE(name);
        WidgetStage stage(
            [x](const Notes& notes) {
                return plot_frame_page(notes, Rows::from_columns({{"v", {3, 7, 2, 9, 5}}}), x);
            },
            {.width = 280, .height = 200});
        ASSERT_TRUE(stage.started()) << stage.listing();
        ASSERT_TRUE(stage.tab());
        // The step each key gives; none where nothing changes and nothing is reported.
        const struct {
            uint16_t code;
            const char* note;
        } steps[] = {
            {key::RIGHT, "hoverChange 4"},  // nothing highlighted: "right" takes the rightmost, row 4
            {key::RIGHT, "hoverChange 3"},
            {key::LEFT, "hoverChange 4"},
            {key::LEFT, nullptr},  // row 4 is drawn leftmost: no wrap
            {key::HOME, "hoverChange 0"},
            {key::RIGHT, nullptr},  // row 0 is drawn rightmost
            {key::LEFT, "hoverChange 1"},
            {key::LEFT, "hoverChange 2"},
            {key::END, "hoverChange 4"},
            {key::UP, nullptr},  // no mark steps on its own: up and down are not bound
            {key::DOWN, nullptr},
            {key::ESCAPE, "hoverChange none"},
            {key::ESCAPE, nullptr},
        };
        for (const auto& s : steps) {
            stage.clear_notes();
            ASSERT_TRUE(stage.key(s.code));
            EXPECT_EQ(stage.notes(), s.note ? std::vector<std::string>{s.note} : std::vector<std::string>{})
                << s.code << " " << (s.note ? s.note : "none");
        }
        // The actions step the rows in their order whatever the axis's direction.
        std::optional<kiv_base::testing::WidgetView> plot;
        for (const auto& v : stage.views())
            if (v.access.label && v.access.label->view() == "plot") plot = v;
        ASSERT_TRUE(plot) << stage.listing();
        stage.clear_notes();
        ASSERT_TRUE(stage.accessibility_action(plot->id, "increment"));
        ASSERT_TRUE(stage.accessibility_action(plot->id, "increment"));
        ASSERT_TRUE(stage.accessibility_action(plot->id, "decrement"));
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{"hoverChange 0", "hoverChange 1", "hoverChange 0"}));
    }
}

}  // namespace
}  // namespace kiv_base::plot
