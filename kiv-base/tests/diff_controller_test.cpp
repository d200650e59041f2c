// The diff controller behind a mounted diff view on the widget stage: the props it follows, the
// statistics, "scroll" and "hunkBoundsChange" reports and their deduplication, the row window and
// the geometry queries, hunks of a multi-file patch, review changes and navigation, gaps, files,
// the selection operations and the add controls, and the props record's refusals.

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/diff_stage_support.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/geometry/shapes.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff::testing {
namespace {

using controller::Dv;
using kiv_core::element::prop::Prop;
using kiv_core::geometry::Points;
using kiv_core::geometry::Size;
using Strings = std::vector<std::string>;

const char* const DV_CTL_PATCH =
    "diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,3 +1,3 @@\n x\n-y\n+Y\n z\n"
    "diff --git a/b.c b/b.c\n--- a/b.c\n+++ b/b.c\n@@ -5,2 +5,2 @@\n p\n-q\n+Q\n";

DvPage dv_ctl_page(std::string old_text, std::string new_text) {
    DvPage page;
    page.old_text = SharedString(std::move(old_text));
    page.new_text = SharedString(std::move(new_text));
    return page;
}

TEST(DiffController, AFreshViewReportsEmptyTotalsOnce) {
    DvPage page;
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":0,"deleted":0,"hunks":0}})"}));
    // Laid out: one "scroll", no hunk bounds to report beyond the empty list.
    EXPECT_EQ(notes_of(stage, "scroll"),
              (Strings{R"(scroll {"offset":{"x":0,"y":0},"contentSize":{"width":480,"height":0},"size":{"width":480,"height":150}})"}));
    EXPECT_EQ(notes_of(stage, "hunkBoundsChange"), (Strings{R"(hunkBoundsChange {"hunkBounds":[]})"}));
}

TEST(DiffController, ReportsGoOutOnlyWhenTheirPayloadChanges) {
    DvPage page = dv_ctl_page("a\nb\nc\n", "a\nB\nc\nd\n");
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":2,"deleted":1,"hunks":2}})"}));
    EXPECT_EQ(notes_of(stage, "hunkBoundsChange").back(),
              R"(hunkBoundsChange {"hunkBounds":[{"index":0,"bounds":{"origin":{"x":0,"y":20},"size":{"width":480,"height":20}}},{"index":1,"bounds":{"origin":{"x":0,"y":60},"size":{"width":480,"height":20}}}]})");
    stage.clear_notes();
    // The same viewport again sends nothing; a height change alone moves no hunk.
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { dv.viewport.set(Size<Points>{Points(480), Points(150)}); }));
    EXPECT_TRUE(stage.notes().empty());
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { dv.viewport.set(Size<Points>{Points(480), Points(100)}); }));
    EXPECT_EQ(stage.notes(),
              (Strings{R"(scroll {"offset":{"x":0,"y":0},"contentSize":{"width":480,"height":80},"size":{"width":480,"height":100}})"}));
    // An equal text changes nothing; content growing alone sends a "scroll".
    stage.clear_notes();
    ASSERT_TRUE(stage.change([&] { page.signals->value().new_value.set(SharedString("a\nB\nc\nd\n")); }));
    EXPECT_TRUE(stage.notes().empty());
    ASSERT_TRUE(stage.change([&] { page.signals->value().new_value.set(SharedString("a\nB\nc\nd\ne\n")); }));
    EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":3,"deleted":1,"hunks":2}})"}));
    EXPECT_EQ(notes_of(stage, "scroll").size(), 1u);
}

TEST(DiffController, TextPropsWinOverAPatchUntilBothAreUnset) {
    DvPage page = dv_ctl_page("one\n", "");
    page.new_text.reset();
    page.patch = SharedString("--- a/x.txt\n+++ b/x.txt\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n");
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":0,"deleted":1,"hunks":1}})"}));
    stage.clear_notes();
    ASSERT_TRUE(stage.change([&] { page.signals->value().old_value.set(std::nullopt); }));
    EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":1,"deleted":1,"hunks":1}})"}));
    // Texts from a patch are fixed: review actions compute texts that are dropped.
    stage.clear_notes();
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) {
        dv.accept_hunk(0);
        dv.changed(DiffChange{"x", "y"});
    }));
    EXPECT_TRUE(stage.notes().empty());
}

