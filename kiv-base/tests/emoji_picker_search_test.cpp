// What the emoji picker shows: rows of cells cut from sections with their keys, moves through
// them, ranking a row against a search text, narrowing while a search grows, the browse sections
// with recent emoji, groups and a version limit, and the bounds on hostile sizes.

#include "kiv-base/emoji_picker/grid.h"
#include "kiv-base/emoji_picker/search.h"

#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kiv_base::emoji_picker::search_tests {
namespace {

using grid::Grid;
using grid::Move;
using grid::Row;
using grid::Section;

std::vector<uint32_t> run_of(uint32_t from, uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(from + i);
    return out;
}

TEST(EmojiGrid, SectionsAreCutIntoRowsOfColumnsCells) {
    const Grid g = Grid::make({Section{run_of(100, 20), true, EmojiGroupId::FoodDrink}, Section{{}, true, EmojiGroupId::Flags},
                               Section{run_of(5, 3), false, EmojiGroupId::Symbols}},
                              8);
    EXPECT_EQ(g.rows, (std::vector<Row>{Row::header(0), Row::cells(0, 0, 8), Row::cells(0, 8, 8), Row::cells(0, 16, 4),
                                        Row::cells(1, 20, 3)}));
    EXPECT_EQ(g.cells.size(), 23u);
    EXPECT_EQ(g.cells[20], 5u);
    EXPECT_EQ(g.cell_rows[0], 1u);
    EXPECT_EQ(g.cell_rows[19], 3u);
    EXPECT_EQ(g.cell_rows[22], 4u);
    EXPECT_EQ(g.sections, (std::vector<std::pair<EmojiGroupId, uint32_t>>{{EmojiGroupId::FoodDrink, 0}, {EmojiGroupId::Symbols, 4}}));
    ASSERT_EQ(g.keys.size(), g.rows.size());
    // Keys follow content: the same run in another grid keeps its key, another group does not.
    const Grid again = Grid::make({Section{run_of(100, 20), false, EmojiGroupId::FoodDrink}}, 8);
    EXPECT_EQ(again.keys[0], g.keys[1]);
    EXPECT_EQ(again.keys[2], g.keys[3]);
    const Grid other = Grid::make({Section{run_of(100, 20), false, EmojiGroupId::Objects}}, 8);
    EXPECT_NE(other.keys[0], again.keys[0]);
    EXPECT_NE(g.keys[1], g.keys[2]);
    for (const uint32_t columns : {0u, 1u}) {
        const Grid one = Grid::make({Section{run_of(0, 3), false, EmojiGroupId::Recent}}, columns);
        EXPECT_EQ(one.rows, (std::vector<Row>{Row::cells(0, 0, 1), Row::cells(0, 1, 1), Row::cells(0, 2, 1)}));
    }
    EXPECT_TRUE(Grid::make({}, 8).rows.empty());
}

// Columns above the bound lay out as 256 cells and are logged once per process.
TEST(EmojiGrid, ColumnsAboveTheBoundAreCappedAndLoggedOnce) {
    kiv_core::log::Capture log;
    EXPECT_EQ(grid::effective_columns(4000000000u), grid::MAX_COLUMNS);
    EXPECT_EQ(grid::effective_columns(100000u), grid::MAX_COLUMNS);
    EXPECT_EQ(grid::effective_columns(256u), 256u);
    EXPECT_EQ(grid::effective_columns(0u), 1u);
    const auto lines = log.messages("kiv_base::emoji_picker");
    EXPECT_LE(lines.size(), 1u);
    for (const auto& l : lines) EXPECT_EQ(l, "EmojiPicker: `columns` 4000000000 is above 256; rows hold 256 cells");
    const Grid wide = Grid::make({Section{run_of(0, 600), false, EmojiGroupId::Recent}}, 4000000000u);
    EXPECT_EQ(wide.rows.size(), 3u);
    EXPECT_EQ(wide.rows[0].count, 256u);
}

// The line itself, in a process of its own (the program started again for this test alone), so
// that no earlier test has logged it: two wide columns counts log exactly one line.
TEST(EmojiGrid, ColumnsAboveTheBoundLogOneLineInAFreshProcess) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kiv_core::log::Capture log;
            if (grid::effective_columns(4000000000u) != grid::MAX_COLUMNS) std::_Exit(2);
            if (grid::effective_columns(100000u) != grid::MAX_COLUMNS) std::_Exit(3);
            const auto lines = log.messages("kiv_base::emoji_picker");
            if (lines.size() != 1) std::_Exit(4);
            if (lines[0] != "EmojiPicker: `columns` 4000000000 is above 256; rows hold 256 cells") std::_Exit(5);
            std::fputs("logged once\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "logged once");
    GTEST_FLAG_SET(death_test_style, style);
}

// From a section of 20 after a header (8, 8, 4) and one of 3: the moves of every kind.
TEST(EmojiGrid, StepsMoveByCellRowPageAndEnd) {
    const Grid g = Grid::make({Section{run_of(100, 20), true, EmojiGroupId::FoodDrink}, Section{run_of(5, 3), true, EmojiGroupId::Symbols}}, 8);
    struct StepCase {
        std::optional<uint32_t> from;
        Move move;
        uint32_t page;
        std::optional<uint32_t> to;
    };
    const StepCase cases[] = {
        {std::nullopt, Move::Down, 1, 0}, {std::nullopt, Move::Up, 1, 0},     {std::nullopt, Move::Last, 1, 22},
        {std::nullopt, Move::PageDown, 3, 0}, {99, Move::Next, 1, 0},          {99, Move::Last, 1, 22},
        {0, Move::Previous, 1, 0},       {22, Move::Next, 1, 22},              {5, Move::Next, 1, 6},
        {14, Move::Down, 1, 19},         {14, Move::Up, 1, 6},                 {6, Move::Up, 1, 6},
        {18, Move::Down, 1, 22},         {21, Move::Up, 1, 17},                {22, Move::Down, 1, 22},
        {3, Move::PageDown, 10, 22},     {3, Move::PageDown, 0, 11},           {22, Move::PageUp, 2, 10},
        {10, Move::First, 1, 0},         {10, Move::Last, 1, 22},              {7, Move::PageUp, 5, 7},
    };
    for (const StepCase& c : cases)
        EXPECT_EQ(g.step(c.from, c.move, c.page), c.to)
            << (c.from ? std::to_string(*c.from) : "none") << " move " << int(c.move) << " page " << c.page;
    EXPECT_EQ(Grid::make({}, 8).step(std::nullopt, Move::Last, 1), std::nullopt);
    EXPECT_EQ(Grid::make({}, 8).step(3, Move::Down, 1), std::nullopt);
}

class EmojiSearch : public ::testing::Test {
protected:
    const data::Catalog& catalog = data::catalog();
    uint32_t row(const char* emoji) {
        const auto r = catalog.find(emoji);
        EXPECT_TRUE(r) << emoji;
        return r.value_or(0);
    }
};

// A word start in the name beats a keyword start, which beats an occurrence inside a word.
TEST_F(EmojiSearch, RanksFollowWhereTheTextStands) {
    const Index index(catalog, {});
    const uint32_t grin = row("\U0001F600");  // grinning face; keywords include "smile"
    EXPECT_EQ(index.rank(grin, "grin"), std::optional<uint8_t>(0));
    EXPECT_EQ(index.rank(grin, "face"), std::optional<uint8_t>(0));
    EXPECT_EQ(index.rank(grin, "smil"), std::optional<uint8_t>(1));
    EXPECT_EQ(index.rank(grin, "rinning"), std::optional<uint8_t>(2));
    EXPECT_EQ(index.rank(grin, "zebra"), std::nullopt);
    EXPECT_EQ(index.rank(grin, "face\ncheer"), std::optional<uint8_t>(0)) << "the parts are lines";
    // Inside a word of the name and at a keyword's start: the keyword's rank.
    const uint32_t heart = row("\u2764\uFE0F");  // red heart; keywords emotion, heart, love
    EXPECT_EQ(index.rank(heart, "heart"), std::optional<uint8_t>(0));
    EXPECT_EQ(index.rank(heart, "love"), std::optional<uint8_t>(1));
    EXPECT_EQ(index.rank(heart, "motion"), std::optional<uint8_t>(2));
    EXPECT_EQ(index.rank(heart, "ed"), std::optional<uint8_t>(2));
    // A character that is not alphanumeric starts a word after it (the typographic apostrophe).
    const auto& names = index.texts;
    bool saw = false;
    for (uint32_t r = 0; r < names.size() && !saw; ++r)
        if (const size_t at = names[r].find("\u2019s "); at != std::string::npos && at < index.name_ends[r]) {
            EXPECT_EQ(index.rank(r, "s "), std::optional<uint8_t>(0)) << names[r];
            saw = true;
        }
    EXPECT_TRUE(saw);

    const auto found = matching(index, "heart");
    ASSERT_FALSE(found.empty());
    uint8_t last = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        const uint8_t r = *index.rank(found[i], "heart");
        EXPECT_GE(r, last);
        if (i > 0 && r == last) {
            EXPECT_LT(found[i - 1], found[i]) << "catalogue order within a rank";
        }
        last = r;
    }
    EXPECT_EQ(matching(index, "heart", std::span<const uint32_t>(found)), found);
}

