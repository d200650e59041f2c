// The end of a very long text draws: far down a file of millions of short lines the rows' places
// pass 2^24 points, past which a float steps by whole points and more and the compositor's fixed
// point wraps round. After Ctrl+End, Page Up, Page Down and a wheel step to the end of texts of 1.5
// and 10 million lines, the last rows show their text, their line numbers and the caret where they
// belong, in pictures against references on the widget stage and in the window's pixels on both
// hosts; far along one line of 10 MiB the caret and the text around it are drawn in view.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/display/display.h"
#include "kiv-base/editor/edit/movement.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/desktop_stage.h"
#include "kiv-base/testing/editor_page.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_base::testing::Host;
using kiv_base::testing::Notes;
using kiv_base::testing::UserStage;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;

// `lines` lines: short filler lines, then three lines that tell the end apart.
std::shared_ptr<const std::string> far_text(size_t lines) {
    auto text = std::make_shared<std::string>();
    text->reserve(lines * 3 + 32);
    for (size_t i = 0; i + 3 < lines; ++i) text->append(i % 2 ? "ab\n" : "cd\n");
    text->append("tail one\ntail two\nlast");
    return text;
}

// One line of `bytes` bytes: a marker at its start and at its end around a filler of spaces and
// letters.
std::shared_ptr<const std::string> far_line(size_t bytes) {
    auto text = std::make_shared<std::string>("start ");
    text->reserve(bytes);
    while (text->size() + 4 < bytes) text->append(text->size() % 64 == 6 ? " " : "x");
    text->append(" END");
    return text;
}

WidgetStage::Build far_editor(std::shared_ptr<const std::string> text,
                              std::function<void(EditorProps&)> more = {}) {
    return [text, more](const Notes&) {
        EditorProps props = EditorProps::initial();
        props.default_value = Prop<std::optional<SharedString>>(SharedString(*text));
        if (more) more(props);
        return kiv_core::element::component::ComponentElement<Editor>(std::move(props))
            .app_class(SharedString("w-[300px] h-[120px]"))
            .into_element();
    };
}

// The mounted text rows whose top lies inside the window's content, top to bottom: (top, text).
std::vector<std::pair<double, std::string>> far_rows_in_view(const UserStage& stage, double height) {
    std::vector<std::pair<double, std::string>> rows;
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != "editor-row") continue;
        if (views[i].frame.y < 0 || views[i].frame.y >= height) continue;
        std::string text;
        for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k) text += views[k].text;
        rows.emplace_back(views[i].frame.y, text);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The mounted view of a text, if any.
std::optional<WidgetView> far_view_of(const UserStage& stage, std::string_view text) {
    for (const auto& v : stage.views())
        if (v.text == text) return v;
    return std::nullopt;
}

// The caret's mounted view: 2 points wide and one row high.
std::optional<WidgetView> far_caret(const UserStage& stage) {
    for (const auto& v : stage.views())
        if (v.frame.width == 2 && v.frame.height == 20 && !v.hidden) return v;
    return std::nullopt;
}

// How dark a window picture is over a frame: per pixel, what its darkest channel lacks of white.
uint64_t far_darkness(const kiv_host::canvas::Image& shot, const kiv_host::geometry::Rect& frame) {
    const double scale = shot.scale();
    uint64_t dark = 0;
    for (int y = std::max(0, int(frame.y * scale)); y < int((frame.y + frame.height) * scale) && y < shot.height(); ++y)
        for (int x = std::max(0, int(frame.x * scale)); x < int((frame.x + frame.width) * scale) && x < shot.width();
             ++x) {
            const uint32_t p = shot.pixel(x, y);
            const uint32_t low = std::min({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF});
            dark += 255 - low;
        }
    return dark;
}