TEST(DiffController, AcceptAndRevertChangeTheTextsAndEndTheSelection) {
    DvPage page = dv_ctl_page("a\nb\nc\n", "a\nB\nc\nd\n");
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { dv.select(DiffLineRange{DiffSide::New, 0, 1}); }));
    stage.clear_notes();
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { dv.accept_hunk(0); }));
    Strings reviewed;
    for (const std::string& n : stage.notes())
        if (n.rfind("hunkBoundsChange", 0) != 0 && n.rfind("scroll", 0) != 0) reviewed.push_back(n);
    EXPECT_EQ(reviewed, (Strings{
                                 R"(change {"change":{"oldValue":"a\nB\nc\n","newValue":"a\nB\nc\nd\n"}})",
                                 R"(lineSelectionChange {"range":null})",
                                 R"(statsChange {"stats":{"added":1,"deleted":0,"hunks":1}})",
                             }));
    stage.clear_notes();
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { dv.revert_hunk(0); }));
    EXPECT_EQ(notes_of(stage, "change"), (Strings{R"(change {"change":{"oldValue":"a\nB\nc\n","newValue":"a\nB\nc\n"}})"}));
    EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":0,"deleted":0,"hunks":0}})"}));
}

TEST(DiffController, TheRowWindowKeepsStillAndLeansTheWayItMoves) {
    DvPage page = dv_ctl_page(stage_lines(2000), stage_lines(2000, 1000));
    page.adjust = [](DiffViewProps& p) { p.expand_all = Prop<bool>(true); };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    std::pair<size_t, size_t> start, still, down, up;
    ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
        const auto window = [&] { return kiv_core::element::reactive::untracked([&] { return dv.visible_rows(); }); };
        start = window();
        dv.scroll_y.set(3 * 20);
        still = window();
        dv.scroll_y.set(1000 * 20);
        down = window();
        dv.scroll_y.set(500 * 20);
        up = window();
    }));
    EXPECT_EQ(start.first, 0u);
    EXPECT_EQ(still, start);
    // Forty lines are in view at least: the longer margin lies below after moving down ...
    EXPECT_GT(down.second - 1040, 1000 - down.first);
    // ... and above after moving up.
    EXPECT_GT(500 - up.first, up.second - 540);
}

// Rows are made once: wheeling away from either end of the rows moves the rows the view holds,
// so the views mounted stay as many at the ends as between them (a row's first making costs many
// times its move).
TEST(DiffController, WheelingAwayFromEitherEndMakesNoNewRows) {
    DvPage page = dv_ctl_page(stage_lines(2000), stage_lines(2000, 1000));
    page.adjust = [](DiffViewProps& p) { p.expand_all = Prop<bool>(true); };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    // Points towards the end, each step far enough to move the row window: down from the top, on
    // to the bottom, up from it, and back to the top.
    const std::vector<double> steps = {0, 12000, 60000, -12000, -60000};
    std::vector<size_t> mounted;
    for (const double step : steps) {
        ASSERT_TRUE(stage.app().wheel(256, 90, 0, -step));
        mounted.push_back(stage.app().mounted().size());
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "after step " << i);
        EXPECT_EQ(mounted[i], mounted[1]);
    }
}

// The texts the view shows inside its viewport (the stage's 16-point margin, 150 points high),
// top to bottom and left to right, each with its place.
Strings dv_ctl_shown(WidgetStage& stage) {
    std::vector<kiv_platform_macos::testing::MountedView> views = stage.app().mounted();
    std::sort(views.begin(), views.end(), [](const auto& a, const auto& b) {
        return std::pair(a.frame.y, a.frame.x) < std::pair(b.frame.y, b.frame.x);
    });
    Strings out;
    for (const auto& v : views)
        if (!v.text.empty() && !v.hidden && v.frame.y >= 16 && v.frame.y < 166)
            out.push_back(fmt::format("{},{} {}", v.frame.x, v.frame.y, v.text));
    return out;
}

