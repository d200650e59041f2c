// Laying out the many children of one container side by side: the crew that runs the work, and a
// long list laid out on several threads giving exactly what one thread gives.
#include "kiv-core/core/layout/crew.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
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

}  // namespace
}  // namespace kiv_core