// The band of the window's pixels down a column that are not white (the active line's highlight
// where no text reaches): its top and height, in pixels; none when the column is white.
std::optional<std::pair<int, int>> far_band(const kiv_host::canvas::Image& shot, int x) {
    std::optional<std::pair<int, int>> band;
    for (int y = 0; y < shot.height(); ++y) {
        if (shot.pixel(x, y) == 0xffffffffu) {
            if (band) break;
            continue;
        }
        if (!band) band = std::pair(y, 0);
        ++band->second;
    }
    return band;
}

// The caret offset and the buffer's length, read on the engine thread.
std::pair<uint64_t, uint64_t> far_caret_and_length(UserStage& stage) {
    std::pair<uint64_t, uint64_t> out{0, 0};
    EXPECT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        ed.with_state([&](const State& s) { out = {s.selections.main().head, s.buffer.len()}; });
    }));
    return out;
}

struct FarStep {
    const char* what;
    // A key with its modifiers, or (no key) wheel notches over the text.
    std::optional<std::pair<uint16_t, uint32_t>> key;
    int notches = 0;
    // The last row in view and the text of the row the caret is on.
    const char* last_row;
    // The reference picture's name, after the number of lines.
    const char* picture;
};

class EditorFarEnd : public ::testing::TestWithParam<size_t> {};

// Ctrl+End, Page Up, Page Down, a wheel notch up and one back down to the end: after each the last
// rows in view show their texts at their rows, the caret is drawn, and the active line's highlight
// lies on the caret's row.
TEST_P(EditorFarEnd, TheLastRowsAndTheCaretDrawAfterEveryMoveToTheEnd) {
    const size_t lines = GetParam();
    WidgetStage stage(far_editor(far_text(lines)), {.width = 332, .height = 152});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click(150, 26));
    const std::vector<FarStep> steps = {
        {"ctrl+end", std::pair<uint16_t, uint32_t>{key::END, mod::CONTROL}, 0, "last", "ctrl_end"},
        {"page up", std::pair<uint16_t, uint32_t>{key::PAGE_UP, 0}, 0, nullptr, "page_up"},
        {"page down", std::pair<uint16_t, uint32_t>{key::PAGE_DOWN, 0}, 0, "last", "page_down"},
        {"a wheel notch up", std::nullopt, -1, nullptr, "wheel_up"},
        {"a wheel notch down to the end", std::nullopt, 1, "last", "page_down"},
    };
    for (const FarStep& step : steps) {
        SCOPED_TRACE(fmt::format("{} in {} lines", step.what, lines));
        if (step.key) {
            ASSERT_TRUE(stage.key(step.key->first, step.key->second));
        } else {
            ASSERT_TRUE(stage.wheel(150, 80, step.notches));
        }
        const auto rows = far_rows_in_view(stage, 152);
        ASSERT_GE(rows.size(), 4u) << stage.listing();
        // Evenly spaced, one row height apart, as the rows at the top of a text are.
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].first - rows[i - 1].first, 20.0) << i;
        }
        if (step.last_row) {
            EXPECT_EQ(rows.back().second, step.last_row);
        }
        const auto m = stage.settled_matches(fmt::format("editor_far_{}_{}", lines, step.picture));
        EXPECT_TRUE(m) << m.message;
        // The active line's highlight (drawn under the text, in the scrolled layer) lies exactly
        // on the caret's row (drawn over it, in the overlay).
        const auto caret = far_caret(stage);
        ASSERT_TRUE(caret) << stage.listing();
        if (caret->frame.y >= 16 && caret->frame.y + 20 <= 16 + 120) {
            const auto shot = stage.screenshot();
            ASSERT_TRUE(shot);
            const auto band = far_band(*shot, 250);
            ASSERT_TRUE(band);
            EXPECT_EQ(band->first, int(caret->frame.y));
            EXPECT_EQ(band->second, 20);
        }
    }
    const auto [caret, length] = far_caret_and_length(stage);
    EXPECT_EQ(caret, length);
}

INSTANTIATE_TEST_SUITE_P(Lines, EditorFarEnd, ::testing::Values(size_t(1'500'000), size_t(10'000'000)),
                         [](const auto& info) { return fmt::format("L{}", info.param); });

