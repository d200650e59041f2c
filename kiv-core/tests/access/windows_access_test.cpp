#include "kiv-core/access/windows.h"

#include <gtest/gtest.h>

namespace kiv_core::access {
namespace {

using desktop::WindowLevel;
using desktop::window::WindowAttributes;
using desktop::window::WindowKind;
using desktop::window::WindowPointerEvents;

WindowAccess granting(WindowsGrant grant, std::optional<WindowsLayer> ceiling = std::nullopt) {
    return WindowAccess(WindowsLayer{std::move(grant)}, std::move(ceiling));
}

TEST(WindowAccess, OpeningAWindowIsCheckedInOrderAndRefusedWithTheFirstReason) {
    struct Case {
        const char* name;
        WindowAccess access;
        WindowKind kind;
        WindowAttributes attributes;
        size_t open;
        std::optional<std::string> refusal;
    };
    const WindowsGrant every{{}, {}, std::nullopt, true};
    const Case cases[] = {
        {"no windows granted", WindowAccess(WindowsLayer{}, std::nullopt), WindowKind::Normal, {}, 0,
         "windows of the app's own are not granted by capabilities.windows"},
        {"a ceiling without windows refuses every window", granting(every, WindowsLayer{}), WindowKind::Normal, {}, 0,
         "windows of the app's own are not granted by capabilities.windows"},
        {"a grant only in the ceiling grants nothing", WindowAccess(WindowsLayer{}, WindowsLayer{every}), WindowKind::Normal,
         {}, 0, "windows of the app's own are not granted by capabilities.windows"},
        {"an overlay without overlay", granting({}), WindowKind::Overlay, {}, 0,
         "a window of kind `overlay` is not granted by capabilities.windows (overlays need `overlay: true`)"},
        {"an overlay not among the kinds", granting({{WindowKind::Normal}, {}, std::nullopt, true}), WindowKind::Overlay, {},
         0, "a window of kind `overlay` is not granted by capabilities.windows (overlays need `overlay: true`)"},
        {"a kind not listed", granting({{WindowKind::Normal}, {}, std::nullopt, false}), WindowKind::Panel, {}, 0,
         "a window of kind `panel` is not granted by capabilities.windows"},
        {"a kind the ceiling does not list", granting(every, WindowsLayer{WindowsGrant{{WindowKind::Dialog}, {}, {}, true}}),
         WindowKind::Popup, {}, 0, "a window of kind `popup` is not granted by capabilities.windows"},
        {"two open with max 2", granting({{}, {}, 2, false}), WindowKind::Normal, {}, 2,
         "capabilities.windows.max windows are open already"},
        {"one open with max 2", granting({{}, {}, 2, false}), WindowKind::Normal, {}, 1, std::nullopt},
        {"the ceiling's max", granting(every, WindowsLayer{WindowsGrant{{}, {}, 1, true}}), WindowKind::Normal, {}, 1,
         "capabilities.windows.max windows are open already"},
        {"click-through without overlay", granting({}), WindowKind::Normal, {.pointer_events = WindowPointerEvents::None}, 0,
         "the window attribute `pointerEvents` is not granted by capabilities.windows"},
        {"pointer events auto", granting({}), WindowKind::Normal, {.pointer_events = WindowPointerEvents::Auto}, 0,
         std::nullopt},
        {"level normal when only floating is listed", granting({{}, {WindowLevel::Floating}, std::nullopt, false}),
         WindowKind::Normal, {.level = WindowLevel::Normal}, 0,
         "the window level `normal` is not granted by capabilities.windows.levels"},
        {"a listed level", granting({{}, {WindowLevel::Floating}, std::nullopt, false}), WindowKind::Panel,
         {.level = WindowLevel::Floating}, 0, std::nullopt},
        {"a level the ceiling does not list", granting(every, WindowsLayer{WindowsGrant{{}, {WindowLevel::Normal}, {}, true}}),
         WindowKind::Normal, {.level = WindowLevel::AboveDock}, 0,
         "the window level `aboveDock` is not granted by capabilities.windows.levels"},
        {"everything granted", *WindowAccess::all(), WindowKind::Overlay,
         {.level = WindowLevel::DesktopIcon, .pointer_events = WindowPointerEvents::None}, 1000, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.access.check_window(c.kind, c.attributes, c.open), c.refusal) << c.name;
}

TEST(WindowAccess, ChangedAttributesLoseWhatIsNotGrantedAndKeepTheRest) {
    WindowAccess floating = granting({{}, {WindowLevel::Floating}, std::nullopt, false});
    WindowAttributes change{.title = std::string("T"), .level = WindowLevel::AboveDock,
                            .pointer_events = WindowPointerEvents::None};
    EXPECT_EQ(floating.deny_window_attributes(change), (std::vector<std::string>{"level", "pointerEvents"}));
    EXPECT_EQ(change, (WindowAttributes{.title = std::string("T")}));

    // Setting the level of an open window back to normal is never denied.
    WindowAttributes normal{.level = WindowLevel::Normal};
    EXPECT_TRUE(floating.deny_window_attributes(normal).empty());
    WindowAttributes none_granted{.level = WindowLevel::Normal};
    EXPECT_TRUE(WindowAccess(WindowsLayer{}, std::nullopt).deny_window_attributes(none_granted).empty());

    WindowAttributes click_through{.pointer_events = WindowPointerEvents::None};
    EXPECT_TRUE(WindowAccess::all()->deny_window_attributes(click_through).empty());
    WindowAttributes under_ceiling{.pointer_events = WindowPointerEvents::None};
    EXPECT_EQ(granting({{}, {}, std::nullopt, true}, WindowsLayer{WindowsGrant{}}).deny_window_attributes(under_ceiling),
              std::vector<std::string>{"pointerEvents"});
}

TEST(WindowAccess, OnlyTheFullGrantWithoutCeilingIsUnrestricted) {
    EXPECT_TRUE(WindowAccess::all()->unrestricted());
    EXPECT_FALSE(granting({}).unrestricted());
    EXPECT_FALSE(granting({{}, {}, std::nullopt, true}, WindowsLayer{WindowsGrant{{}, {}, std::nullopt, true}}).unrestricted());
}

}  // namespace
}  // namespace kiv_core::access
