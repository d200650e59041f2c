// Reviewing a diff on the widget stage with host events: which hunk is current as the view scrolls,
// navigates and selects; the layout switched on a live view; a line drag whose press is taken away;
// and the whole mounted tree of a small split and unified diff.

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/diff_stage_support.h"

#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff::testing {
namespace {

using controller::Dv;
using controller::StateCell;
using kiv_core::element::prop::Prop;
using Strings = std::vector<std::string>;
namespace reactive = kiv_core::element::reactive;

// The pointer moves with the left button held, as the window system reports a drag.
bool dv_rev_drag(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event e;
    e.type = kiv_host::window::EventType::LeftMouseDragged;
    e.location = {x, y};
    e.pressed_buttons = 1;
    return stage.app().send(e);
}

// A button going down or up at a point with modifier keys held.
bool dv_rev_button(WidgetStage& stage, kiv_host::window::EventType type, float x, float y, uint32_t modifiers) {
    kiv_host::window::Event e;
    e.type = type;
    e.location = {x, y};
    e.modifier_flags = modifiers;
    e.click_count = 1;
    e.pressed_buttons = type == kiv_host::window::EventType::LeftMouseDown ? 1 : 0;
    return stage.app().send(e);
}

std::optional<uint32_t> dv_rev_current(WidgetStage& stage) {
    std::optional<uint32_t> out;
    EXPECT_TRUE(with_dv(stage, [&](const Dv& dv) { out = dv.current(); }));
    return out;
}

float dv_rev_scroll(WidgetStage& stage) {
    float out = -1;
    EXPECT_TRUE(with_dv(stage, [&](const Dv& dv) { out = dv.scroll_y.get_untracked(); }));
    return out;
}

// Two hundred lines with lines 10, 60, 110 and 160 changed: with three lines of context each hunk's
// changed row is the fifth of its eight rows, so the hunks' rows start at 80, 240, 400 and 560
// points of a content 660 points high, in a view 300 points high (scrolled at most to 360).
DvPage dv_rev_four_hunks() {
    DvPage page;
    std::string new_text;
    for (size_t i = 0; i < 200; ++i) new_text += fmt::format("line {}{}\n", i, i % 50 == 10 ? " changed" : "");
    page.old_text = SharedString(stage_lines(200));
    page.new_text = SharedString(new_text);
    page.height = 300;
    return page;
}

TEST(DiffViewReview, TheCurrentHunkFollowsTheScrollUntilANavigationAndLeavesWithTheUser) {
    DvPage page = dv_rev_four_hunks();
    WidgetStage stage(page.build(), {.width = 512, .height = 332});
    ASSERT_TRUE(stage.started());
    const auto content = stage.view("diff-content-new");
    ASSERT_TRUE(content.has_value());
    const float wx = float(content->frame.x + 40), wy = 80;
    const auto wheel = [&](double dy) {
        ASSERT_TRUE(stage.app().wheel(wx, wy, 0, -dy));
        ASSERT_TRUE(stage.app().settle());
    };
    // At rest: the first hunk whose rows start in view.
    EXPECT_EQ(dv_rev_current(stage), 0u);
    // Scrolled into the second hunk's row, then past it to where the third is the first to start.
    wheel(245);
    EXPECT_EQ(dv_rev_scroll(stage), 245.0f);
    EXPECT_EQ(dv_rev_current(stage), 1u);
    wheel(60);
    EXPECT_EQ(dv_rev_current(stage), 2u);
    wheel(-1000);
    EXPECT_EQ(dv_rev_scroll(stage), 0.0f);

    // Navigating goes from the scroll offset, then from the hunk arrived at.
    std::vector<std::optional<uint32_t>> went;
    ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) { went.push_back(dv.next_hunk()); }));
    EXPECT_EQ(dv_rev_scroll(stage), 80.0f);
    ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) { went.push_back(dv.next_hunk()); }));
    EXPECT_EQ(dv_rev_scroll(stage), 240.0f);
    EXPECT_EQ(went, (std::vector<std::optional<uint32_t>>{0, 1}));
    EXPECT_EQ(dv_rev_current(stage), 1u);

    // The last hunk is scrolled only to the end of the content, where the third starts first in
    // view: the hunk arrived at is the current one, and selecting a line (no content change) keeps
    // it so.
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { dv.go_to_hunk(3); }));
    EXPECT_EQ(dv_rev_scroll(stage), 360.0f);
    EXPECT_EQ(dv_rev_current(stage), 3u);
    const auto view = stage.view("diff-gutter-new");
    const auto frame = stage.view("diff-view");
    ASSERT_TRUE(view && frame);
    stage.clear_notes();
    ASSERT_TRUE(stage.press(float(view->frame.x + 6), float(frame->frame.y + 30)));
    ASSERT_TRUE(stage.release(float(view->frame.x + 6), float(frame->frame.y + 30)));
    EXPECT_EQ(notes_of(stage, "lineSelectionChange").size(), 1u);
    EXPECT_EQ(dv_rev_current(stage), 3u);

    // Scrolling away after arriving forgets it: the offset chooses again, and so does navigation.
    wheel(-20);
    EXPECT_EQ(dv_rev_scroll(stage), 340.0f);
    EXPECT_EQ(dv_rev_current(stage), 2u);
    ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) { EXPECT_EQ(dv.previous_hunk(), 1u); }));
    EXPECT_EQ(dv_rev_scroll(stage), 240.0f);

    // From far away too: the scroll on its way there does not forget where it goes.
    wheel(-1000);
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { dv.go_to_hunk(3); }));
    EXPECT_EQ(dv_rev_scroll(stage), 360.0f);
    EXPECT_EQ(dv_rev_current(stage), 3u);

    // A content change forgets the hunk arrived at.
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { dv.accept_hunk(0); }));
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) {
        EXPECT_FALSE(dv.current_hunk->has_value());
        EXPECT_EQ(dv.hunks().size(), 3u);
        EXPECT_EQ(dv.current(), 1u);
    }));
}

