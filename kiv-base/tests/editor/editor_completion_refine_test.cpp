// Refining a completion answer as the query grows: looking only among the previous query's hits,
// with the answer's sort places made once, gives the hits a fresh filter of every item gives, in
// the same order with the same ranges; ties of the ranking keep the answer's order.

#include "kiv-base/editor/language/completion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kiv_base::editor::completion {
namespace {

std::vector<EditorCompletionItem> refine_test_items() {
    static const char* PARTS[] = {"get", "Set", "value", "VALUE", "\u00e9t\u00e9", "By", "id", "s", "Stra\u00dfe", "_"};
    std::mt19937 rng(5);
    std::vector<EditorCompletionItem> items(3000);
    for (size_t i = 0; i < items.size(); ++i) {
        std::string label;
        for (size_t p = 0, n = 1 + rng() % 4; p < n; ++p) label += PARTS[rng() % std::size(PARTS)];
        items[i].label = SharedString(label);
        // Some items filter or sort by other texts; some share a sort text.
        if (i % 7 == 0) items[i].filter_text = SharedString("x" + label);
        if (i % 5 == 0) items[i].sort_text = SharedString(i % 10 == 0 ? "same" : "Same");
    }
    return items;
}

TEST(EditorCompletionRefine, NarrowingThePreviousHitsEqualsAFreshFilter) {
    const auto items = refine_test_items();
    const auto ranks = sort_ranks(items);
    for (const std::string word : {"setvalue", "GETBYID", "\u00e9t\u00e9s", "sss", "x_s"}) {
        std::vector<Hit> previous = filter_among(items, "", nullptr, &ranks);
        ASSERT_EQ(previous, filter(items, ""));
        for (size_t n = 1; n <= word.size(); ++n) {
            // The query grows by whole characters, as typing grows it.
            if (n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) continue;
            const std::string query = word.substr(0, n);
            std::vector<size_t> among;
            for (const Hit& h : previous) among.push_back(h.index);
            const std::vector<Hit> narrowed = filter_among(items, query, &among, &ranks);
            ASSERT_EQ(narrowed, filter(items, query)) << word << " at " << n;
            previous = narrowed;
        }
    }
}

TEST(EditorCompletionRefine, ItemsRankedAlikeKeepTheAnswersOrder) {
    std::vector<EditorCompletionItem> items(4);
    for (auto& item : items) item.label = SharedString("ab");
    const char* sorts[] = {"k", "K", "j", "k"};
    for (size_t i = 0; i < items.size(); ++i) items[i].sort_text = SharedString(sorts[i]);
    const auto order = [](const std::vector<Hit>& hits) {
        std::vector<size_t> out;
        for (const Hit& h : hits) out.push_back(h.index);
        return out;
    };
    // Every match ties: the case-folded sort texts decide, then the texts as given ("K" before
    // "k"), then the answer's order.
    EXPECT_EQ(order(filter(items, "a")), (std::vector<size_t>{2, 1, 0, 3}));
    const auto ranks = sort_ranks(items);
    const std::vector<size_t> among{3, 1, 0, 2};
    EXPECT_EQ(order(filter_among(items, "a", &among, &ranks)), (std::vector<size_t>{2, 1, 0, 3}));
}

}  // namespace
}  // namespace kiv_base::editor::completion

namespace kiv_base::editor::completion {
namespace {

// Plain ASCII candidates are matched byte by byte; the match is the one the general match of
// characters finds (the same text with a non-ASCII character after it takes the general path).
TEST(EditorCompletionRefine, AsciiCandidatesMatchAsTheGeneralMatchDoes) {
    std::mt19937 rng(9);
    const std::string letters = "aAbBsS_e1";
    for (int round = 0; round < 4000; ++round) {
        std::string text, query;
        for (size_t i = 0, n = rng() % 24; i < n; ++i) text += letters[rng() % letters.size()];
        for (size_t i = 0, n = 1 + rng() % 4; i < n; ++i) query += letters[rng() % letters.size()];
        ASSERT_EQ(fuzzy(text, query), fuzzy(text + "\u00e9", query)) << text << " / " << query;
    }
    // Only the first 256 characters count, for both.
    const std::string long_text = std::string(300, 'a') + "z";
    EXPECT_EQ(fuzzy(long_text, "z"), std::nullopt);
    EXPECT_EQ(fuzzy(long_text + "\u00e9", "z"), std::nullopt);
}

}  // namespace
}  // namespace kiv_base::editor::completion