class EditorFarEndOnHosts : public ::testing::TestWithParam<Host> {};

// On both hosts Ctrl+End in 1.5 million lines brings the last line into view: its text is drawn in
// its row beside its line number, and the caret is drawn after it.
TEST_P(EditorFarEndOnHosts, CtrlEndDrawsTheLastLineAndTheCaret) {
    auto stage = kiv_base::testing::make_stage(GetParam(), far_editor(far_text(1'500'000)), {.width = 332, .height = 152});
    if (!stage) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
    ASSERT_TRUE(stage->started());
    const auto text = stage->view("editor-text");
    ASSERT_TRUE(text);
    ASSERT_TRUE(stage->click(float(text->frame.x) + 40, float(text->frame.y) + 10));
    ASSERT_TRUE(stage->key(key::END, mod::CONTROL));
    const auto [caret, length] = far_caret_and_length(*stage);
    EXPECT_EQ(caret, length);
    const auto last = far_view_of(*stage, "last");
    ASSERT_TRUE(last) << stage->listing();
    const auto number = far_view_of(*stage, "1500000");
    ASSERT_TRUE(number) << stage->listing();
    EXPECT_NEAR(number->frame.y + number->frame.height / 2, last->frame.y + last->frame.height / 2, 1.5);
    EXPECT_GE(last->frame.y, 16);
    EXPECT_LE(last->frame.y + last->frame.height, 16 + 120);
    // The caret blinks: a picture shows it on within a few settles of the key that moved it.
    const auto shot = stage->screenshot();
    ASSERT_TRUE(shot);
    EXPECT_GT(far_darkness(*shot, last->frame), 2000u) << "the last line's text is not drawn";
    EXPECT_GT(far_darkness(*shot, number->frame), 2000u) << "its line number is not drawn";
    const auto caret_view = far_caret(*stage);
    ASSERT_TRUE(caret_view) << stage->listing();
    EXPECT_NEAR(caret_view->frame.y, last->frame.y, 1.0);
    EXPECT_NEAR(caret_view->frame.x, last->frame.x + last->frame.width - 1, 1.5);
    bool drawn = false;
    for (int i = 0; i < 20 && !drawn; ++i) {
        const auto picture = stage->screenshot();
        drawn = picture && far_darkness(*picture, caret_view->frame) > 2 * 20 * 150;
        if (!drawn) {
            ASSERT_TRUE(stage->settle());
        }
    }
    EXPECT_TRUE(drawn) << "the caret is not drawn";
}

INSTANTIATE_TEST_SUITE_P(Hosts, EditorFarEndOnHosts, ::testing::ValuesIn(kiv_base::testing::BOTH_HOSTS),
                         kiv_base::testing::HostName{});

// Far along one line of 10 MiB (x past 2^26 points at the end) End brings the line's end into view:
// the text there is drawn, and the caret after it.
TEST(EditorFarAlongALine, EndDrawsTheEndOfALineOfTenMebibytesAndTheCaret) {
    WidgetStage stage(far_editor(far_line(10u << 20)), {.width = 332, .height = 152});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click(150, 26));
    ASSERT_TRUE(stage.key(key::END, 0));
    const auto [caret, length] = far_caret_and_length(stage);
    EXPECT_EQ(caret, length);
    std::optional<WidgetView> run;
    for (const auto& v : stage.views())
        if (v.text.size() > 4 && v.text.ends_with(" END")) run = v;
    ASSERT_TRUE(run) << stage.listing();
    const auto caret_view = far_caret(stage);
    ASSERT_TRUE(caret_view) << stage.listing();
    // The end of the line and the caret lie in the view, and both are drawn there.
    const double end = run->frame.x + run->frame.width;
    EXPECT_GT(end, 16 + 60);
    EXPECT_LT(caret_view->frame.x, 16 + 300);
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    EXPECT_GT(far_darkness(*shot, {end - 30, run->frame.y, 30, run->frame.height}), 2000u) << "no text at the end";
    EXPECT_GT(far_darkness(*shot, caret_view->frame), 2u * 20 * 150) << "no caret";
    // The caret stands where the drawn stretch ends. The stretch's frame is the row's width, kept as
    // a float rounded up, whose step out here is 8 points: the caret is at most that before its end.
    // (Where it stands among the characters is checked exactly on the editor's own stage test.)
    EXPECT_GE(caret_view->frame.x + 1, end - 8.0) << stage.listing();
    EXPECT_LE(caret_view->frame.x + 1, end + 0.5) << stage.listing();
}