// The reports a hunk navigated to from 360 points away takes: an animated scroll reports offsets
// ever nearer the target, each bounding how far a later report may lie before it is the user
// scrolling elsewhere (a wheel that interrupts the scroll and turns back); more than a screen back
// from the nearest offset reached forgets the hunk, and once arrived any move does.
TEST(DiffViewReview, TheHunkOnItsWayIsForgottenOnceAReportLiesAScreenBehindTheNearestOffset) {
    struct Case {
        std::vector<float> offsets;
        std::vector<bool> follows;
    };
    const std::vector<Case> cases = {
        // The whole way there, then away by a point.
        {{0, 54.6f, 184.7f, 309.4f, 359.5f, 360, 359}, {true, true, true, true, true, true, false}},
        // Interrupted 175 points short and turned back 330 points from the target.
        {{0, 184.7f, 30}, {true, true, false}},
        // Back in two steps: within a screen of the nearest offset, then past it.
        {{184.7f, 200, 160, 59}, {true, true, true, false}},
        // Back within a screen, then on towards the target.
        {{184.7f, 150, 250, 359.5f}, {true, true, true, true}},
        // A report further than the start: the user went the other way.
        {{0, 54.6f, 0}, {true, true, false}},
    };
    for (const Case& c : cases) {
        controller::CurrentHunk current{3, 360, false, 360};
        std::vector<bool> got;
        for (const float y : c.offsets) {
            got.push_back(current.follows(y, 300));
            if (!got.back()) break;
        }
        EXPECT_EQ(got, c.follows) << fmt::format("{}", fmt::join(c.offsets, ", "));
    }
}