// Where the content shrinks under a view at its last rows, the rows the view held below the new
// end go and the window is cut short at the bottom: the view takes rows above it until it holds as
// many as between the ends, and shows what a fresh view of that content wheeled to its end shows.
TEST(DiffController, ShrinkingContentUnderTheLastRowsKeepsAsManyRowsHeldAsBetweenTheEnds) {
    const auto expanded = [](DiffViewProps& p) { p.expand_all = Prop<bool>(true); };
    DvPage page = dv_ctl_page(stage_lines(2000), stage_lines(2000, 1000));
    page.adjust = expanded;
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    const size_t between = stage.app().mounted().size();
    // Down in steps of a hundred rows, so that every row the view holds is one of the last ones.
    for (int step = 0; step < 21; ++step) ASSERT_TRUE(stage.app().wheel(256, 90, 0, -2000));
    ASSERT_TRUE(stage.change([&] {
        page.signals->value().old_value.set(SharedString(stage_lines(1500)));
        page.signals->value().new_value.set(SharedString(stage_lines(1500, 700)));
    }));
    ASSERT_TRUE(stage.app().settle());

    DvPage fresh_page = dv_ctl_page(stage_lines(1500), stage_lines(1500, 700));
    fresh_page.adjust = expanded;
    WidgetStage fresh(fresh_page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(fresh.started());
    ASSERT_TRUE(fresh.app().wheel(256, 90, 0, -60000));

    const Strings shown = dv_ctl_shown(stage);
    ASSERT_FALSE(shown.empty()) << stage.listing();
    EXPECT_NE(shown.back().find("line 1499"), std::string::npos) << shown.back();
    EXPECT_EQ(shown, dv_ctl_shown(fresh));
    EXPECT_EQ(stage.app().mounted().size(), between);
    EXPECT_EQ(fresh.app().mounted().size(), between);
    // Wheeling away from the end moves the rows held: none is made.
    ASSERT_TRUE(stage.app().wheel(256, 90, 0, 12000));
    EXPECT_EQ(stage.app().mounted().size(), between);
}

TEST(DiffController, GeometryQueriesClampAndTheScrollOffsetIsLimited) {
    DvPage page = dv_ctl_page(stage_lines(10), stage_lines(10, 4));
    page.adjust = [](DiffViewProps& p) { p.expand_all = Prop<bool>(true); };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) {
        EXPECT_EQ(dv.row_top(1000), dv.rows_height());
        // The changed line pairs with its new form: ten rows.
        EXPECT_EQ(dv.rows_height(), 10 * 20.0f);
        EXPECT_EQ(dv.row_height(1000), 0.0f);
        dv.set_scroll_offset(-50);
        EXPECT_EQ(dv.scroll_y.get_untracked(), 0.0f);
        dv.set_scroll_offset(1e9f);
        EXPECT_EQ(dv.scroll_y.get_untracked(), 10 * 20.0f - 150);
    }));
    // The native scroller followed.
    const auto scroller = stage.view("diff-scroller");
    ASSERT_TRUE(scroller.has_value());
    EXPECT_EQ(notes_of(stage, "scroll").back(),
              R"(scroll {"offset":{"x":0,"y":50},"contentSize":{"width":480,"height":200},"size":{"width":480,"height":150}})");
}

TEST(DiffController, HunksOfAPatchAreFileRelativeAndFilesCollapse) {
    DvPage page;
    page.patch = SharedString(DV_CTL_PATCH);
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) {
        const auto hunks = dv.hunks();
        ASSERT_EQ(hunks.size(), 2u);
        EXPECT_EQ(hunks[0], (DiffHunk{0, 1, 1, 1, 1, 0}));
        // Starts count within the file's own shown lines.
        EXPECT_EQ(hunks[1], (DiffHunk{1, 1, 1, 1, 1, 1}));
        dv.set_file_collapsed("b.c", true);
        dv.set_file_collapsed("b.c", true);
        dv.set_file_collapsed("nope.c", std::nullopt);
    }));
    const auto toggles = notes_of(stage, "fileToggle");
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_NE(toggles[0].find(R"("path":"b.c")"), std::string::npos) << toggles[0];
    EXPECT_NE(toggles[0].find(R"("collapsed":true)"), std::string::npos) << toggles[0];
    // Going to a hunk of a collapsed file opens it first.
    stage.clear_notes();
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { dv.go_to_hunk(1); }));
    EXPECT_EQ(notes_of(stage, "fileToggle").size(), 1u);
}