namespace kiv_base::editor::completion {
namespace {

// The controller refines without ranges and the popup matches its shown rows again: the hits come
// in a fresh filter's order, and each shown row's ranges are that filter's, for labels matched byte
// by byte, by characters, and through another filter text.
TEST(EditorCompletionRefine, RefiningWithoutRangesKeepsAFiltersOrderAndShownRanges) {
    auto items = refine_test_items();
    for (size_t i = 0; i < items.size(); i += 3) items[i].kind = EditorCompletionKind::Method;
    const auto ranks = sort_ranks(items);
    for (const std::string word : {"setvalue", "GETBYID", "\u00e9t\u00e9s", "x_s", "zzz"}) {
        Refined previous = refine(items, "", nullptr, &ranks);
        for (size_t n = 1; n <= word.size(); ++n) {
            if (n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) continue;
            const std::string query = word.substr(0, n);
            const Refined refined = refine(items, query, &previous.hits, &ranks);
            const std::vector<Hit> full = filter(items, query);
            ASSERT_EQ(refined.hits.size(), full.size()) << query;
            bool kinds = false;
            for (size_t k = 0; k < full.size(); ++k) {
                ASSERT_EQ(refined.hits[k].index, full[k].index) << query << " at " << k;
                ASSERT_TRUE(refined.hits[k].ranges.empty());
                ASSERT_EQ(hit_ranges(items[full[k].index], query), full[k].ranges) << query << " at " << k;
                kinds = kinds || items[full[k].index].kind.has_value();
            }
            EXPECT_EQ(refined.has_kinds, kinds) << query;
            previous = refined;
        }
    }
}

}  // namespace
}  // namespace kiv_base::editor::completion

namespace kiv_base::editor::completion {
namespace {

// The controller refines over the answer's filter texts packed once: the hits, their order and
// whether any has a kind are those refining over the items' own texts finds, for texts matched
// byte by byte and by characters, texts that filter by another text, and texts longer than a match
// looks (ASCII, two-byte and four-byte characters, the match just inside or past the 256th).
TEST(EditorCompletionRefine, RefiningOverThePackedFilterTextsFindsWhatTheItemsOwnTextsFind) {
    auto items = refine_test_items();
    for (size_t i = 0; i < items.size(); i += 3) items[i].kind = EditorCompletionKind::Method;
    const auto add = [&](std::string label) {
        EditorCompletionItem item;
        item.label = SharedString(std::move(label));
        items.push_back(std::move(item));
    };
    std::string emoji;
    for (int i = 0; i < 255; ++i) emoji += "\U0001F600";
    add(std::string(255, 'a') + "sz");           // the 256th character matches, the 257th is past
    add(std::string(2000, 'b') + "s");
    add(emoji + "s");                            // 256 characters in 1,024 bytes
    add(emoji + "\U0001F600s");                  // the match past the 256th character
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\u00e9";
    add(accents + "s");
    add("s" + accents);
    const auto ranks = sort_ranks(items);
    const FilterTexts texts = filter_texts(items);
    ASSERT_EQ(texts.ends.size(), items.size());
    for (const std::string word : {"setvalue", "GETBYID", "\u00e9t\u00e9s", "x_s", "sz", "s", "\U0001F600s", "zzz"}) {
        Refined own = refine(items, "", nullptr, &ranks);
        Refined packed = refine(items, "", nullptr, &ranks, &texts);
        for (size_t n = 1; n <= word.size(); ++n) {
            if (n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) continue;
            const std::string query = word.substr(0, n);
            own = refine(items, query, &own.hits, &ranks);
            packed = refine(items, query, &packed.hits, &ranks, &texts);
            ASSERT_EQ(packed.hits, own.hits) << query;
            EXPECT_EQ(packed.has_kinds, own.has_kinds) << query;
        }
        // A fresh refinement over the packed texts, too.
        EXPECT_EQ(refine(items, word, nullptr, &ranks, &texts).hits, refine(items, word, nullptr, &ranks).hits) << word;
    }
    // Packed texts of other items are not read.
    const std::vector<EditorCompletionItem> fewer(items.begin(), items.begin() + 10);
    EXPECT_EQ(refine(fewer, "s", nullptr, nullptr, &texts).hits, refine(fewer, "s", nullptr, nullptr).hits);
}

}  // namespace
}  // namespace kiv_base::editor::completion
