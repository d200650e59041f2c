// The data table's keys and wheel played by the user on both hosts: the same rows as keys on the
// headless widget stage and as keys of a keyboard through the X server into the table's Qt window.
// The selection moves by rows, columns and cells in each mode; one wheel notch scrolls the lines a
// notch is on the desktop (three by default), ten points a line.

#include "kiv-base/tests/data_table_grid_support.h"

#include "kiv-base/testing/desktop_stage.h"

#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::data_table::keys_hosts_test {
namespace {

using grid_support::Grid;
using kiv_base::testing::Host;
using kiv_core::element::prop::Prop;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;

struct DkKey {
    uint16_t code;
    uint32_t modifiers;
    std::vector<std::string> notes;
};

struct DkMode {
    const char* what;
    bool cells;
    bool looping;
    // Where the first press lands: a column's x (the row is the third).
    float press_x;
    std::vector<DkKey> keys;
};

class DataTableOnHosts : public ::testing::TestWithParam<Host> {};

TEST_P(DataTableOnHosts, KeysMoveTheSelectionInEachMode) {
    const std::vector<std::string> none;
    const DkMode modes[] = {
        {"rows, then columns by tab",
         false,
         true,
         16 + 120,
         {{key::TAB, 0, {"selectionChange column 0"}},
          {key::TAB, 0, {"selectionChange column 1"}},
          {key::TAB, mod::SHIFT, {"selectionChange column 0"}},
          {key::LEFT, 0, {"selectionChange column 3"}},
          {key::RIGHT, 0, {"selectionChange column 0"}},
          {key::END, 0, {"selectionChange column 3"}},
          {key::HOME, 0, {"selectionChange column 0"}},
          {key::DOWN, 0, {"selectionChange row 0"}},
          {key::UP, 0, {"selectionChange row 39"}},
          {key::ESCAPE, 0, {"selectionChange none"}},
          {key::ESCAPE, 0, none},
          {key::DOWN, 0, none}}},
        {"rows without looping",
         false,
         false,
         16 + 120,
         {{key::HOME, 0, {"selectionChange row 0"}},
          {key::UP, 0, none},
          {key::END, 0, {"selectionChange row 39"}},
          {key::DOWN, 0, none},
          {key::PAGE_UP, 0, {"selectionChange row 33"}}}},
        {"cells",
         true,
         true,
         16 + 40 + 120,
         {{key::RIGHT, 0, {"selectionChange cell 2 2"}},
          {key::END, 0, {"selectionChange cell 2 3"}},
          {key::TAB, 0, {"selectionChange cell 2 0"}},
          {key::TAB, mod::SHIFT, {"selectionChange cell 2 3"}},
          {key::HOME, 0, {"selectionChange cell 2 0"}},
          {key::DOWN, 0, {"selectionChange cell 3 0"}},
          {key::PAGE_DOWN, 0, {"selectionChange cell 9 0"}},
          // The Super key's chords are no keys of the table's.
          {key::DOWN, mod::COMMAND, none}}},
    };
    for (const DkMode& mode : modes) {
        SCOPED_TRACE(mode.what);
        Grid g;
        g.rows = 40;
        const bool cells = mode.cells;
        const bool looping = mode.looping;
        g.more = [cells, looping](DataTableProps& props) {
            props.cell_selectable = Prop<bool>(cells);
            props.loop_selection = Prop<bool>(looping);
        };
        auto stage = kiv_base::testing::make_stage(GetParam(), g.build(), {.width = 400, .height = 280});
        if (!stage) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
        ASSERT_TRUE(stage->started());
        ASSERT_TRUE(stage->click(mode.press_x, 16 + 32 + 2 * 32 + 10));
        for (const DkKey& k : mode.keys) {
            stage->clear_notes();
            ASSERT_TRUE(stage->key(k.code, k.modifiers));
            EXPECT_EQ(stage->notes(), k.notes) << "key " << k.code << " on the " << stage->host() << " host";
        }
    }
}

// One notch down scrolls the body three lines of ten points, and one up brings it back.
TEST_P(DataTableOnHosts, AWheelNotchScrollsThreeLines) {
    Grid g;
    g.rows = 1'000;
    auto stage = kiv_base::testing::make_stage(GetParam(), g.build(), {.width = 400, .height = 280});
    if (!stage) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
    ASSERT_TRUE(stage->started());
    if (auto* desktop = dynamic_cast<kiv_base::testing::DesktopStage*>(stage.get())) {
        ASSERT_EQ(desktop->wheel_scroll_lines(), 3);
    }
    const auto row_one = [&]() -> double {
        const auto rows = grid_support::shown_rows(*stage);
        const auto found = rows.find(1);
        return found == rows.end() ? -1 : found->second;
    };
    const double before = row_one();
    ASSERT_EQ(before, 16 + 32 + 32);
    ASSERT_TRUE(stage->wheel(16 + 150, 16 + 32 + 100, 1));
    EXPECT_EQ(row_one(), before - 30) << "on the " << stage->host() << " host";
    ASSERT_TRUE(stage->wheel(16 + 150, 16 + 32 + 100, -1));
    EXPECT_EQ(row_one(), before) << "on the " << stage->host() << " host";
}

INSTANTIATE_TEST_SUITE_P(Hosts, DataTableOnHosts, ::testing::ValuesIn(kiv_base::testing::BOTH_HOSTS),
                         kiv_base::testing::HostName{});

}  // namespace
}  // namespace kiv_base::data_table::keys_hosts_test