// The editor's scroll offset, read on the engine thread.
double far_scroll_top(UserStage& stage) {
    double top = -1;
    EXPECT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) { top = ed.scroll_top.get_untracked(); }));
    return top;
}

// Far down 10 million lines (2 × 10^8 points, where a float steps by 16) trackpad steps of a few
// points move the scroll offset by exactly their delta, and the rows, the caret and the active
// line's highlight move with it: the last row lies exactly as far from where Ctrl+End left it as the
// steps went, in the mount listing and in the picture.
TEST(EditorFarScroll, SmallTrackpadStepsAtTheEndOfTenMillionLinesMoveTheRowsByExactlyTheirDelta) {
    WidgetStage stage(far_editor(far_text(10'000'000)), {.width = 332, .height = 152});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click(150, 26));
    ASSERT_TRUE(stage.key(key::END, mod::CONTROL));
    const double end_top = far_scroll_top(stage);
    ASSERT_GT(end_top, double(1 << 27));
    const auto last = far_view_of(stage, "last");
    ASSERT_TRUE(last) << stage.listing();
    struct Step {
        double delta;  // the trackpad's delta: positive up, toward the text's start
        double moved;  // how far up from the end the view is after it
    };
    const std::vector<Step> steps = {{3, 3}, {3, 6}, {5, 11}, {-2, 9}, {1, 10}, {-2, 8}};
    for (const Step& step : steps) {
        SCOPED_TRACE(fmt::format("a step of {} to {} above the end", step.delta, step.moved));
        ASSERT_TRUE(stage.app().wheel(150, 80, 0, step.delta));
        ASSERT_TRUE(stage.settle());
        EXPECT_EQ(far_scroll_top(stage), end_top - step.moved);
        const auto moved = far_view_of(stage, "last");
        ASSERT_TRUE(moved) << stage.listing();
        EXPECT_EQ(moved->frame.y, last->frame.y + step.moved);
        const auto rows = far_rows_in_view(stage, 152);
        ASSERT_GE(rows.size(), 4u) << stage.listing();
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].first - rows[i - 1].first, 20.0) << i;
        }
        const auto caret = far_caret(stage);
        ASSERT_TRUE(caret) << stage.listing();
        EXPECT_EQ(caret->frame.y, moved->frame.y);
    }
    // 8 points above the end: the caret's row and the highlight under it lie 8 points lower than at
    // the end, on whole pixels.
    const auto caret = far_caret(stage);
    ASSERT_TRUE(caret);
    const auto m = stage.settled_matches("editor_far_10000000_trackpad_up_8");
    EXPECT_TRUE(m) << m.message;
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    const auto band = far_band(*shot, 250);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->first, int(caret->frame.y));
    EXPECT_EQ(band->second, 20);
}

class EditorFarScrollOnHosts : public ::testing::TestWithParam<Host> {};

