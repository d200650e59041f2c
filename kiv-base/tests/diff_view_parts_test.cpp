// The diff view's twenty styled parts on the widget stage: a class given to one part through
// `classes`, or a style through `styles`, reaches exactly the views of that part, as the mounted
// tree shows them (hidden by "invisible" or `visibility: hidden`); the word marks, runs inside a
// line's text, take their colour.

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/diff_stage_support.h"

#include "kiv-core/element/json_host.h"
#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff::testing {
namespace {

using kiv_base::testing::WidgetView;
using kiv_core::element::prop::Prop;
using parts::DiffViewPart;
using Strings = std::vector<std::string>;

parts::DiffViewStyles dv_parts_styles(const std::string& json) {
    kiv_core::element::json_host::JsonHost host;
    const auto value = kiv_core::element::Json::parse(json);
    auto decoded =
        kiv_core::element::value::from_js<parts::DiffViewStyles>(kiv_core::element::JsIn{host, host.borrow(value)});
    if (!decoded) ADD_FAILURE() << decoded.error().message();
    return decoded ? *decoded : parts::DiffViewStyles{};
}

// Ten unchanged lines (seven of them folded), a removed line, a changed one beside an added one.
const char* const DV_PARTS_OLD = "u0\nu1\nu2\nu3\nu4\nu5\nu6\nu7\nu8\nu9\ngone\nsame one\nold word here\nend\n";
const char* const DV_PARTS_NEW = "u0\nu1\nu2\nu3\nu4\nu5\nu6\nu7\nu8\nu9\nsame one\nnew word here\nadded\nend\n";
const char* const DV_PARTS_PATCH =
    "diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,2 +1,2 @@\n x\n-y\n+Y\n"
    "diff --git a/b.c b/b.c\n--- a/b.c\n+++ b/b.c\n@@ -1 +1 @@\n-p\n+q\n";

// Every part shows: bars or signs, a selection (of the new side's "u9" and "same one", clear of
// the word marks) with its add control, an annotation and the hunks' actions; or, for the file
// headers, a patch of two files.
DvPage dv_parts_page(bool classic, bool patch, std::function<void(DiffViewProps&)> styled) {
    DvPage page;
    if (patch) {
        page.patch = SharedString(DV_PARTS_PATCH);
    } else {
        page.old_text = SharedString(DV_PARTS_OLD);
        page.new_text = SharedString(DV_PARTS_NEW);
    }
    page.height = 220;
    page.adjust = [classic, styled](DiffViewProps& p) {
        if (classic) p.indicators = Prop<DiffIndicators>(DiffIndicators::Classic);
        p.annotations = Prop<DiffAnnotations>(DiffAnnotations{DiffAnnotation{SharedString("n1"), DiffSide::New, 11}});
        p.render_annotation = Prop<std::optional<AnnotationRenderer>>(AnnotationRenderer::of([](const Rendered<DiffAnnotation>&) {
            return kiv_core::element::builder::Text(SharedString("Note")).into_element();
        }));
        p.render_hunk_actions = Prop<std::optional<HunkRenderer>>(HunkRenderer::of([](const Rendered<DiffHunk>& h) {
            return kiv_core::element::builder::Text(SharedString(fmt::format("Accept {}", h.value.index))).into_element();
        }));
        p.render_add_annotation = Prop<std::optional<RangeRenderer>>(RangeRenderer::of([](const Rendered<DiffLineRange>& r) {
            return kiv_core::element::builder::Text(SharedString(fmt::format("+{}", r.value.start))).into_element();
        }));
        styled(p);
    };
    return page;
}

// A view as the table names it: its side of the split (by where it starts), then its test id, its
// text, the test id of its first child, the first text below it, or "blank".
std::string dv_parts_name(const std::vector<WidgetView>& views, size_t i) {
    const WidgetView& v = views[i];
    const std::string side = v.frame.x < 256 ? "old " : "new ";
    if (v.test_id) return side + "[" + *v.test_id + "]";
    if (!v.text.empty()) return side + v.text;
    if (i + 1 < views.size() && views[i + 1].depth > v.depth && views[i + 1].test_id)
        return side + "<" + *views[i + 1].test_id + ">";
    for (size_t k = i + 1; k < views.size() && views[k].depth > v.depth; ++k)
        if (!views[k].text.empty()) return side + views[k].text;
    return side + "blank";
}

Strings dv_parts_hidden(const WidgetStage& stage) {
    const std::vector<WidgetView> views = stage.views();
    Strings out;
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].hidden) out.push_back(dv_parts_name(views, i));
    std::sort(out.begin(), out.end());
    return out;
}

// How many pixels of the window in [x0, x1) show exactly `colour`.
size_t dv_parts_pixels(WidgetStage& stage, float x0, float x1, uint32_t colour) {
    const auto shot = stage.screenshot();
    const double scale = shot->scale() > 0 ? shot->scale() : 1.0;
    size_t n = 0;
    for (int y = 0; y < int(shot->height()); ++y)
        for (int x = int(x0 * scale); x < int(x1 * scale) && x < int(shot->width()); ++x)
            if ((kiv_host::canvas::unpremultiply_argb(shot->pixel(x, y)) >> 8) == colour) ++n;
    return n;
}

struct DvPartCase {
    DiffViewPart part;
    // Hidden views by name, in order; empty for the word marks, which are coloured instead.
    Strings hidden;
    bool classic = false;
    bool patch = false;
};

