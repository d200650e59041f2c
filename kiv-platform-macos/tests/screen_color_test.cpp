// Picking a colour from the screen: the answer to node 1 carries the id and, when the user picked
// one, the colour packed as 0xRRGGBBAA from clamped and rounded sRGB components.

#include "kiv-platform-macos/screen_color/screen_color.h"

#include "kiv-host/headless/color_sampler.h"
#include "kiv-platform-macos/system/commands.h"
#include "kiv-platform-macos/tests/shell_fixture.h"

#include <cmath>
#include <limits>

namespace kiv_platform_macos::screen_color {
namespace {

using kiv_core::ops::Command;
using kiv_core::ops::EventKind;
namespace cmd = kiv_core::ops::command;

TEST(ScreenColorPacking, ComponentsAreClampedRoundedAndPacked) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Packed {
        std::array<double, 4> rgba;
        uint32_t packed;
    };
    const Packed cases[] = {
        {{1, 0, 0, 1}, 4278190335u},            // opaque red
        {{0.5, 0.5, 0.5, 0.5}, 0x80808080u},    // 127.5 rounds away from zero
        {{1.2, -0.1, 0.25, 1}, 0xff0040ffu},    // wide-gamut components are clamped
        {{nan, 0, 1, nan}, 0x0000ff00u},        // not a number counts as 0
        {{0.498, 0.502, 0, 0}, 0x7f800000u},
    };
    for (const auto& c : cases) EXPECT_EQ(pack(c.rgba), c.packed) << c.rgba[0] << "," << c.rgba[1];
}

class ScreenColor : public testing::ShellTest {
protected:
    void SetUp() override {
        testing::ShellTest::SetUp();
        shell = app::Shell::make({host, system, clipboard, alerts, menus, tray, nullptr, nullptr, &sampler}, link, 5);
    }
    kiv_host::headless::HeadlessColorSampler sampler;
};

TEST_F(ScreenColor, EachRequestAnswersItsOwnIdWithThePickedColourOrWithout) {
    system::command(*shell, Command(cmd::PickScreenColor{1}));
    system::command(*shell, Command(cmd::PickScreenColor{2}));
    EXPECT_EQ(sampler.up(), 2u);
    EXPECT_TRUE(answers(EventKind::ScreenColor).empty()) << "the answer waits for the user";
    sampler.choose(std::array<double, 4>{1, 0, 0, 1});
    sampler.choose(std::nullopt);  // Escape in the loupe
    EXPECT_EQ(answers(EventKind::ScreenColor), (std::vector<std::string>{"id=1 color=4278190335", "id=2"}));
}

TEST_F(ScreenColor, WithoutASamplerOrAnEngine) {
    auto bare = app::Shell::make({host, system, clipboard, alerts, menus, tray}, link, 6);
    system::command(*bare, Command(cmd::PickScreenColor{3}));
    EXPECT_EQ(answers(EventKind::ScreenColor), std::vector<std::string>{"id=3"});
    link.events.clear();
    link.running = false;
    system::command(*shell, Command(cmd::PickScreenColor{4}));
    EXPECT_EQ(sampler.up(), 0u);
    EXPECT_TRUE(link.events.empty());
}

}  // namespace
}  // namespace kiv_platform_macos::screen_color
