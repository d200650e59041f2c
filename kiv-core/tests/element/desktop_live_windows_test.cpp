#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include "kiv-core/element/desktop/live_windows.h"

#include <gtest/gtest.h>

namespace kiv_core::element::desktop {
namespace {

class Windows : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};

    // A window shown under a root of its own, as a window element's branch shows it.
    std::pair<reactive::Owner, WindowRef> show(const char* id, bool with_close = true) {
        return reactive::create_root([&] {
            WindowRef w;
            w.id = SharedString(id);
            w.state = reactive::signal(std::optional<kiv_core::desktop::window_state::WindowState>());
            w.insets = reactive::signal(geometry::Edges<geometry::Points>{});
            w.close_request = reactive::signal(std::pair<uint64_t, CloseReason>{0, CloseReason::CloseButton});
            if (with_close)
                w.close = std::make_shared<const std::function<void(WindowCloseCause)>>([](WindowCloseCause) {});
            return register_live_window(w);
        });
    }
};

TEST_F(Windows, ClosingOneOfTwoWindowsWithTheSameIdentifierKeepsTheOther) {
    auto [first_owner, first] = show("settings");
    auto [second_owner, second] = show("settings");
    ASSERT_EQ(live_windows().size(), 2u);
    first_owner.dispose();
    auto left = live_windows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].same_window(second));
    second_owner.dispose();
    EXPECT_TRUE(live_windows().empty());
}

TEST_F(Windows, TwoHandlesWithoutACloseHandlerAreStillTwoWindows) {
    auto [first_owner, first] = show("a", false);
    auto [second_owner, second] = show("b", false);
    EXPECT_FALSE(first.same_window(second));
    first_owner.dispose();
    auto left = live_windows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, SharedString("b"));
    EXPECT_TRUE(left[0].same_window(second));
    second_owner.dispose();
    EXPECT_TRUE(live_windows().empty());
}

TEST_F(Windows, ReadersOfTheListFollowEveryChange) {
    int runs = 0;
    auto [root, _] = reactive::create_root([&] {
        reactive::render_effect([&] {
            live_windows();
            ++runs;
        });
        return 0;
    });
    auto [w, ref] = show("a");
    EXPECT_EQ(runs, 2);
    w.dispose();
    EXPECT_EQ(runs, 3);
    root.dispose();
}

}  // namespace
}  // namespace kiv_core::element::desktop