Strings dv_parts_sorted(Strings s) {
    std::sort(s.begin(), s.end());
    return s;
}

std::vector<DvPartCase> dv_parts_cases() {
    const Strings old_numbers{"old 8", "old 9", "old 10", "old 11", "old 12", "old 13", "old blank", "old 14"};
    const Strings new_numbers{"new 8", "new 9", "new 10", "new blank", "new 11", "new 12", "new 13", "new 14"};
    Strings numbers = old_numbers;
    numbers.insert(numbers.end(), new_numbers.begin(), new_numbers.end());
    const Strings lines{"old u7",       "old u8",   "old u9",        "old gone",      "old same one",
                        "old old word here", "old blank", "old end",  "new u7",        "new u8",
                        "new u9",       "new blank", "new same one", "new new word here", "new added",
                        "new end"};
    return {
        {DiffViewPart::Side, {"new <diff-gutter-new>", "old <diff-gutter-old>"}},
        {DiffViewPart::Gutter, {"new [diff-gutter-new]", "old [diff-gutter-old]"}},
        {DiffViewPart::LineNumber, numbers},
        {DiffViewPart::LineNumberAdded, {"new 12", "new 13"}},
        {DiffViewPart::LineNumberDeleted, {"old 11", "old 13"}},
        {DiffViewPart::Content, {"new [diff-content-new]", "old [diff-content-old]"}},
        {DiffViewPart::Line, lines},
        {DiffViewPart::LineAdded, {"new added", "new new word here"}},
        {DiffViewPart::LineDeleted, {"old gone", "old old word here"}},
        {DiffViewPart::Filler, {"new blank", "old blank"}},
        {DiffViewPart::WordAdded, {}},
        {DiffViewPart::WordDeleted, {}},
        {DiffViewPart::IndicatorAdded, {"new blank", "new blank"}},
        {DiffViewPart::IndicatorDeleted, {"old blank", "old blank"}},
        {DiffViewPart::IndicatorAdded, {"new +", "new +"}, true},
        {DiffViewPart::IndicatorDeleted, {"old \u2212", "old \u2212"}, true},
        {DiffViewPart::Separator, {"old [diff-separator-0]"}},
        {DiffViewPart::HunkActions, {"new Accept 0", "new Accept 1"}},
        {DiffViewPart::LineSelected, {"new blank", "new blank", "new blank", "new blank"}},
        {DiffViewPart::Annotation, {"new Note"}},
        {DiffViewPart::AddAnnotation, {"new +9"}},
        {DiffViewPart::FileHeader, {"old [diff-file-0]", "old [diff-file-1]"}, false, true},
    };
}

TEST(DiffViewParts, AClassOrAStyleReachesExactlyThePartsViews) {
    const float middle = 256;
    for (const bool by_style : {false, true}) {
        for (const DvPartCase& c : dv_parts_cases()) {
            const std::string name(parts::part_name(c.part));
            SCOPED_TRACE(fmt::format("{} by {}{}", name, by_style ? "style" : "class", c.classic ? ", classic" : ""));
            const bool word = c.part == DiffViewPart::WordAdded || c.part == DiffViewPart::WordDeleted;
            const auto styled = [&c, by_style, word, name](DiffViewProps& p) {
                if (by_style) {
                    const char* const rule = word ? R"({"backgroundColor": "#ff00ff"})" : R"({"visibility": "hidden"})";
                    p.styles = Prop<parts::DiffViewStyles>(dv_parts_styles(fmt::format(R"({{"{}": {}}})", name, rule)));
                } else {
                    parts::DiffViewClasses classes;
                    classes.entries[size_t(c.part)] = SharedString(word ? "bg-[#ff00ff]" : "invisible");
                    p.classes = Prop<parts::DiffViewClasses>(classes);
                }
            };
            DvPage page = dv_parts_page(c.classic, c.patch, styled);
            WidgetStage stage(page.build(), {.width = 512, .height = 252});
            ASSERT_TRUE(stage.started());
            if (!c.patch) {
                ASSERT_TRUE(with_dv(stage, [](const controller::Dv& dv) {
                    dv.set_selected_lines(DiffLineRange{DiffSide::New, 9, 10});
                }));
            }
            if (word) {
                // The marks of the changed words are on the new side for added words, on the old one
                // for deleted words.
                const bool added = c.part == DiffViewPart::WordAdded;
                EXPECT_EQ(dv_parts_pixels(stage, 16, middle, 0xff00ff) > 0, !added);
                EXPECT_EQ(dv_parts_pixels(stage, middle, 496, 0xff00ff) > 0, added);
                EXPECT_TRUE(dv_parts_hidden(stage).empty()) << stage.listing();
                continue;
            }
            EXPECT_EQ(dv_parts_hidden(stage), dv_parts_sorted(c.hidden)) << stage.listing();
        }
    }
}

TEST(DiffViewParts, WithoutClassesOrStylesNothingIsHiddenOrMarkedInTheirColour) {
    DvPage page = dv_parts_page(false, false, [](DiffViewProps&) {});
    WidgetStage stage(page.build(), {.width = 512, .height = 252});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(dv_parts_hidden(stage).empty()) << stage.listing();
    EXPECT_EQ(dv_parts_pixels(stage, 16, 496, 0xff00ff), 0u);
}

}  // namespace
}  // namespace kiv_base::diff::testing
