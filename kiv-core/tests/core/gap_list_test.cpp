#include "kiv-core/core/store/gap_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv_core {
namespace {

using core::GapList;

// A list's edits as a script sends them to a long list of children: runs of inserts at one place,
// at either end or next to the previous one, rows taken from the end and put at the front, and
// edits anywhere. After each, the list holds what a vector given the same edits holds, and reads it
// the same through subscripts, iterators forwards and backwards, front and back.
TEST(GapList, HoldsWhatAVectorHoldsThroughEveryRunOfEdits) {
    enum class Run { Append, Prepend, AroundOneElement, EndToFront, Anywhere };
    struct Case {
        const char* name;
        Run run;
    };
    for (const Case c : {Case{"append", Run::Append}, Case{"prepend", Run::Prepend},
                         Case{"around one element", Run::AroundOneElement}, Case{"end to front", Run::EndToFront},
                         Case{"anywhere", Run::Anywhere}}) {
        SCOPED_TRACE(c.name);
        uint32_t state = 4242;
        auto next_random = [&](size_t below) {
            state = state * 1103515245u + 12345u;
            return size_t(state >> 8) % below;
        };
        GapList<uint32_t> list;
        std::vector<uint32_t> model;
        size_t marked = 0;  // the place a run around one element keeps to
        for (uint32_t step = 0; step < 3000; ++step) {
            size_t at = model.size();
            bool erase = false;
            bool moved = false;
            switch (c.run) {
                case Run::Append:
                    erase = step % 7 == 6;
                    at = erase ? model.size() - 1 : model.size();
                    break;
                case Run::Prepend:
                    erase = step % 7 == 6;
                    at = 0;
                    break;
                case Run::AroundOneElement:
                    at = std::min(model.size(), marked + step % 2);
                    if (step % 2 == 0) ++marked;
                    break;
                case Run::EndToFront:
                    if (model.size() > 10 && step % 3 != 0) {
                        const uint32_t last = model.back();
                        model.pop_back();
                        list.pop_back();
                        model.insert(model.begin(), last);
                        list.insert(list.begin(), last);
                        moved = true;
                    }
                    break;
                case Run::Anywhere:
                    erase = !model.empty() && next_random(3) == 0;
                    at = next_random(model.size() + (erase ? 0 : 1));
                    break;
            }
            if (moved) {
                // Done above.
            } else if (erase && !model.empty()) {
                model.erase(model.begin() + std::ptrdiff_t(at));
                list.erase(list.begin() + std::ptrdiff_t(at));
            } else {
                model.insert(model.begin() + std::ptrdiff_t(at), step);
                list.insert(list.begin() + std::ptrdiff_t(at), step);
            }
            ASSERT_EQ(list.size(), model.size()) << "after step " << step;
            ASSERT_TRUE(list == model) << "after step " << step;
            ASSERT_TRUE(std::equal(list.rbegin(), list.rend(), model.rbegin())) << "after step " << step;
            for (size_t i = 0; i < model.size(); i += 97) ASSERT_EQ(list[i], model[i]) << "after step " << step;
            if (!model.empty() && step % 7 == 0) {
                // One element off anywhere, wherever the gap and the ring's end lie, is a difference.
                std::vector<uint32_t> other = model;
                other[next_random(other.size())] ^= 0x80000000u;
                ASSERT_FALSE(list == other) << "after step " << step;
            }
            if (!model.empty()) {
                ASSERT_EQ(list.front(), model.front());
                ASSERT_EQ(list.back(), model.back());
            }
        }
        EXPECT_EQ(list.to_vector(), model);
        EXPECT_TRUE(GapList<uint32_t>(list) == model) << "a copy holds the same";
    }
}

// A list that holds one small element keeps it without room of its own: each way into and out of
// that form (reserving one, a first insert, a second before or after it, erasing it, copies, moves
// and swaps with a longer list) leaves the list holding what a vector holds.
TEST(GapList, ListsOfOneElementGrowShrinkAndMoveLikeAnyOther) {
    struct Case {
        const char* name;
        // Edits as (place, value): a value of 0 erases the element at the place.
        std::vector<std::pair<size_t, uint32_t>> edits;
        bool reserve_one = false;
    };
    const Case cases[] = {
        {"one element", {{0, 5}}},
        {"one reserved first", {{0, 5}}, true},
        {"a second after it", {{0, 5}, {1, 6}}},
        {"a second before it", {{0, 5}, {0, 6}}},
        {"erased and given another", {{0, 5}, {0, 0}, {0, 7}}},
        {"grown then back to one", {{0, 5}, {1, 6}, {2, 7}, {0, 0}, {0, 0}}},
        {"back to none", {{0, 5}, {1, 6}, {1, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GapList<uint32_t> list;
        std::vector<uint32_t> model;
        if (c.reserve_one) {
            list.reserve(1);
            EXPECT_EQ(list.capacity(), 1u);
        }
        for (const auto& [at, value] : c.edits) {
            if (value == 0) {
                list.erase(list.begin() + std::ptrdiff_t(at));
                model.erase(model.begin() + std::ptrdiff_t(at));
            } else {
                list.insert(list.begin() + std::ptrdiff_t(at), value);
                model.insert(model.begin() + std::ptrdiff_t(at), value);
            }
            ASSERT_TRUE(list == model);
        }
        GapList<uint32_t> copy(list);
        EXPECT_TRUE(copy == model) << "a copy";
        GapList<uint32_t> moved(std::move(copy));
        EXPECT_TRUE(moved == model) << "a move";
        EXPECT_TRUE(copy.empty()) << "moved from";
        GapList<uint32_t> longer = {1, 2, 3, 4, 5, 6};
        longer.swap(moved);
        EXPECT_TRUE(longer == model) << "swapped in";
        EXPECT_TRUE(moved == std::vector<uint32_t>({1, 2, 3, 4, 5, 6})) << "swapped out";
        moved = longer;
        EXPECT_TRUE(moved == model) << "assigned";
        moved.push_back(9);
        model.push_back(9);
        EXPECT_TRUE(moved == model) << "grown after assigning";
        EXPECT_TRUE(longer == std::vector<uint32_t>(model.begin(), model.end() - 1)) << "the source is its own";
    }
}

// Ranges erased and inserted at once, and the vector algorithms a children list is edited with.
TEST(GapList, EditsRunsAndWorksWithTheStandardAlgorithms) {
    GapList<uint32_t> list;
    for (uint32_t i = 0; i < 10; ++i) list.insert(list.begin(), i);  // 9 8 ... 0
    list.erase(list.begin() + 2, list.begin() + 5);
    EXPECT_EQ(list.to_vector(), (std::vector<uint32_t>{9, 8, 4, 3, 2, 1, 0}));
    const std::vector<uint32_t> more{20, 21};
    list.insert(list.begin() + 1, more.begin(), more.end());
    EXPECT_EQ(list.to_vector(), (std::vector<uint32_t>{9, 20, 21, 8, 4, 3, 2, 1, 0}));
    EXPECT_EQ(erase_if(list, [](uint32_t v) { return v % 2 == 1; }), 4u);
    EXPECT_EQ(list.to_vector(), (std::vector<uint32_t>{20, 8, 4, 2, 0}));
    EXPECT_EQ(std::find(list.begin(), list.end(), 4u) - list.begin(), 2);
    std::stable_sort(list.begin(), list.end());
    EXPECT_EQ(list.to_vector(), (std::vector<uint32_t>{0, 2, 4, 8, 20}));
    list.resize(2);
    list.push_back(7);
    EXPECT_EQ(list.to_vector(), (std::vector<uint32_t>{0, 2, 7}));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
}

// The free slots hold nothing: an element erased or moved out lets go of what it owned.
TEST(GapList, ErasedElementsLetGoOfWhatTheyOwn) {
    GapList<std::shared_ptr<std::string>> list;
    std::vector<std::weak_ptr<std::string>> watched;
    for (int i = 0; i < 40; ++i) {
        auto item = std::make_shared<std::string>(std::to_string(i));
        watched.push_back(item);
        list.insert(list.begin() + std::ptrdiff_t(list.size() / 2), std::move(item));
    }
    for (int i = 0; i < 20; ++i) list.erase(list.begin() + std::ptrdiff_t(i % 3 == 0 ? 0 : list.size() - 1));
    size_t alive = 0;
    for (const auto& w : watched)
        if (!w.expired()) ++alive;
    EXPECT_EQ(alive, list.size());
    for (const auto& item : list) EXPECT_EQ(item.use_count(), 1);
    list.clear();
    for (const auto& w : watched) EXPECT_TRUE(w.expired());
}

// The search from both ends and the hint finds an element wherever it stands, and sets the hint to
// its place.
TEST(GapList, FindNearFindsAnElementAnywhereAndKeepsItsPlace) {
    GapList<uint32_t> list;
    for (uint32_t i = 0; i < 1000; ++i) list.push_back(i);
    for (const size_t start : {size_t(0), size_t(500), size_t(999), size_t(5000)}) {
        for (const uint32_t wanted : {0u, 1u, 333u, 500u, 501u, 998u, 999u}) {
            size_t hint = start;
            auto found = core::find_near(list, hint, [&](uint32_t v) { return v == wanted; });
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, wanted);
            EXPECT_EQ(hint, wanted);
        }
        size_t hint = start;
        EXPECT_FALSE(core::find_near(list, hint, [](uint32_t v) { return v == 5000; }));
    }
}

}  // namespace
}  // namespace kiv_core
