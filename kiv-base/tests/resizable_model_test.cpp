// The panel size model and the sizing state behind its gestures: the panels' order along the axis,
// their flex records, the handles' places, and the sizes and notifications that drags at a handle
// make, as tables of panel layouts and drags.

#include "kiv-base/resizable/panel.h"
#include "kiv-base/resizable/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::resizable::panel {
namespace {

using Sizes = std::vector<float>;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct PanelSpec {
    float width = 0;  // laid out side by side from x 0; 0 leaves the panel unlaid
    float min = 100;
    std::optional<float> max;
    std::optional<float> size;
    bool fixed = false;
    bool visible = true;
};

// A model of side-by-side panels, with the resize notifications it hands out noted.
struct Row {
    Model model{Axis::Horizontal};
    std::shared_ptr<std::vector<std::string>> told = std::make_shared<std::vector<std::string>>();

    explicit Row(const std::vector<PanelSpec>& specs, bool group_bounds = true, float gap = 0) {
        float x = 0;
        for (size_t i = 0; i < specs.size(); ++i) {
            const PanelSpec& s = specs[i];
            Entry e;
            e.id = i;
            e.props.min_size = Points(s.min);
            if (s.max) e.props.max_size = Points(*s.max);
            if (s.size) e.props.size = Points(*s.size);
            e.props.fixed = s.fixed;
            e.props.visible = s.visible;
            auto told_here = told;
            e.on_resize = std::make_shared<const std::function<void(Points)>>(
                [told_here, i](Points p) { told_here->push_back(std::to_string(i) + ":" + std::to_string(int(p.value))); });
            model.register_panel(std::move(e));
        }
        for (size_t i = 0; i < specs.size(); ++i) {
            if (specs[i].width <= 0 || !specs[i].visible) continue;
            model.set_panel_bounds(i, Bounds{{Points(x), Points(0)}, {Points(specs[i].width), Points(50)}});
            x += specs[i].width + gap;
        }
        if (group_bounds) model.set_bounds(Bounds{{Points(0), Points(0)}, {Points(x - gap), Points(50)}});
    }