TEST(DiffViewReview, SwitchingTheLayoutOfALiveViewKeepsTheSelectedLines) {
    DvPage page;
    page.old_text = SharedString("int main() {\n  int count = 1;\n  print(count);\n  return 0;\n}\n");
    page.new_text = SharedString("int main() {\n  int total = 2;\n  print(total);\n  log(total);\n  return 0;\n}\n");
    page.height = 190;
    using LayoutSignal = reactive::Signal<DiffLayout>;
    const auto layout = std::make_shared<std::optional<LayoutSignal>>();
    page.adjust = [layout](DiffViewProps& p) {
        *layout = LayoutSignal::new_(DiffLayout::Split);
        p.layout = Prop<DiffLayout>(reactive::reactive_of<DiffLayout>(**layout));
    };
    WidgetStage stage(page.build(), {.width = 512, .height = 222});
    ASSERT_TRUE(stage.started());
    // New lines 1 to 3 by a click and a shift-click on their numbers.
    const auto gutter = stage.view("diff-gutter-new");
    ASSERT_TRUE(gutter.has_value());
    const float x = float(gutter->frame.x + 6), y0 = float(gutter->frame.y);
    ASSERT_TRUE(stage.press(x, y0 + 1 * 20 + 10));
    ASSERT_TRUE(stage.release(x, y0 + 1 * 20 + 10));
    ASSERT_TRUE(dv_rev_button(stage, kiv_host::window::EventType::LeftMouseDown, x, y0 + 3 * 20 + 10,
                              kiv_host::window::modifier::SHIFT));
    ASSERT_TRUE(dv_rev_button(stage, kiv_host::window::EventType::LeftMouseUp, x, y0 + 3 * 20 + 10,
                              kiv_host::window::modifier::SHIFT));
    const DiffLineRange selected{DiffSide::New, 1, 3};
    struct Shown {
        bool split = false;
        size_t rows = 0;
        std::vector<size_t> selected_rows;
        std::optional<DiffLineRange> selection;
    };
    const auto shown = [&] {
        Shown out;
        EXPECT_TRUE(with_dv(stage, [&](const Dv& dv) {
            out.selection = dv.selection.get_untracked();
            StateCell::Read st(*dv.state);
            out.split = st->split;
            out.rows = st->rows.size();
            for (size_t r = 0; r < st->rows.size(); ++r)
                if (dv.row_selected(r, std::nullopt)) out.selected_rows.push_back(r);
        }));
        return out;
    };
    Shown split = shown();
    EXPECT_EQ(split.selection, selected);
    EXPECT_EQ(split.rows, 6u);
    EXPECT_EQ(split.selected_rows, (std::vector<size_t>{1, 2, 3}));
    stage.clear_notes();
    // Unified: the removed lines come first, then the added ones; the same lines stay selected.
    ASSERT_TRUE(stage.change([layout] { layout->value().set(DiffLayout::Unified); }));
    const Shown unified = shown();
    EXPECT_FALSE(unified.split);
    EXPECT_EQ(unified.selection, selected);
    EXPECT_EQ(unified.rows, 8u);
    EXPECT_EQ(unified.selected_rows, (std::vector<size_t>{3, 4, 5}));
    EXPECT_TRUE(stage.view("diff-gutter").has_value()) << stage.listing();
    EXPECT_FALSE(stage.view("diff-gutter-new").has_value()) << stage.listing();
    // Back to split, and a shift-click there extends the same selection.
    ASSERT_TRUE(stage.change([layout] { layout->value().set(DiffLayout::Split); }));
    split = shown();
    EXPECT_TRUE(split.split);
    EXPECT_EQ(split.selection, selected);
    EXPECT_EQ(split.selected_rows, (std::vector<size_t>{1, 2, 3}));
    EXPECT_TRUE(notes_of(stage, "lineSelectionChange").empty());
    const auto again = stage.view("diff-gutter-new");
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(dv_rev_button(stage, kiv_host::window::EventType::LeftMouseDown, x, y0 + 4 * 20 + 10,
                              kiv_host::window::modifier::SHIFT));
    ASSERT_TRUE(dv_rev_button(stage, kiv_host::window::EventType::LeftMouseUp, x, y0 + 4 * 20 + 10,
                              kiv_host::window::modifier::SHIFT));
    EXPECT_EQ(notes_of(stage, "lineSelectionChange"),
              (Strings{R"(lineSelectionChange {"range":{"side":"new","start":1,"end":4}})"}));
}