// On both hosts a wheel notch up from the end of 10 million lines moves the offset by exactly what
// a notch moves it at the text's start, and the last line down by as much.
TEST_P(EditorFarScrollOnHosts, AWheelNotchAtTheEndOfTenMillionLinesMovesByExactlyANotch) {
    auto stage = kiv_base::testing::make_stage(GetParam(), far_editor(far_text(10'000'000)), {.width = 332, .height = 152});
    if (!stage) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
    ASSERT_TRUE(stage->started());
    const auto text = stage->view("editor-text");
    ASSERT_TRUE(text);
    const float x = float(text->frame.x) + 40, y = float(text->frame.y) + 10;
    ASSERT_TRUE(stage->click(x, y));
    ASSERT_TRUE(stage->wheel(x, y + 40, 1));
    const double notch = far_scroll_top(*stage);
    ASSERT_GT(notch, 0);
    ASSERT_TRUE(stage->key(key::END, mod::CONTROL));
    const double end_top = far_scroll_top(*stage);
    ASSERT_GT(end_top, double(1 << 27));
    const auto last = far_view_of(*stage, "last");
    ASSERT_TRUE(last) << stage->listing();
    ASSERT_TRUE(stage->wheel(x, y + 40, -1));
    EXPECT_EQ(far_scroll_top(*stage), end_top - notch);
    const auto moved = far_view_of(*stage, "last");
    ASSERT_TRUE(moved) << stage->listing();
    EXPECT_NEAR(moved->frame.y, last->frame.y + notch, 0.5) << stage->listing();
}

INSTANTIATE_TEST_SUITE_P(Hosts, EditorFarScrollOnHosts, ::testing::ValuesIn(kiv_base::testing::BOTH_HOSTS),
                         kiv_base::testing::HostName{});

// Near the end of 10 million lines, the definition link under the pointer and the inline
// completion's ghost at the caret are drawn on their row: the underline a little below the middle
// of the word under the pointer, the ghost text right after the caret.
TEST(EditorFarScroll, TheDefinitionLinkAndTheGhostTextLieOnTheirRowAtTheEndOfTenMillionLines) {
    WidgetStage stage(far_editor(far_text(10'000'000), [](EditorProps& p) {
                          p.completion = Prop<bool>(true);
                          p.inline_completion_delay = Prop<double>(100);
                      }),
                      {.width = 332, .height = 152});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click(150, 26));
    ASSERT_TRUE(stage.key(key::END, mod::CONTROL));
    // A small step up, so that the rows lie off the float grid of the offsets.
    ASSERT_TRUE(stage.app().wheel(150, 80, 0, 3));
    ASSERT_TRUE(stage.settle());
    const auto two = far_view_of(stage, "tail two");
    ASSERT_TRUE(two) << stage.listing();
    // The pointer over "two" with the link modifier asks for its definition; the answer underlines it.
    kiv_host::window::Event move;
    move.type = kiv_host::window::EventType::MouseMoved;
    move.location = {two->frame.x + two->frame.width - 6, two->frame.y + two->frame.height / 2};
    move.modifier_flags = mod::CONTROL;
    ASSERT_TRUE(stage.app().send(move));
    std::optional<controller::DefinitionState::Pending> pending;
    float drop = 0;
    ASSERT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        ed.definition.read([&](const controller::DefinitionState& d) { pending = d.pending; });
        ed.with_state([&](const State& st) { drop = 0.45f * st.font.size + 0.5f * st.font.line_height; });
    }));
    ASSERT_TRUE(pending) << stage.listing();
    const uint32_t line = 10'000'000 - 2;
    ASSERT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        ed.present_definition_link(pending->id, {{line, 5}, {line, 8}});
    }));
    ASSERT_TRUE(stage.settle());
    std::optional<WidgetView> underline;
    for (const auto& v : stage.views())
        if (v.frame.height == 1 && v.frame.width > 4 && v.frame.y > 0) underline = v;
    ASSERT_TRUE(underline) << stage.listing();
    EXPECT_NEAR(underline->frame.y - two->frame.y, std::min(double(drop), two->frame.height - 1), 0.5) << stage.listing();
    EXPECT_NEAR(underline->frame.x + underline->frame.width, two->frame.x + two->frame.width, 1.0);
    const auto linked = stage.settled_matches("editor_far_10000000_definition_link");
    EXPECT_TRUE(linked) << linked.message;
    // Typing at the end of that line asks for an inline completion; its ghost text follows the caret
    // on the row.
    ASSERT_TRUE(stage.leave());
    ASSERT_TRUE(stage.click(float(two->frame.x + two->frame.width + 20), float(two->frame.y + two->frame.height / 2)));
    ASSERT_TRUE(stage.type("x"));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(150)));
    uint32_t id = 0;
    ASSERT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
        id = ed.completion.read([](const controller::CompletionState& c) { return c.inline_id; });
    }));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) { ed.present_inline_completion(id, "yz"); }));
    ASSERT_TRUE(stage.settle());
    const auto row = far_view_of(stage, "tail twox");
    ASSERT_TRUE(row) << stage.listing();
    const auto ghost = stage.view("editor-ghost");
    ASSERT_TRUE(ghost) << stage.listing();
    EXPECT_EQ(ghost->text, "yz");
    EXPECT_NEAR(ghost->frame.y, row->frame.y, 0.5) << stage.listing();
    EXPECT_NEAR(ghost->frame.x, row->frame.x + row->frame.width, 1.0) << stage.listing();
    const auto m = stage.settled_matches("editor_far_10000000_ghost");
    EXPECT_TRUE(m) << m.message;
}