// An annotation's label counts as the name, its keywords as keywords after the catalogue's; the
// last annotation of an emoji counts; one of no catalogue emoji does nothing.
TEST_F(EmojiSearch, AnnotationsJoinTheSearchText) {
    const uint32_t grin = row("\U0001F600");
    const std::vector<EmojiAnnotation> list{
        {SharedString("\U0001F600"), SharedString("first"), {}},
        {SharedString("\U0001F600\uFE0F"), SharedString("Beaming Smiley"), {SharedString("Zesty")}},
        {SharedString("not an emoji"), SharedString("ignored"), {}},
    };
    const Index index(catalog, list);
    ASSERT_NE(index.annotation(grin), nullptr);
    EXPECT_EQ(index.annotation(grin)->label.view(), "Beaming Smiley");
    EXPECT_EQ(index.annotations.size(), 1u);
    EXPECT_TRUE(index.texts[grin].starts_with("grinning face\nbeaming smiley\n")) << index.texts[grin];
    EXPECT_EQ(index.name_ends[grin], std::string("grinning face\nbeaming smiley").size());
    EXPECT_EQ(index.rank(grin, "smiley"), std::optional<uint8_t>(0));
    EXPECT_EQ(index.rank(grin, "zest"), std::optional<uint8_t>(1));
    EXPECT_EQ(index.rank(grin, "first"), std::nullopt);
    EXPECT_EQ(index.rank(grin, "ignored"), std::nullopt);
    // An empty label still ends the name part with a line feed.
    const Index empty_label(catalog, std::vector<EmojiAnnotation>{{SharedString("\U0001F600"), SharedString(""), {}}});
    EXPECT_TRUE(empty_label.texts[grin].starts_with("grinning face\n\n"));
}

