// Laying out the many children of one container side by side: the crew that runs the work, a long
// list laid out on several threads giving exactly what one thread gives, and so do many rigid boxes
// laid out again on their own.
#include "kiv-core/core/layout/crew.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-layout/compute/compute.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
using ops::Tag;

TEST(LayoutCrew, RunsEveryIndexOnceAndThrowsWhatAChunkThrewOnceAllEnded) {
    core::LayoutCrew crew(3);
    ASSERT_EQ(crew.threads(), 3u);
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{4099}}) {
        std::vector<std::atomic<int>> seen(count);
        std::atomic<int> bad_worker{0};
        auto body = [&](std::size_t worker, std::size_t begin, std::size_t end) {
            if (worker > 3) bad_worker.fetch_add(1);
            for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
        };
        crew.run(count, 16, body);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1) << count << " items, index " << i;
        EXPECT_EQ(bad_worker.load(), 0);
    }

    // A chunk that throws: the others still end before the exception leaves `run`, and the crew
    // takes the next piece of work as before.
    std::atomic<int> inside{0};
    auto failing = [&](std::size_t, std::size_t begin, std::size_t end) {
        inside.fetch_add(1);
        if (begin <= 500 && 500 < end) {
            inside.fetch_sub(1);
            throw std::runtime_error("chunk 500");
        }
        inside.fetch_sub(1);
    };
    try {
        crew.run(1000, 10, failing);
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "chunk 500");
    }
    EXPECT_EQ(inside.load(), 0);
    std::atomic<std::size_t> total{0};
    auto count_all = [&](std::size_t, std::size_t begin, std::size_t end) { total.fetch_add(end - begin); };
    crew.run(777, 5, count_all);
    EXPECT_EQ(total.load(), 777u);
}

// A scroll view of rows, each a badge beside a text of its own length (the longer ones wrap).
void build_list(kt::CoreHarness& h, uint32_t rows) {
    h.create(2, Tag::Scroll);
    style::Style fills = kt::CoreHarness::sized(0, 0);
    fills.layout.size = {kiv_layout::Length::percent(1.0f), kiv_layout::Length::percent(1.0f)};
    h.style(2, fills);
    h.insert(1, 2);
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t row = 100 + 10 * i;
        h.create(row);
        style::Style row_style;
        row_style.layout.flex_direction = kiv_layout::FlexDirection::Row;
        row_style.layout.padding.top = kiv_layout::Length::points(static_cast<float>(i % 3));
        h.style(row, row_style);
        h.view(row + 1, row, 20, 20);
        h.create(row + 2, Tag::Text);
        std::string words;
        for (uint32_t w = 0; w <= i % 13; ++w) words += "word" + std::to_string(i) + " ";
        h.create_text(row + 3, words);
        h.insert(row + 2, row + 3);
        h.insert(row, row + 2);
        h.insert(2, row);
    }
}

TEST(LayoutApart, AListLaidOutOnSeveralThreadsIsLaidOutAsOnOne) {
    constexpr uint32_t ROWS = 1500;
    kt::CoreHarness alone(400, 300);
    kt::CoreHarness together(400, 300);
    std::vector<std::shared_ptr<kt::FixedTextEngine>> made;
    together.core.text_engine_maker = [&made] {
        made.push_back(std::make_shared<kt::FixedTextEngine>());
        return made.back();
    };
    build_list(alone, ROWS);
    build_list(together, ROWS);

    const std::string first = alone.commit();
    ASSERT_NE(first.find("Frame"), std::string::npos) << first.substr(0, 400);
    EXPECT_EQ(together.commit(), first);
    if (std::thread::hardware_concurrency() > 1) {
        ASSERT_FALSE(made.empty()) << "the list was laid out on the engine thread alone";
        int measured = 0;
        for (const auto& engine : made) measured += engine->measure_count();
        EXPECT_GT(measured, 0) << "no text was measured on a crew thread";
    }

    // Narrower: the rows' texts wrap anew, on every thread alike.
    alone.core.set_viewport(250, 300);
    together.core.set_viewport(250, 300);
    const std::string narrower = alone.commit();
    ASSERT_NE(narrower, "");
    EXPECT_EQ(together.commit(), narrower);
}

// A wrapping row of rigid cards (sized flex items that never shrink), each filled by a column that
// holds a text as wide as its line; with `nested`, every tenth card's column also holds a smaller
// rigid card with a text of its own.
void build_cards(kt::CoreHarness& h, uint32_t cards, bool nested) {
    h.create(2);
    style::Style page;
    page.layout.flex_direction = kiv_layout::FlexDirection::Row;
    page.layout.flex_wrap = kiv_layout::FlexWrap::Wrap;
    h.style(2, page);
    h.insert(1, 2);
    const auto card = [&h](uint32_t id, uint32_t parent, float width, float height, const std::string& text) {
        h.create(id);
        style::Style s = kt::CoreHarness::sized(width, height);
        s.layout.flex_shrink = 0;
        h.style(id, s);
        h.insert(parent, id);
        h.create(id + 1);
        style::Style column;
        column.layout.size = {kiv_layout::Length::percent(1.0f), kiv_layout::Length::percent(1.0f)};
        column.layout.align_items = kiv_layout::ItemAlignment::Start;
        h.style(id + 1, column);
        h.insert(id, id + 1);
        h.create(id + 2, Tag::Text);
        h.insert(id + 1, id + 2);
        h.create_text(id + 3, text);
        h.insert(id + 2, id + 3);
    };
    for (uint32_t i = 0; i < cards; ++i) {
        const uint32_t id = 100 + 10 * i;
        card(id, 2, 40, 50, "a" + std::to_string(i % 7));
        if (nested && i % 10 == 0) card(id + 4, id + 1, 30, 20, "b" + std::to_string(i % 5));
    }
}

