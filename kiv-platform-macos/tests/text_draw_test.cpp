#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/text/draw.h"
#include "kiv-platform-macos/text/engine.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "text/support.h"

#include <gtest/gtest.h>

namespace ct = kiv_core::text;
namespace canvas = kiv_host::canvas;
namespace text = kiv_platform_macos::text;
namespace view = kiv_platform_macos::view;
using kiv_core::style::Color;
using kiv_test::style;
using kiv_test::text_of;

namespace {

// A text laid out by the engine, as a mount item brings it, drawn into a white image.
struct Drawn {
    text::CoreTextEngine engine;
    std::unique_ptr<ct::Prepared> prepared;
    view::ViewState state;

    Drawn(std::shared_ptr<const ct::AttributedText> t, float width, float height, float x = 0, float y = 0) {
        prepared = engine.prepare_aligned(t, {});
        view::DrawnText drawn;
        drawn.text = std::move(t);
        drawn.layout = engine.layout(*prepared, width, height);
        drawn.rect = {x, y, width, height};
        state.text = std::move(drawn);
    }

    std::unique_ptr<canvas::Image> draw(int width, int height, double scale = 1) {
        auto image = std::make_unique<canvas::Image>(int(width * scale), int(height * scale), scale);
        canvas::Canvas2D c(*image);
        c.set_fill_color({1, 1, 1, 1});
        c.fill_rect({0, 0, double(width), double(height)});
        text::draw(c, state, float(width), float(height));
        image->flush();
        return image;
    }
};

ct::ResolvedTextStyle coloured(Color color, float size = 14) {
    auto s = style(size);
    s.color = color;
    return s;
}

void check_reference(const canvas::Image& image, const std::string& name) {
    auto m = kiv_host::testing::compare_to_reference(image, "kiv-platform-macos/tests/reference/" + name);
    EXPECT_TRUE(m) << m.message;
}

bool any_pixel(const canvas::Image& image, int x0, int y0, int x1, int y1, auto&& test) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (test(image.pixel(x, y))) return true;
    return false;
}

bool dark(uint32_t argb) { return ((argb >> 16) & 255) < 128 && ((argb >> 8) & 255) < 128 && (argb & 255) < 128; }

}  // namespace

TEST(TextDraw, HighlightAlphaIsThreeTenthsOfTheSelectionColour) {
    ct::AttributedText t;
    EXPECT_EQ(text::highlight_color(t), Color::rgba(0, 122, 255, 77));
    t.selection_color = Color::rgba(10, 20, 30, 128);
    EXPECT_EQ(text::highlight_color(t), Color::rgba(10, 20, 30, 38));
}

TEST(TextDraw, WavyLinesHaveAPeriodOfFourThicknessesAndEightSegmentsPerPeriod) {
    EXPECT_EQ(text::wave_shape(10, 1), (std::pair<double, int>{4, 20}));
    EXPECT_EQ(text::wave_shape(10, 0.5), (std::pair<double, int>{4, 20}));  // never below 4 points
    EXPECT_EQ(text::wave_shape(0.1, 2), (std::pair<double, int>{8, 2}));    // at least two segments
}

