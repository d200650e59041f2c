// The diff view as a user meets it on the widget stage (the real driver on its engine thread, the
// headless host): the split and unified pictures with their marks, signs and bars, a folded gap,
// line selection by gutter clicks, shift-clicks and drags, and the wheel moving the rows in view
// with its "scroll" reports.

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/diff_stage_support.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/json_host.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/testing/sanitized.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff::testing {
namespace {

using kiv_base::testing::WidgetView;
using kiv_core::element::prop::Prop;

const char* const DV_STAGE_OLD = "int main() {\n  int count = 1;\n  print(count);\n  return 0;\n}\n";
const char* const DV_STAGE_NEW = "int main() {\n  int total = 2;\n  print(total);\n  log(total);\n  return 0;\n}\n";

DvPage dv_stage_page() {
    DvPage page;
    page.old_text = SharedString(DV_STAGE_OLD);
    page.new_text = SharedString(DV_STAGE_NEW);
    return page;
}

std::vector<std::string> dv_stage_notes(const WidgetStage& stage, std::string_view name) { return notes_of(stage, name); }

// The pointer moves with the left button held, as the window system reports a drag.
bool dv_stage_drag(WidgetStage& stage, float x, float y) {
    kiv_host::window::Event e;
    e.type = kiv_host::window::EventType::LeftMouseDragged;
    e.location = {x, y};
    e.pressed_buttons = 1;
    return stage.app().send(e);
}

TEST(DiffViewOnStage, SplitShowsWordMarksBarsAndReportsOnce) {
    DvPage page = dv_stage_page();
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(dv_stage_notes(stage, "statsChange"),
              (std::vector<std::string>{R"(statsChange {"stats":{"added":3,"deleted":2,"hunks":1}})"}));
    const auto scrolls = dv_stage_notes(stage, "scroll");
    ASSERT_FALSE(scrolls.empty());
    EXPECT_NE(scrolls.back().find(R"("contentSize":{"width":480,"height":120})"), std::string::npos) << scrolls.back();
    EXPECT_EQ(dv_stage_notes(stage, "hunkBoundsChange").size(), 1u);
    EXPECT_TRUE(stage.matches("diff_split_word_alt"));
}

TEST(DiffViewOnStage, TheDarkAppearanceRecoloursTintsAndMarks) {
    DvPage page = dv_stage_page();
    page.backdrop = true;
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_dark(true));
    EXPECT_TRUE(stage.matches("diff_split_dark"));
}

TEST(DiffViewOnStage, UnifiedShowsClassicSignsAndCharacterMarks) {
    DvPage page = dv_stage_page();
    page.adjust = [](DiffViewProps& p) {
        p.layout = Prop<DiffLayout>(DiffLayout::Unified);
        p.indicators = Prop<DiffIndicators>(DiffIndicators::Classic);
        p.inline_ = Prop<DiffInline>(DiffInline::Char);
    };
    page.height = 190;
    WidgetStage stage(page.build(), {.width = 512, .height = 222});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(stage.matches("diff_unified_classic_char"));
}

TEST(DiffViewOnStage, LongUnchangedRunsFoldIntoASeparator) {
    DvPage page = dv_stage_page();
    page.old_text = stage_lines(40, 100);
    page.new_text = stage_lines(40, 20);
    page.height = 200;
    WidgetStage stage(page.build(), {.width = 512, .height = 232});
    ASSERT_TRUE(stage.started());
    const auto separator = stage.view("diff-separator-0");
    ASSERT_TRUE(separator.has_value()) << stage.listing();
    EXPECT_NE(stage.listing().find("\u22ef 17"), std::string::npos) << stage.listing();
    EXPECT_TRUE(stage.matches("diff_folded_gap"));
}

TEST(DiffViewOnStage, GutterClicksSelectLinesAndReportAtTheRelease) {
    DvPage page = dv_stage_page();
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    const auto gutter = stage.view("diff-gutter-new");
    ASSERT_TRUE(gutter.has_value()) << stage.listing();
    const float x = float(gutter->frame.x + 10);
    const float row = float(gutter->frame.y);
    stage.clear_notes();
    // The new side's line 3 ("log(total)") is the fourth row.
    ASSERT_TRUE(stage.press(x, row + 3 * 20 + 10));
    EXPECT_EQ(dv_stage_notes(stage, "lineSelectionChange"),
              (std::vector<std::string>{R"(lineSelectionChange {"range":{"side":"new","start":3,"end":3}})"}));
    EXPECT_TRUE(dv_stage_notes(stage, "lineNumberPress").empty());
    ASSERT_TRUE(stage.release(x, row + 3 * 20 + 10));
    EXPECT_EQ(dv_stage_notes(stage, "lineNumberPress"),
              (std::vector<std::string>{R"(lineNumberPress {"line":{"side":"new","line":3}})"}));
    EXPECT_TRUE(stage.matches("diff_selection"));
    // A drag from row 1 down to row 4 selects new lines 1 to 4 and reports no press.
    stage.clear_notes();
    ASSERT_TRUE(stage.press(x, row + 1 * 20 + 10));
    ASSERT_TRUE(dv_stage_drag(stage, x, row + 2 * 20 + 10));
    ASSERT_TRUE(dv_stage_drag(stage, x, row + 4 * 20 + 10));
    ASSERT_TRUE(stage.release(x, row + 4 * 20 + 10));
    const auto changes = dv_stage_notes(stage, "lineSelectionChange");
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), R"(lineSelectionChange {"range":{"side":"new","start":1,"end":4}})");
    EXPECT_TRUE(dv_stage_notes(stage, "lineNumberPress").empty());
}