    // A whole gesture: start at the handle, the moves (each the translation since the press), end.
    std::optional<Resized> gesture(size_t handle, const std::vector<float>& moves) {
        model.start_drag(handle);
        for (float m : moves) model.drag(Points(m));
        return model.end_drag();
    }
};

Sizes plain(const std::vector<Points>& sizes) {
    Sizes out;
    for (Points p : sizes) out.push_back(p.value);
    return out;
}

struct DragCase {
    const char* name;
    std::vector<PanelSpec> panels;
    size_t handle;
    std::vector<float> moves;
    Sizes expected;  // empty: the gesture reports nothing
    bool group_bounds = true;
};

TEST(PanelModel, DragsMoveRoomBetweenPanelsWithinTheirLimits) {
    const DragCase cases[] = {
        {"grow into the neighbour", {{300}, {500}}, 0, {250}, {550, 250}},
        {"the neighbour stops at its minimum", {{300}, {500}}, 0, {450}, {700, 100}},
        {"the dragged panel stops at its minimum", {{300}, {500}}, 0, {-250}, {100, 700}},
        {"only the last move counts", {{300}, {500}}, 0, {40, 500, 120}, {420, 380}},
        {"farther panels pay when the neighbour is at its minimum", {{200}, {200}, {200}}, 0, {250}, {400, 100, 100}},
        {"a fixed sized panel is passed over",
         {{200}, {200}, {200, 100, std::nullopt, 200, true}},
         0,
         {250},
         {300, 100, 200}},
        {"shrinking below the minimum takes from panels before", {{200}, {200}, {200}}, 1, {-250}, {100, 100, 400}},
        {"the maximum stops growth", {{300, 100, 350}, {500}}, 0, {200}, {350, 450}},
        {"the minimums scale when they do not fit", {{100}, {100}, {50}, {50}}, 0, {-60}, {75, 125, 50, 50}},
        {"moves of nothing change nothing", {{300}, {500}}, 0, {0, 0}, {}},
        {"a move back to the start reports nothing", {{300}, {500}}, 0, {80, 0}, {}},
        {"a handle beyond the panels starts nothing", {{300}, {500}}, 1, {50}, {}},
        {"unlaid panels start nothing", {{300}, {0}}, 0, {50}, {}},
        // A minimum above the maximum yields to the maximum: the panel never ends beyond it, even
        // when its neighbour cannot pay for the growth.
        {"a minimum above the maximum yields", {{200, 300, 250}, {400, 400}}, 0, {100}, {250, 400}, false},
        // Sizes and limits that are not numbers count as their defaults, so no size is ever NaN.
        {"a minimum that is no number counts as 100", {{300, NaN, NaN}, {500}}, 0, {-250}, {100, 700}},
        {"a move that is no number is no move", {{300}, {500}}, 0, {50, NaN}, {350, 450}},
    };
    for (const DragCase& c : cases) {
        Row row(c.panels, c.group_bounds);
        const auto resized = row.gesture(c.handle, c.moves);
        if (c.expected.empty()) {
            EXPECT_FALSE(resized) << c.name;
            EXPECT_TRUE(row.told->empty()) << c.name;
            continue;
        }
        ASSERT_TRUE(resized) << c.name;
        EXPECT_EQ(plain(resized->first), c.expected) << c.name;
        for (float s : plain(resized->first)) EXPECT_TRUE(std::isfinite(s)) << c.name;
        // One notification per panel that changed, in order, with its new size.
        std::vector<std::string> changed;
        for (size_t k = 0; k < c.expected.size(); ++k)
            if (c.expected[k] != c.panels[k].width) changed.push_back(std::to_string(k) + ":" + std::to_string(int(c.expected[k])));
        for (const auto& [notify, size] : resized->second) (*notify)(size);
        EXPECT_EQ(*row.told, changed) << c.name;
        // The handles follow the gesture's sizes until the panels are laid out again.
        EXPECT_EQ(row.model.sizes() ? plain(*row.model.sizes()) : Sizes{}, c.expected) << c.name;
    }
}

TEST(PanelModel, FlexRecordsShareTheRoomBySize) {
    struct Case {
        const char* name;
        std::vector<PanelSpec> panels;
        size_t id;
        PanelFlex expected;
    };
    auto flex = [](std::optional<float> basis, float grow, float shrink, float min, std::optional<float> max = {},
                   bool hidden = false) {
        return PanelFlex{basis, max, grow, shrink, min, true, hidden};
    };
    const Case cases[] = {
        {"no size fills the rest", {{300}, {500}}, 0, flex(std::nullopt, 1, 1, 100)},
        {"all sized share by size", {{300, 10, {}, 30}, {500, 10, {}, 50}}, 0, flex(30.0f, 30, 1, 10)},
        {"a size below the minimum is raised", {{300, 100, {}, 30}, {500, 100, {}, 50}}, 1, flex(100.0f, 100, 1, 100)},
        {"sized beside an unsized one does not grow", {{300, 100, {}, 200}, {500}}, 0, flex(200.0f, 0, 1, 100)},
        {"the maximum wins over the minimum", {{300, 300, 250, 200}, {500, 100, {}, 40}}, 0,
         flex(250.0f, 250, 1, 300, 250.0f)},
        {"fixed and sized neither grows nor shrinks", {{300, 100, {}, 200, true}, {500}}, 0, flex(200.0f, 0, 0, 100)},
        {"fixed without a size still flexes", {{300, 100, {}, {}, true}, {500}}, 0, flex(std::nullopt, 1, 1, 100)},
        {"hidden", {{300, 100, {}, 200, false, false}, {500}}, 0, flex(std::nullopt, 1, 1, 100, {}, true)},
        {"a size that is no number is no size", {{300, 100, {}, NaN}, {500}}, 0, flex(std::nullopt, 1, 1, 100)},
        {"unknown panel", {{300}, {500}}, 7, flex(std::nullopt, 1, 1, 100)},
        {"minimums scaled to the room", {{75}, {75}, {75}, {75}}, 2, flex(std::nullopt, 1, 1, 75)},
    };
    for (const Case& c : cases) {
        Row row(c.panels);
        const PanelFlex got = row.model.flex(c.id);
        EXPECT_EQ(got.basis, c.expected.basis) << c.name;
        EXPECT_EQ(got.grow, c.expected.grow) << c.name;
        EXPECT_EQ(got.shrink, c.expected.shrink) << c.name;
        EXPECT_EQ(got.min, c.expected.min) << c.name;
        EXPECT_EQ(got.max, c.expected.max) << c.name;
        EXPECT_EQ(got.hidden, c.expected.hidden) << c.name;
        EXPECT_TRUE(got.horizontal) << c.name;
    }
}

TEST(PanelModel, HandlesSitInTheMiddleOfTheGapsBetweenVisiblePanels) {
    struct Case {
        const char* name;
        std::vector<PanelSpec> panels;
        float gap;
        Sizes offsets;
    };
    const Case cases[] = {
        {"two panels", {{300}, {500}}, 0, {296}},
        {"three panels", {{200}, {300}, {100}}, 0, {196, 496}},
        {"gaps between", {{200}, {300}, {100}}, 8, {200, 508}},
        {"a hidden panel has no handle", {{200}, {300, 100, {}, {}, false, false}, {100}}, 0, {196}},
        {"one panel", {{200}}, 0, {}},
        {"not laid out", {{200}, {0}}, 0, {}},
    };
    for (const Case& c : cases) {
        Row row(c.panels, true, c.gap);
        Sizes offsets;
        size_t i = 0;
        for (const HandleSpot& spot : row.model.handles()) {
            EXPECT_EQ(spot.index, i++) << c.name;
            EXPECT_EQ(spot.axis, Axis::Horizontal) << c.name;
            offsets.push_back(spot.offset.value);
        }
        EXPECT_EQ(offsets, c.offsets) << c.name;
    }
}

TEST(PanelModel, TheOrderFollowsTheLayoutAndAChangeOfItCancelsAGesture) {
    Row row(std::vector<PanelSpec>{{300}, {500}});
    // Laid out the other way round, the second panel comes first.
    row.model.set_panel_bounds(0, Bounds{{Points(500), Points(0)}, {Points(300), Points(50)}});
    row.model.set_panel_bounds(1, Bounds{{Points(0), Points(0)}, {Points(500), Points(50)}});
    EXPECT_EQ(row.model.order(), (std::vector<uint64_t>{1, 0}));

    // During a drag the handle follows the gesture at once; a reorder drops the gesture.
    row.model.start_drag(0);
    row.model.drag(Points(50));
    ASSERT_EQ(row.model.handles().size(), 1u);
    EXPECT_EQ(row.model.handles()[0].offset.value, 546);
    row.model.update_props(1, PanelProps{std::nullopt, std::nullopt, Points(100), false, false});
    EXPECT_EQ(row.model.order(), (std::vector<uint64_t>{0}));
    EXPECT_FALSE(row.model.dragging());
    EXPECT_FALSE(row.model.end_drag());
    EXPECT_TRUE(row.told->empty());
}

TEST(PanelModel, DraggedSizesStayUntilTheSizePropChanges) {
    // With exactly one panel without a size, that panel keeps filling the rest: it gets no dragged size.
    Row row(std::vector<PanelSpec>{{200, 100, {}, 200}, {300}, {100, 100, {}, 100}});
    ASSERT_TRUE(row.gesture(0, {50}));
    EXPECT_EQ(row.model.entry(0)->current, Points(250));
    EXPECT_EQ(row.model.entry(1)->current, std::nullopt);
    EXPECT_EQ(row.model.flex(0).basis, 250.0f);
    EXPECT_EQ(row.model.flex(1).basis, std::nullopt);

    // Other props keep the dragged size; a new size prop clears it.
    row.model.update_props(0, PanelProps{Points(200), std::nullopt, Points(120), false, true});
    EXPECT_EQ(row.model.entry(0)->current, Points(250));
    row.model.update_props(0, PanelProps{Points(180), std::nullopt, Points(120), false, true});
    EXPECT_EQ(row.model.entry(0)->current, std::nullopt);
    EXPECT_EQ(row.model.flex(0).basis, 180.0f);

    // A layout outside a gesture drops the gesture's sizes: the handles follow the panels again.
    EXPECT_TRUE(row.model.sizes());
    row.model.set_panel_bounds(2, Bounds{{Points(600), Points(0)}, {Points(100), Points(50)}});
    EXPECT_FALSE(row.model.sizes());
}

// The sizing state on its own: rows added at 100 points, fitted to the container with fixed rows
// kept.
TEST(ResizableState, RowsFitTheContainerAndFixedOnesKeepTheirSize) {
    state::ResizableState st;
    st.sync_panels_count(Axis::Horizontal, 3);
    EXPECT_EQ(st.sizes, (std::vector<float>{100, 100, 100}));
    EXPECT_EQ(st.panels.size(), 3u);
    st.container_size = 600;
    for (size_t i = 0; i < 3; ++i) st.panels[i].size = st.sizes[i];
    st.panels[0].fixed = true;
    st.adjust_to_container_size();
    EXPECT_EQ(st.sizes, (std::vector<float>{100, 250, 250}));
    st.sync_panels_count(Axis::Horizontal, 2);
    EXPECT_EQ(st.sizes, (std::vector<float>{100, 500}));
    // The same count on another axis fits again; the same axis does nothing.
    st.sizes = {100, 100};
    st.sync_panels_count(Axis::Horizontal, 2);
    EXPECT_EQ(st.sizes, (std::vector<float>{100, 100}));
    st.sync_panels_count(Axis::Vertical, 2);
    EXPECT_EQ(st.sizes, (std::vector<float>{100, 500}));
    // A row without a size stops the fitting.
    st.sync_panels_count(Axis::Vertical, 3);
    EXPECT_EQ(st.sizes, (std::vector<float>{100, 500, 100}));
}

}  // namespace
}  // namespace kiv_base::resizable::panel
