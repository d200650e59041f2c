// The diff view's settings on the widget stage, each as a user meets it: a language that colours
// the texts, the context kept around changes, the gutter without numbers or indicators, the tints
// switched off, separators and file headers a host renders itself, and font sizes and line
// heights that are no size falling back to their defaults on a live view.

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/diff_stage_support.h"

#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff::testing {
namespace {

using controller::Dv;
using controller::StateCell;
using kiv_base::testing::WidgetView;
using kiv_core::element::prop::Prop;
namespace reactive = kiv_core::element::reactive;

const char* const DV_SET_OLD = "def total(a):\n    return a + 1\n\nprint(total(1))\n";
const char* const DV_SET_NEW = "def total(a):\n    return a + 2\n\nprint(total(2))\n";

DvPage dv_set_page() {
    DvPage page;
    page.old_text = SharedString(DV_SET_OLD);
    page.new_text = SharedString(DV_SET_NEW);
    return page;
}

// The colour of the window's pixel at a point, as RGB.
uint32_t dv_set_colour_at(WidgetStage& stage, float x, float y) {
    const auto shot = stage.screenshot();
    const double scale = shot->scale() > 0 ? shot->scale() : 1.0;
    return kiv_host::canvas::unpremultiply_argb(shot->pixel(int(x * scale), int(y * scale))) >> 8;
}

std::vector<WidgetView> dv_set_texts(const WidgetStage& stage, std::string_view text) {
    std::vector<WidgetView> out;
    for (const WidgetView& v : stage.views())
        if (v.text == text) out.push_back(v);
    return out;
}

TEST(DiffViewSettings, ALanguageColoursBothTextsAndNoneLeavesThemPlain) {
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "python" : "no language");
        DvPage page = dv_set_page();
        if (given) page.adjust = [](DiffViewProps& p) { p.language = Prop<Text>(SharedString("python")); };
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        const auto coloured = [](const Dv& dv) {
            StateCell::Write st(*dv.state);
            bool old_side = false, new_side = false;
            for (size_t r = 0; r < st->rows.size(); ++r) {
                const auto cells = st->cells(r, DiffInline::None);
                if (!cells) continue;
                for (const controller::Span& s : cells->first.spans) old_side |= s.token.has_value();
                for (const controller::Span& s : cells->second.spans) new_side |= s.token.has_value();
            }
            return old_side && new_side;
        };
        if (given) {
            EXPECT_TRUE(dv_until(stage, coloured));
        } else {
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(stage.app().settle());
            ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) { EXPECT_FALSE(coloured(dv)); }));
        }
    }
}

TEST(DiffViewSettings, ContextLinesSetHowMuchStaysAroundAChange) {
    struct Case {
        uint32_t context;
        std::vector<std::string> separators;
        size_t rows;
    };
    // Forty lines with line 20 changed: the unchanged runs before and after it fold, less the context.
    const Case cases[] = {
        {0, {"\u22ef 20", "\u22ef 19"}, 3},
        {1, {"\u22ef 19", "\u22ef 18"}, 5},
        {5, {"\u22ef 15", "\u22ef 14"}, 13},
        {25, {}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        DvPage page;
        page.old_text = SharedString(stage_lines(40));
        page.new_text = SharedString(stage_lines(40, 20));
        page.height = 400;
        page.adjust = [context = c.context](DiffViewProps& p) { p.context_lines = Prop<uint32_t>(context); };
        WidgetStage stage(page.build(), {.width = 512, .height = 432});
        ASSERT_TRUE(stage.started());
        std::vector<std::string> separators;
        for (const WidgetView& v : stage.views())
            if (v.text.rfind("\u22ef ", 0) == 0) separators.push_back(v.text);
        EXPECT_EQ(separators, c.separators) << stage.listing();
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            EXPECT_EQ(st->rows.size(), c.rows);
        }));
    }
}