TEST(DiffViewOnStage, ScrollingDuringADragKeepsTheSelectionUnderThePointer) {
    DvPage page;
    page.old_text = SharedString(stage_lines(100, 50));
    page.new_text = SharedString(stage_lines(100, 50));
    page.adjust = [](DiffViewProps& p) { p.expand_all = Prop<bool>(true); };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    const auto gutter = stage.view("diff-gutter-old");
    ASSERT_TRUE(gutter.has_value());
    const float x = float(gutter->frame.x + 10);
    const float top = float(gutter->frame.y);
    ASSERT_TRUE(stage.press(x, top + 1 * 20 + 10));
    ASSERT_TRUE(dv_stage_drag(stage, x, top + 3 * 20 + 10));
    // Two rows down by the wheel with the button still held, then the pointer moves on the spot.
    ASSERT_TRUE(stage.app().wheel(x + 100, top + 60, 0, -40));
    ASSERT_TRUE(dv_stage_drag(stage, x, top + 3 * 20 + 11));
    ASSERT_TRUE(stage.release(x, top + 3 * 20 + 11));
    const auto changes = dv_stage_notes(stage, "lineSelectionChange");
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), R"(lineSelectionChange {"range":{"side":"old","start":1,"end":5}})");
}

// Two texts of 3,000 lines with every row shown, in a view 200 points high: far more rows than fit.
DvPage long_expanded_page() {
    DvPage page = dv_stage_page();
    page.old_text = stage_lines(3000, 1500);
    page.new_text = stage_lines(3000, 10);
    page.adjust = [](DiffViewProps& p) { p.expand_all = Prop<bool>(true); };
    page.height = 200;
    return page;
}

TEST(DiffViewOnStage, TheWheelScrollsTheRowsAndReportsTheOffset) {
    WidgetStage stage(long_expanded_page().build(), {.width = 512, .height = 232});
    ASSERT_TRUE(stage.started());
    // Only the rows near the view are mounted.
    const auto count_rows = [&] {
        size_t n = 0;
        for (const WidgetView& v : stage.views())
            if (v.text.rfind("line ", 0) == 0) ++n;
        return n;
    };
    EXPECT_LT(count_rows(), 260u);
    const auto content = stage.view("diff-content-new");
    ASSERT_TRUE(content.has_value());
    stage.clear_notes();
    ASSERT_TRUE(stage.app().wheel(float(content->frame.x + 50), 100, 0, -2000));
    ASSERT_TRUE(stage.app().settle());
    const auto scrolls = dv_stage_notes(stage, "scroll");
    ASSERT_FALSE(scrolls.empty());
    EXPECT_EQ(scrolls.back().find(R"(scroll {"offset":{"x":0,"y":0})"), std::string::npos) << scrolls.back();
    // Rows far below the start are now mounted.
    bool far = false;
    for (const WidgetView& v : stage.views())
        if (v.text.rfind("line 9", 0) == 0 && v.text.size() >= 7) far = true;
    EXPECT_TRUE(far) << stage.listing();
    EXPECT_LT(count_rows(), 320u);
}