// A second press while the first is still held (the window lost the button) takes the first away.
TEST(DiffViewReview, ALineDragWhosePressIsTakenAwayKeepsItsLinesAndReportsNoPress) {
    struct Case {
        const char* name;
        std::optional<size_t> dragged_to;
        DiffLineRange kept;
    };
    const Case cases[] = {
        {"taken before moving", std::nullopt, {DiffSide::New, 1, 1}},
        {"taken mid-drag", 3, {DiffSide::New, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvPage page;
        page.old_text = SharedString(stage_lines(20, 5));
        page.new_text = SharedString(stage_lines(20, 6));
        page.adjust = [](DiffViewProps& p) { p.expand_all = Prop<bool>(true); };
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        const auto gutter = stage.view("diff-gutter-new");
        ASSERT_TRUE(gutter.has_value());
        const float x = float(gutter->frame.x + 6), y0 = float(gutter->frame.y);
        stage.clear_notes();
        ASSERT_TRUE(stage.press(x, y0 + 1 * 20 + 10));
        if (c.dragged_to) {
            ASSERT_TRUE(dv_rev_drag(stage, x, y0 + float(*c.dragged_to) * 20 + 10));
        }
        // The second press lands on the text, away from the gutter, and drags back over it.
        ASSERT_TRUE(stage.press(x + 200, y0 + 6 * 20 + 10));
        ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { EXPECT_FALSE(dv.drag->has_value()); }));
        ASSERT_TRUE(dv_rev_drag(stage, x, y0 + 5 * 20 + 10));
        ASSERT_TRUE(stage.release(x, y0 + 5 * 20 + 10));
        EXPECT_TRUE(notes_of(stage, "lineNumberPress").empty());
        const auto changes = notes_of(stage, "lineSelectionChange");
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back(), fmt::format(R"(lineSelectionChange {{"range":{{"side":"new","start":{},"end":{}}}}})",
                                              c.kept.start, c.kept.end));
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) { EXPECT_EQ(dv.selection.get_untracked(), c.kept); }));
    }
}

// The whole mounted tree of a small diff in both layouts: a context line, a changed line and an
// added one, so in the split layout a filler without number or bar beside the added line; each
// gutter 16 + 17 + 3 points wide with one number column (the unified one 24 + 2 × 17 + 3 with
// two), the numbers 8 points in, the bars at its right edge, the texts 8 points into their column,
// and every row at its top.
const char* const DV_REV_SPLIT_TREE =
    "#1 0,0 512x152\n"
    "  #3 0,0 512x152\n"
    "    #7 [diff-view] 16,16 480x120\n"
    "      #9 [diff-scroller] 16,16 480x120\n"
    "        #11 16,16 480x80\n"
    "          #13 16,16 480x80\n"
    "            #15 16,16 241x80\n"
    "              #17 [diff-gutter-old] 16,16 36x80\n"
    "                #31 16,16 36x20\n"
    "                  #63 16,16 36x20\n"
    "                    #65 16,16 36x20\n"
    "                      #127 24,16 17x20 \"1\"\n"
    "                #33 16,36 36x20\n"
    "                  #67 16,36 36x20\n"
    "                    #69 16,36 36x20\n"
    "                      #131 24,36 17x20 \"2\"\n"
    "                    #135 49,36 3x20\n"
    "                #35 16,56 36x20\n"
    "                  #71 16,56 36x20\n"
    "                    #73 16,56 36x20\n"
    "                      #137 24,56 17x20 \"3\"\n"
    "                #37 16,76 36x20\n"
    "                  #75 16,76 36x20\n"
    "                    #77 16,76 36x20\n"
    "                      #141 24,76 17x20\n"
    "              #19 52,16 204x80\n"
    "                #21 [diff-content-old] 52,16 204x80\n"
    "                  #39 52,16 204x20\n"
    "                    #79 52,16 204x20\n"
    "                      #81 60,16 24x20 \"one\"\n"
    "                  #41 52,36 204x20\n"
    "                    #83 52,36 204x20\n"
    "                      #85 60,36 24x20 \"two\"\n"
    "                  #43 52,56 204x20\n"
    "                    #87 52,56 204x20\n"
    "                      #89 60,56 40x20 \"three\"\n"
    "                  #45 52,76 204x20\n"
    "                    #91 52,76 204x20\n"
    "                      #93 60,76 0x0\n"
    "            #23 257,16 239x80\n"
    "              #25 [diff-gutter-new] 257,16 36x80\n"
    "                #47 257,16 36x20\n"
    "                  #95 257,16 36x20\n"
    "                    #97 257,16 36x20\n"
    "                      #157 265,16 17x20 \"1\"\n"
    "                #49 257,36 36x20\n"
    "                  #99 257,36 36x20\n"
    "                    #101 257,36 36x20\n"
    "                      #161 265,36 17x20 \"2\"\n"
    "                    #165 290,36 3x20\n"
    "                #51 257,56 36x20\n"
    "                  #103 257,56 36x20\n"
    "                    #105 257,56 36x20\n"
    "                      #167 265,56 17x20 \"3\"\n"
    "                #53 257,76 36x20\n"
    "                  #107 257,76 36x20\n"
    "                    #109 257,76 36x20\n"
    "                      #171 265,76 17x20 \"4\"\n"
    "                    #175 290,76 3x20\n"
    "              #27 293,16 203x80\n"
    "                #29 [diff-content-new] 293,16 203x80\n"
    "                  #55 293,16 203x20\n"
    "                    #111 293,16 203x20\n"
    "                      #113 301,16 24x20 \"one\"\n"
    "                  #57 293,36 203x20\n"
    "                    #115 293,36 203x20\n"
    "                      #117 301,36 8x20 \"2\"\n"
    "                  #59 293,56 203x20\n"
    "                    #119 293,56 203x20\n"
    "                      #121 301,56 40x20 \"three\"\n"
    "                  #61 293,76 203x20\n"
    "                    #123 293,76 203x20\n"
    "                      #125 301,76 32x20 \"four\"\n"
    "  #5 0,152 512x0\n";
