#include "kiv-core/grid/grid.h"

#include <gtest/gtest.h>

using namespace kiv_core::grid;
using namespace kiv_layout;

TEST(GridTracks, SizingFunctions) {
    EXPECT_EQ(track("minmax(100px, 1fr)"), TrackSize::minmax(MinTrackSize::points(100), MaxTrackSize::fr(1)));
    EXPECT_FALSE(track("minmax(1fr, 100px)"));
    EXPECT_EQ(track("fit-content(40%)"),
              TrackSize::minmax(MinTrackSize::automatic(), MaxTrackSize::fit_content_percent(0.4f)));
    EXPECT_EQ(track("2fr"), TrackSize::fr(2));
    EXPECT_FALSE(track("xfr"));
    EXPECT_EQ(track("100px"), TrackSize::points(100));
    EXPECT_EQ(track("auto"), TrackSize::automatic());
    EXPECT_EQ(track("min-content"), TrackSize::min_content());
    EXPECT_EQ(track("25%"), TrackSize::percent(0.25f));
    EXPECT_EQ(track("-1fr"), TrackSize::fr(-1));
}

TEST(GridTemplates, ComponentsAndLineNames) {
    EXPECT_EQ(template_value("none"), GridTemplate{});
    EXPECT_EQ(template_value(""), GridTemplate{});
    auto two = template_value("1fr 2fr");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->tracks.size(), 2u);
    EXPECT_TRUE(two->line_names.empty());
    auto named = template_value("[full-start] 1fr [main-start] 2fr [full-end]");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->line_names,
              (std::vector<LineNames>{{"full-start"}, {"main-start"}, {"full-end"}}));
    auto grouped = template_value("[a] [b] 1fr");
    EXPECT_EQ(grouped->line_names, (std::vector<LineNames>{{"a", "b"}, {}}));
    EXPECT_FALSE(template_value("[a 1b] 1fr"));
}

TEST(GridTemplates, Repetitions) {
    auto r = template_value("repeat(3, 1fr)");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->tracks.size(), 1u);
    EXPECT_TRUE(r->tracks[0].is_repeat);
    EXPECT_EQ(r->tracks[0].repeat.count, 3);
    auto fill = template_value("repeat(auto-fill, minmax(120px, 1fr))");
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->tracks[0].repeat.kind, RepeatKind::AutoFill);
    EXPECT_EQ(fill->tracks[0].repeat.tracks[0], TrackSize::minmax(MinTrackSize::points(120), MaxTrackSize::fr(1)));
    for (const char* bad : {"repeat(0, 1fr)", "repeat(-1, 1fr)", "repeat(70000, 1fr)", "repeat(2)",
                            "repeat(2, repeat(2, 1fr))", "repeat(+, 1fr)", "repeat(2,)"}) {
        EXPECT_FALSE(template_value(bad)) << bad;
    }
    EXPECT_EQ(template_value("repeat(+2, 1fr)")->tracks[0].repeat.count, 2);
    auto names = template_value("repeat(2, [a] 1fr)");
    EXPECT_EQ(names->tracks[0].repeat.line_names, (std::vector<LineNames>{{"a"}, {}}));
    EXPECT_EQ(equal_tracks(4), *template_value("repeat(4, minmax(0, 1fr))"));
}

TEST(GridNames, IdentRules) {
    for (const char* bad : {"1a", "-1a", "span", "auto", "-", "a.b", "", "\xFF\xFE\xFD", "a\xC3", "\xC3\xA9\x80",
                            "\xE0\x80\xA0x", "x\xED\xA0\x80"}) {
        EXPECT_FALSE(ident(bad)) << bad;
    }
    EXPECT_FALSE(line_names("a \xFF\xFE\xFD"));
    for (const char* good : {"-a", "_x", "--x", "main-start", "\u00E9t\u00E9", "a1"}) {
        EXPECT_TRUE(ident(good)) << good;
    }
}

TEST(GridPlacements, Forms) {
    struct Case {
        const char* text;
        std::optional<GridPlacement> want;
    };
    const Case cases[] = {
        {"3", GridPlacement::line(3)},
        {"-1", GridPlacement::line(-1)},
        {"0", std::nullopt},
        {"span 2", GridPlacement::span(2)},
        {"span -2", std::nullopt},
        {"span 0", std::nullopt},
        {"2 span", GridPlacement::span(2)},
        {"header", GridPlacement::named_line("header", 0)},
        {"span header", GridPlacement::named_span("header", 1)},
        {"header 2 span", GridPlacement::named_span("header", 2)},
        {"span span", std::nullopt},
        {"header footer", std::nullopt},
        {"40000", std::nullopt},
        {"auto", GridPlacement::automatic()},
        {"span", std::nullopt},
        {"", std::nullopt},
        {"header -2", GridPlacement::named_line("header", -2)},
    };
    for (const auto& c : cases) EXPECT_EQ(placement(c.text), c.want) << c.text;
}

TEST(GridPlacements, LinePairs) {
    using P = std::pair<GridPlacement, GridPlacement>;
    EXPECT_EQ(line("1 / 3"), (P{GridPlacement::line(1), GridPlacement::line(3)}));
    EXPECT_EQ(line("2"), (P{GridPlacement::line(2), GridPlacement::automatic()}));
    EXPECT_EQ(line("header"), (P{GridPlacement::named_line("header"), GridPlacement::named_line("header")}));
    EXPECT_EQ(line("span 2 / -1"), (P{GridPlacement::span(2), GridPlacement::line(-1)}));
    EXPECT_FALSE(line("1 / bogus 7x"));
}

TEST(GridFlowAndAutoTracks, Words) {
    EXPECT_EQ(auto_flow("dense"), GridAutoFlow::RowDense);
    EXPECT_EQ(auto_flow("column dense"), GridAutoFlow::ColumnDense);
    EXPECT_EQ(auto_flow(""), GridAutoFlow::Row);
    EXPECT_EQ(auto_flow("row column"), GridAutoFlow::Column);
    EXPECT_FALSE(auto_flow("grid"));
    EXPECT_EQ(auto_tracks("100px 1fr")->size(), 2u);
    EXPECT_EQ(auto_tracks("")->size(), 0u);
    EXPECT_FALSE(auto_tracks("100px nope"));
}