TEST(DiffController, NavigationWrapsAroundAndRemembersTheCurrentHunk) {
    std::string old_text = stage_lines(200), new_text;
    for (size_t i = 0; i < 200; ++i) new_text += fmt::format("line {}{}\n", i, i % 50 == 10 ? " changed" : "");
    DvPage page = dv_ctl_page(old_text, new_text);
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    std::vector<std::optional<uint32_t>> seen;
    ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
        seen.push_back(dv.next_hunk());
        seen.push_back(dv.next_hunk());
        seen.push_back(dv.previous_hunk());
        seen.push_back(dv.previous_hunk());
        seen.push_back(dv.previous_hunk());
        seen.push_back(dv.current());
    }));
    EXPECT_EQ(seen, (std::vector<std::optional<uint32_t>>{0, 1, 0, 3, 2, 2}));
}

TEST(DiffController, GapsOpenByDirectionAndAllAtOnce) {
    DvPage page = dv_ctl_page(stage_lines(40), stage_lines(40, 20));
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    // Each step is one call, as a method call from a script is.
    const auto height_after = [&](const std::function<void(const Dv&)>& step) {
        float h = -1;
        EXPECT_TRUE(with_dv(stage, [&](const Dv& dv) {
            step(dv);
            h = dv.rows_height();
        }));
        return h;
    };
    // Rows: 17 folded, 3 context, the change, 3 context, 16 folded.
    EXPECT_EQ(height_after([](const Dv&) {}), 9 * 20.0f);
    EXPECT_EQ(height_after([](const Dv& dv) { dv.expand(0, DiffExpand::Up, 5); }), 14 * 20.0f);
    EXPECT_EQ(height_after([](const Dv& dv) { dv.expand(1, DiffExpand::All, 0); }), 29 * 20.0f);
    // One hunk has two gaps: a third is refused.
    EXPECT_EQ(height_after([](const Dv& dv) { dv.expand(2, DiffExpand::All, 0); }), 29 * 20.0f);
    EXPECT_EQ(height_after([](const Dv& dv) { dv.expand_everything(); }), 40 * 20.0f);
    EXPECT_EQ(height_after([](const Dv& dv) { dv.collapse_everything(); }), 9 * 20.0f);
    // A press on a separator opens its gap.
    ASSERT_TRUE(stage.click("diff-separator-0"));
    EXPECT_EQ(height_after([](const Dv&) {}), 25 * 20.0f);
}

TEST(DiffController, ProgrammaticSelectionClipsSilentlyAndJoinsLines) {
    DvPage page = dv_ctl_page("a\r\nb\nc", "a\r\nb\nc");
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) {
        dv.set_selected_lines(DiffLineRange{DiffSide::Old, 20, 0});
        EXPECT_EQ(dv.selection.get_untracked(), (DiffLineRange{DiffSide::Old, 0, 2}));
        EXPECT_EQ(dv.selected_text(), "a\nb\nc");
        dv.set_selected_lines(DiffLineRange{DiffSide::Old, 12, 14});
        EXPECT_EQ(dv.selection.get_untracked(), std::nullopt);
        EXPECT_EQ(dv.selected_text(), "");
    }));
    EXPECT_TRUE(stage.notes().empty());
}

TEST(DiffController, AddControlsNeedTheirRenderFunction) {
    DvPage page = dv_ctl_page(stage_lines(10), stage_lines(10, 4));
    page.adjust = [](DiffViewProps& p) { p.expand_all = Prop<bool>(true); };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) {
        dv.select(DiffLineRange{DiffSide::New, 2, 6});
        dv.hover_in(4, review::HoverPart::Line, std::nullopt);
        EXPECT_TRUE(dv.add_controls().empty());
        DiffViewProps props = dv.props;
        ASSERT_TRUE(props.set("renderAddAnnotation",
                              kiv_core::element::call::AnyValue::of<std::optional<RangeRenderer>>(RangeRenderer::of(
                                  [](const Rendered<DiffLineRange>&) { return kiv_core::element::builder::ElNode(); }))));
        const auto controls = dv.add_controls();
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0].key, review::ADD_SELECTION);
        EXPECT_EQ(controls[0].row, 6u);
    }));
}