// One word of 10 MiB: near its start and near its end (after End) the pointer resting on it with
// the link modifier asks for the definition of the word as far as the scan bound reaches from the
// character under it, and a double click there selects that stretch.
TEST(EditorFarWord, ADoubleClickAndAHoverInAWordOfTenMebibytesTakeTheWordWithinTheScanBound) {
    auto text = std::make_shared<std::string>("start ");
    text->append(size_t(10) << 20, 'x');
    text->append(" end");
    const uint64_t word_start = 6, word_end = text->size() - 4;
    struct Case {
        const char* where;
        bool end_key;
    };
    for (const Case& c : {Case{"near the start", false}, Case{"near the end", true}}) {
        SCOPED_TRACE(c.where);
        WidgetStage stage(far_editor(text), {.width = 332, .height = 152});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.click(150, 26));
        if (c.end_key) {
            ASSERT_TRUE(stage.key(key::END, 0));
        }
        ASSERT_TRUE(stage.app().click(200, 26, 1));
        const uint64_t at = far_caret_and_length(stage).first;
        ASSERT_GT(at, word_start);
        ASSERT_LT(at, word_end);
        const uint64_t from = std::max(word_start, at - std::min(at, movement::WORD_SCAN));
        const uint64_t to = std::min(word_end, at + movement::WORD_SCAN);
        // The pointer resting there with the link modifier asks for the definition of the stretch.
        kiv_host::window::Event move;
        move.type = kiv_host::window::EventType::MouseMoved;
        move.location = {200, 26};
        move.modifier_flags = mod::CONTROL;
        ASSERT_TRUE(stage.app().send(move));
        std::optional<controller::DefinitionState::Pending> pending;
        ASSERT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
            ed.definition.read([&](const controller::DefinitionState& d) { pending = d.pending; });
        }));
        ASSERT_TRUE(pending);
        // The hover takes the character under the pointer, the click the boundary nearest it: the
        // cut end may lie one character apart.
        if (c.end_key) {
            EXPECT_EQ(pending->end, word_end);
            EXPECT_NEAR(double(pending->start), double(from), 1.0);
        } else {
            EXPECT_EQ(pending->start, word_start);
            EXPECT_NEAR(double(pending->end), double(to), 1.0);
        }
        // A double click there selects it.
        ASSERT_TRUE(stage.app().click(200, 26, 2));
        std::pair<uint64_t, uint64_t> selected;
        ASSERT_TRUE(testing::ed_with_component(stage, [&](const controller::Ed& ed) {
            ed.with_state([&](const State& s) { selected = {s.selections.main().start(), s.selections.main().end()}; });
        }));
        EXPECT_EQ(selected, std::pair(from, to));
        EXPECT_EQ(c.end_key ? to : from, c.end_key ? word_end : word_start);
    }
}

}  // namespace
}  // namespace kiv_base::editor
