// Each component family mounted, worked and taken away a few hundred times on the widget stage, as
// a long-running application does: afterwards the input keeps no entry of a removed view (hover
// tracking, tracked states, gestures), the headless window no editor of a removed field, and the
// reactive pool's freed rows keep lists of a bounded size only.

#include "kiv-base/testing/churn_pages.h"

#include <gtest/gtest.h>

namespace kiv_base::testing::churn {
namespace {

constexpr int CYCLES = 200;

class ComponentChurn : public ::testing::TestWithParam<size_t> {};

TEST_P(ComponentChurn, MountedWorkedAndTakenAwayAgainAndAgainItLeavesNothingBehind) {
    const Family family = families()[GetParam()];
    auto shown = std::make_shared<std::optional<Signal<bool>>>();
    WidgetStage stage(page(family, shown), {.width = family.width, .height = family.height});
    ASSERT_TRUE(stage.started()) << stage.listing();
    const Kept before = kept(stage);
    ASSERT_TRUE(stage.change([shown] { (*shown)->set(true); }));
    ASSERT_TRUE(family.work(stage)) << stage.listing();
    const Kept showing = kept(stage);
    ASSERT_TRUE(stage.change([shown] { (*shown)->set(false); }));
    for (int i = 0; i < CYCLES; ++i) ASSERT_TRUE(cycle(stage, family, shown)) << "cycle " << i;
    const Kept after = kept(stage);
    // The component did give the input entries while it showed (a terminal reacts to no hover).
    if (family.tracks_input) {
        EXPECT_GT(showing.input.hover + showing.input.states + showing.input.gestures,
                  before.input.hover + before.input.states + before.input.gestures);
    }
    EXPECT_EQ(after.input.hover, before.input.hover);
    EXPECT_EQ(after.input.states, before.input.states);
    EXPECT_EQ(after.input.gestures, before.input.gestures);
    EXPECT_EQ(after.headless_editors, before.headless_editors);
    EXPECT_GT(after.free_rows, 0u);
    EXPECT_LE(after.freed_list_bytes, kiv_core::reactive::freed_list_bound(after.free_rows));
}

INSTANTIATE_TEST_SUITE_P(Families, ComponentChurn, ::testing::Range<size_t>(0, families().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = families()[info.param].name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace kiv_base::testing::churn