TEST(DiffViewSettings, TheGutterShrinksWithoutNumbersAndIndicators) {
    struct Case {
        const char* name;
        bool numbers;
        DiffIndicators indicators;
        // The gutter's width over the number column's and the character's.
        std::function<float(float, float)> width;
        size_t signs;
        bool bars;
    };
    const Case cases[] = {
        {"numbers and bars", true, DiffIndicators::Bars, [](float nw, float) { return 16 + nw + 3; }, 0, true},
        {"bars alone", false, DiffIndicators::Bars, [](float, float) { return 3.0f; }, 0, true},
        {"signs alone", false, DiffIndicators::Classic, [](float, float cw) { return 2 * cw + 3; }, 4, false},
        {"nothing", false, DiffIndicators::None, [](float, float) { return 3.0f; }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvPage page = dv_set_page();
        page.adjust = [&c](DiffViewProps& p) {
            p.line_numbers = Prop<bool>(c.numbers);
            p.indicators = Prop<DiffIndicators>(c.indicators);
        };
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        float nw = 0, cw = 0;
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            nw = st->number_width();
            cw = st->char_width;
        }));
        const auto gutter = stage.view("diff-gutter-new");
        ASSERT_TRUE(gutter.has_value()) << stage.listing();
        // Laid out on whole points.
        EXPECT_NEAR(float(gutter->frame.width), c.width(nw, cw), 1.0f);
        // Line numbers only with numbers on; a sign for each changed line of either side.
        EXPECT_EQ(dv_set_texts(stage, "2").empty(), !c.numbers) << stage.listing();
        EXPECT_EQ(dv_set_texts(stage, "+").size() + dv_set_texts(stage, "\u2212").size(), c.signs) << stage.listing();
        // The change bar fills the gutter's last 3 points of a changed row (the second).
        const float bar_x = float(gutter->frame.x + gutter->frame.width) - 1.5f;
        EXPECT_EQ(dv_set_colour_at(stage, bar_x, float(gutter->frame.y) + 30) == 0x16a34au, c.bars);
    }
}

TEST(DiffViewSettings, WithoutBackgroundChangedLinesAreUntintedAndFillersStay) {
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "background" : "no background");
        DvPage page;
        page.old_text = SharedString("same\nold\nsame\n");
        page.new_text = SharedString("same\nnew\nadded\nsame\n");
        page.adjust = [background](DiffViewProps& p) {
            p.background = Prop<bool>(background);
            p.inline_ = Prop<DiffInline>(DiffInline::None);
        };
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        const auto old_content = stage.view("diff-content-old");
        const auto new_content = stage.view("diff-content-new");
        ASSERT_TRUE(old_content && new_content) << stage.listing();
        // Far right in each column, clear of the text: row 1 changed, row 2 added beside a filler.
        const float old_x = float(old_content->frame.x + old_content->frame.width - 6);
        const float new_x = float(new_content->frame.x + new_content->frame.width - 6);
        const float y = float(new_content->frame.y);
        const uint32_t removed = dv_set_colour_at(stage, old_x, y + 30);
        const uint32_t added = dv_set_colour_at(stage, new_x, y + 30);
        const uint32_t filler = dv_set_colour_at(stage, old_x, y + 50);
        EXPECT_EQ(dv_set_colour_at(stage, new_x, y + 10), 0xffffffu);
        EXPECT_EQ(removed == 0xffffffu, !background) << std::hex << removed;
        EXPECT_EQ(added == 0xffffffu, !background) << std::hex << added;
        EXPECT_NE(filler, 0xffffffu) << std::hex << filler;
        if (background) {
            EXPECT_NE(added, removed);
        }
    }
}

TEST(DiffViewSettings, AHostsSeparatorTakesTheRowAndTheBuiltInOneGoes) {
    DvPage page;
    page.old_text = SharedString(stage_lines(40));
    page.new_text = SharedString(stage_lines(40, 20));
    page.height = 300;
    page.adjust = [](DiffViewProps& p) {
        p.render_separator = Prop<std::optional<SeparatorRenderer>>(SeparatorRenderer::of([](const Rendered<DiffSeparator>& s) {
            return kiv_core::element::builder::Text(
                       SharedString(fmt::format("gap {} of {} lines{}{}", s.value.gap, s.value.lines,
                                                s.value.first ? " first" : "", s.value.last ? " last" : "")))
                .test_id(fmt::format("gap-{}", s.value.gap))
                .into_element();
        }));
    };
    WidgetStage stage(page.build(), {.width = 512, .height = 332});
    ASSERT_TRUE(stage.started());
    const auto first = stage.view("gap-0");
    const auto last = stage.view("gap-1");
    ASSERT_TRUE(first && last) << stage.listing();
    EXPECT_EQ(first->text, "gap 0 of 17 lines first");
    EXPECT_EQ(last->text, "gap 1 of 16 lines last");
    // It fills its row, the view's full width, one line high, where the built-in bar would be.
    EXPECT_EQ(first->frame.width, 480);
    EXPECT_EQ(first->frame.height, 20);
    EXPECT_FALSE(stage.view("diff-separator-0").has_value()) << stage.listing();
    EXPECT_TRUE(dv_set_texts(stage, "\u22ef 17").empty());
    // A press on it is the host's: the gap stays folded.
    ASSERT_TRUE(stage.click("gap-0"));
    EXPECT_TRUE(stage.view("gap-0").has_value());
}

const char* const DV_SET_ONE_FILE = "diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,2 +1,2 @@\n x\n-y\n+Y\n";
const char* const DV_SET_TWO_FILES =
    "diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,2 +1,2 @@\n x\n-y\n+Y\n"
    "diff --git a/b.c b/c.c\nrename from b.c\nrename to c.c\n--- a/b.c\n+++ b/c.c\n@@ -1 +1 @@\n-p\n+q\n";