TEST(DiffViewOnStage, RowsScrolledIntoViewTakeTheViewsOfRowsThatLeftIt) {
    WidgetStage stage(long_expanded_page().build(), {.width = 512, .height = 232});
    ASSERT_TRUE(stage.started());
    const auto is_number = [](const std::string& t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The views showing a line number, by view.
    const auto numbers = [&] {
        std::map<uint32_t, WidgetView> out;
        for (const WidgetView& v : stage.views())
            if (is_number(v.text)) out.emplace(v.id, v);
        return out;
    };
    const auto before = numbers();
    ASSERT_FALSE(before.empty());
    const auto content = stage.view("diff-content-new");
    ASSERT_TRUE(content.has_value());
    // Far past the rows in view: every row that shows now entered the view.
    ASSERT_TRUE(stage.app().wheel(float(content->frame.x + 50), 100, 0, -4000));
    ASSERT_TRUE(stage.app().settle());
    const auto after = numbers();
    // Every unchanged row's view kept, now showing a row far below (the window may grow by new
    // ones). The changed row (number 11 on both sides) is made of other parts, so its slot's row
    // is made again.
    for (const auto& [id, v] : before) {
        if (v.text == "11") continue;
        const auto kept = after.find(id);
        ASSERT_NE(kept, after.end()) << "the view of number " << v.text << " went";
        EXPECT_GT(std::stoul(kept->second.text), 150u) << v.text << " became " << kept->second.text;
    }
    // Each unchanged line's text stands beside its number: line k is number k + 1 on both sides.
    size_t matched = 0;
    for (const WidgetView& v : stage.views()) {
        if (v.text.rfind("line ", 0) != 0 || !is_number(v.text.substr(5))) continue;
        const std::string number = std::to_string(std::stoul(v.text.substr(5)) + 1);
        const bool beside = std::any_of(after.begin(), after.end(), [&](const auto& n) {
            return n.second.text == number && std::fabs(n.second.frame.y - v.frame.y) < 10;
        });
        EXPECT_TRUE(beside) << v.text << " at " << v.frame.y;
        ++matched;
    }
    EXPECT_GT(matched, 20u);
}

// A line's text keeps its view when its row leaves the view and another row takes its slot: a
// selection made in it ends with the text it covered, so a copy after the scroll takes nothing of
// the line that came in.
TEST(DiffViewOnStage, ATextSelectedInARowThatLeftTheViewIsNotCopiedFromTheRowThatTookItsPlace) {
    WidgetStage stage(long_expanded_page().build(), {.width = 512, .height = 232});
    ASSERT_TRUE(stage.started());
    std::optional<WidgetView> line;
    for (const WidgetView& v : stage.views())
        if (v.text == "line 3") line = v;
    ASSERT_TRUE(line) << stage.listing();
    const float y = float(line->frame.y + line->frame.height / 2);
    const float from = float(line->frame.x + 1), to = float(line->frame.x + line->frame.width - 1);
    ASSERT_TRUE(stage.press(from, y));
    ASSERT_TRUE(dv_stage_drag(stage, from + 19, y));
    ASSERT_TRUE(dv_stage_drag(stage, to, y));
    ASSERT_TRUE(stage.release(to, y));
    auto& clipboard = stage.app().services().clipboard;
    const auto copied = [&] {
        auto bytes = clipboard.read(kiv_host::system::TEXT_TYPE);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::C, "c", kiv_host::window::modifier::PRIMARY));
    const std::string first = copied();
    ASSERT_FALSE(first.empty()) << stage.listing();
    EXPECT_NE(std::string("line 3").find(first), std::string::npos) << first;
    const auto content = stage.view("diff-content-new");
    ASSERT_TRUE(content.has_value());
    ASSERT_TRUE(stage.app().wheel(float(content->frame.x + 50), 100, 0, -4000));
    ASSERT_TRUE(stage.app().settle());
    std::optional<WidgetView> kept;
    for (const WidgetView& v : stage.views())
        if (v.id == line->id) kept = v;
    ASSERT_TRUE(kept) << "the line's view went";
    EXPECT_NE(kept->text, "line 3");
    clipboard.write({{std::string(kiv_host::system::TEXT_TYPE), {uint8_t('-')}}});
    stage.app().key(kiv_host::window::key::C, "c", kiv_host::window::modifier::PRIMARY);
    EXPECT_EQ(copied(), "-");
}

const char* const DV_STAGE_PATCH =
    "diff --git a/src/app.c b/src/app.c\n--- a/src/app.c\n+++ b/src/app.c\n@@ -1,3 +1,3 @@\n int a;\n-int b;\n+int c;\n int d;\n"
    "diff --git a/old.h b/new.h\nsimilarity index 90%\nrename from old.h\nrename to new.h\n--- a/old.h\n+++ b/new.h\n"
    "@@ -1,2 +1,2 @@\n #pragma once\n-int x;\n+int y;\n"
    "diff --git a/notes.txt b/notes.txt\n--- a/notes.txt\n+++ b/notes.txt\n@@ -1,1 +1,2 @@\n one\n+two\n";

// The picture against its reference once the highlight jobs on the blocking pool have landed: the
// stage settles again until it matches, at most for 20 seconds of settling (longer in a sanitized
// build; each settle waits for the engine's frames, never for a clock).
kiv_host::testing::ImageMatch dv_stage_settled_match(WidgetStage& stage, std::string_view name) {
    const auto until = std::chrono::steady_clock::now() + kiv_host::testing::test_wait(std::chrono::seconds(20));
    auto m = stage.matches(name);
    while (!m && std::chrono::steady_clock::now() < until) {
        if (!stage.app().settle()) break;
        m = stage.matches(name);
    }
    return m;
}