// The column of card `id`, narrower than the card.
void narrow_column(kt::CoreHarness& h, uint32_t id) {
    style::Style column;
    column.layout.size = {kiv_layout::Length::percent(0.75f), kiv_layout::Length::percent(1.0f)};
    column.layout.align_items = kiv_layout::ItemAlignment::Start;
    h.style(id + 1, column);
}

TEST(LayoutApart, ManyBoundariesLaidOutAgainOnSeveralThreadsAreLaidOutAsOnOne) {
    constexpr uint32_t CARDS = 400;
    struct Case {
        const char* name;
        bool nested;
        // Changes card i (`id` its node) and what it holds.
        void (*change)(kt::CoreHarness& h, uint32_t id, uint32_t i);
        // How many cards keep their outer result.
        size_t in_place;
    };
    const Case cases[] = {
        // Each text is measured again in less room.
        {"each card's column narrows within the card", false,
         [](kt::CoreHarness& h, uint32_t id, uint32_t) { narrow_column(h, id); }, CARDS},
        {"the texts grow past their cards", false,
         [](kt::CoreHarness& h, uint32_t id, uint32_t i) {
             h.must(ops::op::SetText{id + 3, std::string(30 + i % 9, 'w')});
         },
         0},
        {"cards within cards change with them", true,
         [](kt::CoreHarness& h, uint32_t id, uint32_t i) {
             narrow_column(h, id);
             if (i % 10 == 0) narrow_column(h, id + 4);
         },
         CARDS + CARDS / 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness alone(400, 300);
        kt::CoreHarness together(400, 300);
        std::vector<std::shared_ptr<kt::FixedTextEngine>> made;
        together.core.text_engine_maker = [&made] {
            made.push_back(std::make_shared<kt::FixedTextEngine>());
            return made.back();
        };
        build_cards(alone, CARDS, c.nested);
        build_cards(together, CARDS, c.nested);
        const std::string first = alone.commit();
        ASSERT_NE(first.find("Frame #103"), std::string::npos) << first.substr(0, 400);
        ASSERT_EQ(together.commit(), first);
        const auto crew_measured = [&made] {
            int n = 0;
            for (const auto& engine : made) n += engine->measure_count();
            return n;
        };
        const int before = crew_measured();

        for (kt::CoreHarness* h : {&alone, &together}) {
            for (uint32_t i = 0; i < CARDS; ++i) c.change(*h, 100 + 10 * i, i);
            h->core.flush();
        }
        ASSERT_GE(together.core.layout.queued().size(), size_t{CARDS});
        // Each card is laid out again on its own; one whose outer result changed leaves the rest to
        // the full pass.
        auto in_place = together.core.layout.relayout_boundaries(together.core.layout_records.leaves);
        ASSERT_TRUE(in_place);
        EXPECT_EQ(in_place->size(), c.in_place);
        EXPECT_EQ(together.core.layout.dirty(*together.node(2).layout_node), c.in_place == 0);
        const std::string changed = alone.commit();
        ASSERT_NE(changed, "");
        EXPECT_EQ(together.commit(), changed);
        if (c.in_place == CARDS && std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(crew_measured(), before) << "the cards were laid out on the engine thread alone";
        }
    }
}

// Row `row` of a long list (its badge, text holder and text at the next ids), made as `build_list`
// makes row `i`, and inserted into `list` before `anchor` (at the end when none).
void apart_row(kt::CoreHarness& h, uint32_t list, uint32_t row, uint32_t i, std::optional<uint32_t> anchor) {
    h.create(row);
    style::Style row_style;
    row_style.layout.flex_direction = kiv_layout::FlexDirection::Row;
    row_style.layout.padding.top = kiv_layout::Length::points(static_cast<float>(i % 3));
    h.style(row, row_style);
    h.view(row + 1, row, 20, 20);
    h.create(row + 2, Tag::Text);
    std::string words;
    for (uint32_t w = 0; w <= i % 13; ++w) words += "word" + std::to_string(i) + " ";
    h.create_text(row + 3, words);
    h.insert(row + 2, row + 3);
    h.insert(row, row + 2);
    h.insert(list, row, anchor);
}

// A scroll view holding the rows' list, which is the scroll view itself or, `inner`, a column that is
// the only child of a padded column in it (a list whose first baseline its container asks for at
// the size it then lays it out at). Answers the list's id.
uint32_t apart_list(kt::CoreHarness& h, bool inner) {
    h.create(2, Tag::Scroll);
    style::Style fills = kt::CoreHarness::sized(0, 0);
    fills.layout.size = {kiv_layout::Length::percent(1.0f), kiv_layout::Length::percent(1.0f)};
    h.style(2, fills);
    h.insert(1, 2);
    if (!inner) return 2;
    style::Style column;
    column.layout.flex_direction = kiv_layout::FlexDirection::Column;
    column.layout.padding.top = kiv_layout::Length::points(2.5f);
    h.create(3);
    h.style(3, column);
    h.insert(2, 3);
    column.layout.padding.top = kiv_layout::Length::points(0.0f);
    column.layout.padding.left = kiv_layout::Length::points(3.5f);
    h.create(5);
    h.style(5, column);
    h.insert(3, 5);
    return 5;
}

// Rows coming and going in the middle of a long list laid out on several threads (and at its ends):
// after each change every row, badge and text holder is placed, to the bit, where a fresh list of
// the rows it holds now, laid out on one thread, places it.
TEST(LayoutApart, RowsComingAndGoingInALongListLaidOutOnSeveralThreadsArePlacedAsInAFreshList) {
    constexpr uint32_t ROWS = 1200;
    for (const bool inner : {false, true}) {
        SCOPED_TRACE(inner ? "a column in a column" : "the rows of a scroll view");
        kt::CoreHarness together(400, 300);
        std::vector<std::shared_ptr<kt::FixedTextEngine>> made;
        together.core.text_engine_maker = [&made] {
            made.push_back(std::make_shared<kt::FixedTextEngine>());
            return made.back();
        };
        const uint32_t list = apart_list(together, inner);
        // The list by row id, with the number its content is made from.
        std::vector<std::pair<uint32_t, uint32_t>> rows;
        for (uint32_t i = 0; i < ROWS; ++i) {
            rows.emplace_back(100 + 10 * i, i);
            apart_row(together, list, rows.back().first, i, std::nullopt);
        }
        ASSERT_NE(together.commit(), "");
        uint32_t next_id = 100 + 10 * ROWS, next_kind = 7;
        const auto insert_at = [&](size_t at) {
            const std::optional<uint32_t> anchor = at < rows.size() ? std::optional(rows[at].first) : std::nullopt;
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), {next_id, next_kind});
            apart_row(together, list, next_id, next_kind, anchor);
            next_id += 10;
            next_kind = (next_kind + 5) % 41;
        };
        const auto remove_at = [&](size_t at) {
            together.must(ops::op::Remove{list, rows[at].first});
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
        };
        struct Change {
            const char* name;
            std::function<void()> apply;
        };
        const Change changes[] = {
            {"a row in the middle", [&] { insert_at(rows.size() / 2); }},
            {"another just after it", [&] { insert_at(rows.size() / 2 + 1); }},
            {"a row of the middle gone", [&] { remove_at(rows.size() / 2); }},
            {"a row gone and one come elsewhere",
             [&] {
                 remove_at(300);
                 insert_at(900);
             }},
            {"a run of rows in the middle",
             [&] {
                 for (size_t k = 0; k < 40; ++k) insert_at(500 + k);
             }},
            {"a run of rows gone",
             [&] {
                 for (int k = 0; k < 70; ++k) remove_at(450);
             }},
            {"the first row gone and a row at the end",
             [&] {
                 remove_at(0);
                 insert_at(rows.size());
             }},
            {"a row before the first", [&] { insert_at(0); }},
            {"nothing changed", [] {}},
        };
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name);
            change.apply();
            (void)together.commit();
            kt::CoreHarness fresh(400, 300);
            const uint32_t fresh_list = apart_list(fresh, inner);
            for (const auto& [id, kind] : rows) apart_row(fresh, fresh_list, id, kind, std::nullopt);
            ASSERT_NE(fresh.commit(), "");
            const auto layout_of = [](kt::CoreHarness& h, uint32_t id) {
                const core::Node& n = h.node(id);
                EXPECT_TRUE(n.layout_node) << id;
                return n.layout_node ? h.core.layout.layout(*n.layout_node) : kiv_layout::Layout{};
            };
            for (const uint32_t id : {2u, 3u, 5u}) {
                if (!inner && id != 2) continue;
                ASSERT_EQ(layout_of(together, id), layout_of(fresh, id)) << "node " << id;
            }
            for (const auto& [id, kind] : rows) {
                // The row, its badge and its text (whose words are its own).
                for (const uint32_t part : {id, id + 1, id + 2}) {
                    ASSERT_EQ(layout_of(together, part), layout_of(fresh, part))
                        << "node " << part << " (row content " << kind << ")";
                }
            }
        }
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_FALSE(made.empty()) << "the list was laid out on one thread";
        }
    }
}

}  // namespace
}  // namespace kiv_core