TEST(DiffController, PropsRefuseUnknownNamesTooManyAnnotationsAndStrings) {
    kiv_base::testing::ScriptValues js;
    kiv_core::element::component::TsTypes types;
    const auto rows = DiffViewProps::spec(types);
    EXPECT_EQ(rows.size(), 23u);
    std::string many = "[";
    for (size_t i = 0; i <= MAX_ANNOTATIONS; ++i) many += std::string(i ? "," : "") + "0";
    many += "]";
    EXPECT_EQ(js.refusal(kiv_base::testing::prop_row(rows, "annotations"), many.c_str()),
              "expected at most 10000 annotations, got 10001 of them");
    EXPECT_EQ(js.refusal(kiv_base::testing::prop_row(rows, "renderSeparator"), "\"x\"").rfind("expected a function", 0), 0u);
    EXPECT_EQ(positive_or(Points(-1), 13), 13.0f);
    EXPECT_EQ(positive_or(Points(std::numeric_limits<float>::infinity()), 20), 20.0f);
    EXPECT_EQ(positive_or(Points(15), 13), 15.0f);
}


// Settles until a "statsChange" has come, for at most 30 seconds: each settle waits for the engine,
// which the pool's answer wakes, never for a clock.
Strings dv_ctl_wait_stats(WidgetStage& stage) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Strings stats = notes_of(stage, "statsChange");
    while (stats.empty() && std::chrono::steady_clock::now() < until) {
        if (!stage.app().settle()) break;
        stats = notes_of(stage, "statsChange");
    }
    return stats;
}

TEST(DiffController, LargeContentIsComparedOnThePoolAndAStaleJobIsDropped) {
    // Over 10,000 lines: read and compared off the engine thread, shown once it lands.
    DvPage page = dv_ctl_page(stage_lines(12'000), stage_lines(12'000, 6000));
    page.adjust = [](DiffViewProps& p) { p.expand_all = Prop<bool>(true); };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(dv_ctl_wait_stats(stage), (Strings{R"(statsChange {"stats":{"added":1,"deleted":1,"hunks":1}})"}));
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { EXPECT_EQ(dv.rows_height(), 12'000 * 20.0f); }));
    // A large content followed at once by a small one: the small one stays.
    stage.clear_notes();
    ASSERT_TRUE(with_dv(stage, [&](const Dv&) {
        // Each write runs the content effect at once: the first starts a job, the next two make it stale.
        page.signals->value().new_value.set(SharedString(stage_lines(12'000, 10)));
        page.signals->value().old_value.set(SharedString("a\n"));
        page.signals->value().new_value.set(SharedString("a\nb\n"));
    }));
    // The small content showed at once; the stale job, landing later, changes nothing.
    EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":1,"deleted":0,"hunks":1}})"}));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(notes_of(stage, "statsChange").size(), 1u);
    ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { EXPECT_EQ(dv.rows_height(), 40.0f); }));
}

// However few its lines, content over the pool's bytes is compared there: what is shown stays
// until it lands. Content of exactly those bytes is compared at once.
TEST(DiffController, ContentOverThePoolsBytesIsComparedOnThePoolHoweverFewItsLines) {
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "over the bytes" : "at the bytes");
        DvPage page = dv_ctl_page("a\n", "y\n");
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        // Two lines a side, "a\n" and "a\n" then one long line.
        const size_t total = controller::POOL_CONTENT_BYTES + (over ? 1 : 0);
        const std::string new_text = "a\n" + std::string(total - 5, 'b') + "\n";
        stage.clear_notes();
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            page.signals->value().new_value.set(SharedString(new_text));
            controller::StateCell::Read st(*dv.state);
            EXPECT_EQ(st->old.text.size() + st->new_.text.size(), over ? 4u : total);
        }));
        EXPECT_EQ(dv_ctl_wait_stats(stage), (Strings{R"(statsChange {"stats":{"added":1,"deleted":0,"hunks":1}})"}));
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            controller::StateCell::Read st(*dv.state);
            EXPECT_EQ(st->new_.text.size(), new_text.size());
        }));
    }
}

