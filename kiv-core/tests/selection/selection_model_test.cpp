// Selections across several runs of text: reading order, words and lines across runs, hits between
// rows, the copied text with its separators, and selections that survive the runs being rebuilt.

#include "kiv-core/selection/model.h"
#include "kiv-core/text/attributed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_core::selection {
namespace {

// Runs of a fixed-advance text: 10 points per UTF-16 unit, each run on its own frame.
class FakeTexts final : public SelectionTexts {
public:
    struct Run {
        std::string text;
        Frame frame;
        bool continues = false;
        uint32_t key = 0;
    };
    explicit FakeTexts(std::vector<Run> runs) { set(std::move(runs)); }
    void set(std::vector<Run> runs) {
        m_runs = std::move(runs);
        m_texts.clear();
        for (auto& r : m_runs) {
            auto t = std::make_shared<text::AttributedText>();
            t->push_run(r.text, text::ResolvedTextStyle{});
            m_texts.push_back(t);
        }
    }
    size_t count() const override { return m_runs.size(); }
    const text::AttributedText& text(size_t run) const override { return *m_texts[run]; }
    Frame frame(size_t run) const override { return m_runs[run].frame; }
    bool continues_previous(size_t run) const override { return m_runs[run].continues; }
    uint32_t key(size_t run) const override { return m_runs[run].key; }
    uint32_t offset_at(size_t run, float x, float) const override {
        const float units = (x - m_runs[run].frame.x) / 10;
        return uint32_t(std::clamp(units + 0.5f, 0.f, float(utf16_len(m_runs[run].text))));
    }
    std::optional<Frame> range_bounds(size_t run, uint32_t start, uint32_t end) const override {
        const Frame& f = m_runs[run].frame;
        return Frame{f.x + 10.f * start, f.y, 10.f * (end - start), f.height};
    }

private:
    std::vector<Run> m_runs;
    std::vector<std::shared_ptr<text::AttributedText>> m_texts;
};

// Runs one below the other, 20 points high with 10 between rows.
FakeTexts rows(std::vector<std::string> texts) {
    std::vector<FakeTexts::Run> runs;
    for (size_t i = 0; i < texts.size(); ++i)
        runs.push_back({texts[i], {0, 30.f * i, 300, 20}, false, uint32_t(100 + i)});
    return FakeTexts(std::move(runs));
}

using Bounds = SelectionModel::Bounds;

TEST(SelectionOrder, ReadingOrderSortsOnlyBlocksThatDoNotShareRows) {
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::optional<std::vector<size_t>> runs;
    } cases[] = {
        {"stacked, tops 300, 100, 200",
         {{{0, 300, 50, 20}, {0, 1}}, {{0, 100, 50, 20}, {1, 3}}, {{0, 200, 50, 20}, {3, 4}}},
         {{1, 2, 3, 0}}},
        {"touching edges do not overlap", {{{0, 20, 50, 20}, {0, 1}}, {{0, 0, 50, 20}, {1, 2}}}, {{1, 0}}},
        {"side by side keep their order", {{{100, 0, 50, 200}, {0, 1}}, {{0, 10, 50, 200}, {1, 2}}}, std::nullopt},
        {"already in order", {{{0, 0, 50, 20}, {0, 1}}, {{0, 40, 50, 20}, {1, 2}}}, std::nullopt},
        {"equal tops keep their order", {{{0, 0, 50, 0}, {0, 1}}, {{60, 0, 50, 0}, {1, 2}}}, std::nullopt},
        {"no blocks", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(reading_order(c.blocks), c.runs) << c.name;
}

TEST(SelectionOrder, ReorderKeepsTheHeadAndTakesEachIndexOnce) {
    std::vector<std::string> v{"a", "b", "c", "d", "e"};
    reorder(v, 2, {4, 2, 3});
    EXPECT_EQ(v, (std::vector<std::string>{"a", "b", "e", "c", "d"}));
    std::vector<int> w{0, 1, 2, 3};
    reorder(w, 1, {3, 3, 1});  // 2 is not named: dropped; 3 named twice: once
    EXPECT_EQ(w, (std::vector<int>{0, 3, 1}));
}

TEST(SelectionOrder, WordsAreRunsOfOneKindOfCharacter) {
    struct Case {
        std::string text;
        uint32_t offset;
        std::pair<uint32_t, uint32_t> range;
    } cases[] = {
        {"a   b", 2, {1, 4}},                 // three spaces
        {"one, two", 3, {3, 4}},              // a comma alone
        {"x = snake_case_name;", 6, {4, 19}}, // underscores join
        {"ab日本cd", 2, {2, 3}},               // one ideograph
        {"cafe\u0301 au", 1, {0, 5}},          // a letter and its combining accent
        {"last word", 9, {5, 9}},             // the end of a text ending in a letter
        {"line\n", 5, {5, 5}},                // the end of a text ending in a line feed
        {"a\U0001F600b", 2, {1, 3}},          // inside a surrogate pair: the emoji alone
        {"", 0, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(word_range(c.text, c.offset), c.range) << c.text << " @" << c.offset;
    EXPECT_EQ(snap("\U0001F600x", 1), 0u);
    EXPECT_EQ(snap("ab", 9), 2u);
    EXPECT_EQ(utf16_len("\U0001F600"), 2u);
}

TEST(SelectionOrder, WordsAndLinesGoOnAcrossRunsThatContinueEachOther) {
    auto make = [](std::string second, bool continues) {
        return FakeTexts({{"hello wor", {0, 0, 90, 20}, false, 1},
                          {second, {90, 0, 90, 20}, continues, 2},
                          {"next", {0, 30, 40, 20}, false, 3}});
    };
    {
        auto texts = make("ld again", true);
        EXPECT_EQ(unit_at(texts, 1, 1, Unit::Word), (Bounds{{0, 6}, {1, 2}}));
        EXPECT_EQ(unit_at(texts, 0, 7, Unit::Word), (Bounds{{0, 6}, {1, 2}}));
    }
    EXPECT_EQ(unit_at(make(" again", true), 0, 7, Unit::Word), (Bounds{{0, 6}, {0, 9}}));  // a space at the seam
    EXPECT_EQ(unit_at(make("ld again", false), 1, 1, Unit::Word), (Bounds{{1, 0}, {1, 2}}));  // no flag

    FakeTexts three({{"a", {}, false, 1}, {"b", {}, true, 2}, {"c", {}, true, 3}});
    EXPECT_EQ(unit_at(three, 1, 0, Unit::Line), (Bounds{{0, 0}, {2, 1}}));
}

TEST(SelectionModel, ExtendingAWordSelectionNeverShrinksBelowTheWord) {
    auto texts = rows({"alpha beta"});
    SelectionModel m;
    EXPECT_TRUE(m.press(texts, 2, false, 21, 5));  // inside "alpha"
    EXPECT_EQ(m.bounds(), (Bounds{{0, 0}, {0, 5}}));
    EXPECT_TRUE(m.press(texts, 1, true, 81, 5));  // inside "beta": both words and the space
    EXPECT_EQ(m.bounds(), (Bounds{{0, 0}, {0, 10}}));
    m.press(texts, 1, true, 11, 5);  // back inside "alpha": still the whole first word
    EXPECT_EQ(m.bounds(), (Bounds{{0, 0}, {0, 5}}));
    EXPECT_EQ(m.text(texts), "alpha");
}

TEST(SelectionModel, PointsBetweenRowsGoToTheNearerRow) {
    auto texts = rows({"first", "second"});  // rows at 0–20 and 30–50
    struct Case {
        float y;
        Position at;
    } cases[] = {
        {-40, {0, 0}},  // above everything: the start of the first run
        {22, {0, 5}},   // 2 below the first row, 8 above the second
        {25, {0, 5}},   // equally near: the row above
        {28, {1, 0}},
        {90, {1, 6}},   // below everything: the end of the last run
    };
    for (const auto& c : cases) EXPECT_EQ(hit(texts, 15, c.y), c.at) << c.y;
    EXPECT_EQ(hit(rows({}), 0, 0), std::nullopt);

    SelectionModel m;
    m.press(texts, 1, false, 15, 5);
    EXPECT_TRUE(m.drag(texts, 15, -40));  // dragging above the first run selects towards its start
    EXPECT_EQ(m.bounds(), (Bounds{{0, 0}, {0, 2}}));
}

TEST(SelectionModel, CopiedTextSeparatesRowsAndColumnsAndDropsAttachments) {
    FakeTexts texts({{"Name", {0, 0, 40, 20}, false, 1},
                     {"Age", {100, 0, 30, 20}, false, 2},          // same row: a tab
                     {"Ada \uFFFC", {0, 30, 60, 20}, false, 3},    // next row: a line feed
                     {"Lovelace", {60, 30, 80, 20}, true, 4},      // continues inline: nothing
                     {"", {0, 60, 0, 20}, false, 5},
                     {"end", {0, 90, 30, 20}, false, 6}});
    SelectionModel m;
    EXPECT_EQ(m.text(texts), "");
    EXPECT_TRUE(m.select_all(texts));
    EXPECT_EQ(m.text(texts), "Name\tAge\nAda Lovelace\n\nend");
    EXPECT_EQ(m.selected_bounds(texts), (Frame{0, 0, 140, 110}));

    m.press(texts, 1, false, 1, 35);   // the start of "Ada"
    m.drag(texts, 21, 35);             // "Ad"
    EXPECT_EQ(m.text(texts), "Ad");
    EXPECT_EQ(m.start_offset(texts), uint32_t(std::string_view("Name\tAge").size()) + 1);
    EXPECT_EQ(m.selected_bounds(texts), (Frame{0, 30, 20, 20}));
    EXPECT_FALSE(m.is_empty());
    EXPECT_TRUE(m.clear());
    EXPECT_TRUE(m.is_empty());
    EXPECT_FALSE(m.clear());
}

TEST(SelectionModel, ASelectionFollowsItsRunsWhenTheyAreRebuilt) {
    FakeTexts texts({{"one", {0, 0, 30, 20}, false, 7}, {"two", {0, 30, 30, 20}, false, 8},
                     {"three", {0, 60, 50, 20}, false, 9}});
    SelectionModel m;
    KeptRows kept;
    m.press(texts, 1, false, 11, 35);   // "two" at 1
    m.drag(texts, 31, 65);              // "three" at 3
    EXPECT_EQ(kept.changed(m), (std::vector<uint64_t>{8, 9}));
    EXPECT_EQ(kept.changed(m), std::nullopt);

    // A run was added in front and "three" got shorter: same runs by key, offset pulled back.
    texts.set({{"zero", {0, 0, 40, 20}, false, 6}, {"one", {0, 30, 30, 20}, false, 7},
               {"two", {0, 60, 30, 20}, false, 8}, {"th", {0, 90, 20, 20}, false, 9}});
    EXPECT_TRUE(m.texts_changed(texts));
    EXPECT_EQ(m.bounds(), (Bounds{{2, 1}, {3, 2}}));
    EXPECT_EQ(m.text(texts), "wo\nth");

    // The focus run went away: the selection is gone.
    texts.set({{"zero", {0, 0, 40, 20}, false, 6}, {"two", {0, 30, 30, 20}, false, 8}});
    EXPECT_TRUE(m.texts_changed(texts));
    EXPECT_EQ(m.bounds(), std::nullopt);
    EXPECT_EQ(kept.changed(m), (std::vector<uint64_t>{}));
}

TEST(SelectionModel, SelectAllStaysWholeWhileRunsAreAddedUntilAPress) {
    FakeTexts texts = rows({"one", "two"});
    SelectionModel m;
    EXPECT_TRUE(m.select_all(texts));
    EXPECT_TRUE(m.is_whole());
    // Runs built after Select All, before and after the first ones, join the selection.
    texts = rows({"zero", "one", "two", "three"});
    EXPECT_TRUE(m.texts_changed(texts));
    EXPECT_EQ(m.text(texts), "zero\none\ntwo\nthree");
    // A press ends it: later runs stay out.
    m.press(texts, 1, false, 1, 35);
    m.drag(texts, 31, 65);
    EXPECT_FALSE(m.is_whole());
    texts = rows({"zero", "one", "two", "three", "four"});
    m.texts_changed(texts);
    EXPECT_EQ(m.text(texts), "one\ntwo");
    // No runs left: nothing is selected, and nothing stays whole.
    EXPECT_TRUE(m.select_all(texts));
    texts = rows({});
    m.texts_changed(texts);
    EXPECT_FALSE(m.is_whole());
    EXPECT_TRUE(m.is_empty());
}

}  // namespace
}  // namespace kiv_core::selection