TEST(DiffViewSettings, AHostsFileHeaderTakesEachHeaderRowEvenForOneFile) {
    struct Case {
        const char* patch;
        bool rendered;
        std::vector<std::string> headers;
    };
    const Case cases[] = {
        {DV_SET_ONE_FILE, false, {}},
        {DV_SET_ONE_FILE, true, {"a.c modified +1 -1"}},
        {DV_SET_TWO_FILES, false, {"a.c", "b.c \u2192 c.c"}},
        {DV_SET_TWO_FILES, true, {"a.c modified +1 -1", "c.c from b.c renamed +1 -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} file(s), {}", c.headers.size(), c.rendered ? "rendered" : "built in"));
        DvPage page;
        page.patch = SharedString(c.patch);
        if (c.rendered)
            page.adjust = [](DiffViewProps& p) {
                p.render_file_header = Prop<std::optional<FileRenderer>>(FileRenderer::of([](const Rendered<DiffFile>& f) {
                    const DiffFile& file = f.value;
                    return kiv_core::element::builder::Text(
                               SharedString(fmt::format("{}{} {} +{} -{}", file.path.view(),
                                                        file.old_path ? fmt::format(" from {}", file.old_path->view()) : "",
                                                        status_name(file.status), file.added, file.deleted)))
                        .test_id(fmt::format("header-{}", file.index))
                        .into_element();
                }));
            };
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        std::vector<std::string> headers;
        for (size_t i = 0; i < 2; ++i) {
            if (const auto v = stage.view(fmt::format("header-{}", i))) headers.push_back(v->text);
            if (const auto v = stage.view(fmt::format("diff-file-{}", i))) {
                std::string title;
                for (const WidgetView& t : stage.views())
                    if (t.depth == v->depth + 1 && t.frame.y == v->frame.y + (v->frame.height - t.frame.height) / 2 &&
                        t.text.size() > 2 && t.text[0] != '+' && t.text.rfind("\u2212", 0) != 0)
                        title = t.text;
                headers.push_back(title);
            }
        }
        EXPECT_EQ(headers, c.headers) << stage.listing();
        // The rendered header fills the row; the built-in one is gone.
        if (c.rendered) {
            EXPECT_FALSE(stage.view("diff-file-0").has_value());
            EXPECT_EQ(stage.view("header-0")->frame.width, 480);
        }
    }
}

TEST(DiffViewSettings, AFontSizeOrLineHeightThatIsNoSizeIsItsDefaultOnALiveView) {
    using PointsSignal = reactive::Signal<kiv_core::geometry::Points>;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 0.0f, -4.0f};
    DvPage page = dv_set_page();
    const auto size = std::make_shared<std::optional<PointsSignal>>();
    const auto height = std::make_shared<std::optional<PointsSignal>>();
    page.adjust = [size, height](DiffViewProps& p) {
        *size = PointsSignal::new_(kiv_core::geometry::Points(13));
        *height = PointsSignal::new_(kiv_core::geometry::Points(20));
        p.font_size = Prop<kiv_core::geometry::Points>(reactive::reactive_of<kiv_core::geometry::Points>(**size));
        p.line_height = Prop<kiv_core::geometry::Points>(reactive::reactive_of<kiv_core::geometry::Points>(**height));
    };
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    struct Measures {
        float char_width = 0;
        float row = 0;
        double text_height = 0;
    };
    const auto measures = [&] {
        Measures m;
        EXPECT_TRUE(with_dv(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            m.char_width = st->char_width;
            m.row = dv.row_height(0);
        }));
        const auto line = dv_set_texts(stage, "def total(a):");
        if (!line.empty()) m.text_height = line.front().frame.height;
        return m;
    };
    const Measures defaults = measures();
    EXPECT_EQ(defaults.row, 20.0f);
    ASSERT_GT(defaults.char_width, 0.0f);
    for (const float value : bad) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(stage.change([&] {
            size->value().set(kiv_core::geometry::Points(26));
            height->value().set(kiv_core::geometry::Points(30));
        }));
        const Measures big = measures();
        EXPECT_EQ(big.row, 30.0f);
        EXPECT_GT(big.char_width, 1.5f * defaults.char_width);
        ASSERT_TRUE(stage.change([&] {
            size->value().set(kiv_core::geometry::Points(value));
            height->value().set(kiv_core::geometry::Points(value));
        }));
        const Measures back = measures();
        EXPECT_EQ(back.row, defaults.row);
        EXPECT_EQ(back.char_width, defaults.char_width);
        EXPECT_EQ(back.text_height, defaults.text_height);
    }
}

}  // namespace
}  // namespace kiv_base::diff::testing
