// The code editor at its bounds, as a user meets it on the widget stage (the real driver on its
// engine thread, the headless host, the pinned fonts): a 10 MB line draws only the stretch under the
// horizontal view and looks as the whole line drawn; a million rows of a fractional height stay
// evenly spaced at the end of the text; a hundred thousand decorations and diagnostics mount only
// what is in view and a change to one decoration updates only its ruler mark; ten thousand rulers with a
// megabyte class string and a style for every part, the string's rules shared by every ruler, and
// ten thousand rulers whose class tests their places, each taking its own.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/editor_page.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;
using kiv_core::geometry::Points;
namespace key = kiv_host::window::key;

// An editor of a fixed size with the props a case sets.
WidgetStage::Build editor_bounds_build(std::function<void(EditorProps&)> set, float width, float height) {
    return [set, width, height](const Notes&) {
        EditorProps props = EditorProps::initial();
        set(props);
        return ComponentElement<Editor>(std::move(props))
            .app_class(SharedString(fmt::format("w-[{}px] h-[{}px]", width, height)))
            .into_element();
    };
}

WidgetStage::Build editor_bounds_text(std::string text, float width = 360, float height = 80) {
    return editor_bounds_build(
        [text = std::move(text)](EditorProps& p) {
            p.default_value = Prop<std::optional<SharedString>>(SharedString(text));
        },
        width, height);
}

// Runs `body` on the engine thread with the controller of the stage's one editor.
void editor_bounds_with(WidgetStage& stage, const std::function<void(const controller::Ed&)>& body) {
    ASSERT_TRUE(testing::ed_with_component(stage, body));
}

// The first mounted text row: its text (all its runs) and the frame of its text.
struct EditorBoundsRow {
    std::string text;
    kiv_host::geometry::Rect frame;
};
std::optional<EditorBoundsRow> editor_bounds_first_row(const WidgetStage& stage) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != "editor-row") continue;
        EditorBoundsRow row;
        bool framed = false;
        for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k) {
            row.text += views[k].text;
            if (!framed && views[k].depth == views[i].depth + 1) {
                row.frame = views[k].frame;
                framed = true;
            }
        }
        return row;
    }
    return std::nullopt;
}

float editor_bounds_scroll_left(WidgetStage& stage) {
    float left = -1;
    editor_bounds_with(stage, [&](const controller::Ed& ed) { left = ed.scroll_left.get_untracked(); });
    return left;
}

// Eight-byte numbered words: the word at a byte offset tells where in the line it is.
std::string editor_bounds_words(size_t bytes) {
    std::string line;
    line.reserve(bytes + 8);
    for (size_t i = 0; line.size() < bytes; ++i) line += fmt::format("{:07} ", i);
    line.resize(bytes);
    return line;
}