const char* const DV_REV_UNIFIED_TREE =
    "#1 0,0 512x152\n"
    "  #3 0,0 512x152\n"
    "    #7 [diff-view] 16,16 480x120\n"
    "      #9 [diff-scroller] 16,16 480x120\n"
    "        #11 16,16 480x100\n"
    "          #13 16,16 480x100\n"
    "            #15 16,16 480x100\n"
    "              #17 [diff-gutter] 16,16 61x100\n"
    "                #23 16,16 61x20\n"
    "                  #43 16,16 61x20\n"
    "                    #45 16,16 61x20\n"
    "                      #83 24,16 17x20 \"1\"\n"
    "                      #87 49,16 17x20 \"1\"\n"
    "                #25 16,36 61x20\n"
    "                  #47 16,36 61x20\n"
    "                    #49 16,36 61x20\n"
    "                      #91 24,36 17x20 \"2\"\n"
    "                      #95 49,36 17x20\n"
    "                    #99 74,36 3x20\n"
    "                #27 16,56 61x20\n"
    "                  #51 16,56 61x20\n"
    "                    #53 16,56 61x20\n"
    "                      #101 24,56 17x20\n"
    "                      #105 49,56 17x20 \"2\"\n"
    "                    #109 74,56 3x20\n"
    "                #29 16,76 61x20\n"
    "                  #55 16,76 61x20\n"
    "                    #57 16,76 61x20\n"
    "                      #111 24,76 17x20 \"3\"\n"
    "                      #115 49,76 17x20 \"3\"\n"
    "                #31 16,96 61x20\n"
    "                  #59 16,96 61x20\n"
    "                    #61 16,96 61x20\n"
    "                      #119 24,96 17x20\n"
    "                      #123 49,96 17x20 \"4\"\n"
    "                    #127 74,96 3x20\n"
    "              #19 77,16 419x100\n"
    "                #21 [diff-content] 77,16 419x100\n"
    "                  #33 77,16 419x20\n"
    "                    #63 77,16 419x20\n"
    "                      #65 85,16 24x20 \"one\"\n"
    "                  #35 77,36 419x20\n"
    "                    #67 77,36 419x20\n"
    "                      #69 85,36 24x20 \"two\"\n"
    "                  #37 77,56 419x20\n"
    "                    #71 77,56 419x20\n"
    "                      #73 85,56 8x20 \"2\"\n"
    "                  #39 77,76 419x20\n"
    "                    #75 77,76 419x20\n"
    "                      #77 85,76 40x20 \"three\"\n"
    "                  #41 77,96 419x20\n"
    "                    #79 77,96 419x20\n"
    "                      #81 85,96 32x20 \"four\"\n"
    "  #5 0,152 512x0\n";

TEST(DiffViewReview, ASmallDiffMountsItsWholeTreeInEitherLayout) {
    for (const DiffLayout layout : {DiffLayout::Split, DiffLayout::Unified}) {
        SCOPED_TRACE(layout == DiffLayout::Split ? "split" : "unified");
        DvPage page;
        page.old_text = SharedString("one\ntwo\nthree\n");
        page.new_text = SharedString("one\n2\nthree\nfour\n");
        page.height = 120;
        page.adjust = [layout](DiffViewProps& p) { p.layout = Prop<DiffLayout>(layout); };
        WidgetStage stage(page.build(), {.width = 512, .height = 152});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(stage.listing(), layout == DiffLayout::Split ? DV_REV_SPLIT_TREE : DV_REV_UNIFIED_TREE);
    }
}

