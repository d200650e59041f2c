// Styles set by a component's view reach the nodes that layout and drawing read: the frames and the
// view styles of the batch that mounts them show the classes the builders set.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kiv_core::core::components {
namespace {

using element::builder::Position;
using element::builder::View;
using element::style::AdaptiveColor;

// A host node (#2, made by a script) under the root, whose element tree a row instance asks `view`
// for each time it is marked; the tree's root element is the host node itself.
class StyledStage {
public:
    testing::CoreHarness h{400.0f, 300.0f};
    std::function<ElNode()> view;

    StyledStage() {
        h.create(2);
        h.insert(1, 2);
        h.commit();
    }
    void start() {
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) { return view(); });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
    }
    std::string render(const std::vector<std::string_view>& names) {
        {
            auto entered = h.core.comps().runtime.enter();
            h.core.comps().mark(2);
        }
        h.core.render_components();
        return h.commit(names);
    }
};

ElNode box(float w, float h, uint32_t rgb) { return View().w(w).h(h).bg(AdaptiveColor::rgb(rgb, rgb)); }

ElNode classed(const char* classes) { return View().app_class(SharedString(classes)); }

// One row of two boxes, spelled through the builders' setters or through a class string; either way
// the frames and backgrounds of the mounting batch show it.
struct StyledRowCase {
    const char* name;
    std::function<ElNode()> view;
};

class StyledRow : public ::testing::TestWithParam<StyledRowCase> {};

TEST_P(StyledRow, ShapesTheMountedFramesAndBackgrounds) {
    StyledStage s;
    s.view = GetParam().view;
    s.start();
    // The row's root takes the host's node (#2); its children are made after it: #3, then #5.
    EXPECT_EQ(s.render({"Frame", "ViewStyle"}),
              "ViewStyle #2 background 2e3238ff\n"
              "ViewStyle #3 background 07c160ff\n"
              "ViewStyle #5 background 2e7be6ff\n"
              "Frame #2 0,0 200x40\n"
              "Frame #3 0,0 40x20\n"
              "Frame #5 48,0 60x30\n");
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, StyledRow,
    ::testing::Values(StyledRowCase{"Setters",
                                    [] {
                                        return View()
                                            .flex_row()
                                            .gap(8)
                                            .w(200)
                                            .h(40)
                                            .bg(AdaptiveColor::rgb(0x2E3238, 0x2E3238))
                                            .child(box(40, 20, 0x07C160))
                                            .child(box(60, 30, 0x2E7BE6));
                                    }},
                      StyledRowCase{"ClassString",
                                    [] {
                                        return View(classed("flex-row gap-2 w-50 h-10 bg-[#2e3238]"))
                                            .child(classed("w-10 h-5 bg-[#07c160]"))
                                            .child(classed("w-[60px] h-[30px] bg-[#2e7be6]"));
                                    }}),
    [](const ::testing::TestParamInfo<StyledRowCase>& info) { return std::string(info.param.name); });

// A class change on a kept node lays it out again.
TEST(ComponentStyles, ChangedClassesRestyleTheKeptNode) {
    StyledStage s;
    bool wide = false;
    s.view = [&] {
        return View().flex_row().gap(wide ? 20 : 4).child(box(10, 10, 0xFFFFFF)).child(box(10, 10, 0xFFFFFF));
    };
    s.start();
    s.render({});
    wide = true;
    EXPECT_EQ(s.render({"Frame"}), "Frame #5 30,0 10x10\n");
}

// A component whose root is a plain 10 × 10 box: what its caller gives it is all that styles it.
struct Box {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Box";
    static ElNode view(Props&, uint32_t) { return View().w(10).h(10); }
};

// Classes the caller sets on a component element reach the component's root, and a change of them
// restyles that root while the component keeps its node and view.
TEST(ComponentStyles, ChangedClassesOnAComponentElementRestyleTheComponentsRoot) {
    StyledStage s;
    uint32_t colour = 0x112233;
    s.view = [&] {
        return View().child(View(element::component::component_element<Box>({}))
                                .bg(AdaptiveColor::rgb(colour, colour)));
    };
    s.start();
    EXPECT_EQ(s.render({"ViewStyle"}), "ViewStyle #3 background 112233ff\n");
    Instance* box = s.h.core.comps().instance(3);
    ASSERT_TRUE(box);
    colour = 0x445566;
    EXPECT_EQ(s.render({"ViewStyle"}), "ViewStyle #3 background 445566ff\n");
    EXPECT_EQ(s.h.core.comps().instance(3), box);
    // The same classes again change nothing.
    EXPECT_EQ(s.render({"ViewStyle"}), "");
}

}  // namespace
}  // namespace kiv_core::core::components