// Words are runs of letters and digits by their Unicode properties, not only ASCII ones: after an
// accented letter, an ideograph or an Arabic-Indic digit a text stands inside a word; after a dash
// or a middle dot it starts one.
TEST_F(EmojiSearch, WordsAreLettersAndDigitsOfEveryScript) {
    const uint32_t grin = row("\U0001F600");
    const std::vector<EmojiAnnotation> list{
        {SharedString("\U0001F600"), SharedString("pi\u00f1ata \u7b11\u9854 x\u0663y smile\u2014beam a\u00b7q"), {}},
    };
    const Index index(catalog, list);
    struct WordRow {
        const char* text;
        std::optional<uint8_t> rank;
    };
    const WordRow rows[] = {
        {"pi\u00f1ata", 0}, {"ata", 2}, {"\u00f1ata", 2}, {"\u7b11", 0}, {"\u9854", 2},
        {"x\u0663y", 0}, {"y", 2}, {"beam", 0}, {"q", 0},
    };
    for (const WordRow& row : rows) EXPECT_EQ(index.rank(grin, row.text), row.rank) << row.text;
}

TEST_F(EmojiSearch, SearchTextsAreTrimmedAndLowered) {
    EXPECT_EQ(normalise_search("  Red HEART \t"), "red heart");
    EXPECT_EQ(normalise_search("\u3000 "), "");
    EXPECT_EQ(normalise_search("\u0130"), "i\u0307");
    EXPECT_EQ(normalise_search("ΣΑΣ"), "σας");
}