// Accepting or reverting hunks of texts too large for the engine thread: the shown rows stay until
// the pool has compared the new texts, and an action called meanwhile runs on what the first one
// shows once it lands, so both apply in order and each "change" carries the texts then shown.
// A large content given while an accept of large texts is called in the same turn wins whichever
// of the two the view takes first: the accept is refused or dropped, never the content.
TEST(DiffViewReview, ALargeContentGivenBesideAnAcceptOfLargeTextsIsShown) {
    const auto texts = [](size_t every, char changed) {
        std::string out;
        for (size_t i = 0; i < 12'000; ++i) out += fmt::format("{}{}\n", i % every ? 'k' : changed, i);
        return out;
    };
    DvPage page;
    page.old_text = SharedString(texts(100, 'o'));
    page.new_text = SharedString(texts(100, 'n'));
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(dv_until(stage, [](const Dv& dv) {
        StateCell::Read st(*dv.state);
        return st->model.hunks.size() == 120;
    }));
    const std::string next_old = texts(50, 'a'), next_new = texts(50, 'b');
    for (const bool content_first : {true, false}) {
        SCOPED_TRACE(content_first ? "content first" : "accept first");
        const std::string old_now = content_first ? next_old : texts(100, 'o');
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            const Signals& s = page.signals->value();
            if (!content_first) dv.accept_hunk(0);
            s.old_value.set(SharedString(content_first ? next_old : texts(100, 'o')));
            s.new_value.set(SharedString(content_first ? next_new : texts(100, 'n')));
            if (content_first) dv.accept_hunk(0);
        }));
        const size_t hunks = content_first ? 240 : 120;
        ASSERT_TRUE(dv_until(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            return st->model.hunks.size() == hunks && st->old.text == old_now;
        })) << "the content given was never shown";
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            EXPECT_EQ(st->old.text, old_now);
        }));
    }
}

TEST(DiffViewReview, ReviewActionsOnLargeTextsLandInOrderAndKeepTheShownRowsMeanwhile) {
    // 12,000 lines, every hundredth changed: 120 hunks of one line each.
    const auto line = [](char c, size_t i) { return fmt::format("{}{}\n", c, i); };
    std::string old_text, new_text;
    for (size_t i = 0; i < 12'000; ++i) {
        old_text += line(i % 100 ? 'k' : 'o', i);
        new_text += line(i % 100 ? 'k' : 'n', i);
    }
    // The texts after hunks 0 and 1 are taken on one side: the other side's lines 0 and 100.
    const auto taken = [&](bool accept) {
        std::string out;
        for (size_t i = 0; i < 12'000; ++i) out += line(i % 100 ? 'k' : (i <= 100) == accept ? 'n' : 'o', i);
        return out;
    };
    struct Case {
        const char* name;
        bool accept;
    };
    for (const Case& c : {Case{"accepted", true}, Case{"reverted", false}}) {
        SCOPED_TRACE(c.name);
        DvPage page;
        page.old_text = SharedString(old_text);
        page.new_text = SharedString(new_text);
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(dv_until(stage, [](const Dv& dv) {
            StateCell::Read st(*dv.state);
            return st->model.hunks.size() == 120;
        }));
        stage.clear_notes();
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            size_t rows = 0;
            {
                StateCell::Read st(*dv.state);
                rows = st->rows.size();
            }
            for (int n = 0; n < 2; ++n) {
                if (c.accept)
                    dv.accept_hunk(0);
                else
                    dv.revert_hunk(0);
                StateCell::Read st(*dv.state);
                EXPECT_EQ(st->model.hunks.size(), 120u);
                EXPECT_EQ(st->rows.size(), rows);
                EXPECT_EQ(st->old.text, old_text);
            }
        }));
        ASSERT_TRUE(dv_until(stage, [](const Dv& dv) {
            StateCell::Read st(*dv.state);
            return st->model.hunks.size() == 118;
        }));
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            EXPECT_EQ(st->old.text, c.accept ? taken(true) : old_text);
            EXPECT_EQ(st->new_.text, c.accept ? new_text : taken(false));
            EXPECT_EQ(st->model.hunks[0].old.begin, 200u);
        }));
        const auto changes = notes_of(stage, "change");
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_NE(changes[0], changes[1]);
        EXPECT_NE(changes[1].find(c.accept ? "n100\\n" : "o100\\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace kiv_base::diff::testing
