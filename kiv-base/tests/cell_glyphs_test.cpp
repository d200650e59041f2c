#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"

#include "kiv-base/theme/theme.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/ops/payload.h"
#include "terminal_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kiv_base::terminal {
namespace {

using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::reactive::Signal;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using testing::StageOptions;
using testing::TerminalStage;

std::string repeat(std::string_view glyph, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += glyph;
    return out;
}

// "─" for a light cell, "━" for a heavy one, from a picture such as "..##.".
std::string cells(std::string_view picture) {
    std::string out;
    for (char c : picture) out += c == '#' ? HEAVY_LINE : LIGHT_LINE;
    return out;
}

// --- marks and tones ---

TEST(TerminalMarks, EachStateHasItsGlyphsAndTones) {
    struct Case {
        const char* state;
        const Mark& mark;
        Mark expected;
    };
    const std::vector<Case> cases = {
        {"radio off", radio_mark(false), {terminal::Run{"(", 2}, terminal::Run{" ", 2}, terminal::Run{")", 2}}},
        {"radio on", radio_mark(true), {terminal::Run{"(", 0}, terminal::Run{"●", 3}, terminal::Run{")", 0}}},
        {"box off", box_mark(false), {terminal::Run{"[", 2}, terminal::Run{" ", 2}, terminal::Run{"]", 2}}},
        {"box on", box_mark(true), {terminal::Run{"[", 0}, terminal::Run{"✓", 3}, terminal::Run{"]", 0}}},
        {"box mixed", box_mark(false, true), {terminal::Run{"[", 0}, terminal::Run{"–", 3}, terminal::Run{"]", 0}}},
        {"box mixed wins over on", box_mark(true, true), {terminal::Run{"[", 0}, terminal::Run{"–", 3}, terminal::Run{"]", 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.mark, c.expected) << c.state;
}

TEST(TerminalMarks, TonesTakeTheThemeColoursAndTheFixedBlue) {
    TerminalStage s;
    const auto standard = theme::Theme::standard();
    const AdaptiveColor blue = AdaptiveColor::same(*kiv_core::color::Hsla::from_str("hsl(217, 91%, 60%)"));
    struct Case {
        Tone tone;
        AdaptiveColor expected;
    };
    const std::vector<Case> cases = {{0, standard->foreground}, {1, standard->foreground},
                                     {2, standard->muted_foreground}, {3, blue}, {4, blue}, {255, blue}};
    // The blue is exact; the CSS text of it rounds to bytes, so the two are compared as painted.
    s.act([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(tone_color(c.tone).packed(false), c.expected.packed(false)) << int(c.tone);
            EXPECT_EQ(tone_color(c.tone).packed(true), c.expected.packed(true)) << int(c.tone);
        }
    });
    EXPECT_TRUE(blue.is_fixed());
    EXPECT_NE(standard->foreground, standard->muted_foreground);

    // Another theme recolours the theme's tones; the blue stays.
    auto read = theme::Theme::from_json_lenient(
        R"j({"cssVars":{"light":{"foreground":"#102030","muted-foreground":"#405060"}}})j");
    ASSERT_TRUE(read);
    s.core().set_tokens(theme::Theme::into_tokens(*read->theme));
    s.act([&] {
        EXPECT_EQ(tone_color(1).light, *kiv_core::color::Hsla::from_str("#102030"));
        EXPECT_EQ(tone_color(2).light, *kiv_core::color::Hsla::from_str("#405060"));
        EXPECT_EQ(tone_color(3), accent_color());
    });
}

// --- cells and glyph strings ---

TEST(TerminalCells, AWidthHoldsTheCellsThatFitWithinAHundredthOfACell) {
    struct Case {
        float width, cell;
        size_t cells;
    };
    const std::vector<Case> cases = {
        {80, 8, 10}, {79.95f, 8, 10}, {79.8f, 8, 9}, {7.9f, 8, 0}, {0, 8, 0},   {-16, 8, 0},
        {80, 0, 0},  {80, -8, 0},     {NAN, 8, 0},   {80, NAN, 0}, {INFINITY, 8, 0}, {17.5f, 5, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cells_in(c.width, c.cell), c.cells) << c.width << " in " << c.cell;
        EXPECT_EQ(rows_in(c.width, c.cell), c.cells) << c.width << " in " << c.cell;
    }
}

TEST(TerminalGlyphs, BarsAndTracksLightTheirCells) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"rule", rule(4), "...."},
        {"empty rule", rule(0), ""},
        {"progress 3 of 10", progress_bar(10, 3), "###......."},
        {"progress 0 of 10", progress_bar(10, 0), ".........."},
        {"progress over full", progress_bar(3, 7), "###"},
        {"segment before the bar", progress_indeterminate(10, 4, 0), ".........."},
        {"segment entering", progress_indeterminate(10, 4, 2), "##........"},
        {"segment inside", progress_indeterminate(10, 4, 5), "..###....."},
        {"segment leaving", progress_indeterminate(10, 4, 12), ".........#"},
        {"segment gone", progress_indeterminate(10, 4, 14), ".........."},
        {"slider 1 to 3", slider_track(5, 1, 3), ".###."},
        {"slider one cell", slider_track(5, 2, 2), "..#.."},
        {"slider reversed", slider_track(5, 3, 1), "....."},
        {"slider past the end", slider_track(4, 2, 9), "..##"},
    };
    for (const auto& c : cases) {
        std::string picture;
        for (size_t at = 0; at < c.text.size(); at += LIGHT_LINE.size())
            picture += c.text.compare(at, HEAVY_LINE.size(), HEAVY_LINE) == 0 ? '#' : '.';
        EXPECT_EQ(c.text, cells(c.expected)) << c.what << ": " << picture;
    }
}

TEST(TerminalGlyphs, SplitRunCutsAtTheGlyph) {
    struct Case {
        std::string text;
        std::string_view glyph;
        Runs expected;
    };
    const std::vector<Case> cases = {
        {cells("..##."), LIGHT_LINE, {cells(".."), cells("##"), cells(".")}},
        {cells("###"), LIGHT_LINE, {"", cells("###"), ""}},
        {cells("...."), LIGHT_LINE, {cells("...."), "", ""}},
        {cells("#.#"), LIGHT_LINE, {"", cells("#"), cells(".#")}},
        {"", LIGHT_LINE, {"", "", ""}},
        {"abc", "", {"", "abc", ""}},
        {"xxaxbx", "x", {"xx", "a", "xbx"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_run(c.text, c.glyph), c.expected) << c.text;
    // A progress bar's parts, coloured apart.
    const Runs bar = split_run(progress_bar(10, 3), LIGHT_LINE);
    EXPECT_EQ(bar, (Runs{"", cells("###"), cells(".......")}));
}

TEST(TerminalGlyphs, QuoteBarsStandOnePerLineAndNeverNone) {
    EXPECT_EQ(quote_rows(0), "▎");
    EXPECT_EQ(quote_rows(1), "▎");
    EXPECT_EQ(quote_rows(3), "▎\n▎\n▎");
}

// --- elements ---

TEST(TerminalRule, FillsItsWidthAndRebuildsOnlyWhenAnotherCellFits) {
    TerminalStage s;
    Signal<float> width;
    int built = 0;
    std::vector<size_t> counts;
    s.view = [&] {
        width = Signal<float>::new_(80.0f);
        return View().child(View().w([width] { return Length(Points(width.get())); }).child(line_colored([&](size_t n) {
            ++built;
            counts.push_back(n);
            return rule(n);
        })));
    };
    s.render();
    EXPECT_EQ(s.texts(), (std::vector<std::string>{" ", repeat("─", 10)}));
    EXPECT_EQ(counts, (std::vector<size_t>{0, 10})) << "empty until the first layout";

    s.act([&] { width.set(88.0f); });
    EXPECT_EQ(s.texts(), (std::vector<std::string>{" ", repeat("─", 11)}));
    const int after = built;
    s.act([&] { width.set(88.0f + 0.5f); });
    s.act([&] { width.set(88.0f); });
    EXPECT_EQ(built, after) << "a layout that fits as many cells rebuilds nothing";
    s.act([&] { width.set(0.0f); });
    EXPECT_EQ(s.texts(), (std::vector<std::string>{" "}));
}

TEST(TerminalRule, WithoutCellsTheWidthOfAZeroIsTheCell) {
    // The fixed measure makes "0" 5 points wide in the default 10-point font.
    TerminalStage s(StageOptions{.cell_width = std::nullopt});
    s.view = [] { return View().child(View().w(52).child(rule_line())); };
    s.render();
    EXPECT_EQ(s.texts(), (std::vector<std::string>{" ", repeat("─", 10)}));
}

TEST(TerminalRule, TheRuleTakesTheThemesBorderColour) {
    TerminalStage s;
    s.view = [] { return View().w(16).child(rule_line()); };
    s.render();
    const auto id = s.find_text(repeat("─", 2));
    ASSERT_TRUE(id);
    const auto& style = s.core().node(s.stage.h.key(*id)).text_style;
    ASSERT_TRUE(style->color);
    EXPECT_EQ(*style->color, theme::Theme::standard()->border.packed(false));
}

TEST(TerminalBar, ThreeRunsOfABarTakeTheirOwnColours) {
    TerminalStage s;
    const AdaptiveColor red = AdaptiveColor::rgb(0xFF0000, 0xFF0000), green = AdaptiveColor::rgb(0x00FF00, 0x00FF00),
                        blue = AdaptiveColor::rgb(0x0000FF, 0x0000FF);
    s.view = [&] {
        return View().w(80).child(filled_line([](size_t n) { return split_run(slider_track(n, 3, 5), LIGHT_LINE); },
                                              {[red] { return red; }, [green] { return green; }, [blue] { return blue; }}));
    };
    s.render();
    EXPECT_EQ(s.texts(), (std::vector<std::string>{" ", cells("..."), cells("###"), cells("....")}));
    for (auto [picture, color] : {std::pair{"...", red}, std::pair{"###", green}, std::pair{"....", blue}}) {
        const auto id = s.find_text(cells(picture));
        ASSERT_TRUE(id) << picture;
        EXPECT_EQ(s.core().node(s.stage.h.key(*id)).text_style->color, color.packed(false)) << picture;
    }
}

TEST(TerminalQuote, TheBarGrowsToTheContentAndShowsOneBarWhenEmpty) {
    struct Case {
        const char* content;
        std::string bars;
    };
    for (const Case& c : {Case{"one\ntwo\nthree", "▎\n▎\n▎"}, Case{"", "▎"}}) {
        TerminalStage s;
        s.view = [&] { return View().w(160).child(quoted(Text(c.content))); };
        s.render();
        const auto texts = s.texts();
        ASSERT_GE(texts.size(), 2u) << s.listing();
        EXPECT_EQ(texts[0], " ");
        EXPECT_EQ(texts[1], c.bars) << c.content;
    }
}

TEST(TerminalMarkView, TheMarkFollowsTheStateAndTheLabelTakesTheRestOfTheRow) {
    TerminalStage s;
    Signal<bool> on;
    s.view = [&] {
        on = Signal<bool>::new_(false);
        return View().w(80).flex_row().child(mark_view([on]() -> const Mark& { return radio_mark(on.get()); }))
            .child(beside_mark(true, Text("a long label")));
    };
    s.render();
    EXPECT_EQ(s.texts(), (std::vector<std::string>{"(", " ", ")", " ", "a long label"}));
    const auto muted = theme::Theme::standard()->muted_foreground.packed(false);
    EXPECT_EQ(s.core().node(s.stage.h.key(*s.find_text("("))).text_style->color, muted);

    s.act([&] { on.set(true); });
    EXPECT_EQ(s.texts(), (std::vector<std::string>{"(", "●", ")", " ", "a long label"}));
    EXPECT_EQ(s.core().node(s.stage.h.key(*s.find_text("("))).text_style->color,
              theme::Theme::standard()->foreground.packed(false));
    EXPECT_EQ(s.core().node(s.stage.h.key(*s.find_text("●"))).text_style->color,
              accent_color().packed(false));

    // The label's box takes what the mark leaves of the row, less than the twelve cells the label
    // would need on one line.
    const auto label = s.path(*s.find_text("a long label"));
    ASSERT_GE(label.size(), 2u);
    const auto box = s.frame(label[label.size() - 2]);
    const auto row = s.frame(s.path(*s.find_text("("))[1]);
    EXPECT_GT(row[2], 0.0f);
    EXPECT_EQ(box[0], row[0] + row[2]);
    EXPECT_EQ(box[0] + box[2], 80.0f);
    EXPECT_LT(box[2], 96.0f);
}

TEST(TerminalMarkView, OutsideCellsTheLabelIsLeftAsItIs) {
    const auto label = Text("label").into_element();
    const auto same = beside_mark(false, label);
    EXPECT_EQ(same.children.size(), label.children.size());
    EXPECT_EQ(same.tag, label.tag);
    EXPECT_EQ(same.text_binder, label.text_binder);
    EXPECT_EQ(beside_mark(true, label).children.size(), 1u);
}

TEST(TerminalMarks, ASlotIsThreeCellsWideAndLightsWhileActive) {
    TerminalStage s;
    Signal<bool> active;
    int pressed = 0;
    s.view = [&] {
        active = Signal<bool>::new_(false);
        return View().w(200).h(16).child(Text("trigger")).child(
            trigger_marks(Text("×"), [active] { return active.get(); }, [&pressed] { ++pressed; }));
    };
    s.render();
    const auto arrow = s.find_text("▾");
    ASSERT_TRUE(arrow) << s.listing();
    const auto path = s.path(*arrow);
    ASSERT_GE(path.size(), 4u);
    const uint32_t slot = path[path.size() - 2], press = path[path.size() - 3], marks = path[path.size() - 4];
    EXPECT_EQ(s.frame(slot)[2], 24.0f) << "three cells of 8";
    const auto box = s.frame(marks);
    EXPECT_EQ(box[0] + box[2], 200.0f) << "at the right edge";
    EXPECT_EQ(s.core().node(s.stage.h.key(*arrow)).text_style->color,
              theme::Theme::standard()->muted_foreground.packed(false));

    s.act([&] { active.set(true); });
    EXPECT_EQ(s.core().node(s.stage.h.key(*arrow)).text_style->color, accent_color().packed(false));

    s.core().component_event(press, kiv_core::ops::EventKind::Press, kiv_core::ops::EventPayload());
    EXPECT_EQ(pressed, 1);
}

TEST(TerminalLead, TheContentTakesTheRowAfterItsLead) {
    TerminalStage s;
    s.view = [] { return View().w(80).child(after_lead(Reactive<SharedString>(SharedString("> ")), Text("abcdefghijkl"))); };
    s.render();
    EXPECT_EQ(s.texts(), (std::vector<std::string>{"> ", "abcdefghijkl"}));
    const auto lead = s.frame(*s.find_text("> ")), content = s.frame(*s.find_text("abcdefghijkl"));
    EXPECT_GT(lead[2], 0.0f);
    EXPECT_EQ(content[0], lead[0] + lead[2]);
    EXPECT_EQ(content[0] + content[2], 80.0f) << "the rest of the row, less than its twelve cells";
}

}  // namespace
}  // namespace kiv_base::terminal