TEST(TextDraw, BackgroundPiecesJoinOnlyWithTheSameColourRadiusAndOwner) {
    ct::SpanBackground a{Color::rgba(255, 0, 0, 255), 4, 1}, b = a;
    b.owner = 2;
    struct Case {
        std::vector<text::LinePiece> pieces;
        size_t boxes;
    } cases[] = {
        {{{a, 0, 10, 8, 2}, {a, 10, 10, 9, 3}}, 1},
        {{{a, 0, 10, 8, 2}, {b, 10, 10, 9, 3}}, 2},
        {{{a, 0, 10, 8, 2}, {std::nullopt, 10, 5, 8, 2}, {a, 15, 10, 8, 2}}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(text::join(c.pieces).size(), c.boxes);
    auto joined = text::join(cases[0].pieces);
    EXPECT_EQ(joined[0].right, 20);
    EXPECT_EQ(joined[0].ascent, 9);
    EXPECT_EQ(joined[0].descent, 3);
}

TEST(TextEngine, MeasuringKeepsTheTypesettersOfTheLatestTextsItMeasured) {
    constexpr size_t HELD = text::CoreTextEngine::TYPESETTERS_HELD;
    text::CoreTextEngine engine;
    std::vector<std::unique_ptr<ct::Prepared>> texts;
    for (size_t i = 0; i <= HELD; ++i)
        texts.push_back(engine.prepare_aligned(text_of("text " + std::to_string(i)), {}));
    auto held = [&](size_t i) {
        return static_cast<const text::Prepared&>(*texts[i]).shape->framesetter.held();
    };
    const auto first = engine.measure(*texts[0], true, 200);
    // Measured twice, a text counts once.
    engine.measure(*texts[0], true, 100);
    for (size_t i = 1; i < HELD; ++i) engine.measure(*texts[i], true, 200);
    EXPECT_TRUE(held(0));
    engine.measure(*texts[HELD], true, 200);
    EXPECT_FALSE(held(0));
    EXPECT_TRUE(held(1));
    EXPECT_TRUE(held(HELD));
    // Measured again, the text makes its typesetter afresh, with the same result.
    EXPECT_EQ(engine.measure(*texts[0], true, 200), first);
    EXPECT_TRUE(held(0));
    EXPECT_FALSE(held(1));
}

TEST(TextDraw, AWidthChangeAloneDrawsTheSameButAHighlightNever) {
    auto view = view::KivView::create(5, view::ViewKind::Text);
    auto t = text_of("hello");
    text::CoreTextEngine engine;
    auto prepared = engine.prepare_aligned(t, {});
    auto layout = engine.layout(*prepared, 100, 20);
    EXPECT_FALSE(text::draws_the_same(*view, t, layout, {0, 0, 100, 20}));
    text::set(*view, t, layout, {0, 0, 100, 20});
    EXPECT_TRUE(text::draws_the_same(*view, t, layout, {0, 0, 140, 20}));
    EXPECT_FALSE(text::draws_the_same(*view, t, layout, {0, 1, 100, 20}));
    EXPECT_FALSE(text::draws_the_same(*view, text_of("hello"), layout, {0, 0, 100, 20}));  // identity, not content
    view->state().text->area = std::pair{0u, 2u};
    EXPECT_FALSE(text::draws_the_same(*view, t, layout, {0, 0, 100, 20}));
}

TEST(TextDraw, SetKeepsTheAreaForTheSameBytesAndTheSelectionWhileSelectable) {
    auto view = view::KivView::create(5, view::ViewKind::Text);
    auto selectable = [](std::string_view s) {
        auto t = text_of(s);
        t->selectable = true;
        return t;
    };
    text::set(*view, selectable("hello"), nullptr, {0, 0, 100, 20});
    auto& drawn = *view->state().text;
    ASSERT_TRUE(drawn.selection);
    EXPECT_FALSE(drawn.selection->active);
    drawn.area = std::pair{1u, 3u};
    drawn.selection->active = true;
    drawn.selection->start = 1;
    drawn.selection->end = 4;

    text::set(*view, selectable("hello"), nullptr, {0, 0, 100, 20});  // another object, same bytes
    EXPECT_EQ(view->state().text->area, (std::pair{1u, 3u}));
    EXPECT_TRUE(view->state().text->selection->active);

    text::set(*view, selectable("world"), nullptr, {0, 0, 100, 20});
    EXPECT_FALSE(view->state().text->area);
    ASSERT_TRUE(view->state().text->selection);
    EXPECT_FALSE(view->state().text->selection->active);
    EXPECT_EQ(view->state().text->selection->end, 4u);  // carried over, inactive

    text::set(*view, text_of("world"), nullptr, {0, 0, 100, 20});
    EXPECT_FALSE(view->state().text->selection);
}

TEST(TextDraw, DrawingRecordsWhetherTheFrameOverflowsTheLayer) {
    Drawn d(text_of("hi"), 50, 20, 0, 0);
    d.draw(50, 20);
    EXPECT_FALSE(d.state.text->overflows);
    d.draw(40, 20);
    EXPECT_TRUE(d.state.text->overflows);
}

TEST(TextDraw, TextsLaidOutByAnotherEngineAreLaidOutHereToDraw) {
    view::ViewState state;
    state.text = view::DrawnText{};
    canvas::Image image(60, 30);
    canvas::Canvas2D c(image);
    text::draw(c, state, 60, 30);  // no text at all: nothing
    image.flush();
    EXPECT_FALSE(any_pixel(image, 0, 0, 60, 30, [](uint32_t p) { return p != 0; }));
    state.text->text = text_of("WW", coloured(Color::black(), 20));
    state.text->rect = {0, 0, 60, 30};
    struct Foreign : ct::LaidOutText {};
    state.text->layout = std::make_shared<Foreign>();
    text::draw(c, state, 60, 30);
    image.flush();
    EXPECT_TRUE(any_pixel(image, 0, 0, 60, 30, [](uint32_t p) { return (p >> 24) > 200; }));
}

TEST(TextDraw, TextsLaidOutHereCompareByContentAndTheWholeFrame) {
    auto view = view::KivView::create(5, view::ViewKind::Text);
    text::set(*view, text_of("hello"), nullptr, {0, 0, 100, 20});
    EXPECT_TRUE(text::draws_the_same(*view, text_of("hello"), nullptr, {0, 0, 100, 20}));
    EXPECT_FALSE(text::draws_the_same(*view, text_of("hello"), nullptr, {0, 0, 120, 20}));
    EXPECT_FALSE(text::draws_the_same(*view, text_of("hellO"), nullptr, {0, 0, 100, 20}));
}

TEST(TextDraw, TransparentTextKeepsItsUnderlineInTheDecorationColour) {
    auto s = coloured(Color::transparent(), 20);
    s.underline = true;
    s.decoration_color = Color::rgba(0, 0, 0, 255);
    Drawn d(text_of("WWW", s), 80, 30);
    auto image = d.draw(80, 30);
    const double baseline = kiv_test::ascent(20);
    // Above the underline nothing is drawn; at it, a grey to black line.
    auto inked = [](uint32_t p) { return p != 0xFFFFFFFFu; };
    EXPECT_FALSE(any_pixel(*image, 0, 0, 80, int(baseline) - 1, inked));
    EXPECT_TRUE(any_pixel(*image, 0, int(baseline), 60, int(baseline) + 8, inked));
}

TEST(TextDraw, HiddenSpansAreNeitherDrawnNorHighlighted) {
    auto t = std::make_shared<ct::AttributedText>();
    auto hidden = coloured(Color::black(), 20);
    hidden.hidden = true;
    t->push_run("WW", hidden);
    t->push_run("WW", coloured(Color::black(), 20));
    Drawn d(t, 120, 30);
    d.state.text->area = std::pair{0u, 2u};
    auto image = d.draw(120, 30);
    const int split = int(kiv_test::width_of(u"WW", 20));
    EXPECT_FALSE(any_pixel(*image, 0, 0, split - 1, 30, [](uint32_t p) { return p != 0xFFFFFFFFu; }));
    EXPECT_TRUE(any_pixel(*image, split, 0, 120, 30, dark));
}

TEST(TextDraw, ScriptsAndWeightsDrawAsReferenced) {
    auto t = std::make_shared<ct::AttributedText>();
    auto bold = coloured(Color::rgba(30, 30, 30, 255), 16);
    bold.font_weight = 700;
    auto light = coloured(Color::rgba(200, 30, 30, 255), 16);
    light.italic = true;
    t->push_run("Bold ", bold);
    t->push_run("italic ", light);
    t->push_run("Ελληνικά кириллица ", coloured(Color::rgba(20, 90, 200, 255), 16));
    t->push_run("日本語のテキスト ", coloured(Color::rgba(20, 140, 60, 255), 16));
    t->push_run("עברית", coloured(Color::black(), 16));
    Drawn d(t, 220, 80, 4, 4);
    check_reference(*d.draw(228, 88, 2), "text_scripts.png");
}

TEST(TextDraw, BackgroundsSelectionAndDecorationsDrawAsReferenced) {
    auto t = std::make_shared<ct::AttributedText>();
    auto mark = coloured(Color::black(), 15);
    mark.background = ct::SpanBackground{Color::rgba(255, 220, 80, 255), 30, 1};
    auto plain = coloured(Color::black(), 15);
    auto wavy = coloured(Color::rgba(0, 0, 0, 255), 15);
    wavy.underline = true;
    wavy.decoration_style = ct::DecorationStyle::Wavy;
    wavy.decoration_color = Color::rgba(220, 0, 0, 255);
    auto dotted = wavy;
    dotted.decoration_style = ct::DecorationStyle::Dotted;
    dotted.decoration_color = Color::rgba(0, 120, 0, 255);
    auto struck = coloured(Color::rgba(90, 90, 90, 255), 15);
    struck.line_through = true;
    auto underlined = coloured(Color::rgba(0, 0, 160, 255), 15);
    underlined.underline = true;
    auto dbl = coloured(Color::black(), 15);
    dbl.underline = true;
    dbl.decoration_style = ct::DecorationStyle::Double;
    t->push_run("marked text ", mark);
    t->push_run("plain ", plain);
    t->push_run("wavy", wavy);
    t->push_run(" ", plain);
    t->push_run("dotted", dotted);
    t->push_run(" ", plain);
    t->push_run("struck", struck);
    t->push_run(" ", plain);
    t->push_run("link", underlined);
    t->push_run(" ", plain);
    t->push_run("double", dbl);
    t->shadow = kiv_core::style::TextShadow{Color::rgba(0, 0, 0, 90), 1, 1, 2};
    t->selectable = true;
    Drawn d(t, 190, 70, 5, 5);
    d.state.text->selection = view::TextSelection{};
    d.state.text->selection->active = true;
    d.state.text->selection->start = 12;
    d.state.text->selection->end = 22;
    check_reference(*d.draw(200, 80, 2), "text_decorations.png");
}

TEST(TextDraw, TintPaintsEveryTextPixelInTheTintColour) {
    Drawn d(text_of("Tinted", coloured(Color::rgba(0, 0, 0, 255), 20)), 100, 30);
    d.state.style.edit().tint_color = Color::rgba(255, 0, 0, 255);
    auto image = d.draw(100, 30);
    EXPECT_FALSE(any_pixel(*image, 0, 0, 100, 30, dark));
    EXPECT_TRUE(any_pixel(*image, 0, 0, 100, 30, [](uint32_t p) { return p == 0xFFFF0000u; }));
}

// ---- selection ------------------------------------------------------------------------------------

#include "kiv-platform-macos/text/selection.h"

namespace {

// A selectable text view laid out by the engine, its text box at the view's origin.
struct SelectableView {
    text::CoreTextEngine engine;
    std::unique_ptr<ct::Prepared> prepared;
    std::shared_ptr<view::KivView> v;

    explicit SelectableView(std::string_view s, uint32_t id = 3) {
        auto t = text_of(s);
        t->selectable = true;
        prepared = engine.prepare_aligned(t, {});
        v = view::KivView::create(id, view::ViewKind::Text);
        v->set_frame({0, 0, 300, 40});
        text::set(*v, t, engine.layout(*prepared, 300, 40), {0, 0, 300, 40});
    }
    const view::TextSelection& sel() const { return *v->state().text->selection; }
    // The x of the caret before UTF-16 offset `i` of the first line.
    double x_at(std::u16string_view prefix) const { return kiv_test::width_of(prefix); }
};

}  // namespace

TEST(Selection, WordClassesTestWhiteSpaceThenCjkThenWordCharacters) {
    struct Case {
        char32_t c;
        uint8_t cls;
    } cases[] = {{U' ', 0}, {U'\t', 0}, {U'\u3000', 0}, {U'a', 1}, {U'7', 1}, {U'_', 1}, {U'é', 1},
                 {U'日', 2}, {U'ひ', 2}, {U'한', 2}, {U',', 3}, {U'\'', 3}, {U'-', 3}};
    for (const auto& c : cases) EXPECT_EQ(text::word_class(c.c), c.cls) << uint32_t(c.c);
}

TEST(Selection, UnitsAreWordsRunsAndParagraphs) {
    struct Case {
        std::string text;
        uint32_t index;
        uint8_t unit;
        std::pair<uint32_t, uint32_t> range;
    } cases[] = {
        {"it\u2019s here", 1, 1, {0, 4}},       // an apostrophe between letters is part of the word
        {"one, two", 3, 1, {3, 4}},             // a comma alone
        {"ab 日本語です cd", 4, 1, {3, 8}},      // a CJK run
        {"one  two", 4, 1, {3, 5}},             // a run of white space
        {"first\nsecond line\nthird", 8, 2, {6, 17}},  // a paragraph without its line break
        {"a\u2028b", 2, 2, {0, 3}},             // a line separator ends no paragraph
        {"word", 99, 1, {0, 4}},                // past the end: the last character
        {"", 0, 1, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(text::unit_at(c.text, c.index, c.unit), c.range) << c.text;
}

TEST(Selection, AClickSelectsNothingAndADragStartsBeyondItsThreshold) {
    for (bool pressable : {false, true}) {
        SelectableView t("hello world");
        text::Selected selected;
        text::selection_down(selected, t.v, 1, false, pressable, 2, 8);
        EXPECT_FALSE(t.sel().active);
        const double limit = pressable ? 10 : 3;
        EXPECT_FALSE(text::selection_drag(*t.v, limit, 0, 2 + limit, 8));
        EXPECT_TRUE(text::selection_drag(*t.v, limit + 0.1, 0, t.x_at(u"hello") + 1, 8));
        EXPECT_TRUE(t.sel().active);
        EXPECT_EQ(t.sel().start, 0u);
        EXPECT_EQ(t.sel().end, 5u);
    }
}

TEST(Selection, ADoubleClickSelectsAWordAndDraggingExtendsByWords) {
    SelectableView t("alpha beta gamma");
    text::Selected selected;
    text::selection_down(selected, t.v, 2, false, false, t.x_at(u"alpha be"), 8);
    EXPECT_EQ(std::pair(t.sel().start, t.sel().end), (std::pair{6u, 10u}));
    EXPECT_EQ(text::selection_text(selected), "beta");
    text::selection_drag(*t.v, 40, 0, t.x_at(u"alpha beta ga"), 8);
    EXPECT_EQ(std::pair(t.sel().start, t.sel().end), (std::pair{6u, 16u}));
    text::selection_drag(*t.v, 40, 0, t.x_at(u"al"), 8);
    EXPECT_EQ(std::pair(t.sel().start, t.sel().end), (std::pair{0u, 10u}));
    text::selection_down(selected, t.v, 3, false, false, 2, 8);
    EXPECT_EQ(std::pair(t.sel().start, t.sel().end), (std::pair{0u, 16u}));
}

TEST(Selection, ShiftClicksKeepTheEndAwayFromThePress) {
    SelectableView t("alpha beta gamma");
    text::Selected selected;
    text::selection_down(selected, t.v, 2, false, false, t.x_at(u"alpha be"), 8);  // beta: 6..10
    text::selection_down(selected, t.v, 1, true, false, t.x_at(u"alpha beta gam"), 8);
    EXPECT_EQ(std::pair(t.sel().start, t.sel().end), (std::pair{6u, 14u}));
    text::selection_down(selected, t.v, 1, true, false, t.x_at(u"al"), 8);
    EXPECT_EQ(std::pair(t.sel().start, t.sel().end), (std::pair{2u, 14u}));
}

TEST(Selection, SelectAllEscapeAndCopying) {
    SelectableView t("all of it");
    text::Selected selected;
    EXPECT_FALSE(text::escape(selected));  // nothing selected: the key travels on
    EXPECT_FALSE(text::can_copy(selected));
    text::selection_down(selected, t.v, 1, false, false, 1, 8);
    EXPECT_TRUE(text::select_all(selected));
    EXPECT_EQ(text::selection_text(selected), "all of it");
    EXPECT_TRUE(text::can_copy(selected));
    EXPECT_TRUE(text::escape(selected));
    EXPECT_FALSE(t.sel().active);
    EXPECT_FALSE(text::select_all(selected));  // no view selected any more

    SelectableView empty("");
    text::selection_down(selected, empty.v, 1, false, false, 1, 8);
    EXPECT_TRUE(text::select_all(selected));
    EXPECT_FALSE(empty.sel().active);
}

TEST(Selection, PressingAnotherTextClearsTheFirst) {
    SelectableView a("first text", 3), b("second text", 4);
    text::Selected selected;
    text::selection_down(selected, a.v, 2, false, false, 2, 8);
    EXPECT_TRUE(a.sel().active);
    a.v->existing_content_layer()->take_dirty_rects();
    text::selection_down(selected, b.v, 1, false, false, 2, 8);
    EXPECT_FALSE(a.sel().active);
    EXPECT_FALSE(a.v->existing_content_layer()->dirty_rects().empty());  // redrawn without its highlight
    EXPECT_EQ(selected.get(), b.v);
    text::selection_down(selected, nullptr, 1, false, false, 0, 0);
    EXPECT_EQ(selected.get(), nullptr);
}

TEST(Selection, LookUpQuotesAtMostThirtyCharacters) {
    EXPECT_EQ(text::look_up_title("  word \n"), "Look Up \u201Cword\u201D");
    EXPECT_EQ(text::look_up_title(std::string(30, 'x')), "Look Up \u201C" + std::string(30, 'x') + "\u201D");
    EXPECT_EQ(text::look_up_title(std::string(31, 'x')), "Look Up \u201C" + std::string(30, 'x') + "\u2026\u201D");
    EXPECT_EQ(text::look_up_title(" \t "), std::nullopt);
}
