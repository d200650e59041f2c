#include "kiv-core/desktop/window.h"

#include <gtest/gtest.h>

namespace kiv_core::desktop::window {
namespace {

using Size = geometry::Size<geometry::Points>;

TEST(WindowAttributes, MergeLaysSpecifiedFieldsOverAndClearedValuesClear) {
    WindowAttributes base;
    base.title = "A";
    base.resizable = true;
    base.min_size = SizeLimit(Size{geometry::Points(10), geometry::Points(20)});
    base.progress = std::optional<WindowProgress>(WindowProgress{0.5f, ProgressState::Normal});
    base.title_bar = TitleBarOptions{TitleBarStyle::Hidden, 30.0f, std::nullopt};

    WindowAttributes update;
    update.title = "B";
    update.min_size = SizeLimit(std::in_place);                                     // cleared
    update.progress = std::optional<std::optional<WindowProgress>>(std::in_place);  // cleared
    update.title_bar = TitleBarOptions{};                                           // replaced whole
    base.merge(update);

    EXPECT_EQ(base.title, "B");
    EXPECT_EQ(base.resizable, true);
    ASSERT_TRUE(base.min_size.has_value());
    EXPECT_FALSE(base.min_size->has_value());
    ASSERT_TRUE(base.progress.has_value());
    EXPECT_FALSE(base.progress->has_value());
    EXPECT_EQ(base.title_bar, TitleBarOptions{});

    WindowAttributes before = base;
    base.merge(WindowAttributes{});
    EXPECT_EQ(base, before);
}

}  // namespace
}  // namespace kiv_core::desktop::window
