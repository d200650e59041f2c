#include "kiv-core/desktop/window.h"

#include <gtest/gtest.h>

#include <limits>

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

TEST(WindowAttributes, SanitizeDropsWhatThePlatformCannotTakeAndKeepsTheRest) {
    struct Case {
        const char* name;
        WindowAttributes given;
        WindowAttributes expected;
    };
    auto sized = [](float w, float h) { return SizeLimit(Size{geometry::Points(w), geometry::Points(h)}); };
    auto progress = [](std::optional<float> v) {
        return std::optional<std::optional<WindowProgress>>(WindowProgress{v, ProgressState::Paused});
    };
    auto bar = [](std::optional<float> h) { return TitleBarOptions{TitleBarStyle::Hidden, h, std::nullopt}; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"a width of 0 leaves the limit alone", {.min_size = sized(0, 20)}, {}},
        {"an infinite height leaves the limit alone", {.max_size = sized(10, inf)}, {}},
        {"a usable size stays", {.min_size = sized(10, 20)}, {.min_size = sized(10, 20)}},
        {"a cleared limit stays cleared", {.max_size = SizeLimit(std::in_place)}, {.max_size = SizeLimit(std::in_place)}},
        {"progress above 1", {.progress = progress(1.5f)}, {.progress = progress(1.0f)}},
        {"progress below 0", {.progress = progress(-3.0f)}, {.progress = progress(0.0f)}},
        {"progress NaN keeps the progress without a value", {.progress = progress(nan)}, {.progress = progress(std::nullopt)}},
        {"a title bar of 250 is 200", {.title_bar = bar(250.0f)}, {.title_bar = bar(200.0f)}},
        {"a title bar of 0 has no height", {.title_bar = bar(0.0f)}, {.title_bar = bar(std::nullopt)}},
        {"a title bar of -1 has no height", {.title_bar = bar(-1.0f)}, {.title_bar = bar(std::nullopt)}},
        {"an empty title passes", {.title = std::string()}, {.title = std::string()}},
    };
    for (const Case& c : cases) {
        WindowAttributes cleaned = c.given;
        cleaned.sanitize();
        EXPECT_EQ(cleaned, c.expected) << c.name;
    }
}

TEST(WindowAttributes, ResolveFillsTheDefaultsOfTheKindUnderWhatWasGiven) {
    WindowAttributes overlay = WindowAttributes::resolve(WindowKind::Overlay, {.shadow = true});
    EXPECT_EQ(overlay.shadow, true);
    EXPECT_EQ(overlay.frame, WindowFrameStyle::None);
    EXPECT_EQ(overlay.level, WindowLevel::AboveDock);
    EXPECT_EQ(overlay.pointer_events, WindowPointerEvents::None);
    EXPECT_EQ(overlay.transparent, true);
    EXPECT_EQ(overlay.focusable, false);
    EXPECT_EQ(overlay.workspaces, Workspaces::All);

    WindowAttributes popup = WindowAttributes::resolve(WindowKind::Popup, {});
    EXPECT_EQ(popup.frame, WindowFrameStyle::None);
    EXPECT_EQ(popup.resizable, false);
    EXPECT_EQ(popup.close_on_escape, true);
    EXPECT_EQ(popup.close_on_blur, true);
    EXPECT_EQ(popup.workspaces, Workspaces::All);

    // Every attribute is specified after resolving, whatever the kind.
    for (WindowKind kind : {WindowKind::Normal, WindowKind::Dialog, WindowKind::Panel, WindowKind::Popup, WindowKind::Overlay}) {
        WindowAttributes all = WindowAttributes::resolve(kind, {});
        EXPECT_FALSE(WindowAttributes::diff(all, WindowAttributes{}).has_value());
        EXPECT_EQ(WindowAttributes::diff(WindowAttributes{}, all), all);
        EXPECT_EQ(all.title, "");
        EXPECT_EQ(all.size_to_content, SizeToContent::Off);
        ASSERT_TRUE(all.max_size.has_value());
        EXPECT_FALSE(all.max_size->has_value());
    }
    EXPECT_EQ(WindowAttributes::resolve(WindowKind::Panel, {}).level, WindowLevel::Floating);
    EXPECT_EQ(WindowAttributes::resolve(WindowKind::Panel, {}).activate, false);
    EXPECT_EQ(WindowAttributes::resolve(WindowKind::Dialog, {}).minimizable, false);
    EXPECT_EQ(WindowAttributes::resolve(WindowKind::Normal, {}).taskbar, true);
}

TEST(WindowAttributes, DiffHoldsOnlyWhatTheDesiredRecordChanges) {
    const WindowAttributes applied = WindowAttributes::resolve(WindowKind::Normal, {.title = std::string("A")});
    EXPECT_FALSE(WindowAttributes::diff(applied, applied).has_value());

    auto title_only = WindowAttributes::diff(applied, {.title = std::string("B"), .resizable = true});
    EXPECT_EQ(title_only, (WindowAttributes{.title = std::string("B")}));

    // Cleared limits: equal to a cleared one, different from a size.
    const SizeLimit cleared(std::in_place);
    const SizeLimit size(Size{geometry::Points(5), geometry::Points(5)});
    EXPECT_FALSE(WindowAttributes::diff({.max_size = cleared}, {.max_size = cleared}).has_value());
    EXPECT_EQ(WindowAttributes::diff({.max_size = size}, {.max_size = cleared}), (WindowAttributes{.max_size = cleared}));
    EXPECT_EQ(WindowAttributes::diff({.max_size = cleared}, {.max_size = size}), (WindowAttributes{.max_size = size}));

    // A title bar that differs in one field goes whole.
    const TitleBarOptions bar{TitleBarStyle::Hidden, 30.0f, geometry::Point<geometry::Points>{geometry::Points(1), geometry::Points(2)}};
    TitleBarOptions moved = bar;
    moved.controls_offset->y = geometry::Points(3);
    EXPECT_EQ(WindowAttributes::diff({.title_bar = bar}, {.title_bar = moved}), (WindowAttributes{.title_bar = moved}));
}

}  // namespace
}  // namespace kiv_core::desktop::window