// A two-file patch over 10,000 lines (so read, compared and laid out on the pool): "a.c" with one
// line changed at each of `changed`, "b.c" with one line changed.
std::string dv_ctl_large_patch(const std::vector<size_t>& changed) {
    const size_t n = 11'000;
    std::string out = fmt::format("diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,{0} +1,{0} @@\n", n);
    for (size_t i = 0; i < n; ++i) {
        if (std::find(changed.begin(), changed.end(), i) != changed.end()) out += fmt::format("-line {0}\n+line {0} changed\n", i);
        else out += fmt::format(" line {}\n", i);
    }
    return out + "diff --git a/b.c b/b.c\n--- a/b.c\n+++ b/b.c\n@@ -5,2 +5,2 @@\n p\n-q\n+Q\n";
}

TEST(DiffController, APatchLaidOutOnThePoolLandsAsTheEngineLaysItOut) {
    // What changes between the job's start and its landing: nothing (the pool's rows are taken),
    // the layout, or a file's collapse (the rows are laid out again as the patch lands).
    struct Case {
        const char* name;
        bool collapsed_before = false;
        bool unified_meanwhile = false;
        std::optional<bool> collapse_meanwhile;
        bool split = true;
        bool a_shown = true;
    };
    const Case cases[] = {
        {"nothing changes", false, false, std::nullopt, true, true},
        {"unified meanwhile", false, true, std::nullopt, false, true},
        {"collapsed meanwhile", false, false, true, true, false},
        {"expanded meanwhile", true, false, false, true, true},
        {"stays collapsed", true, false, std::nullopt, true, false},
    };
    using LayoutSignal = kiv_core::element::reactive::Signal<DiffLayout>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvPage page;
        page.patch = SharedString(dv_ctl_large_patch({100}));
        page.width = 480;
        const auto layout = std::make_shared<std::optional<LayoutSignal>>();
        page.adjust = [layout](DiffViewProps& p) {
            *layout = LayoutSignal::new_(DiffLayout::Split);
            p.layout = Prop<DiffLayout>(kiv_core::element::reactive::reactive_of<DiffLayout>(**layout));
        };
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        ASSERT_EQ(dv_ctl_wait_stats(stage).size(), 1u);
        if (c.collapsed_before) {
            ASSERT_TRUE(with_dv(stage, [](const Dv& dv) { dv.set_file_collapsed("a.c", true); }));
        }
        stage.clear_notes();
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            page.signals->value().patch.set(SharedString(dv_ctl_large_patch({100, 7000})));
            if (c.unified_meanwhile) layout->value().set(DiffLayout::Unified);
            if (c.collapse_meanwhile) dv.set_file_collapsed("a.c", *c.collapse_meanwhile);
        }));
        ASSERT_EQ(dv_ctl_wait_stats(stage).size(), 1u);
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            controller::StateCell::Write st(*dv.state);
            EXPECT_EQ(st->split, c.split);
            // The landed patch is the new one: a.c changed at line 7,000, when a.c shows.
            bool new_change = false;
            size_t a_rows = 0;
            for (const layout::Row& row : st->rows) {
                const auto* line = std::get_if<layout::LineRow>(&row);
                if (!line) continue;
                if (line->new_ && *line->new_ < 11'000) ++a_rows;
                if (line->hunk && line->new_ && *line->new_ == 7000) new_change = true;
            }
            EXPECT_EQ(new_change, c.a_shown);
            EXPECT_EQ(a_rows, c.a_shown ? 11'000u : 0u);
            // What landed is what the engine lays out for the same settings.
            const auto rows = st->rows;
            const auto places = st->geometry;
            st->relayout(dv.relayout_props());
            EXPECT_TRUE(st->rows == rows);
            EXPECT_TRUE(st->geometry == places);
        }));
    }
}

}  // namespace
}  // namespace kiv_base::diff::testing