// Narrowing from the last search gives what a search from scratch gives, and is used only for a
// text that contains the last one, over the same index.
TEST_F(EmojiSearch, NarrowingEqualsSearchingFromScratch) {
    const auto index = std::make_shared<const Index>(catalog, std::span<const EmojiAnnotation>());
    std::optional<Narrow> narrow;
    ShownInputs in;
    in.index = index;
    const auto grid_for = [&](const std::string& text, std::optional<Narrow>& cell) {
        in.search = text;
        return make_shown(catalog, in, cell);
    };
    const std::string typed[] = {"s", "sm", "smi", "smil", "smile", "mile", "milk", "m", "fac", "facx", "face"};
    for (const std::string& text : typed) {
        std::optional<Narrow> fresh;
        EXPECT_EQ(grid_for(text, narrow), grid_for(text, fresh)) << text;
        ASSERT_TRUE(narrow);
        EXPECT_EQ(narrow->searched, text);
    }
    // A narrow made on another index is not used.
    narrow = Narrow{"s", {grid_for("grinning", narrow).cells}, std::make_shared<const Index>(catalog, std::span<const EmojiAnnotation>())};
    std::optional<Narrow> fresh;
    EXPECT_EQ(grid_for("sm", narrow), grid_for("sm", fresh));
    // Browsing clears it.
    in.search = "";
    make_shown(catalog, in, narrow);
    EXPECT_FALSE(narrow);
}