TEST(DiffViewOnStage, AMultiFilePatchShowsHeadersAndAPressCollapsesAFile) {
    DvPage page;
    page.patch = SharedString(DV_STAGE_PATCH);
    page.height = 260;
    WidgetStage stage(page.build(), {.width = 512, .height = 292});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(dv_stage_notes(stage, "statsChange"),
              (std::vector<std::string>{R"(statsChange {"stats":{"added":3,"deleted":2,"hunks":3}})"}));
    ASSERT_TRUE(stage.view("diff-file-2").has_value()) << stage.listing();
    EXPECT_NE(stage.listing().find("old.h \u2192 new.h"), std::string::npos) << stage.listing();
    stage.clear_notes();
    ASSERT_TRUE(stage.click("diff-file-0"));
    const auto toggles = dv_stage_notes(stage, "fileToggle");
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_NE(toggles[0].find(R"("collapsed":true)"), std::string::npos) << toggles[0];
    const auto picture = dv_stage_settled_match(stage, "diff_multi_file");
    EXPECT_TRUE(picture) << picture.message;
}

TEST(DiffViewOnStage, AnnotationsHunkActionsAndAnAddControlOnHover) {
    DvPage page = dv_stage_page();
    page.height = 200;
    page.adjust = [](DiffViewProps& p) {
        p.annotations = Prop<DiffAnnotations>(DiffAnnotations{DiffAnnotation{SharedString("n1"), DiffSide::New, 1}});
        p.render_annotation = Prop<std::optional<AnnotationRenderer>>(AnnotationRenderer::of([](const Rendered<DiffAnnotation>& a) {
            return kiv_core::element::builder::View()
                .h(kiv_core::geometry::Points(24))
                .bg(kiv_core::element::style::AdaptiveColor::rgb(0xfef3c7, 0xfef3c7))
                .child(kiv_core::element::builder::Text(SharedString("Note on line " + std::to_string(a.value.line))))
                .into_element();
        }));
        p.render_hunk_actions = Prop<std::optional<HunkRenderer>>(HunkRenderer::of([](const Rendered<DiffHunk>& h) {
            return kiv_core::element::builder::Text(SharedString("Accept " + std::to_string(h.value.index))).into_element();
        }));
        p.render_add_annotation = Prop<std::optional<RangeRenderer>>(RangeRenderer::of([](const Rendered<DiffLineRange>& r) {
            return kiv_core::element::builder::Text(SharedString("+" + std::to_string(r.value.start))).test_id("add").into_element();
        }));
    };
    WidgetStage stage(page.build(), {.width = 512, .height = 232});
    ASSERT_TRUE(stage.started());
    EXPECT_NE(stage.listing().find("Note on line 1"), std::string::npos) << stage.listing();
    EXPECT_NE(stage.listing().find("Accept 0"), std::string::npos) << stage.listing();
    // The annotation pushes the rows below it down by its height.
    ASSERT_TRUE(with_dv(stage, [](const controller::Dv& dv) { EXPECT_EQ(dv.row_top(2), 2 * 20.0f + 24); }));
    const auto gutter = stage.view("diff-gutter-new");
    ASSERT_TRUE(gutter.has_value());
    ASSERT_TRUE(stage.hover(float(gutter->frame.x + 5), float(gutter->frame.y + 3 * 20 + 24 + 10)));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(16)));
    ASSERT_TRUE(stage.app().settle());
    const auto add = stage.view("add");
    ASSERT_TRUE(add.has_value()) << stage.listing();
    EXPECT_EQ(add->text, "+3");
    // Moving onto the control keeps the row hovered.
    ASSERT_TRUE(stage.hover("add"));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(16)));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_TRUE(stage.view("add").has_value()) << stage.listing();
    EXPECT_TRUE(stage.matches("diff_review_overlays"));
    ASSERT_TRUE(stage.leave());
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(32)));
    ASSERT_TRUE(stage.app().settle());
    EXPECT_FALSE(stage.view("add").has_value()) << stage.listing();
}

