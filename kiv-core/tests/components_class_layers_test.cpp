// An application class string given to many elements is one shared layer under each element's own
// classes: the mounted frames and backgrounds show the cascade of both (the string's classes over
// the element's own at the same place, important ones over everything), and a class change on one
// element leaves the layer the others share as it was. A string of hundreds of rules for data,
// groups and places resolves on each element as every rule of it applied.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-core/testing/core_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kiv_core::core::components::class_layers_test {
namespace {

using element::builder::Position;
using element::builder::View;
using element::style::AdaptiveColor;

// A host node (#2) under the root whose row instance asks `view` for its tree at each render.
class LayerStage {
public:
    testing::CoreHarness h{400.0f, 300.0f};
    std::function<ElNode()> view;

    LayerStage() {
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
    const ::kiv_core::classes::ClassList* classes(uint32_t id) { return h.node(id).cls.classes.get(); }
};

// A class string long enough to be shared by its storage: `classes` and a tail that styles nothing
// the cases read.
SharedString long_class(std::string classes) {
    while (classes.size() < 600) classes += " opacity-100";
    return SharedString(classes);
}

struct LayerCase {
    const char* name;
    // The element's own look: a 40 × 20 green box (none: a bare view).
    bool own;
    const char* app;  // the class string (empty: none)
    const char* mounted;
};

#define FRAME_2 "Frame #2 0,0 200x100\n"
const LayerCase CASES[] = {
    {"element alone", true, "", "ViewStyle #3 background 07c160ff\n" FRAME_2 "Frame #3 0,0 40x20\n"},
    {"app layer alone", false, "w-[30px] h-[10px] bg-[#2e7be6]",
     "ViewStyle #3 background 2e7be6ff\n" FRAME_2 "Frame #3 0,0 30x10\n"},
    {"both apart", true, "mt-[5px]", "ViewStyle #3 background 07c160ff\n" FRAME_2 "Frame #3 0,5 40x20\n"},
    {"same selector in both", true, "w-[30px] bg-[#2e7be6]",
     "ViewStyle #3 background 2e7be6ff\n" FRAME_2 "Frame #3 0,0 30x20\n"},
    // The state variant ranks after the element's plain look and loses while not hovered.
    {"a variant in the layer", true, "hover:w-[30px] hover:bg-[#2e7be6]",
     "ViewStyle #3 background 07c160ff\n" FRAME_2 "Frame #3 0,0 40x20\n"},
    {"important in the layer", true, "!w-[30px] w-[50px] !bg-[#2e7be6] bg-[#ffffff]",
     "ViewStyle #3 background 2e7be6ff\n" FRAME_2 "Frame #3 0,0 30x20\n"},
};
#undef FRAME_2

class ClassLayerCascade : public ::testing::TestWithParam<LayerCase> {};

TEST_P(ClassLayerCascade, MountsTheCascadeOfBoth) {
    const LayerCase& c = GetParam();
    LayerStage s;
    const std::string app = c.app;
    s.view = [&] {
        View box = c.own ? View().w(40).h(20).bg(AdaptiveColor::rgb(0x07C160, 0x07C160)) : View();
        if (!app.empty()) box = std::move(box).app_class(long_class(app));
        return View().w(200).h(100).child(std::move(box));
    };
    s.start();
    EXPECT_EQ(s.render({"Frame", "ViewStyle"}), c.mounted);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassLayerCascade, ::testing::ValuesIn(CASES), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

TEST(ClassLayerSharing, AChangeOnOneElementLeavesTheOthersLayer) {
    LayerStage s;
    const SharedString shared = long_class("h-[10px] bg-[#2e7be6]");
    SharedString second = shared;
    s.view = [&] {
        View row = View().flex_row().w(300).h(100);
        for (int i = 0; i < 3; ++i)
            row = std::move(row).child(View()
                                           .w(float(10 * (i + 1)))
                                           .h(40)
                                           .bg(AdaptiveColor::rgb(0x07C160, 0x07C160))
                                           .app_class(i == 1 ? second : shared));
        return row;
    };
    s.start();
    EXPECT_EQ(s.render({"Frame", "ViewStyle"}),
              "ViewStyle #3 background 2e7be6ff\n"
              "ViewStyle #5 background 2e7be6ff\n"
              "ViewStyle #7 background 2e7be6ff\n"
              "Frame #2 0,0 300x100\n"
              "Frame #3 0,0 10x10\n"
              "Frame #5 10,0 20x10\n"
              "Frame #7 30,0 30x10\n");
    // Each element keeps its own rules over the one layer of the string.
    const auto* first = s.classes(3);
    ASSERT_TRUE(first && first->layer);
    const auto layer = first->layer;
    for (uint32_t id : {5u, 7u}) {
        ASSERT_TRUE(s.classes(id));
        EXPECT_EQ(s.classes(id)->layer, layer);
    }
    EXPECT_NE(s.classes(3), s.classes(5));

    second = long_class("h-[30px] bg-[#aa0000]");
    // Only the changed element restyles.
    EXPECT_EQ(s.render({"Frame", "ViewStyle"}),
              "ViewStyle #5 background aa0000ff\n"
              "Frame #5 10,0 20x30\n");
    EXPECT_EQ(s.classes(3)->layer, layer);
    EXPECT_EQ(s.classes(7)->layer, layer);
    ASSERT_TRUE(s.classes(5)->layer);
    EXPECT_NE(s.classes(5)->layer, layer);
    // Back to the shared string: the element takes the others' layer again.
    second = shared;
    EXPECT_EQ(s.render({"Frame", "ViewStyle"}),
              "ViewStyle #5 background 2e7be6ff\n"
              "Frame #5 10,0 20x10\n");
    EXPECT_EQ(s.classes(5)->layer, layer);
}

// Elements of the same own look over one string hold one list, so that they resolve alike.
TEST(ClassLayerSharing, TheSameOwnClassesOverOneLayerAreOneList) {
    LayerStage s;
    const SharedString shared = long_class("h-[10px] bg-[#2e7be6]");
    s.view = [&] {
        View row = View().flex_row().w(300).h(100);
        for (int i = 0; i < 3; ++i)
            row = std::move(row).child(View().w(20).h(40).bg(AdaptiveColor::rgb(0x07C160, 0x07C160)).app_class(shared));
        return row;
    };
    s.start();
    EXPECT_EQ(s.render({"Frame", "ViewStyle"}),
              "ViewStyle #3 background 2e7be6ff\n"
              "ViewStyle #5 background 2e7be6ff\n"
              "ViewStyle #7 background 2e7be6ff\n"
              "Frame #2 0,0 300x100\n"
              "Frame #3 0,0 20x10\n"
              "Frame #5 20,0 20x10\n"
              "Frame #7 40,0 20x10\n");
    ASSERT_TRUE(s.classes(3) && s.classes(3)->layer);
    EXPECT_EQ(s.classes(5), s.classes(3));
    EXPECT_EQ(s.classes(7), s.classes(3));
}

// A class string of hundreds of rules for data, groups and places no element here shows, then
// `classes`.
SharedString conditional_class(const std::string& classes) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += fmt::format("data-n{}:w-[{}px] group-hover/g{}:h-[{}px] first:data-m{}:mt-[{}px] ", i, i + 1, i,
                            i + 1, i, i);
    return SharedString(text + classes);
}

// Elements over one long string of conditional rules, each with its own width: each takes the rules
// its data and its group's data make match, and a change to either restyles it so, while those
// showing alike resolve alike.
TEST(ClassLayerSharing, ALongConditionalStringResolvesByWhatEachElementShows) {
    LayerStage s;
    const SharedString shared = conditional_class("h-[10px] bg-[#aa0000] data-open:h-[30px] data-open:bg-[#00aa00] "
                                                  "group-data-busy/row:w-[5px]");
    s.view = [&] {
        View row = View().flex_row().w(300).h(100).app_class(SharedString("group/row"));
        for (int i = 0; i < 3; ++i) row = std::move(row).child(View().w(float(10 * (i + 1))).h(40).app_class(shared));
        return row;
    };
    s.start();
    EXPECT_EQ(s.render({"Frame", "ViewStyle"}),
              "ViewStyle #3 background aa0000ff\n"
              "ViewStyle #5 background aa0000ff\n"
              "ViewStyle #7 background aa0000ff\n"
              "Frame #2 0,0 300x100\n"
              "Frame #3 0,0 10x10\n"
              "Frame #5 10,0 20x10\n"
              "Frame #7 30,0 30x10\n");
    ASSERT_TRUE(s.classes(3) && s.classes(3)->layer);
    EXPECT_GT(s.classes(3)->layer->rules.size(), 900u);
    auto project = [&](uint32_t id, std::vector<SharedString> data) {
        ASSERT_TRUE(s.h.apply(ops::op::SetProp{id, std::make_shared<const ops::Prop>(ops::prop::ProjectedData{std::move(data)})}));
    };
    // The middle element's data: it alone takes its rules.
    project(5, {SharedString("open")});
    EXPECT_EQ(s.h.commit({"Frame", "ViewStyle"}),
              "ViewStyle #5 background 00aa00ff\n"
              "Frame #5 10,0 20x30\n");
    // The group's data: every element takes the group's rule, the middle one its own besides.
    project(2, {SharedString("busy")});
    EXPECT_EQ(s.h.commit({"Frame", "ViewStyle"}),
              "Frame #3 0,0 5x10\n"
              "Frame #5 5,0 5x30\n"
              "Frame #7 10,0 5x10\n");
    project(5, {});
    project(2, {});
    EXPECT_EQ(s.h.commit({"Frame", "ViewStyle"}),
              "ViewStyle #5 background aa0000ff\n"
              "Frame #3 0,0 10x10\n"
              "Frame #5 10,0 20x10\n"
              "Frame #7 30,0 30x10\n");
}

// A long string whose every rule matches here (breakpoints under the viewport's width): each
// element resolves it whole over its own width, the widest breakpoint's margin last.
TEST(ClassLayerSharing, ALongStringOfRulesThatAllMatchResolvesWhole) {
    LayerStage s;
    std::string text;
    for (int i = 1; i <= 300; ++i) text += fmt::format("min-[{}px]:mt-[{}px] ", i, i % 7);
    const SharedString shared(text + "h-[10px]");
    s.view = [&] {
        View row = View().flex_row().w(300).h(100);
        for (int i = 0; i < 2; ++i) row = std::move(row).child(View().w(float(10 * (i + 1))).app_class(shared));
        return row;
    };
    s.start();
    EXPECT_EQ(s.render({"Frame"}),
              "Frame #2 0,0 300x100\n"
              "Frame #3 0,6 10x10\n"
              "Frame #5 10,6 20x10\n");
    ASSERT_TRUE(s.classes(3) && s.classes(3)->layer);
    EXPECT_EQ(s.classes(3)->layer->rules.size(), 301u);
}

}  // namespace
}  // namespace kiv_core::core::components::class_layers_test