// Browse sections follow the group list; recent takes each catalogue emoji once at its first
// mention; a version limit drops newer rows everywhere; search results keep only listed groups.
TEST_F(EmojiSearch, SectionsFollowGroupsRecentAndTheVersionLimit) {
    kiv_core::log::Capture log;
    const kiv_core::log::Level was = kiv_core::log::max_level();
    kiv_core::log::set_max_level(kiv_core::log::Level::Debug);
    const auto index = std::make_shared<const Index>(catalog, std::span<const EmojiAnnotation>());
    const std::vector<SharedString> recent{SharedString("\U0001F44B\U0001F3FD"), SharedString("nope"), SharedString("\U0001F44B"),
                                           SharedString("\u2764"), SharedString("\u2764\uFE0F")};
    EmojiGroupLabels labels;
    labels.labels[size_t(EmojiGroupId::Flags)] = SharedString("Flags");
    std::optional<Narrow> narrow;
    ShownInputs in;
    in.index = index;
    in.recent = recent;
    in.labels = &labels;
    const std::vector<EmojiGroupId> listed{EmojiGroupId::Flags, EmojiGroupId::Recent};
    in.groups = std::span<const EmojiGroupId>(listed);
    const Grid g = make_shown(catalog, in, narrow);
    kiv_core::log::set_max_level(was);
    ASSERT_EQ(g.sections.size(), 2u);
    EXPECT_EQ(g.sections[0].first, EmojiGroupId::Flags);
    EXPECT_EQ(g.rows[0].kind, Row::Kind::Header);
    EXPECT_EQ(g.sections[1].first, EmojiGroupId::Recent);
    EXPECT_EQ(g.rows[g.sections[1].second].kind, Row::Kind::Cells) << "recent has no label: no header";
    const std::vector<uint32_t> recent_cells(g.cells.end() - 2, g.cells.end());
    EXPECT_EQ(recent_cells, (std::vector<uint32_t>{row("\U0001F44B"), row("\u2764\uFE0F")}));
    const auto debug = log.messages("kiv_base::emoji_picker");
    EXPECT_NE(std::find(debug.begin(), debug.end(), "EmojiPicker: no recent emoji `nope` in the data"), debug.end());

    // All groups, no limit: every catalogue row once, the empty recent section left out.
    in.groups.reset();
    in.recent = {};
    const Grid all = make_shown(catalog, in, narrow);
    EXPECT_EQ(all.cells.size(), catalog.rows.size());
    EXPECT_EQ(all.sections.size(), 9u);
    // Version 12: nothing newer anywhere.
    in.limit = data::Version{12, 0};
    const Grid old = make_shown(catalog, in, narrow);
    EXPECT_LT(old.cells.size(), all.cells.size());
    for (const uint32_t c : old.cells) EXPECT_LE(catalog.rows[c].version, (data::Version{12, 0}));
    in.search = "face";
    for (const uint32_t c : make_shown(catalog, in, narrow).cells) EXPECT_LE(catalog.rows[c].version, (data::Version{12, 0}));
    // Search results outside the listed groups are dropped; an empty list shows nothing.
    in.limit.reset();
    const std::vector<EmojiGroupId> only_flags{EmojiGroupId::Flags};
    in.groups = std::span<const EmojiGroupId>(only_flags);
    in.search = "flag: f";
    const Grid flags = make_shown(catalog, in, narrow);
    ASSERT_FALSE(flags.cells.empty());
    for (const uint32_t c : flags.cells) EXPECT_EQ(catalog.rows[c].group, EmojiGroupId::Flags);
    EXPECT_EQ(flags.sections[0].first, EmojiGroupId::Flags);
    const std::vector<EmojiGroupId> none;
    in.groups = std::span<const EmojiGroupId>(none);
    EXPECT_TRUE(make_shown(catalog, in, narrow).rows.empty());
    in.search = "";
    EXPECT_TRUE(make_shown(catalog, in, narrow).rows.empty());

    EXPECT_FALSE(version_limit(std::nullopt));
    EXPECT_EQ(version_limit(SharedString("12.1")), (data::Version{12, 1}));
    log.clear();
    EXPECT_FALSE(version_limit(SharedString("twelve")));
    EXPECT_EQ(log.messages("kiv_base::emoji_picker"),
              (std::vector<std::string>{"EmojiPicker: `emojiVersion` `twelve` is no Emoji version"}));
}

// Hostile sizes: 100,000 recent texts and annotations, a 1 MB search text; each is one linear pass
// (the figures are in bench/emoji_picker_bench.cpp).
TEST_F(EmojiSearch, HostileSizesStayLinear) {
    std::vector<SharedString> recent;
    std::vector<EmojiAnnotation> annotations;
    for (uint32_t i = 0; i < 100000; ++i) {
        const auto& r = catalog.rows[i % catalog.rows.size()];
        recent.push_back(i % 7 == 0 ? SharedString("no such emoji") : r.emoji);
        annotations.push_back({r.emoji, SharedString("label " + std::to_string(i)), {SharedString("k")}});
    }
    const auto index = std::make_shared<const Index>(catalog, annotations);
    EXPECT_EQ(index->annotations.size(), catalog.rows.size());
    const size_t last_of_first = (99999 / catalog.rows.size()) * catalog.rows.size();
    EXPECT_EQ(index->annotation(0)->label.view(), "label " + std::to_string(last_of_first)) << "the last annotation counts";
    std::optional<Narrow> narrow;
    ShownInputs in;
    in.index = index;
    in.recent = recent;
    const std::vector<EmojiGroupId> only_recent{EmojiGroupId::Recent};
    in.groups = std::span<const EmojiGroupId>(only_recent);
    EXPECT_EQ(make_shown(catalog, in, narrow).cells.size(), catalog.rows.size());
    const std::string huge(1 << 20, 'a');
    in.search = huge;
    in.groups.reset();
    EXPECT_TRUE(make_shown(catalog, in, narrow).cells.empty());
    const std::string many_faces = [] {
        std::string s;
        while (s.size() < (1u << 20)) s += "face ";
        return s;
    }();
    EXPECT_TRUE(matching(*index, many_faces).empty());
}

}  // namespace
}  // namespace kiv_base::emoji_picker::search_tests