TEST(DiffViewOnStage, SoftWrapBreaksLongLinesIntoTallerRows) {
    DvPage page;
    page.old_text = SharedString("short\nthe quick brown fox jumps over the lazy dog and keeps running far away\nend\n");
    page.new_text = SharedString("short\nthe quick brown fox leaps over the lazy dog and keeps running far away\nend\n");
    page.width = 360;
    page.adjust = [](DiffViewProps& p) { p.soft_wrap = Prop<bool>(true); };
    WidgetStage stage(page.build(), {.width = 392, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(with_dv(stage, [](const controller::Dv& dv) { EXPECT_GT(dv.row_height(1), 20.0f); }));
    EXPECT_TRUE(stage.matches("diff_soft_wrap"));
}


TEST(DiffViewOnStage, HorizontalScrollingOfOneSideScrollsTheOther) {
    DvPage page;
    const std::string wide = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    page.old_text = SharedString("short\nold " + wide + "\nend\n");
    page.new_text = SharedString("short\nnew " + wide + "\nend\n");
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    const auto content = stage.view("diff-content-old");
    ASSERT_TRUE(content.has_value());
    ASSERT_TRUE(stage.app().wheel(float(content->frame.x + 60), float(content->frame.y + 30), -120, 0));
    ASSERT_TRUE(stage.app().settle());
    float shared = 0;
    ASSERT_TRUE(with_dv(stage, [&](const controller::Dv& dv) { shared = *dv.scroll_x; }));
    EXPECT_GT(shared, 50.0f);
    // Both columns show the same stretch of the long line.
    EXPECT_TRUE(stage.matches("diff_horizontal_sync"));
}

TEST(DiffViewOnStage, UnifiedGutterPressesPickTheColumnsSide) {
    DvPage page = dv_stage_page();
    page.adjust = [](DiffViewProps& p) { p.layout = Prop<DiffLayout>(DiffLayout::Unified); };
    page.height = 190;
    WidgetStage stage(page.build(), {.width = 512, .height = 222});
    ASSERT_TRUE(stage.started());
    const auto gutter = stage.view("diff-gutter");
    ASSERT_TRUE(gutter.has_value()) << stage.listing();
    float nw = 0;
    ASSERT_TRUE(with_dv(stage, [&](const controller::Dv& dv) {
        controller::StateCell::Read st(*dv.state);
        nw = st->number_width();
    }));
    const float x0 = float(gutter->frame.x), y0 = float(gutter->frame.y);
    stage.clear_notes();
    // Row 0 is context: the old column selects old line 0, the new column new line 0.
    ASSERT_TRUE(stage.press(x0 + nw + 11, y0 + 10));
    ASSERT_TRUE(stage.release(x0 + nw + 11, y0 + 10));
    ASSERT_TRUE(stage.press(x0 + nw + 13, y0 + 10));
    ASSERT_TRUE(stage.release(x0 + nw + 13, y0 + 10));
    // Row 3 holds only the added new line 1: its old column still selects that new line.
    ASSERT_TRUE(stage.press(x0 + 4, y0 + 3 * 20 + 10));
    ASSERT_TRUE(stage.release(x0 + 4, y0 + 3 * 20 + 10));
    EXPECT_EQ(dv_stage_notes(stage, "lineNumberPress"), (std::vector<std::string>{
                                                          R"(lineNumberPress {"line":{"side":"old","line":0}})",
                                                          R"(lineNumberPress {"line":{"side":"new","line":0}})",
                                                          R"(lineNumberPress {"line":{"side":"new","line":1}})",
                                                      }));
}


// A part style given as a script gives it.
parts::DiffViewStyles dv_stage_styles(const std::string& json) {
    kiv_core::element::json_host::JsonHost host;
    const auto value = kiv_core::element::Json::parse(json);
    auto decoded =
        kiv_core::element::value::from_js<parts::DiffViewStyles>(kiv_core::element::JsIn{host, host.borrow(value)});
    if (!decoded) ADD_FAILURE() << decoded.error().message();
    return decoded ? *decoded : parts::DiffViewStyles{};
}

// A row's text lies in the box its text measures, whether the view sizes the box from the text's
// characters or the text is measured: each line as the view shows it (both sides) against a plain
// text of the same characters in the font the row text inherits (the view's font props, the style
// or class of the part it lies in), under a text-size multiplier, in a proportional face, with soft
// wrap, and with sizes past what the view draws its rows at.
TEST(DiffViewOnStage, ARowsTextHasTheBoxItsTextMeasures) {
    namespace builder = kiv_core::element::builder;
    using kiv_core::geometry::Length;
    using kiv_core::geometry::Points;
    // As drawn: the tab expanded to the next four columns.
    const std::vector<std::pair<std::string, std::string>> every = {
        {"int main() {", "int main() {"},
        {"\treturn x;", "    return x;"},
        {"naïve café", "naïve café"},
        {std::string(200, 'w') + ";", std::string(200, 'w') + ";"},
        {std::string(20'000, 'm'), std::string(20'000, 'm')},
        {"x", "x"},
    };
    const std::vector<std::pair<std::string, std::string>> short_lines = {
        {"int main() {", "int main() {"},
        {"mmmmmmmmmm", "mmmmmmmmmm"},
        {"x", "x"},
    };
    struct Case {
        std::string name;
        float font_scale = 1;
        std::optional<std::string> family;
        float size = 13;
        float line_height = 20;
        bool soft_wrap = false;
        // The part the row text lies in, and its style or class.
        std::optional<parts::DiffViewPart> part;
        std::string style;
        std::string class_name;
        // Only the first line when rows stand too far apart for the others to be in view.
        bool first_only = false;
    };
    const std::vector<Case> cases = {
        {.name = "monospaced"},
        {.name = "text-size multiplier", .font_scale = 1.5f},
        {.name = "proportional", .family = "DejaVu Serif"},
        {.name = "proportional soft wrap", .family = "DejaVu Serif", .soft_wrap = true},
        {.name = "content font size", .part = parts::DiffViewPart::Content, .style = "{ \"fontSize\": 20 }"},
        {.name = "line letter spacing", .part = parts::DiffViewPart::Line, .style = "{ \"letterSpacing\": 2 }"},
        {.name = "side line height", .part = parts::DiffViewPart::Side, .style = "{ \"lineHeight\": 30 }"},
        {.name = "content class", .part = parts::DiffViewPart::Content, .class_name = "text-lg"},
        {.name = "font size past drawn", .size = 600},
        {.name = "line height past drawn", .line_height = 2000, .first_only = true},
        // Measured (a part style reaches the text): the font it is drawn in shows in its box.
        {.name = "font size past drawn, measured", .size = 600, .part = parts::DiffViewPart::Line, .style = "{ \"opacity\": 1 }"},
        {.name = "line height past drawn, measured",
         .line_height = 2000,
         .part = parts::DiffViewPart::Line,
         .style = "{ \"opacity\": 1 }",
         .first_only = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool full = c.name == "monospaced" || c.name == "text-size multiplier";
        auto lines = full ? every : short_lines;
        if (c.first_only) lines.resize(1);
        std::string text;
        for (const auto& line : lines) text += line.first + "\n";
        DvPage page;
        page.old_text = SharedString(text);
        page.new_text = SharedString(text);
        page.height = 200;
        const std::optional<parts::DiffViewStyles> styles =
            c.part && !c.style.empty()
                ? std::optional(dv_stage_styles(fmt::format(R"({{"{}": {}}})", parts::part_name(*c.part), c.style)))
                : std::nullopt;
        page.adjust = [c, styles](DiffViewProps& p) {
            p.expand_all = Prop<bool>(true);
            p.soft_wrap = Prop<bool>(c.soft_wrap);
            if (c.family) p.font_family = Prop<std::optional<SharedString>>(SharedString(*c.family));
            p.font_size = Prop<Points>(Points(c.size));
            p.line_height = Prop<Points>(Points(c.line_height));
            if (styles) p.styles = Prop<parts::DiffViewStyles>(*styles);
            if (c.part && !c.class_name.empty()) {
                parts::DiffViewClasses classes;
                classes.entries[size_t(*c.part)] = SharedString(c.class_name);
                p.classes = Prop<parts::DiffViewClasses>(classes);
            }
        };
        const float scale = c.font_scale;
        page.environment = [scale](kiv_core::platform::Environment& e) { e.font_scale = scale; };
        const WidgetStage::Build view = page.build();
        WidgetStage stage(
            [view, lines, c, styles](const Notes& notes) {
                // The view's font props on the column, at the most the view draws its rows at,
                // and the part's class or style on each text, as the row text inherits them.
                builder::ElNode column = builder::View()
                                             .w(Points(100'000))
                                             .h(Points(200))
                                             .text_size([c] { return Length(Points(std::min(c.size, 512.0f))); })
                                             .line_height([c] {
                                                 return kiv_core::style::LineHeight{kiv_core::style::LineHeight::Points,
                                                                                    std::min(c.line_height, 1024.0f)};
                                             })
                                             .font_family([c] { return SharedString(c.family.value_or("DejaVu Sans Mono")); })
                                             .into_element();
                for (size_t i = 0; i < lines.size(); ++i) {
                    auto t = builder::Text(SharedString(lines[i].second)).absolute().left(Points(0)).top(Points(float(i) * 20));
                    if (styles) t = std::move(t).inline_style(*styles->get(*c.part));
                    if (!c.class_name.empty()) t = std::move(t).app_class(SharedString(c.class_name));
                    kiv_core::element::style::setters::number(t.node().style, kiv_core::style::StyleKey::NumberOfLines, 1.0f);
                    column.children.push_back(std::move(t).into_element());
                }
                return builder::View().child(view(notes)).child(std::move(column)).into_element();
            },
            {.width = 512, .height = 460});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(show_in(stage, page));
        for (const auto& line : lines) {
            SCOPED_TRACE(line.second.substr(0, 16));
            std::vector<kiv_host::geometry::Rect> shown, plain;
            for (const auto& v : stage.app().mounted()) {
                if (v.text != line.second) continue;
                (v.frame.y < 16 + 200 ? shown : plain).push_back(v.frame);
            }
            ASSERT_EQ(plain.size(), 1u) << stage.listing();
            ASSERT_EQ(shown.size(), 2u) << stage.listing();
            for (const auto& frame : shown) {
                EXPECT_EQ(frame.width, plain[0].width);
                EXPECT_EQ(frame.height, plain[0].height);
            }
        }
    }
}

TEST(DiffViewOnStage, OnATouchDeviceATapSelectsAndADragScrollsInstead) {
    DvPage page;
    page.old_text = SharedString(stage_lines(60, 30));
    page.new_text = SharedString(stage_lines(60, 30));
    page.adjust = [](DiffViewProps& p) { p.expand_all = Prop<bool>(true); };
    page.environment = [](kiv_core::platform::Environment& e) {
        e.os = kiv_core::platform::OsKind::Ios;
        e.idiom = kiv_core::platform::Idiom::Phone;
    };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(show_in(stage, page));
    const auto gutter = stage.view("diff-gutter-new");
    ASSERT_TRUE(gutter.has_value()) << stage.listing();
    const float x = float(gutter->frame.x + 4), y0 = float(gutter->frame.y);
    stage.clear_notes();
    // A drag over the gutter selects nothing: the gutter leaves it to the scroll view.
    ASSERT_TRUE(stage.press(x, y0 + 1 * 20 + 10));
    ASSERT_TRUE(dv_stage_drag(stage, x, y0 + 4 * 20 + 10));
    ASSERT_TRUE(stage.release(x, y0 + 4 * 20 + 10));
    const auto dragged = dv_stage_notes(stage, "lineSelectionChange");
    for (const std::string& n : dragged) EXPECT_EQ(n.find(R"("end":4)"), std::string::npos) << n;
    // A tap selects its line at once and reports the press.
    stage.clear_notes();
    ASSERT_TRUE(stage.press(x, y0 + 2 * 20 + 10));
    ASSERT_TRUE(stage.release(x, y0 + 2 * 20 + 10));
    const auto tapped = dv_stage_notes(stage, "lineSelectionChange");
    ASSERT_FALSE(tapped.empty());
    EXPECT_EQ(tapped.back(), R"(lineSelectionChange {"range":{"side":"new","start":2,"end":2}})");
    const auto presses = dv_stage_notes(stage, "lineNumberPress");
    ASSERT_FALSE(presses.empty());
    EXPECT_EQ(presses.back(), R"(lineNumberPress {"line":{"side":"new","line":2}})");
}


TEST(DiffViewOnStage, AVeryLongLineIsDrawnCutButSelectedWhole) {
    DvPage page;
    page.old_text = SharedString("x\n");
    page.new_text = SharedString("x\n" + std::string(100'000, 'a') + "\n");
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    bool cut = false;
    size_t longest = 0;
    for (const WidgetView& v : stage.views()) {
        if (v.text.find(std::string(1000, 'a')) == std::string::npos) continue;
        longest = std::max(longest, v.text.size());
        cut |= v.text.find("\u2026") != std::string::npos;
    }
    EXPECT_TRUE(cut);
    EXPECT_LE(longest, size_t(64 * 1024 + 8));
    size_t selected = 0;
    ASSERT_TRUE(with_dv(stage, [&](const controller::Dv& dv) {
        dv.set_selected_lines(DiffLineRange{DiffSide::New, 1, 1});
        selected = dv.selected_text().size();
    }));
    EXPECT_EQ(selected, 100'000u);
    // The column is as wide as what is drawn.
    const auto column = stage.view("diff-content-new");
    ASSERT_TRUE(column.has_value());
    EXPECT_LT(column->frame.width, 66'000 * 9.0);
}

TEST(DiffViewOnStage, SoftWrapOfAVeryLongLineCountsWhatIsDrawn) {
    DvPage page;
    page.old_text = SharedString("x\n");
    page.new_text = SharedString("x\n" + std::string(200'000, 'a') + "\n");
    page.adjust = [](DiffViewProps& p) { p.soft_wrap = Prop<bool>(true); };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(with_dv(stage, [](const controller::Dv& dv) {
        controller::StateCell::Read st(*dv.state);
        ASSERT_TRUE(st->wrap.has_value());
        const size_t drawn = geometry::wrap_starts(std::string(controller::DRAWN_BYTES, 'a'), *st->wrap).size();
        // The row is as tall as the drawn 64 KiB wraps to, not the whole line.
        EXPECT_FLOAT_EQ(dv.row_height(1), float(drawn) * st->line_height);
    }));
}

TEST(DiffViewOnStage, TheCharacterCellIdiomTakesTheCellHeightAndKeepsARowForHunkActions) {
    DvPage page = dv_stage_page();
    page.height = 200;
    page.adjust = [](DiffViewProps& p) {
        p.render_hunk_actions = Prop<std::optional<HunkRenderer>>(HunkRenderer::of([](const Rendered<DiffHunk>& h) {
            return kiv_core::element::builder::Text(SharedString("Accept " + std::to_string(h.value.index))).into_element();
        }));
    };
    page.environment = [](kiv_core::platform::Environment& e) { e.idiom = kiv_core::platform::Idiom::Terminal; };
    WidgetStage stage(page.build(), {.width = 512, .height = 232});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(show_in(stage, page));
    EXPECT_NE(stage.listing().find("Accept 0"), std::string::npos) << stage.listing();
    ASSERT_TRUE(with_dv(stage, [](const controller::Dv& dv) {
        controller::StateCell::Read st(*dv.state);
        const auto cell = kiv_core::element::ambient::text_metrics(st->font_css, "0");
        // A line is one character cell high, whatever the line-height prop says.
        ASSERT_GT(cell.ascent + cell.descent, 0.0f);
        EXPECT_FLOAT_EQ(st->line_height, cell.ascent + cell.descent);
        // Each hunk keeps one line of room after its last row for its actions.
        EXPECT_TRUE(st->hunk_action_rows);
        ASSERT_FALSE(st->model.hunks.empty());
        EXPECT_FLOAT_EQ(dv.rows_height(), float(st->rows.size() + st->model.hunks.size()) * st->line_height);
    }));
}

TEST(DiffViewOnStage, OutsideTheCharacterCellIdiomHunkActionsTakeNoRowOfTheirOwn) {
    DvPage page = dv_stage_page();
    page.adjust = [](DiffViewProps& p) {
        p.render_hunk_actions = Prop<std::optional<HunkRenderer>>(HunkRenderer::of([](const Rendered<DiffHunk>& h) {
            return kiv_core::element::builder::Text(SharedString("Accept " + std::to_string(h.value.index))).into_element();
        }));
    };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(with_dv(stage, [](const controller::Dv& dv) {
        controller::StateCell::Read st(*dv.state);
        EXPECT_FALSE(st->hunk_action_rows);
        EXPECT_FLOAT_EQ(dv.rows_height(), float(st->rows.size()) * 20.0f);
    }));
}

TEST(DiffViewOnStage, SplitShowsTheSelectionsAddControlAtRest) {
    DvPage page = dv_stage_page();
    page.adjust = [](DiffViewProps& p) {
        p.render_add_annotation = Prop<std::optional<RangeRenderer>>(RangeRenderer::of([](const Rendered<DiffLineRange>& r) {
            return kiv_core::element::builder::Text(SharedString("+" + std::to_string(r.value.start) + "-" +
                                                                 std::to_string(r.value.end)))
                .test_id("add")
                .into_element();
        }));
    };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(with_dv(stage, [](const controller::Dv& dv) { dv.set_selected_lines(DiffLineRange{DiffSide::Old, 1, 2}); }));
    // No pointer over the view: only the selection's control, beside its last line.
    const auto add = stage.view("add");
    ASSERT_TRUE(add.has_value()) << stage.listing();
    EXPECT_EQ(add->text, "+1-2");
    EXPECT_TRUE(stage.matches("diff_split_add_control"));
}

TEST(DiffViewOnStage, UnifiedShowsAnOldSideAnnotationAcrossTheColumn) {
    DvPage page = dv_stage_page();
    page.height = 200;
    page.adjust = [](DiffViewProps& p) {
        p.layout = Prop<DiffLayout>(DiffLayout::Unified);
        p.annotations = Prop<DiffAnnotations>(DiffAnnotations{DiffAnnotation{SharedString("n1"), DiffSide::Old, 1}});
        p.render_annotation = Prop<std::optional<AnnotationRenderer>>(AnnotationRenderer::of([](const Rendered<DiffAnnotation>& a) {
            return kiv_core::element::builder::View()
                .h(kiv_core::geometry::Points(24))
                .bg(kiv_core::element::style::AdaptiveColor::rgb(0xfef3c7, 0xfef3c7))
                .child(kiv_core::element::builder::Text(SharedString("Note on old line " + std::to_string(a.value.line))))
                .into_element();
        }));
    };
    WidgetStage stage(page.build(), {.width = 512, .height = 232});
    ASSERT_TRUE(stage.started());
    EXPECT_NE(stage.listing().find("Note on old line 1"), std::string::npos) << stage.listing();
    // The annotated row is the unified row of old line 1; every row below it moves down by 24.
    ASSERT_TRUE(with_dv(stage, [](const controller::Dv& dv) { EXPECT_EQ(dv.row_top(2), 2 * 20.0f + 24); }));
    EXPECT_TRUE(stage.matches("diff_unified_annotation"));
}

}  // namespace
}  // namespace kiv_base::diff::testing