TEST(EditorBounds, ATenMegabyteLineDrawsTheStretchInViewAndLooksAsTheWholeLine) {
    const std::string line = editor_bounds_words(10'000'000);
    WidgetStage huge(editor_bounds_text(line), {.width = 360, .height = 80});
    ASSERT_TRUE(huge.started());
    ASSERT_TRUE(huge.app().wheel(200, 30, -200'000, 0));
    const float left = editor_bounds_scroll_left(huge);
    ASSERT_EQ(left, 200'000.0f);

    const auto drawn = editor_bounds_first_row(huge);
    ASSERT_TRUE(drawn);
    // The long row holds the view and a view's width around it, a few hundred bytes of ten million:
    // the line's own bytes, from a place before the view's left edge to one past its right edge.
    EXPECT_LT(drawn->text.size(), 600u);
    ASSERT_GE(drawn->text.size(), 16u);
    const size_t from = line.find(drawn->text);
    ASSERT_NE(from, std::string::npos);
    EXPECT_LE(drawn->frame.x, 0.0);
    EXPECT_GE(drawn->frame.x + drawn->frame.width, 360.0);
    // Where the row's geometry (its carets, its hit tests) puts that byte.
    float at = 0;
    editor_bounds_with(huge, [&](const controller::Ed& ed) {
        at = ed.with_state([&](const State& s) { return s.display.x_in_row(s.buffer.rope(), 0, from); });
    });
    const auto box = huge.view("editor-text");
    ASSERT_TRUE(box);
    EXPECT_NEAR(drawn->frame.x - box->frame.x, at, 1.5);

    // The same words from that byte on, in a line short enough to be drawn whole, scrolled so that
    // they begin at the same place in the view: the two pictures are one.
    WidgetStage whole(editor_bounds_text(line.substr(from, 60'000)), {.width = 360, .height = 80});
    ASSERT_TRUE(whole.started());
    ASSERT_TRUE(whole.app().wheel(200, 30, -double(left - at), 0));
    EXPECT_EQ(editor_bounds_scroll_left(whole), left - at);
    const auto full = editor_bounds_first_row(whole);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->text.size(), 60'000u);
    auto a = huge.screenshot();
    auto b = whole.screenshot();
    ASSERT_TRUE(a && b);
    // The same glyphs at the same pixels, within a shade of antialiasing: the two texts are placed
    // from different whole-pixel origins (a glyph a pixel off differs by the whole ink).
    const auto m = kiv_host::testing::compare_images(*a, *b, "editor_long_row", {.channel = 16});
    EXPECT_TRUE(m) << m.message;
}

TEST(EditorBounds, TheEndOfATenMegabyteLineShowsItsLastWords) {
    const std::string line = editor_bounds_words(10'000'000);
    WidgetStage stage(editor_bounds_text(line), {.width = 360, .height = 80});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().click(150, 20));
    // End takes the caret to the line's end and the view after it, some 78 million points along.
    ASSERT_TRUE(stage.key(key::END));
    EXPECT_GT(editor_bounds_scroll_left(stage), 1.0e7f);
    const auto row = editor_bounds_first_row(stage);
    ASSERT_TRUE(row);
    EXPECT_LT(row->text.size(), 600u);
    ASSERT_GE(row->text.size(), 16u);
    EXPECT_EQ(row->text, line.substr(line.size() - row->text.size()));
    // Its text ends in the view, not a view away from it.
    const double advance = row->frame.width / double(row->text.size());
    const double end = row->frame.x + row->frame.width;
    EXPECT_GT(end, 0.0);
    EXPECT_LT(end, 360.0 + 8 * advance);

    // Back along the line by the wheel: the words under the view follow.
    ASSERT_TRUE(stage.app().wheel(200, 30, 3'000, 0));
    const auto back = editor_bounds_first_row(stage);
    ASSERT_TRUE(back);
    EXPECT_LT(back->text.size(), 600u);
    const size_t at = line.find(back->text);
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(at + back->text.size(), line.size());
    EXPECT_LE(back->frame.x, 0.0);
}

TEST(EditorBounds, AMillionRowsOfAFractionalHeightStayEvenlySpacedAtTheEnd) {
    std::string text;
    text.reserve(13'000'000);
    for (size_t i = 0; i < 1'000'000; ++i) text += fmt::format("line {}\n", i + 1);
    text.pop_back();
    WidgetStage stage(editor_bounds_build(
                          [text](EditorProps& p) {
                              p.default_value = Prop<std::optional<SharedString>>(SharedString(text));
                              p.line_height = Prop<Points>(Points(19.5f));
                          },
                          360, 240),
                      {.width = 360, .height = 240});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().click(150, 20));
    ASSERT_TRUE(stage.key(key::END, kiv_host::window::modifier::CONTROL));
    // Row tops here pass 2^24 points, where 32-bit positions step by two.
    float top = 0;
    editor_bounds_with(stage, [&](const controller::Ed& ed) { top = ed.scroll_top.get_untracked(); });
    EXPECT_GT(top, 16'777'216.0f);

    // The mounted rows and gutter numbers, drawn on whole pixels: each begins 19 or 20 pixels below
    // the one above it, and none strays from its place in the 19.5-point grid by more than the
    // rounding to a pixel.
    // Rows the window left behind keep their old rows far above, out of sight; those in and around
    // the view are the window's.
    const auto near = [&](std::string_view id) {
        std::vector<WidgetView> out;
        for (const WidgetView& v : testing::ed_views_by_y(stage, id))
            if (v.frame.y > -4'000 && v.frame.y < 4'000) out.push_back(v);
        return out;
    };
    const auto rows = near("editor-row");
    const auto numbers = near("editor-number");
    ASSERT_GE(rows.size(), 12u);
    EXPECT_LE(rows.size(), 200u);
    EXPECT_EQ(numbers.size(), rows.size());
    for (const auto* list : {&rows, &numbers}) {
        const auto& v = *list;
        for (size_t i = 1; i < v.size(); ++i) {
            const double step = v[i].frame.y - v[i - 1].frame.y;
            EXPECT_TRUE(step == 19 || step == 20) << i << ": " << step;
            EXPECT_NEAR(v[i].frame.y, v[0].frame.y + 19.5 * double(i), 1.0) << i;
        }
    }
    // The last line ends the view.
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back().text, "1000000");
    EXPECT_EQ(editor_bounds_first_row(stage).has_value(), true);
    EXPECT_NEAR(numbers.back().frame.y + numbers.back().frame.height, 240.0, 20.0);
}

// A hundred thousand lines, each with a decoration that has a gutter mark, a class and a ruler
// mark, and a diagnostic.
TEST(EditorBounds, AHundredThousandDecorationsAndDiagnosticsMountWhatIsInViewAndChangeOneMark) {
    std::string text;
    for (size_t i = 0; i < 100'000; ++i) text += fmt::format("word {}\n", i);
    text.pop_back();
    EditorDecorations decorations;
    EditorDiagnostics diagnostics;
    for (uint32_t i = 0; i < 100'000; ++i) {
        data::EditorDecoration d;
        d.range = {{i, 0}, {i, 4}};
        d.class_name = SharedString("text-red-500");
        d.gutter = data::EditorGutterMark{};
        d.overview_ruler = data::EditorOverviewRulerMark{};
        decorations.push_back(std::move(d));
        data::EditorDiagnostic g;
        g.range = {{i, 5}, {i, 6}};
        g.severity = data::EditorDiagnosticSeverity::Warning;
        g.message = SharedString("note");
        diagnostics.push_back(std::move(g));
    }
    auto marks = std::make_shared<std::optional<kiv_core::element::reactive::Signal<EditorDecorations>>>();
    WidgetStage stage(editor_bounds_build(
                          [&](EditorProps& p) {
                              p.default_value = Prop<std::optional<SharedString>>(SharedString(text));
                              const auto s = kiv_core::element::reactive::Signal<EditorDecorations>::new_(decorations);
                              *marks = s;
                              p.decorations = Prop<EditorDecorations>(
                                  kiv_core::element::reactive::reactive_of<EditorDecorations>([s] { return s.get(); }));
                              p.diagnostics = Prop<EditorDiagnostics>(diagnostics);
                          },
                          360, 240),
                      // A hundred thousand marks take seconds to start in a debug build: more on a
                      // busy machine.
                      {.width = 360, .height = 240, .wait = std::chrono::seconds(60)});
    ASSERT_TRUE(stage.started());
    // The rows and the gutter in view, never the text: all that is mounted besides the ruler's
    // marks is a few rows' worth.
    const auto views = stage.views();
    const size_t rows = testing::ed_views_by_y(stage, "editor-row").size();
    const size_t ruler = testing::ed_views_by_y(stage, "editor-overview-mark").size();
    EXPECT_LE(rows, 200u);
    EXPECT_EQ(testing::ed_views_by_y(stage, "editor-number").size(), rows);
    EXPECT_EQ(ruler, 100'000u);
    EXPECT_LT(views.size() - ruler, 20 * rows);
    // The rows in view read their own decoration and diagnostic.
    const auto first = editor_bounds_first_row(stage);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "word 0");

    std::vector<WidgetView> before;
    for (const WidgetView& v : views)
        if (v.test_id == "editor-overview-mark") before.push_back(v);
    // One decoration moves to the full lane: its mark widens, every other mark keeps its view and
    // its place.
    ASSERT_TRUE(stage.change([&] {
        EditorDecorations next = decorations;
        next[50'000].overview_ruler->lane = data::EditorOverviewRulerLane::Full;
        (*marks)->set(std::move(next));
    }));
    std::vector<WidgetView> after;
    for (const WidgetView& v : stage.views())
        if (v.test_id == "editor-overview-mark") after.push_back(v);
    ASSERT_EQ(after.size(), before.size());
    size_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id) << i;
        if (after[i].frame.width != before[i].frame.width || after[i].frame.x != before[i].frame.x) ++changed;
    }
    EXPECT_EQ(changed, 1u);
}

// How much of red and of blue the window shows over a frame: the sums over its pixels of how far
// each of those channels stands above the other two.
std::pair<uint64_t, uint64_t> editor_bounds_red_and_blue(WidgetStage& stage, const kiv_host::geometry::Rect& frame) {
    const auto shot = stage.screenshot();
    if (!shot) return {0, 0};
    const double scale = shot->scale();
    uint64_t red = 0, blue = 0;
    for (int y = int(frame.y * scale); y < int((frame.y + frame.height) * scale) && y < shot->height(); ++y)
        for (int x = int(frame.x * scale); x < int((frame.x + frame.width) * scale) && x < shot->width(); ++x) {
            const uint32_t p = shot->pixel(x, y);
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            red += uint64_t(std::max(0, r - std::max(g, b)));
            blue += uint64_t(std::max(0, b - std::max(r, g)));
        }
    return {red, blue};
}

// A decoration that keeps its range and changes only its class or style restyles the text it
// covers: the row's runs are the same, their look is not.
TEST(EditorBounds, ADecorationChangingItsLookInPlaceRestylesItsText) {
    EditorDecorations decorations(1);
    decorations[0].range = {{0, 0}, {0, 5}};
    decorations[0].class_name = SharedString("text-red-600");
    auto marks = std::make_shared<std::optional<kiv_core::element::reactive::Signal<EditorDecorations>>>();
    WidgetStage stage(editor_bounds_build(
                          [&](EditorProps& p) {
                              p.default_value = Prop<std::optional<SharedString>>(SharedString("alpha beta"));
                              const auto s = kiv_core::element::reactive::Signal<EditorDecorations>::new_(decorations);
                              *marks = s;
                              p.decorations = Prop<EditorDecorations>(
                                  kiv_core::element::reactive::reactive_of<EditorDecorations>([s] { return s.get(); }));
                          },
                          300, 100),
                      {.width = 300, .height = 100});
    ASSERT_TRUE(stage.started());
    const auto row = editor_bounds_first_row(stage);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->text, "alpha beta");
    const auto red = editor_bounds_red_and_blue(stage, row->frame);
    EXPECT_GT(red.first, 1000u);
    EXPECT_LT(red.second, red.first / 10);
    // The same range, another class.
    ASSERT_TRUE(stage.change([&] {
        EditorDecorations next = decorations;
        next[0].class_name = SharedString("text-blue-600");
        (*marks)->set(std::move(next));
    }));
    const auto blue = editor_bounds_red_and_blue(stage, row->frame);
    EXPECT_GT(blue.second, 1000u);
    EXPECT_LT(blue.first, blue.second / 10);
    // The same range, no class but a style.
    ASSERT_TRUE(stage.change([&] {
        EditorDecorations next = decorations;
        next[0].class_name.reset();
        data::Style style;
        kiv_core::element::style::setters::color(
            style.refinement, kiv_core::style::StyleKey::Color,
            kiv_core::element::reactive::reactive_of<kiv_core::element::style::AdaptiveColor>(
                [] { return kiv_core::element::style::AdaptiveColor::rgb(0xdc2626, 0xdc2626); }));
        next[0].style = std::move(style);
        (*marks)->set(std::move(next));
    }));
    const auto styled = editor_bounds_red_and_blue(stage, row->frame);
    EXPECT_GT(styled.first, 1000u);
    EXPECT_LT(styled.second, styled.first / 10);
}

// An editor with ten thousand rulers three columns apart, `cls` on the part `classed`, another
// class on every other part and a style for every part; `check` reads the started stage, whose
// first row shows its text.
void editor_bounds_with_rulers(parts::EditorPart classed, const std::string& cls,
                               const std::function<void(WidgetStage&)>& check) {
    EditorRulers rulers;
    for (uint32_t i = 0; i < 10'000; ++i) rulers.push_back(i * 3);
    EditorClasses classes;
    EditorStyles styles;
    for (size_t p = 0; p < parts::PART_COUNT; ++p) {
        classes.entries[p] = SharedString(p == size_t(classed) ? cls : std::string("opacity-90"));
        styles.entries[p] = parts::PartStyle();
    }
    WidgetStage stage(editor_bounds_build(
                          [&](EditorProps& p) {
                              p.default_value = Prop<std::optional<SharedString>>(SharedString("fn main() {}\nlet a = 1;"));
                              p.rulers = Prop<EditorRulers>(rulers);
                              p.classes = Prop<EditorClasses>(classes);
                              p.styles = Prop<EditorStyles>(styles);
                          },
                          360, 120),
                      {.width = 360, .height = 120});
    ASSERT_TRUE(stage.started());
    const auto first = editor_bounds_first_row(stage);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "fn main() {}");
    check(stage);
}

// Ten thousand rulers of one class, a megabyte class string for the gutter and a style for every
// part: the editor mounts one view per ruler and still shows its text.
TEST(EditorBounds, TenThousandRulersAMegabyteClassAndStylesForEveryPart) {
    std::string big;
    while (big.size() < 1'000'000) big += "border-red-500 ";
    editor_bounds_with_rulers(parts::EditorPart::Gutter, big,
                              [](const WidgetStage& stage) { EXPECT_GE(stage.views().size(), 10'000u); });
}

// The ruler part carrying `ruler_class`: each mounted ruler is `width` points wide, as tall as the
// text area, and they stand evenly (frames on whole points, each gap the three columns' width
// within a point).
// `look`, when given, reads the engine's nodes of the mounted rulers.
void editor_bounds_rulers_take(const std::string& ruler_class, double width,
                               const std::function<void(const std::vector<const kiv_core::core::Node*>&)>& look = {}) {
    editor_bounds_with_rulers(parts::EditorPart::Ruler, ruler_class, [width, &look](WidgetStage& stage) {
        std::vector<double> lefts;
        std::vector<uint32_t> ids;
        for (const WidgetView& v : stage.views())
            if (v.frame.width == width && v.frame.height >= 100.0) {
                lefts.push_back(v.frame.x);
                ids.push_back(v.id);
            }
        ASSERT_EQ(lefts.size(), 10'000u);
        std::sort(lefts.begin(), lefts.end());
        const double step = (lefts[9'999] - lefts[0]) / 9'999;
        EXPECT_GT(step, 15.0);
        for (size_t i = 1; i < lefts.size(); ++i) ASSERT_NEAR(lefts[i] - lefts[i - 1], step, 1.0) << i;
        if (!look) return;
        ASSERT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
            std::vector<const kiv_core::core::Node*> nodes;
            for (uint32_t id : ids)
                if (auto k = core.key(id)) nodes.push_back(&core.node(*k));
            ASSERT_EQ(nodes.size(), ids.size());
            look(nodes);
        }));
    });
}

// The ruler part carries a megabyte of one class repeated: every ruler takes its width (three
// points over the ruler's own one).
TEST(EditorBounds, TenThousandRulersTakeAMegabyteClassOnTheirPart) {
    std::string big;
    while (big.size() < 1'000'000) big += "w-[3px] opacity-50 ";
    editor_bounds_rulers_take(big, 3.0);
}

// The ruler part carries a megabyte of distinct classes (tens of thousands of widths and colours,
// each given once): the rulers start, each as wide as the width class listed last says.
TEST(EditorBounds, TenThousandRulersTakeAMegabyteOfDistinctClassesOnTheirPart) {
    std::string big;
    for (uint32_t n = 1; big.size() < 1'000'000; ++n)
        big += fmt::format("w-[{}px] bg-[#{:06x}] ", n + 10, (n * 2'654'435'761u) & 0xffffffu);
    big += "w-[2px]";
    editor_bounds_rulers_take(big, 2.0);
}

// The ruler part carries a megabyte of distinct classes that test data and groups (tens of thousands
// of rules, none of them shadowed by another): the rulers start, each holds its own place over the
// one shared list of the string, and the width class listed last applies, as no data or group here
// makes any of the others match.
TEST(EditorBounds, TenThousandRulersTakeAMegabyteOfDistinctConditionalClassesOnTheirPart) {
    std::string big;
    for (uint32_t n = 1; big.size() < 1'000'000; ++n)
        big += fmt::format("data-n{}:w-[{}px] group-hover/g{}:bg-[#{:06x}] ", n, n + 10, n,
                           (n * 2'654'435'761u) & 0xffffffu);
    big += "w-[2px]";
    editor_bounds_rulers_take(big, 2.0, [](const std::vector<const kiv_core::core::Node*>& rulers) {
        const auto& first = rulers.front()->cls.classes;
        ASSERT_TRUE(first && first->layer);
        EXPECT_GT(first->layer->rule_count(), 30'000u);
        std::set<const kiv_core::classes::ClassList*> own;
        for (const kiv_core::core::Node* n : rulers) {
            ASSERT_TRUE(n->cls.classes);
            ASSERT_EQ(n->cls.classes->layer, first->layer);
            own.insert(n->cls.classes.get());
        }
        // Each ruler's own place is its own list over the layer.
        EXPECT_EQ(own.size(), rulers.size());
    });
}

// The frames of the rulers (the views at least 80 points tall and at most 5 wide), from the left.
std::vector<kiv_host::geometry::Rect> editor_bounds_ruler_frames(const WidgetStage& stage) {
    std::vector<kiv_host::geometry::Rect> frames;
    for (const WidgetView& v : stage.views())
        if (v.frame.width <= 5.0 && v.frame.height >= 80.0) frames.push_back(v.frame);
    std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    return frames;
}

// Ten thousand rulers whose part class tests their places start as the same rulers without those
// rules do, each taking the look of its place: odd and even ones their own widths, the first one
// standing lower. (The rulers share their parent with the layers drawn above them, so the last
// ruler is no last child.)
TEST(EditorBounds, TenThousandRulersTakeThePlacesTheirPartClassTests) {
    std::vector<kiv_host::geometry::Rect> plain, placed;
    editor_bounds_with_rulers(parts::EditorPart::Ruler, "w-[4px]",
                              [&](WidgetStage& stage) { plain = editor_bounds_ruler_frames(stage); });
    editor_bounds_with_rulers(parts::EditorPart::Ruler,
                              "w-[4px] odd:w-[3px] even:w-[5px] first:top-[7px]",
                              [&](WidgetStage& stage) { placed = editor_bounds_ruler_frames(stage); });
    ASSERT_EQ(plain.size(), 10'000u);
    ASSERT_EQ(placed.size(), 10'000u);
    for (size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        const double lower = i == 0 ? 7.0 : 0.0;
        ASSERT_EQ(plain[i].width, 4.0);
        ASSERT_NEAR(placed[i].x, plain[i].x, 0.01);
        ASSERT_EQ(placed[i].width, i % 2 == 0 ? 3.0 : 5.0);
        ASSERT_NEAR(placed[i].y, plain[i].y + lower, 0.01);
        ASSERT_NEAR(placed[i].height, plain[i].height - lower, 0.01);
    }
}

}  // namespace
}  // namespace kiv_base::editor
