#pragma once
// What the terminal's stage tests read on the engine thread and of the stage's surface, apart from
// the tests: the core's, the surface's and the headless services' headers, which the tests
// themselves never read, cost a sanitized compile of theirs a good part of its memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::element::reactive {
class Owner;
}  // namespace kiv_core::element::reactive

namespace kiv_host::headless {
class HeadlessEditor;
}  // namespace kiv_host::headless

namespace kiv_base::testing {
class WidgetStage;
}  // namespace kiv_base::testing

namespace kiv_base::term::testing {

// The field the terminal edits in: the window's last editor not yet removed; none when there is none.
kiv_host::headless::HeadlessEditor* term_editor(kiv_base::testing::WidgetStage& stage);

// The cell advance the stage's font gives: the width of ten zeros in the default font, over ten.
float term_advance(kiv_base::testing::WidgetStage& stage);

// Whether the page's ambient Apple keys are on, read on the engine thread; none when the engine did
// not run the look.
std::optional<bool> term_apple_keys(kiv_base::testing::WidgetStage& stage);

// How many measured widths of wide characters the engine thread's cache holds.
size_t term_advances_cached(kiv_base::testing::WidgetStage& stage);

// Puts `text` on the stage's clipboard as plain text.
void term_put_on_clipboard(kiv_base::testing::WidgetStage& stage, std::string_view text);

// What the page reads of the terminal in one engine turn of a burst: the screen's text as the
// "text" method answers it, and how many batches the engine had committed by then.
struct TermTurn {
    std::string text;
    uint64_t batches = 0;
};

// On the engine thread: starts, under the page's `owner`, a task that reads the terminal once every
// engine turn from the next one on into `turns` until the text shows `last`, then writes `bytes` to
// the terminal. The write's result as `terminal_call_on_engine` gives it; none when the engine did
// not run the look.
std::optional<std::string> term_write_reading_every_turn(kiv_base::testing::WidgetStage& stage,
                                                         const kiv_core::element::reactive::Owner& owner,
                                                         std::string bytes, std::string last,
                                                         std::shared_ptr<std::vector<TermTurn>> turns);

// The mounted views of screen row `row` (rows of 18 points from the terminal's top left corner at
// 16, 16), as the surface holds them: each view's kind, its left edge (from the terminal's) and
// width, its background when it has one, and for a text view its runs with their drawn styles.
std::string term_row_listing(kiv_base::testing::WidgetStage& stage, int row);

// Each screen row's mounted text views, as their ids, texts and drawn colours: a row whose text
// layer was built again reads differently, whatever else of the row (its boxes, the cursor) changed.
std::vector<std::string> term_text_rows(kiv_base::testing::WidgetStage& stage, int rows);

// The background boxes of a row, each as its view, cells and colour.
struct TermBox {
    uint32_t id = 0;
    float x = 0;
    float width = 0;
    std::string bg;
};

// Screen row `row`'s background boxes; the cursor's box stands on its cell after the text, not a run's.
std::vector<TermBox> term_row_boxes(kiv_base::testing::WidgetStage& stage, int row);

}  // namespace kiv_base::term::testing
